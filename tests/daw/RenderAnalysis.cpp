/*
 * Measures rendered audio against the dry signal or another render: delay, gain, how much a plain
 * gain can't explain, sample-to-sample steps and bit-exact equality. The functions share no state
 * and only read their buffers, so they can be called in any order. The fitting ones work on the
 * stretch both buffers cover, while largestDifference runs over the whole render and takes silence
 * where the reference has no sample. The tolerant measures suit processed audio; difference and
 * identical compare raw bits.
 */
#include "RenderAnalysis.h"

#include <cmath>
#include <cstring>

namespace render
{
    namespace
    {
        // Folds the channels to mono for align; the buffer needs at least one channel.
        double channelMean (const juce::AudioBuffer<float>& audio, int n)
        {
            double sum = 0.0;

            for (int c = 0; c < audio.getNumChannels(); ++c)
                sum += audio.getSample (c, n);

            return sum / audio.getNumChannels();
        }
    } // namespace

    // Scores every lag from -maxLag to maxLag by normalised correlation of the first dry channel
    // with the render's channel mean. A positive lag means that the render is late.
    Alignment align (const juce::AudioBuffer<float>& dry, const juce::AudioBuffer<float>& render, int maxLag)
    {
        const auto length = std::min (dry.getNumSamples(), render.getNumSamples());
        std::vector<double> mean (static_cast<size_t> (length));

        for (int n = 0; n < length; ++n)
            mean[static_cast<size_t> (n)] = channelMean (render, n);

        std::vector<double> score;

        for (int lag = -maxLag; lag <= maxLag; ++lag)
        {
            double xy = 0.0, xx = 0.0, yy = 0.0;

            // Keeps both indices inside the buffers: with length 10, lag 2 covers n from 2 to 9
            // and dry samples 0 to 7, lag -2 covers n from 0 to 7 and dry samples 2 to 9.
            for (int n = std::max (0, lag); n < std::min (length, length + lag); ++n)
            {
                const double x = dry.getSample (0, n - lag), y = mean[static_cast<size_t> (n)];
                xy += x * y;
                xx += x * x;
                yy += y * y;
            }

            // Dividing by both energies makes the score independent of gain and of the shorter
            // overlap at large lags. Silence scores 0 instead of dividing by zero, and an inverted
            // copy scores negative.
            score.push_back (xx > 0.0 && yy > 0.0 ? xy / std::sqrt (xx * yy) : 0.0);
        }

        // The first of equal scores wins, so a silent render reports -maxLag with correlation 0.
        const auto best = static_cast<int> (std::max_element (score.begin(), score.end()) - score.begin());
        Alignment alignment;
        alignment.lag = best - maxLag;
        alignment.correlation = score[static_cast<size_t> (best)];
        alignment.refinedLag = alignment.lag;

        // A peak at either end of the range lacks a neighbour on one side and stays a whole
        // number.
        if (best > 0 && best + 1 < static_cast<int> (score.size()))
        {
            const auto a = score[static_cast<size_t> (best - 1)], b = score[static_cast<size_t> (best)],
                       c = score[static_cast<size_t> (best + 1)];
            // The top of a parabola through the three scores gives the fraction: 0.8, 1.0 and 0.9
            // have a curvature of -0.3, which moves the lag by 0.5 * -0.1 / -0.3, about +0.17.
            // Three equal scores give 0 and are left alone.
            const auto curvature = a - 2.0 * b + c;

            if (curvature < 0.0)
                alignment.refinedLag += 0.5 * (a - c) / curvature;
        }

        return alignment;
    }

    // Looks at the first channel only, with a threshold relative to its peak so that gain doesn't
    // move the onset. Silence gives -1; without the check for a positive threshold it would match
    // at sample 0.
    int onset (const juce::AudioBuffer<float>& audio, float fractionOfPeak)
    {
        const auto threshold = fractionOfPeak * audio.getMagnitude (0, 0, audio.getNumSamples());

        for (int n = 0; n < audio.getNumSamples(); ++n)
            if (std::abs (audio.getSample (0, n)) >= threshold && threshold > 0.0f)
                return n;

        return -1;
    }

    // Fits the dry signal to one channel by least squares and returns the energy left over,
    // relative to that channel's own. Dry {1, 0} against {1, 1} leaves 1 of 2, about -3 dB. No lag
    // is applied, so a delay counts as unexplained too.
    double unexplainedDb (const juce::AudioBuffer<float>& dry, const juce::AudioBuffer<float>& render, int channel)
    {
        const auto length = std::min (dry.getNumSamples(), render.getNumSamples());
        double xy = 0.0, xx = 0.0, yy = 0.0;

        for (int n = 0; n < length; ++n)
        {
            const double x = dry.getSample (0, n), y = render.getSample (channel, n);
            xy += x * y;
            xx += x * x;
            yy += y * y;
        }

        if (yy <= 0.0 || xx <= 0.0)
            return 0.0;

        // Rounding can push the remainder of a pure copy to zero or below; the floor holds the
        // result at -300 dB.
        const auto residual = std::max (yy - xy * xy / xx, 1.0e-30 * yy);
        return 10.0 * std::log10 (residual / yy);
    }

