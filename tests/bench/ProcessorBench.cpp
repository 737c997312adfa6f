// Whole-processor speed: seconds of stereo audio processed per second of CPU ("x realtime"),
// at 44.1 and 48 kHz, for host blocks of 64, 256 and 1024 samples; and the speed goal, the
// complete chain over the chain without its stages, as two ratios measured side by side.

#include "ProcessorHarness.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <utility>

namespace
{
    enum class Setting
    {
        completeDefaults,
        completeLiftFull,
        backingBus
    };

    // Host blocks cut in turn from a few seconds of plucked-string signal, stereo.
    struct PluckedFeed
    {
        PluckedFeed (double rate, int blockSize)
            : block (blockSize)
            , source (harness::pluckedSignal (2, blockSize * 64, rate))
            , buffer (2, blockSize)
        {
        }

        juce::AudioBuffer<float>& next()
        {
            buffer.copyFrom (0, 0, source, 0, position, block);
            buffer.copyFrom (1, 0, source, 1, position, block);
            position = (position + block) % source.getNumSamples();
            return buffer;
        }

        int block;
        juce::AudioBuffer<float> source;
        juce::AudioBuffer<float> buffer;
        int position = 0;
    };

    void reportRealtime (benchmark::State& state, double rate, int block)
    {
        const auto audioSeconds = static_cast<double> (state.iterations()) * block / rate;
        state.counters["x_realtime"] = benchmark::Counter (audioSeconds, benchmark::Counter::kIsRate);
        state.SetItemsProcessed (state.iterations() * block);
    }

    // A prepared processor in one of the benchmarked settings, with its own feed.
    struct ProcessorRig
    {
        ProcessorRig (Setting setting, double rate, int block)
            : feed (rate, block)
        {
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
        }

        void processBlock()
        {
            auto& buffer = feed.next();
            processor.processBlock (buffer, midi);
            benchmark::DoNotOptimize (buffer.getReadPointer (0));
        }

        SuiteProcessor processor;
        PluckedFeed feed;
        juce::MidiBuffer midi;
    };

    void processorRealtime (benchmark::State& state, Setting setting)
    {
        const auto rate = static_cast<double> (state.range (0));
        const auto block = static_cast<int> (state.range (1));

        juce::ScopedJuceInitialiser_GUI juce;
        ProcessorRig rig (setting, rate, block);

        for (auto _ : state)
            rig.processBlock();

        reportRealtime (state, rate, block);
    }

    /*  The chain with the effect stages left out, built from the same JUCE parts as the processor:
        the 4x oversampler up and down, and with `surroundings` also the dry capture through a
        juce::dsp::DelayLine and the double-precision output stage. Shows how much of a block the
        stages themselves may take. */
    struct StagelessChain
    {
        StagelessChain (double rate, int blockSize, bool withSurroundings)
            : surroundings (withSurroundings)
            , block (blockSize)
            , oversampler (2, 2, juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, true, true)
            , dryDelay (128)
            , feed (rate, blockSize)
            , dryBuffer (2, blockSize)
            , alpha (1.0 - std::exp (-1.0 / (rate * 0.02)))
        {
            oversampler.initProcessing (static_cast<size_t> (block));
            oversampler.reset();
            dryDelay.prepare ({ rate, static_cast<juce::uint32> (block), 2 });
            dryDelay.setDelay (std::round (oversampler.getLatencyInSamples()));
            dryDelay.reset();
        }

        void processBlock()
        {
            juce::ScopedNoDenormals noDenormals;
            auto& buffer = feed.next();

            if (surroundings)
            {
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
            }

            juce::dsp::AudioBlock<float> hostBlock (buffer);
            benchmark::DoNotOptimize (oversampler.processSamplesUp (hostBlock).getChannelPointer (0));
            oversampler.processSamplesDown (hostBlock);

            if (surroundings)
            {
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
            }

            benchmark::DoNotOptimize (buffer.getReadPointer (0));
        }

        bool surroundings;
        int block;
        juce::dsp::Oversampling<float> oversampler;
        juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::None> dryDelay;
        PluckedFeed feed;
        juce::AudioBuffer<float> dryBuffer;
        double alpha;
        double outputGain = 1.0, powerMix = 1.0;
    };

    void chainWithoutStages (benchmark::State& state, bool surroundings)
    {
        const auto rate = static_cast<double> (state.range (0));
        const auto block = static_cast<int> (state.range (1));
        StagelessChain chain (rate, block, surroundings);

        for (auto _ : state)
            chain.processBlock();

        reportRealtime (state, rate, block);
    }

    // CPU time of this thread, in seconds.
    double threadSeconds()
    {
        timespec now {};
        clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
        return static_cast<double> (now.tv_sec) + 1.0e-9 * static_cast<double> (now.tv_nsec);
    }

