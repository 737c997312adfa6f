#include "DispatchTargets.h"
#include "TapeDoubleTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <random>
#include <vector>

using namespace tapeTest;

TEST (TapeDoubleStage, MatchesThePlainFormulasToTheRoundingOfItsOutputOnEveryInstructionSet)
{
    forEachDispatchTarget ([] (std::int64_t)
                           {
        // The whole stage against a straight model of its formulas, on every instruction set,
        // through glides of every setting, steady stretches, drift draws, wild inputs and tanh in
        // and out of saturation. The stage's tanh (7 ulp) and sines (4 ulp), its 1 / sqrt, its
        // grouping of the filters and the mix and its fused multiply-adds differ from the model's
        // doubles by a few rounding units; through the filters (gain at most 2) and the 1.5 ms/ulp
        // delay slope into inputs of up to +-40 per sample that stays below 1e-11. So every output
        // is the model's double rounded to float, give or take that.
        TapeDoubleStage stage;
        ReferenceTapeDouble model;
        auto settings = fullSettings();
        settings.trimDb = 4.0f;
        stage.prepare (48000.0, settings);
        model.prepare (48000.0, settings);

        std::mt19937 random (7);
        std::uniform_real_distribution<float> uniform (-1.0f, 1.0f);
        double largestOutput = 0.0;

        for (int n = 0; n < 200000; ++n)
        {
            if (n % 20000 == 10000)
            {
                // Settings move, glide over the next frames, and then rest.
                settings.tapeAmount = 0.5f + 0.5f * uniform (random);
                settings.lagMs = 44.0f + 36.0f * uniform (random);
                settings.drift = 0.5f + 0.5f * uniform (random);
                settings.doubleBlend = 0.5f + 0.5f * uniform (random);
                settings.width = 0.5f + 0.5f * uniform (random);
                settings.trimDb = -9.0f + 15.0f * uniform (random);
                settings.tapeEnabled = n != 50000;
                settings.widthEnabled = n != 90000;
                stage.setTargets (settings);
                model.setTargets (settings);
            }

            // A tone with noise, louder now and then (both lanes in the far tanh region), quieter at
            // other times (both near), and now and then beyond the input clamp or broken; at the end
            // silence, into which the DC blockers decay until they flush.
            const float level = n >= 120000 ? 0.0f : ((n / 7000) % 3 == 0 ? 6.0f : ((n / 7000) % 3 == 1 ? 0.05f : 1.0f));
            StereoFrame input { level * (0.7f * std::sin (0.013f * static_cast<float> (n)) + 0.3f * uniform (random)),
                                level * (0.7f * std::sin (0.011f * static_cast<float> (n)) + 0.3f * uniform (random)) };

            if (n % 4999 == 0 && n < 120000)
                input.left = 100.0f;
            if (n % 7919 == 0 && n < 120000)
                input.right = nanValue;

            const auto got = stage.process (input);
            const auto expected = model.process (input);

            ASSERT_NEAR (got.left, expected.left, halfFloatStep (expected.left) + 1.0e-11) << n;
            ASSERT_NEAR (got.right, expected.right, halfFloatStep (expected.right) + 1.0e-11) << n;

            // The delay time, from the drift's runs (anchors, angle sums, powers of the wander's
            // keep), is the formula's to a few rounding units (1e-14 ms seen) at every frame.
            ASSERT_NEAR (stage.getCurrentDelayMs(), model.getLastDelayMs(), 1.0e-12) << n;
            largestOutput = std::max (largestOutput, std::abs (expected.left));
        }

        EXPECT_GT (largestOutput, 1.0); });
}

namespace
{
    std::uint32_t bitsOf (float x)
    {
        std::uint32_t bits = 0;
        std::memcpy (&bits, &x, sizeof (bits));
        return bits;
    }

    // Random settings for the block test: all ranges, both switches, now and then a value out of
    // range or NaN; keepLag leaves the lag alone so that the stage settles soon.
    TapeDoubleSettings randomSettings (std::mt19937& random, const TapeDoubleSettings& previous, bool keepLag)
    {
        std::uniform_real_distribution<float> unit (0.0f, 1.0f);
        const auto pick = [&] (float low, float high)
        {
            const auto roll = unit (random);

            if (roll < 0.03f)
                return nanValue;

            if (roll < 0.06f)
                return high * 3.0f;

            return low + (high - low) * unit (random);
        };

        TapeDoubleSettings s;
        s.tapeAmount = pick (0.0f, 1.0f);
        s.lagMs = keepLag ? previous.lagMs : pick (8.0f, 80.0f);
        s.drift = pick (0.0f, 1.0f);
        s.doubleBlend = pick (0.0f, 1.0f);
        s.width = pick (0.0f, 1.0f);
        s.trimDb = pick (-24.0f, 6.0f);
        s.tapeEnabled = unit (random) < 0.8f;
        s.widthEnabled = unit (random) < 0.8f;
        return s;
    }

