#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// Measurements on a DAW render against the dry guitar that went in. Renders are the master bus
// (two channels); the dry signal is mono. Sample ranges are [from, to).
namespace render
{
    // The lag (in samples, positive = the render is late) at which the render's channel mean best
    // matches the dry signal, by normalised cross-correlation over -maxLag..maxLag; with the
    // correlation there and the lag refined between samples by a parabola through the peak.
    struct Alignment
    {
        int lag = 0;
        double refinedLag = 0.0;
        double correlation = 0.0;
    };

    Alignment align (const juce::AudioBuffer<float>& dry, const juce::AudioBuffer<float>& render, int maxLag);

    // The first sample of channel 0 whose magnitude reaches the fraction of the channel's peak.
    int onset (const juce::AudioBuffer<float>& audio, float fractionOfPeak);

    // How far a channel is from any scaled copy of the dry signal at lag 0: the energy left after
    // taking away the best-fitting gain times the dry signal, relative to the channel's energy, in dB.
    // A plain gain gives far below -100 dB; a processed signal a few dB.
    double unexplainedDb (const juce::AudioBuffer<float>& dry, const juce::AudioBuffer<float>& render, int channel);

    // The least-squares gain from a to b (b ~ g a) over both channels, in dB, from sample `from` on.
    double fittedGainDb (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int from);

    // The largest |render[n] - gain * reference[n - lag]| over all channels and samples; a mono
    // reference is compared with every channel.
    float largestDifference (const juce::AudioBuffer<float>& reference, const juce::AudioBuffer<float>& render, int lag, float gain);

    // The largest sample-to-sample step |x[n] - x[n-1]| over all channels, n in [from, to).
    float largestStep (const juce::AudioBuffer<float>& audio, int from, int to);

    // How two renders differ, bit for bit: in how many samples (over all channels), from which
    // sample on, by how much at most. b is read from offsetInB on, for a's length.
    struct Difference
    {
        int samples = 0;
        int first = -1;
        float largest = 0.0f;

        // "N samples differ, the first at sample n (t s), by up to x (y dBFS)", or "none differ".
        juce::String describe (double sampleRate) const;
    };

    Difference difference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int offsetInB = 0);

    float peak (const juce::AudioBuffer<float>& audio);
    bool allFinite (const juce::AudioBuffer<float>& audio);
    bool identical (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b);
} // namespace render