    // The least-squares gain from a to b over the shared channels and samples; half the level
    // gives about -6.02 dB. From the given start on, a must not be silent and b must not be
    // inverted, or the logarithm has no finite value.
    double fittedGainDb (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int from)
    {
        double ab = 0.0, aa = 0.0;

        for (int c = 0; c < std::min (a.getNumChannels(), b.getNumChannels()); ++c)
            for (int n = from; n < std::min (a.getNumSamples(), b.getNumSamples()); ++n)
            {
                ab += static_cast<double> (a.getSample (c, n)) * b.getSample (c, n);
                aa += static_cast<double> (a.getSample (c, n)) * a.getSample (c, n);
            }

        return 20.0 * std::log10 (ab / aa);
    }

    float largestDifference (const juce::AudioBuffer<float>& reference, const juce::AudioBuffer<float>& render, int lag, float gain)
    {
        float largest = 0.0f;

        for (int c = 0; c < render.getNumChannels(); ++c)
            for (int n = 0; n < render.getNumSamples(); ++n)
            {
                const auto k = n - lag;
                // A mono reference stands in for every channel of a wider render.
                const auto channel = std::min (c, reference.getNumChannels() - 1);
                const auto x = k >= 0 && k < reference.getNumSamples() ? reference.getSample (channel, k) : 0.0f;
                // std::max drops a NaN in its second argument, so allFinite has to be checked
                // separately.
                largest = std::max (largest, std::abs (render.getSample (c, n) - gain * x));
            }

        return largest;
    }

    float largestStep (const juce::AudioBuffer<float>& audio, int from, int to)
    {
        float largest = 0.0f;

        // Each step is taken from the sample before, hence the start at 1 or later. The step into
        // the window's first sample is included, so adjoining windows miss none.
        for (int c = 0; c < audio.getNumChannels(); ++c)
            for (int n = std::max (from, 1); n < std::min (to, audio.getNumSamples()); ++n)
                largest = std::max (largest, std::abs (audio.getSample (c, n) - audio.getSample (c, n - 1)));

        return largest;
    }

    float peak (const juce::AudioBuffer<float>& audio)
    {
        float largest = 0.0f;

        for (int c = 0; c < audio.getNumChannels(); ++c)
            largest = std::max (largest, audio.getMagnitude (c, 0, audio.getNumSamples()));

        return largest;
    }

    bool allFinite (const juce::AudioBuffer<float>& audio)
    {
        for (int c = 0; c < audio.getNumChannels(); ++c)
            for (int n = 0; n < audio.getNumSamples(); ++n)
                if (! std::isfinite (audio.getSample (c, n)))
                    return false;

        return true;
    }

    Difference difference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int offsetInB)
    {
        Difference d;
        jassert (a.getNumChannels() == b.getNumChannels() && offsetInB + a.getNumSamples() <= b.getNumSamples());

        // Time is the outer loop, so the first difference found is the earliest in any channel.
        // Two channels differing at one moment count as two samples.
        for (int n = 0; n < a.getNumSamples(); ++n)
            for (int c = 0; c < a.getNumChannels(); ++c)
            {
                const auto x = a.getSample (c, n), y = b.getSample (c, n + offsetInB);

                // Compares bits, not values: 0.0 and -0.0 differ, though by an amount of 0, and
                // equal NaN patterns match.
                if (std::memcmp (&x, &y, sizeof (x)) != 0)
                {
                    d.first = d.first < 0 ? n : d.first;
                    ++d.samples;
                    d.largest = std::max (d.largest, std::abs (x - y));
                }
            }

        return d;
    }

    juce::String Difference::describe (double sampleRate) const
    {
        if (samples == 0)
            return "no sample differs";

        // The -300 dB floor replaces JUCE's default of -100, so that very small differences still
        // show their size.
        return juce::String (samples) + " samples differ, the first at sample " + juce::String (first) + " ("
               + juce::String (first / sampleRate, 4) + " s), by up to " + juce::String (largest, 3, true) + " ("
               + juce::String (juce::Decibels::gainToDecibels (largest, -300.0f), 1) + " dBFS)";
    }

    bool identical (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
    {
        // Must come first, as the comparison below reads a's length from both buffers.
        if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
            return false;

        for (int c = 0; c < a.getNumChannels(); ++c)
            if (std::memcmp (a.getReadPointer (c), b.getReadPointer (c), sizeof (float) * static_cast<size_t> (a.getNumSamples())) != 0)
                return false;

        return true;
    }
} // namespace render