    double steadySeconds()
    {
        return std::chrono::duration<double> (std::chrono::steady_clock::now().time_since_epoch()).count();
    }

    // The smallest step the thread's CPU clock takes, looked at for at most 50 ms.
    double threadClockStep()
    {
        const auto deadline = steadySeconds() + 0.05;
        const auto first = threadSeconds();
        auto now = first;

        while (now <= first && steadySeconds() < deadline)
            now = threadSeconds();

        return now > first ? now - first : 0.05;
    }

    // A block's time: the thread's CPU time where the system keeps it finely (it leaves out the
    // moments the thread was not running); where it only counts whole scheduler ticks (Windows,
    // and Wine, step it by 10 to 16 ms, longer than a hundred blocks) the steady clock, which
    // counts those moments in but resolves a block.
    double blockClock()
    {
        static const auto clock = threadClockStep() < 1.0e-5 ? threadSeconds : steadySeconds;
        return clock();
    }

    template <typename Chain>
    double timedBlock (Chain& chain)
    {
        const auto start = blockClock();
        chain.processBlock();
        return blockClock() - start;
    }

    /*  The speed goal as ratios: the complete chain at its defaults and with Lift at full body and
        character, each over the stage-less chain with the dry path and output stage
        (OversamplerDryAndOutput). Every iteration processes one block of each of the three in turn,
        so all three see the same machine and the same load; the counters are the ratios of their
        summed block times (timedBlock). Run with repetitions for the median. */
    void chainOverFloor (benchmark::State& state)
    {
        const auto rate = static_cast<double> (state.range (0));
        const auto block = static_cast<int> (state.range (1));

        juce::ScopedJuceInitialiser_GUI juce;
        StagelessChain floor (rate, block, true);
        ProcessorRig defaults (Setting::completeDefaults, rate, block);
        ProcessorRig liftFull (Setting::completeLiftFull, rate, block);
        double floorTime = 0.0, defaultsTime = 0.0, liftFullTime = 0.0;

        for (auto _ : state)
        {
            floorTime += timedBlock (floor);
            defaultsTime += timedBlock (defaults);
            liftFullTime += timedBlock (liftFull);
        }

        state.counters["defaults_x_floor"] = defaultsTime / floorTime;
        state.counters["liftfull_x_floor"] = liftFullTime / floorTime;
    }

    // Values moved while audio runs, as a guitarist turns the knobs or picks a preset: each glides
    // to its target and lands there.
    const std::pair<const char*, float> movedValues[] = { { "feel", 55.0f }, { "sustain", 78.6f }, { "release", 800.0f }, { "output", -3.0f } };

    /*  After a change, the chain must cost what a chain that was never touched costs: once its
        settings have landed, every stage is back on its resting path. One rig is prepared at the
        moved values; the other is prepared at the defaults, moved while running, and given 2 s
        (longer than any glide takes to land) before the timing starts. One block of each in turn;
        the counter is the ratio of their summed block times (timedBlock). */
    void afterAChange (benchmark::State& state)
    {
        const auto rate = static_cast<double> (state.range (0));
        const auto block = static_cast<int> (state.range (1));

        juce::ScopedJuceInitialiser_GUI juce;
        ProcessorRig untouched (Setting::completeDefaults, rate, block);
        ProcessorRig changed (Setting::completeDefaults, rate, block);

        for (const auto& [id, value] : movedValues)
            harness::set (untouched.processor, id, value);

        harness::prepare (untouched.processor, rate, block);

        for (const auto& [id, value] : movedValues)
            harness::set (changed.processor, id, value);

        for (int n = 0; n < static_cast<int> (2.0 * rate) / block; ++n)
        {
            untouched.processBlock();
            changed.processBlock();
        }

        double untouchedTime = 0.0, changedTime = 0.0;

        for (auto _ : state)
        {
            untouchedTime += timedBlock (untouched);
            changedTime += timedBlock (changed);
        }

        state.counters["untouched_us"] = 1.0e6 * untouchedTime / static_cast<double> (state.iterations());
        state.counters["changed_us"] = 1.0e6 * changedTime / static_cast<double> (state.iterations());
        state.counters["changed_x_untouched"] = changedTime / untouchedTime;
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
BENCHMARK_CAPTURE (chainWithoutStages, OversamplerOnly, false)->Apply (blockSizes);
BENCHMARK_CAPTURE (chainWithoutStages, OversamplerDryAndOutput, true)->Apply (blockSizes);
BENCHMARK (chainOverFloor)->Args ({ 48000, 256 })->ArgNames ({ "rate", "block" })->Repetitions (5)->Unit (benchmark::kMicrosecond);
BENCHMARK (afterAChange)->Args ({ 48000, 256 })->ArgNames ({ "rate", "block" })->Repetitions (5)->Unit (benchmark::kMicrosecond);

BENCHMARK_MAIN();
