/*
 * Measures a buffer in one pass, keeping the largest magnitude and the sum of squares over all
 * channels together, then converts both to decibels relative to 1.0.
 */
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>

namespace render
{
    // Peak and RMS over all channels of a buffer, in dBFS; silence reads -inf.
    struct Levels
    {
        double peakDb = -HUGE_VAL;
        double rmsDb = -HUGE_VAL;

        static Levels of (const juce::AudioBuffer<float>& buffer)
        {
            double peak = 0.0, energy = 0.0;

            for (int c = 0; c < buffer.getNumChannels(); ++c)
            {
                const auto* samples = buffer.getReadPointer (c);

                for (int i = 0; i < buffer.getNumSamples(); ++i)
                {
                    const auto x = static_cast<double> (samples[i]);
                    peak = std::max (peak, std::abs (x));
                    energy += x * x;
                }
            }

            // Every channel counts, silent ones too: four samples of 0.5 beside a silent channel
            // give energy 1 over count 8, so -9.03 dB RMS against a -6.02 dB peak.
            const auto count = static_cast<double> (buffer.getNumSamples()) * buffer.getNumChannels();
            Levels levels;

            if (peak > 0.0)
                levels.peakDb = 20.0 * std::log10 (peak);

            // The test also covers an empty buffer, where energy / count would be 0 / 0.
            if (energy > 0.0)
                levels.rmsDb = 10.0 * std::log10 (energy / count);

            return levels;
        }

        static juce::String format (double dB) { return std::isfinite (dB) ? juce::String (dB, 2) : juce::String ("-inf"); }
    };
} // namespace render
