#pragma once

// Small helpers for driving a SuiteProcessor the way a host does: set plain parameter values,
// choose a bus layout, prepare, and process blocks.

#include "SuiteProcessor.h"

#include <cmath>
#include <random>
#include <vector>

namespace harness
{
    inline void set (SuiteProcessor& processor, const char* id, float plainValue)
    {
        auto* parameter = processor.parameters.getParameter (id);
        jassert (parameter != nullptr);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
    }

    inline float get (SuiteProcessor& processor, const char* id)
    {
        return processor.parameters.getRawParameterValue (id)->load();
    }

    inline bool useLayout (SuiteProcessor& processor, int inputs, int outputs)
    {
        auto setOf = [] (int channels)
        { return channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo(); };
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (setOf (inputs));
        layout.outputBuses.add (setOf (outputs));
        return processor.setBusesLayout (layout);
    }

    inline void prepare (SuiteProcessor& processor, double rate = 48000.0, int block = 256, int inputs = 2, int outputs = 2)
    {
        useLayout (processor, inputs, outputs);
        processor.setRateAndBufferSizeDetails (rate, block);
        processor.prepareToPlay (rate, block);
    }

    // Processes `signal` (channels x samples) in host blocks of `block` samples; returns the output.
    inline juce::AudioBuffer<float> run (SuiteProcessor& processor, const juce::AudioBuffer<float>& signal, int block)
    {
        juce::AudioBuffer<float> out (signal);
        juce::MidiBuffer midi;

        for (int start = 0; start < out.getNumSamples(); start += block)
        {
            const auto n = std::min (block, out.getNumSamples() - start);
            juce::AudioBuffer<float> view (out.getArrayOfWritePointers(), out.getNumChannels(), start, n);
            processor.processBlock (view, midi);
        }

        return out;
    }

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

    inline juce::AudioBuffer<float> noiseSignal (int channels, int samples, float level = 0.5f, unsigned seed = 3)
    {
        juce::AudioBuffer<float> buffer (channels, samples);
        std::mt19937 random (seed);
        std::uniform_real_distribution<float> noise (-level, level);

        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < samples; ++i)
                buffer.setSample (c, i, noise (random));

        return buffer;
    }
} // namespace harness
