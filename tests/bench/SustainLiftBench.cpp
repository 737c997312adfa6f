#include "LiftStage.h"
#include "SustainCompressor.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

// Cost per stereo frame of the Sustain compressor (host rate) and of Lift's body and character
// (oversampled rate), through the block paths the plug-in runs. Read ns per frame as
// 1e9 / items_per_second.
namespace
{
    constexpr double hostRate = 48000.0;
    constexpr double twoPi = 6.283185307179586;
    constexpr std::size_t bufferFrames = 4096;

    // A plucked low E with its overtones, re-plucked every 1024 frames so the compressor keeps
    // attacking and releasing; the right side is a slightly detuned second take.
    std::vector<StereoFrame> pluckedBuffer (double rate)
    {
        std::vector<StereoFrame> frames (bufferFrames);

        for (std::size_t n = 0; n < frames.size(); ++n)
        {
            const auto t = static_cast<double> (n) / rate;
            const auto sincePluck = static_cast<double> (n % 1024) / rate;
            const auto envelope = 0.05 + 0.6 * std::exp (-sincePluck * 30.0);
            auto left = 0.0, right = 0.0;

            for (int h = 1; h <= 6; ++h)
            {
                left += std::sin (twoPi * 82.41 * h * t) / h;
                right += std::sin (twoPi * 82.6 * h * t + 0.3 * h) / h;
            }

            frames[n] = { static_cast<float> (envelope * left), static_cast<float> (envelope * right) };
        }

        return frames;
    }

    // Runs `step` over every frame of `input` per iteration; the stage under test lives in `step`.
    template <typename Step>
    void runPerFrame (benchmark::State& state, const std::vector<StereoFrame>& input, Step&& step)
    {
        for (auto _ : state)
        {
            for (const auto& frame : input)
            {
                auto out = step (frame);
                benchmark::DoNotOptimize (out);
            }
        }

        state.SetItemsProcessed (state.iterations() * static_cast<benchmark::IterationCount> (input.size()));
    }

    // Runs `process` (left, right, count) over `input` in blocks of `blockSize` per iteration, on a
    // fresh copy of the input each time, as the plug-in runs a stage.
    template <typename Process>
    void runBlocks (benchmark::State& state, const std::vector<StereoFrame>& input, int blockSize, Process&& process)
    {
        std::vector<float> left (input.size()), right (input.size());

        for (auto _ : state)
        {
            for (std::size_t n = 0; n < input.size(); ++n)
            {
                left[n] = input[n].left;
                right[n] = input[n].right;
            }

            for (std::size_t n = 0; n < input.size(); n += static_cast<std::size_t> (blockSize))
                process (left.data() + n, right.data() + n, std::min (blockSize, static_cast<int> (input.size() - n)));

            benchmark::DoNotOptimize (left.data());
            benchmark::DoNotOptimize (right.data());
        }

        state.SetItemsProcessed (state.iterations() * static_cast<benchmark::IterationCount> (input.size()));
    }

    // Sustain in host blocks of 256 frames.
    void runSustain (benchmark::State& state, const SustainSettings& settings)
    {
        SustainCompressor compressor;
        compressor.prepare (hostRate, settings);
        runBlocks (state, pluckedBuffer (hostRate), 256, [&compressor] (float* l, float* r, int count)
                   { compressor.processBlock (l, r, count); });
    }

    // Lift's body and character in oversampled blocks of 1024 frames (256 at the host rate).
    void runLiftCharacter (benchmark::State& state, const LiftSettings& settings)
    {
        LiftStage stage;
        stage.prepare (hostRate, settings);
        runBlocks (state, pluckedBuffer (hostRate * 4.0), 1024, [&stage] (float* l, float* r, int count)
                   { stage.processCharacterBlock (l, r, count); });
    }

    // The plug-in's default sound: Sustain 78.6 % at Feel 40, 18 / 240 ms, blend 85 %, 90 Hz low cut.
    void sustainDefaults (benchmark::State& state)
    {
        runSustain (state, { 78.6f, 18.0f, 240.0f, 85.0f, 0.0f, 90.0f });
    }

