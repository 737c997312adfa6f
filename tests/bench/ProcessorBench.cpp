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

BENCHMARK_MAIN();
