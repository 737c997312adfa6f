#include "LiftStage.h"
#include "SustainCompressor.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

// Cost per stereo frame of the Sustain compressor (host rate) and of Lift's body and character
// (oversampled rate). Read ns per frame as 1e9 / items_per_second.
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

    void runSustain (benchmark::State& state, const SustainSettings& settings)
    {
        SustainCompressor compressor;
        compressor.prepare (hostRate, settings);
        runPerFrame (state, pluckedBuffer (hostRate), [&compressor] (StereoFrame frame)
                     { return compressor.process (frame); });
    }

    void runLiftCharacter (benchmark::State& state, const LiftSettings& settings)
    {
        LiftStage stage;
        stage.prepare (hostRate, settings);
        runPerFrame (state, pluckedBuffer (hostRate * 4.0), [&stage] (StereoFrame frame)
                     { return stage.processCharacter (frame); });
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
} // namespace

BENCHMARK (sustainDefaults);
BENCHMARK (sustainAmountZero);
BENCHMARK (liftCharacterDefaults);
BENCHMARK (liftCharacterFullBodyAndCharacter);
BENCHMARK (liftGainStep);
