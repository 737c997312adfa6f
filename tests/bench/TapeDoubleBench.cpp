#include "TapeDoubleStage.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace
{
    constexpr double oversampledRate = 192000.0; // 48 kHz host, 4x oversampling

    // A plucked, slightly detuned pair of decaying partials per channel: guitar-like material that
    // never goes quiet enough to hit subnormals during the run.
    std::vector<StereoFrame> makeInput()
    {
        std::vector<StereoFrame> frames (8192);

        for (std::size_t n = 0; n < frames.size(); ++n)
        {
            const double t = static_cast<double> (n) / oversampledRate;
            const double envelope = 0.2 + 0.6 * std::exp (-t * 40.0);
            frames[n].left = static_cast<float> (envelope * (std::sin (2.0 * 3.141592653589793 * 196.0 * t) + 0.3 * std::sin (2.0 * 3.141592653589793 * 587.0 * t)));
            frames[n].right = static_cast<float> (envelope * (std::sin (2.0 * 3.141592653589793 * 196.4 * t) + 0.3 * std::sin (2.0 * 3.141592653589793 * 588.0 * t)));
        }

        return frames;
    }

    void runTapeDouble (benchmark::State& state, const TapeDoubleSettings& settings)
    {
        const auto input = makeInput();
        TapeDoubleStage stage;
        stage.prepare (oversampledRate, settings);

        for (auto _ : state)
        {
            for (const auto& frame : input)
            {
                auto out = stage.process (frame);
                benchmark::DoNotOptimize (out);
            }
        }

        state.SetItemsProcessed (state.iterations() * static_cast<benchmark::IterationCount> (input.size()));
    }

    // The processor's way: blocks of 1024 oversampled frames (256 at the host rate), in place. The
    // copy of the input into the two channels is part of the measured time (about 1 % of it).
    // With `gliding`, every block sets new targets (tape depth and lag alternating), so the
    // settings never come to rest: what automation of Feel or the lag costs.
    void runTapeDoubleBlocks (benchmark::State& state, const TapeDoubleSettings& settings, bool gliding = false)
    {
        constexpr std::size_t blockSize = 1024;
        const auto input = makeInput();
        std::vector<float> left (input.size()), right (input.size());
        TapeDoubleStage stage;
        stage.prepare (oversampledRate, settings);

        for (auto _ : state)
        {
            for (std::size_t n = 0; n < input.size(); ++n)
            {
                left[n] = input[n].left;
                right[n] = input[n].right;
            }

            for (std::size_t start = 0; start < input.size(); start += blockSize)
            {
                if (gliding)
                {
                    auto next = settings;
                    next.tapeAmount = (start / blockSize) % 2 == 0 ? 0.5f : 0.8f;
                    next.lagMs = (start / blockSize) % 2 == 0 ? 30.0f : 40.0f;
                    stage.setTargets (next);
                }

                stage.processBlock (left.data() + start, right.data() + start, static_cast<int> (blockSize));
            }

            benchmark::DoNotOptimize (left.data());
            benchmark::DoNotOptimize (right.data());
            benchmark::ClobberMemory();
        }

        state.SetItemsProcessed (state.iterations() * static_cast<benchmark::IterationCount> (input.size()));
    }

    // The plug-in's default sound: tape 80 %, lag 40.7 ms, drift 42.6 %, blend 25 %, width 80 %, -3 dB.
    TapeDoubleSettings defaultSound()
    {
        return { 0.8f, 40.7f, 0.426f, 0.25f, 0.8f, -3.0f, true, true };
    }

    void tapeDoubleDefaults (benchmark::State& state)
    {
        runTapeDouble (state, defaultSound());
    }

    void tapeDoubleDefaultsBlock (benchmark::State& state)
    {
        runTapeDoubleBlocks (state, defaultSound());
    }

    void tapeDoubleGlidingBlock (benchmark::State& state)
    {
        runTapeDoubleBlocks (state, defaultSound(), true);
    }

    void tapeDoubleFullTapeAndDrift (benchmark::State& state)
    {
        auto settings = defaultSound();
        settings.tapeAmount = 1.0f;
        settings.drift = 1.0f;
        runTapeDouble (state, settings);
    }

    /*  The worst seek the processor can be made to make, over the whole range of song positions a
        host can send (any 64-bit sample position, negative ones and the ends included): the drift
        at 192 kHz (768 kHz in the stage) sought to positions spread over the range, each one a jump
        far from the last. Against one block's budget, 256 samples at 192 kHz (1.333 ms), the
        counters are the share of that block the slowest position took on average
        (`worst_of_block_budget`) and the share all of them took on average (`of_block_budget`). */
    void seekDriftOverTheWholeRange (benchmark::State& state)
    {
        constexpr double stageRate = 4.0 * 192000.0;
        constexpr double blockBudgetSeconds = 256.0 / 192000.0;
        TapeDoubleStage stage;
        stage.prepare (stageRate, defaultSound());

        std::vector<std::int64_t> positions { 0, -1, std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::min() };
        for (int bits = 4; bits < 63; bits += 3)
            for (const auto sign : { 1, -1 })
                positions.push_back (sign * ((std::int64_t { 1 } << bits) + 12345));

        std::vector<double> seconds (positions.size());
        constexpr auto limit = DriftTimeline::frameLimit / 4;

        for (auto _ : state)
        {
            for (std::size_t i = 0; i < positions.size(); ++i)
            {
                const auto started = std::chrono::steady_clock::now();
                stage.seekDrift (4 * std::clamp (positions[i], -limit, limit));
                benchmark::DoNotOptimize (stage.getDrift().getFrame());
                seconds[i] += std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count();
            }
        }

        const auto iterations = static_cast<double> (state.iterations());
        const auto worst = *std::max_element (seconds.begin(), seconds.end());
        double all = 0.0;
        for (const auto s : seconds)
            all += s;

        state.counters["worst_of_block_budget"] = worst / iterations / blockBudgetSeconds;
        state.counters["of_block_budget"] = all / (iterations * static_cast<double> (positions.size())) / blockBudgetSeconds;
    }
} // namespace

BENCHMARK (seekDriftOverTheWholeRange)->Unit (benchmark::kMicrosecond);
BENCHMARK (tapeDoubleDefaults);
BENCHMARK (tapeDoubleDefaultsBlock);
BENCHMARK (tapeDoubleGlidingBlock);
BENCHMARK (tapeDoubleFullTapeAndDrift);