    // Sustain switched off: amount 0, the compressor still conditions and passes the signal.
    void sustainAmountZero (benchmark::State& state)
    {
        runSustain (state, { 0.0f, 18.0f, 240.0f, 85.0f, 0.0f, 90.0f });
    }

    // Lift at its defaults (boost 3 dB, no body, no character): the shaping step has nothing to do.
    void liftCharacterDefaults (benchmark::State& state)
    {
        runLiftCharacter (state, { true, 3.0f, 0.0f, 0.0f });
    }

    void liftCharacterFullBodyAndCharacter (benchmark::State& state)
    {
        runLiftCharacter (state, { true, 3.0f, 100.0f, 100.0f });
    }

    // The boost alone at the host rate.
    void liftGainStep (benchmark::State& state)
    {
        LiftStage stage;
        stage.prepare (hostRate, { true, 3.0f, 0.0f, 0.0f });
        runPerFrame (state, pluckedBuffer (hostRate), [&stage] (StereoFrame frame)
                     { return stage.gainStep (frame); });
    }

    /*  Whole blocks through the block path, with the settings resting or gliding all the time (a knob
        turned on every block: the targets swap before each block, so no glide ever lands). The
        counter `gliding_x_resting` is the ratio of the two, timed one block of each in turn. */
    template <typename Stage, typename Settings, typename Process>
    void runBlocksWhileGliding (benchmark::State& state, double rate, int blockSize, Settings a, Settings b, Process&& process)
    {
        const auto input = pluckedBuffer (rate);
        std::vector<float> left (input.size()), right (input.size());
        Stage resting, gliding;
        resting.prepare (hostRate, a);
        gliding.prepare (hostRate, a);
        double restingTime = 0.0, glidingTime = 0.0;
        std::size_t block = 0;

        const auto timedBlock = [&] (Stage& stage, std::size_t start)
        {
            for (std::size_t n = 0; n < static_cast<std::size_t> (blockSize); ++n)
            {
                left[n] = input[start + n].left;
                right[n] = input[start + n].right;
            }

            const auto began = std::chrono::steady_clock::now();
            process (stage, left.data(), right.data(), blockSize);
            benchmark::DoNotOptimize (left.data());
            return std::chrono::duration<double> (std::chrono::steady_clock::now() - began).count();
        };

        for (auto _ : state)
        {
            const auto start = (block * static_cast<std::size_t> (blockSize)) % (input.size() - static_cast<std::size_t> (blockSize));
            gliding.setTargets (block % 2 == 0 ? b : a);
            restingTime += timedBlock (resting, start);
            glidingTime += timedBlock (gliding, start);
            ++block;
        }

        state.counters["gliding_x_resting"] = glidingTime / restingTime;
        state.counters["gliding_ns_per_frame"] = 1.0e9 * glidingTime / static_cast<double> (block * static_cast<std::size_t> (blockSize));
    }

    void sustainBlocksWhileGliding (benchmark::State& state)
    {
        runBlocksWhileGliding<SustainCompressor> (state, hostRate, 256, SustainSettings { 78.6f, 18.0f, 240.0f, 85.0f, 0.0f, 90.0f }, SustainSettings { 40.0f, 30.0f, 500.0f, 60.0f, 2.0f, 120.0f }, [] (SustainCompressor& stage, float* l, float* r, int count)
                                                  { stage.processBlock (l, r, count); });
    }

    void liftBlocksWhileGliding (benchmark::State& state)
    {
        runBlocksWhileGliding<LiftStage> (state, hostRate * 4.0, 1024, LiftSettings { true, 3.0f, 100.0f, 100.0f }, LiftSettings { true, 3.0f, 40.0f, 60.0f }, [] (LiftStage& stage, float* l, float* r, int count)
                                          { stage.processCharacterBlock (l, r, count); });
    }
} // namespace

BENCHMARK (sustainBlocksWhileGliding)->Repetitions (3);
BENCHMARK (liftBlocksWhileGliding)->Repetitions (3);
BENCHMARK (sustainDefaults);
BENCHMARK (sustainAmountZero);
BENCHMARK (liftCharacterDefaults);
BENCHMARK (liftCharacterFullBodyAndCharacter);
BENCHMARK (liftGainStep);
