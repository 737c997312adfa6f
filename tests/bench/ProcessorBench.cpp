// Whole-processor speed: seconds of stereo audio processed per second of CPU ("x realtime"),
// at 44.1 and 48 kHz, for host blocks of 64, 256 and 1024 samples.

#include "ProcessorHarness.h"

#include <benchmark/benchmark.h>

namespace
{
    enum class Setting
    {
        completeDefaults,
        completeLiftFull,
        backingBus
    };

    void processorRealtime (benchmark::State& state, Setting setting)
    {
        const auto rate = static_cast<double> (state.range (0));
        const auto block = static_cast<int> (state.range (1));

        juce::ScopedJuceInitialiser_GUI juce;
        SuiteProcessor processor;

        if (setting == Setting::completeLiftFull)
        {
            harness::set (processor, "liftOn", 1.0f);
            harness::set (processor, "liftBody", 100.0f);
            harness::set (processor, "liftCharacter", 100.0f);
        }
        else if (setting == Setting::backingBus)
        {
            harness::set (processor, "stage", 3.0f);
        }

        harness::prepare (processor, rate, block);

        const auto source = harness::pluckedSignal (2, block * 64, rate);
        juce::AudioBuffer<float> buffer (2, block);
        juce::MidiBuffer midi;
        int position = 0;

        for (auto _ : state)
        {
            buffer.copyFrom (0, 0, source, 0, position, block);
            buffer.copyFrom (1, 0, source, 1, position, block);
            processor.processBlock (buffer, midi);
            benchmark::DoNotOptimize (buffer.getReadPointer (0));
            position = (position + block) % (block * 64);
        }

        const auto audioSeconds = static_cast<double> (state.iterations()) * block / rate;
        state.counters["x_realtime"] = benchmark::Counter (audioSeconds, benchmark::Counter::kIsRate);
        state.SetItemsProcessed (state.iterations() * block);
    }

    // The mandated 4x oversampler on its own, up and down, stereo: the floor under the whole chain.
    void oversamplerRoundTrip (benchmark::State& state)
    {
        const auto rate = static_cast<double> (state.range (0));
        const auto block = static_cast<int> (state.range (1));

        juce::dsp::Oversampling<float> oversampler (2, 2, juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, true, true);
        oversampler.initProcessing (static_cast<size_t> (block));
        oversampler.reset();

        const auto source = harness::pluckedSignal (2, block * 64, rate);
        juce::AudioBuffer<float> buffer (2, block);
        int position = 0;

        for (auto _ : state)
        {
            buffer.copyFrom (0, 0, source, 0, position, block);
            buffer.copyFrom (1, 0, source, 1, position, block);
            juce::dsp::AudioBlock<float> hostBlock (buffer);
            auto up = oversampler.processSamplesUp (hostBlock);
            benchmark::DoNotOptimize (up.getChannelPointer (0));
            oversampler.processSamplesDown (hostBlock);
            benchmark::DoNotOptimize (buffer.getReadPointer (0));
            position = (position + block) % (block * 64);
        }

        const auto audioSeconds = static_cast<double> (state.iterations()) * block / rate;
        state.counters["x_realtime"] = benchmark::Counter (audioSeconds, benchmark::Counter::kIsRate);
        state.SetItemsProcessed (state.iterations() * block);
    }

    // Everything the chain must do around the effect stages, with the stages themselves left out:
    // the dry capture through a juce::dsp::DelayLine, the 4x oversampler up and down, and the
    // double-precision output stage. The ceiling that the stages' own cost is taken from.
    void mandatedParts (benchmark::State& state)
    {
        const auto rate = static_cast<double> (state.range (0));
        const auto block = static_cast<int> (state.range (1));

        juce::dsp::Oversampling<float> oversampler (2, 2, juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, true, true);
        oversampler.initProcessing (static_cast<size_t> (block));
        oversampler.reset();
        const auto latency = static_cast<int> (std::lround (oversampler.getLatencyInSamples()));

        juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::None> dryDelay (128);
        dryDelay.prepare ({ rate, static_cast<juce::uint32> (block), 2 });
        dryDelay.setDelay (static_cast<float> (latency));
        dryDelay.reset();

        const auto source = harness::pluckedSignal (2, block * 64, rate);
        juce::AudioBuffer<float> buffer (2, block), dryBuffer (2, block);
        const auto alpha = 1.0 - std::exp (-1.0 / (rate * 0.02));
        double outputGain = 1.0, powerMix = 1.0;
        int position = 0;

        for (auto _ : state)
        {
            juce::ScopedNoDenormals noDenormals;
            buffer.copyFrom (0, 0, source, 0, position, block);
            buffer.copyFrom (1, 0, source, 1, position, block);

            for (int c = 0; c < 2; ++c)
            {
                const auto* in = buffer.getReadPointer (c);
                auto* dry = dryBuffer.getWritePointer (c);

                for (int k = 0; k < block; ++k)
                {
                    dryDelay.pushSample (c, in[k]);
                    dry[k] = dryDelay.popSample (c);
                }
            }

            juce::dsp::AudioBlock<float> hostBlock (buffer);
            benchmark::DoNotOptimize (oversampler.processSamplesUp (hostBlock).getChannelPointer (0));
            oversampler.processSamplesDown (hostBlock);

            auto* left = buffer.getWritePointer (0);
            auto* right = buffer.getWritePointer (1);
            const auto* dryLeft = dryBuffer.getReadPointer (0);
            const auto* dryRight = dryBuffer.getReadPointer (1);
            float peak = 0.0f;

            for (int k = 0; k < block; ++k)
            {
                outputGain += (1.0 - outputGain) * alpha;
                powerMix += (1.0 - powerMix) * alpha;
                const auto dryGain = 1.0 - powerMix;
                left[k] = static_cast<float> (dryLeft[k] * dryGain + left[k] * powerMix * outputGain);
                right[k] = static_cast<float> (dryRight[k] * dryGain + right[k] * powerMix * outputGain);
                peak = std::max (peak, std::max (std::abs (left[k]), std::abs (right[k])));
            }

            benchmark::DoNotOptimize (peak);
            position = (position + block) % (block * 64);
        }

        const auto audioSeconds = static_cast<double> (state.iterations()) * block / rate;
        state.counters["x_realtime"] = benchmark::Counter (audioSeconds, benchmark::Counter::kIsRate);
        state.SetItemsProcessed (state.iterations() * block);
    }

    void blockSizes (benchmark::internal::Benchmark* b)
    {
        for (const auto rate : { 44100, 48000 })
            for (const auto block : { 64, 256, 1024 })
                b->Args ({ rate, block });

        b->ArgNames ({ "rate", "block" })->MeasureProcessCPUTime()->Unit (benchmark::kMicrosecond);
    }
} // namespace

BENCHMARK_CAPTURE (processorRealtime, CompleteChainDefaults, Setting::completeDefaults)->Apply (blockSizes);
BENCHMARK_CAPTURE (processorRealtime, CompleteChainLiftFull, Setting::completeLiftFull)->Apply (blockSizes);
BENCHMARK_CAPTURE (processorRealtime, BackingBus, Setting::backingBus)->Apply (blockSizes);
BENCHMARK (oversamplerRoundTrip)->Apply (blockSizes);
BENCHMARK (mandatedParts)->Apply (blockSizes);

BENCHMARK_MAIN();
