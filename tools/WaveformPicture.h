#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_graphics/juce_graphics.h>

#include <vector>

// A picture of what the chain did to a render, drawn with JUCE's software renderer: the input's and
// the output's waveform envelopes (the peak range and the RMS of each pixel column, over all
// channels) one above the other on the same time axis, and their long-term average spectra
// overlaid on a log-frequency axis (smoothed to a twelfth of an octave), in dB relative to a
// full-scale sine.
//
// Offline only: drawing allocates. Needs no display (the image is a software image), but JUCE must
// be initialised for the fonts.
class WaveformPicture
{
public:
    static constexpr int width = 1200;
    static constexpr int height = 900;
    static constexpr int fftOrder = 13; // 8192 points: 5.9 Hz bins at 48 kHz

    struct Content
    {
        juce::String title;    // e.g. "Tormel Calvane - Clear Slide"
        juce::String subtitle; // settings and file names
        double sampleRate = 48000.0;
        const juce::AudioBuffer<float>* input = nullptr;
        const juce::AudioBuffer<float>* output = nullptr;
    };

    static juce::Image draw (const Content& content);

    // Power spectrum averaged over the whole buffer and its channels (Hann-windowed frames of
    // 2^fftOrder samples, half overlapping), in dB where a full-scale sine reads 0 dB. Bin k is at
    // k x rate / 2^fftOrder Hz; a buffer shorter than one frame is zero-padded. Silence reads -200 dB.
    static std::vector<float> averageSpectrumDb (const juce::AudioBuffer<float>& buffer);

    // Writes the image as PNG into the stream's file; false and a reason when it cannot.
    static bool writePng (const juce::Image& image, juce::OutputStream& stream, juce::String& error);
};