    // Guitar-like noise with stretches of silence, NaN, infinities, +-100 and subnormals.
    void fillBlock (std::mt19937& random, float* left, float* right, int numFrames)
    {
        std::uniform_real_distribution<float> unit (-1.0f, 1.0f);
        std::uniform_int_distribution<int> kind (0, 19);
        const float specials[] = { nanValue, infinity, -infinity, 100.0f, -100.0f, 1.0e-40f, -0.0f, 31.99f, 32.5f };
        int mode = kind (random);

        for (int n = 0; n < numFrames; ++n)
        {
            if (n % 64 == 0)
                mode = kind (random);

            if (mode == 0)
            {
                left[n] = right[n] = 0.0f;
            }
            else if (mode == 1)
            {
                left[n] = specials[random() % std::size (specials)];
                right[n] = specials[random() % std::size (specials)];
            }
            else
            {
                const auto level = mode == 2 ? 40.0f : 1.5f;
                left[n] = level * unit (random);
                right[n] = level * unit (random);
            }
        }
    }
} // namespace

// The block forms only change the order of work across frames: every output float must carry the
// same bits as process called frame by frame, whatever the rate, settings, glides, drift, input,
// block size and channel layout, and the two stages must end in the same state.
TEST (TapeDoubleStage, BlockProcessingIsBitIdenticalToFrameByFrameOnEveryInstructionSet)
{
    struct Case
    {
        double rate;
        bool mono;
        std::uint32_t seed;
    };

    const Case cases[] = { { 8000.0, false, 1u }, { 8000.0, true, 2u }, { 176400.0, false, 3u }, { 192000.0, true, 4u }, { 96000.0, false, 5u } };
    const int blockSizes[] = { 0, 1, 7, 31, 32, 33, 36, 37, 256, 1024, 1500, 4096 };

    forEachDispatchTarget ([&] (std::int64_t)
                           {
        for (const auto& testCase : cases)
        {
            SCOPED_TRACE (testCase.rate);
            SCOPED_TRACE (testCase.mono ? "mono" : "stereo");

            std::mt19937 random (testCase.seed);
            auto settings = fullSettings();
            settings.drift = 0.8f;

            TapeDoubleStage frameByFrame, blockWise;
            frameByFrame.prepare (testCase.rate, settings);
            blockWise.prepare (testCase.rate, settings);

            std::vector<float> left (4096), right (4096), expectedLeft (4096), expectedRight (4096);
            long long framesAtRest = 0, framesInAll = 0;
            const auto episodeFrames = static_cast<long long> (0.8 * testCase.rate);

            for (int episode = 0; episode < 10; ++episode)
            {
                // Episode 0 runs on the prepared settings; then the same settings again (a stage at rest
                // stays there), new ones with the lag kept (a short glide) or, once, all new (the slow
                // lag glide, which lasts to the end).
                if (episode > 0)
                {
                    if (episode % 2 == 0)
                        settings = randomSettings (random, settings, episode != 6);

                    frameByFrame.setTargets (settings);
                    blockWise.setTargets (settings);
                }

                for (long long done = 0; done < episodeFrames;)
                {
                    const auto size = random() % 4 == 0 ? static_cast<int> (random() % 4097) : blockSizes[random() % std::size (blockSizes)];
                    const auto glidingBefore = blockWise.isGliding();
                    fillBlock (random, left.data(), right.data(), size);

                    for (int n = 0; n < size; ++n)
                    {
                        const auto inRight = testCase.mono ? left[static_cast<std::size_t> (n)] : right[static_cast<std::size_t> (n)];
                        const auto out = frameByFrame.process ({ left[static_cast<std::size_t> (n)], inRight });
                        expectedLeft[static_cast<std::size_t> (n)] = testCase.mono ? (out.right + out.left) * 0.5f : out.left;
                        expectedRight[static_cast<std::size_t> (n)] = out.right;
                    }

                    if (testCase.mono)
                        blockWise.processBlockMono (left.data(), size);
                    else
                        blockWise.processBlock (left.data(), right.data(), size);

                    for (std::size_t n = 0; n < static_cast<std::size_t> (size); ++n)
                    {
                        ASSERT_EQ (bitsOf (left[n]), bitsOf (expectedLeft[n])) << "episode " << episode << ", frame " << done + static_cast<long long> (n);

                        if (! testCase.mono)
                        {
                            ASSERT_EQ (bitsOf (right[n]), bitsOf (expectedRight[n])) << "episode " << episode << ", frame " << done + static_cast<long long> (n);
                        }
                    }

                    ASSERT_EQ (blockWise.getCurrentDelayMs(), frameByFrame.getCurrentDelayMs());
                    ASSERT_EQ (blockWise.getCurrentLagMs(), frameByFrame.getCurrentLagMs());
                    ASSERT_EQ (blockWise.getDrift().getFrame(), frameByFrame.getDrift().getFrame());

                    if (! glidingBefore)
                        framesAtRest += size;

                    framesInAll += size;
                    done += size;
                }
            }

            // A good share of the frames must have gone through the runs of whole frames, not only
            // through the frame-by-frame glide.
            EXPECT_GT (framesAtRest, framesInAll / 4);
        } });
}

