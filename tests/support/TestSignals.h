#pragma once

// Test signals that need only JUCE's audio buffers: for the in-process tests and for the programs
// that host built plug-ins.

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>
#include <random>

namespace harness
{
    // A plucked-string-like test signal: decaying partials of a few notes with a little noise.
    inline juce::AudioBuffer<float> pluckedSignal (int channels, int samples, double rate, unsigned seed = 7)
    {
        juce::AudioBuffer<float> buffer (channels, samples);
        std::mt19937 random (seed);
        std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
        const double notes[] = { 110.0, 146.83, 196.0, 164.81 };
        const auto noteLength = std::max (1, samples / 4);

        for (int i = 0; i < samples; ++i)
        {
            const auto note = notes[(i / noteLength) % 4];
            const auto t = static_cast<double> (i % noteLength) / rate;
            double v = 0.0;

            for (int partial = 1; partial <= 6; ++partial)
                v += std::sin (2.0 * juce::MathConstants<double>::pi * note * partial * t) * std::exp (-t * (1.5 + partial)) / partial;

            const auto sample = static_cast<float> (0.35 * v) + 0.002f * noise (random);

            for (int c = 0; c < channels; ++c)
                buffer.setSample (c, i, c == 0 ? sample : sample * 0.9f + 0.01f * noise (random));
        }

        return buffer;
    }
} // namespace harness
