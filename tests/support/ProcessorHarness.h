/*
 * Sets parameters in plain units and pushes audio through processBlock in host-sized pieces. Call
 * prepare before run: it fixes the bus layout, sample rate and largest block that the processing
 * relies on. Noise comes from a seeded generator, so equal arguments give an equal signal.
 */
#pragma once

// Small helpers for driving a SuiteProcessor the way a host does: set plain parameter values,
// choose a bus layout, prepare, and process blocks.

#include "SuiteProcessor.h"
#include "TestSignals.h"

#include <cmath>
#include <random>
#include <vector>

namespace harness
{
    inline void set (SuiteProcessor& processor, const char* id, float plainValue)
    {
        auto* parameter = processor.parameters.getParameter (id);
        jassert (parameter != nullptr);
        // setValueNotifyingHost takes a normalised 0 to 1 value, so the plain one goes through the
        // parameter's own range first.
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
    }

    inline float get (SuiteProcessor& processor, const char* id)
    {
        return processor.parameters.getRawParameterValue (id)->load();
    }

    inline bool useLayout (SuiteProcessor& processor, int inputs, int outputs)
    {
        // Every count other than 1 becomes stereo, 0 included.
        auto setOf = [] (int channels)
        { return channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo(); };
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (setOf (inputs));
        layout.outputBuses.add (setOf (outputs));
        return processor.setBusesLayout (layout);
    }

    inline void prepare (SuiteProcessor& processor, double rate = 48000.0, int block = 256, int inputs = 2, int outputs = 2)
    {
        // The layout and the rate details come first, so that prepareToPlay already sees them.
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
            // The last block may be short: 600 samples in blocks of 256 run as 256, 256 and 88. A
            // block of 0 would never advance.
            const auto n = std::min (block, out.getNumSamples() - start);
            // The view points into out's own memory, so processing in place leaves the result
            // there.
            juce::AudioBuffer<float> view (out.getArrayOfWritePointers(), out.getNumChannels(), start, n);
            processor.processBlock (view, midi);
        }

        return out;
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