TEST (TapeDoubleStage, BlockProcessingBeforePrepareLeavesStereoAloneAndFoldsMono)
{
    TapeDoubleStage stage;
    float left[] = { 0.5f, -3.0e38f, nanValue };
    float right[] = { -0.25f, 1.0f, 2.0f };
    stage.processBlock (left, right, 3);

    EXPECT_EQ (left[0], 0.5f);
    EXPECT_EQ (left[1], -3.0e38f);
    EXPECT_TRUE (std::isnan (left[2]));
    EXPECT_EQ (right[2], 2.0f);

    // The fold of process's pass-through: (x + x) / 2 in float, which overflows for the largest.
    stage.processBlockMono (left, 3);
    EXPECT_EQ (left[0], 0.5f);
    EXPECT_EQ (left[1], -infinity);
    EXPECT_TRUE (std::isnan (left[2]));
}

// A note dying into silence takes the DC blockers' outputs down through the flush threshold in the
// middle of a run of frames. Blocks must flush there exactly as frame-by-frame processing does
// (a tiny output left unflushed would still be heard, scaled, in the output floats), and the stage
// must end in exact silence.
TEST (TapeDoubleStage, ADecayIntoSilenceFlushesInBlocksExactlyAsFrameByFrameOnEveryInstructionSet)
{
    forEachDispatchTarget ([] (std::int64_t)
                           {
        for (const bool mono : { false, true })
        {
            SCOPED_TRACE (mono ? "mono" : "stereo");

            // At 8 kHz the 8 Hz blockers' pole is 0.9937: from a loud note to below 1e-24 in about
            // 9000 frames.
            TapeDoubleStage frameByFrame, blockWise;
            frameByFrame.prepare (8000.0, fullSettings());
            blockWise.prepare (8000.0, fullSettings());

            constexpr int block = 1000;
            std::vector<float> left (block), right (block);
            Noise noise;
            int tinyOutputs = 0;

            for (int start = 0; start < 30 * block; start += block)
            {
                for (int n = 0; n < block; ++n)
                {
                    const auto level = start + n < 2000 ? 2.0f : 0.0f;
                    left[static_cast<std::size_t> (n)] = level * (0.5f + noise.next());
                    right[static_cast<std::size_t> (n)] = level * (0.5f - noise.next());
                }

                std::vector<float> expectedLeft (block), expectedRight (block);

                for (std::size_t n = 0; n < static_cast<std::size_t> (block); ++n)
                {
                    const auto out = frameByFrame.process ({ left[n], mono ? left[n] : right[n] });
                    expectedLeft[n] = mono ? (out.right + out.left) * 0.5f : out.left;
                    expectedRight[n] = out.right;
                }

                if (mono)
                    blockWise.processBlockMono (left.data(), block);
                else
                    blockWise.processBlock (left.data(), right.data(), block);

                for (std::size_t n = 0; n < static_cast<std::size_t> (block); ++n)
                {
                    ASSERT_EQ (bitsOf (left[n]), bitsOf (expectedLeft[n])) << "frame " << start + static_cast<int> (n);

                    if (! mono)
                    {
                        ASSERT_EQ (bitsOf (right[n]), bitsOf (expectedRight[n])) << "frame " << start + static_cast<int> (n);
                    }

                    if (left[n] != 0.0f && std::abs (left[n]) < 1.0e-20f)
                        ++tinyOutputs;
                }
            }

            // The decay really went through the threshold's neighbourhood, and ended in silence.
            EXPECT_GT (tinyOutputs, 0);
            EXPECT_EQ (left.back(), 0.0f);
            EXPECT_EQ (right.back(), 0.0f);
        } });
}
