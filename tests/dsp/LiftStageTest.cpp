#include "LiftStage.h"
#include "DispatchTargets.h"
#include "VectorMath.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <vector>

namespace
{
    constexpr float nanValue = std::numeric_limits<float>::quiet_NaN();
    constexpr float infinity = std::numeric_limits<float>::infinity();
    constexpr double pi = 3.14159265358979323846;

    std::uint32_t bitsOf (float x)
    {
        std::uint32_t bits = 0;
        std::memcpy (&bits, &x, sizeof (bits));
        return bits;
    }

    LiftSettings lift (float boostDb, float body, float character)
    {
        return { true, boostDb, body, character };
    }

    // Samples a stage has to survive or pass untouched, next to ordinary ones.
    const float awkwardSamples[] = { 0.0f, -0.0f, 0.25f, -0.9f, 1.0e-40f, 3.0e38f, nanValue, infinity, -infinity, 1.5f };

    // The biased tanh residue the character adds, computed in double: the tanh curve around its
    // operating point 0.16, scaled to unit slope and zero output at rest, minus the straight line.
    double residueOf (double y, double character)
    {
        const auto r = character * 1.1 + 1.0;
        const auto k = std::tanh (0.16);
        return (std::tanh (r * y + 0.16) - k) / (r * (1.0 - k * k)) - y;
    }
} // namespace

TEST (LiftStageTest, DisabledStagePassesEverySampleBitForBit)
{
    LiftStage stage;
    stage.prepare (48000.0, { false, 12.0f, 100.0f, 100.0f });

    for (const auto x : awkwardSamples)
    {
        for (const auto y : awkwardSamples)
        {
            const auto shaped = stage.processCharacter ({ x, y });
            const auto boosted = stage.gainStep ({ x, y });
            ASSERT_EQ (bitsOf (shaped.left), bitsOf (x));
            ASSERT_EQ (bitsOf (shaped.right), bitsOf (y));
            ASSERT_EQ (bitsOf (boosted.left), bitsOf (x));
            ASSERT_EQ (bitsOf (boosted.right), bitsOf (y));
        }
    }

    EXPECT_EQ (stage.getCurrentGain(), 1.0);
    EXPECT_EQ (stage.getBodyState (0), 0.0f);

    // The block forms too, in stereo and with one array for both sides.
    auto left = std::vector<float> (std::begin (awkwardSamples), std::end (awkwardSamples));
    auto right = std::vector<float> (left.rbegin(), left.rend());
    const auto size = static_cast<int> (left.size());
    stage.processCharacterBlock (left.data(), right.data(), size);
    stage.gainBlock (left.data(), right.data(), size);
    stage.processCharacterBlock (right.data(), right.data(), size);
    stage.gainBlock (right.data(), right.data(), size);

    for (size_t n = 0; n < left.size(); ++n)
    {
        ASSERT_EQ (bitsOf (left[n]), bitsOf (awkwardSamples[n]));
        ASSERT_EQ (bitsOf (right[n]), bitsOf (awkwardSamples[left.size() - 1 - n]));
    }
}

TEST (LiftStageTest, SettingsAreClampedAndNonFiniteOnesFallBackToNeutral)
{
    struct Case
    {
        LiftSettings settings;
        double gain, body, character;
    };

    const auto fullBoost = 3.9810717; // 10^(12/20)
    const Case cases[] = {
        { lift (12.0f, 100.0f, 100.0f), fullBoost, 1.0, 1.0 },
        { lift (20.0f, 150.0f, 1000.0f), fullBoost, 1.0, 1.0 },
        { lift (nanValue, nanValue, nanValue), 1.0, 0.0, 0.0 },
        { lift (infinity, -infinity, infinity), 1.0, 0.0, 0.0 },
        { lift (-3.0f, -5.0f, -1.0f), 1.0, 0.0, 0.0 },
        { lift (6.0f, 50.0f, 25.0f), 1.9952623, 0.5, 0.25 },
        { { false, 12.0f, 100.0f, 100.0f }, 1.0, 0.0, 0.0 },
    };

    for (const auto& c : cases)
    {
        LiftStage stage;
        stage.prepare (48000.0, {});
        stage.setTargets (c.settings);

        SCOPED_TRACE (testing::Message() << c.settings.boostDb << " dB, body " << c.settings.body << ", character " << c.settings.character);

        // Worked out in single precision: each target is a float value, close to the exact one.
        EXPECT_NEAR (stage.getTargetGain(), c.gain, 3e-7);
        EXPECT_NEAR (stage.getTargetBody(), c.body, 1e-7);
        EXPECT_NEAR (stage.getTargetCharacter(), c.character, 1e-7);
        EXPECT_EQ (static_cast<double> (static_cast<float> (stage.getTargetGain())), stage.getTargetGain());
        EXPECT_EQ (static_cast<double> (static_cast<float> (stage.getTargetBody())), stage.getTargetBody());
    }

    LiftStage stage;
    stage.prepare (48000.0, lift (12.0f, 0.0f, 0.0f));
    EXPECT_FLOAT_EQ (static_cast<float> (stage.getCurrentGain()), 3.9810717f);
    EXPECT_FLOAT_EQ (stage.gainStep ({ 0.5f, -0.25f }).left, 0.5f * 3.9810717f);
}

TEST (LiftStageTest, UnusableHostRatesCountAs48k)
{
    LiftStage at48k;
    at48k.prepare (48000.0, {});

    for (const double rate : { 0.0, -44100.0, 4000.0, 7999.0, std::nan (""), std::numeric_limits<double>::infinity() })
    {
        LiftStage stage;
        stage.prepare (rate, {});
        SCOPED_TRACE (rate);
        EXPECT_EQ (stage.getHostSampleRate(), 48000.0);
        EXPECT_EQ (stage.getGainCoefficient(), at48k.getGainCoefficient());
        EXPECT_EQ (stage.getAmountCoefficient(), at48k.getAmountCoefficient());
        EXPECT_EQ (stage.getBodyCoefficient(), at48k.getBodyCoefficient());
        EXPECT_EQ (stage.getResidueCoefficient(), at48k.getResidueCoefficient());
    }

    // Usable rates are taken as they are, however high; the filters run at four times the rate.
    for (const double rate : { 8000.0, 44100.0, 768000.0 })
    {
        LiftStage stage;
        stage.prepare (rate, {});
        SCOPED_TRACE (rate);
        EXPECT_EQ (stage.getHostSampleRate(), rate);
        EXPECT_FLOAT_EQ (stage.getGainCoefficient(), static_cast<float> (1.0 - std::exp (-1.0 / (rate * 0.02))));
        EXPECT_FLOAT_EQ (stage.getAmountCoefficient(), static_cast<float> (1.0 - std::exp (-1.0 / (4.0 * rate * 0.02))));
        EXPECT_FLOAT_EQ (stage.getBodyCoefficient(), static_cast<float> (1.0 - std::exp (-1.0 / (4.0 * rate / (2.0 * pi * 220.0)))));
        EXPECT_FLOAT_EQ (stage.getResidueCoefficient(), static_cast<float> (1.0 - std::exp (-1.0 / (4.0 * rate / (2.0 * pi * 8.0)))));
    }

    LiftStage stage;
    stage.prepare (44100.0, {});
    EXPECT_EQ (stage.getBodyCoefficient(), static_cast<float> (1.0 - std::exp (-1.0 / (176400.0 * 0.0007234315595086152))));
}

TEST (LiftStageTest, FullBodyLiftsDcByTwoDbAndLeavesHighsAlone)
{
    LiftStage stage;
    stage.prepare (48000.0, lift (0.0f, 100.0f, 0.0f));

    StereoFrame out;

    for (int n = 0; n < 192000; ++n)
        out = stage.processCharacter ({ 1.0f, -1.0f });

    // 1 + 0.2589254 = 10^(2/20). The single-precision low-pass creeps up on 1.0 and stops a few
    // millionths short, where each step is below half a float step (coefficient 0.0072 at
    // 192 kHz: the gap stays under 2^-25 / 0.0072 = 4.2e-6, so the output under 1.1e-6).
    EXPECT_NEAR (out.left, 1.2589254f, 1.2e-6f);
    EXPECT_NEAR (out.right, -1.2589254f, 1.2e-6f);
    EXPECT_GT (stage.getBodyState (0), 1.0f - 4.2e-6f);

    // Without character the residue filter is never fed.
    EXPECT_EQ (stage.getResidueState (0), 0.0f);
    EXPECT_EQ (stage.getResidueState (1), 0.0f);

    // 10 kHz sits far above the 220 Hz corner: the added copy is about 220 / 10000 of it.
    auto peak = 0.0f;

    for (int n = 0; n < 192000; ++n)
    {
        const auto x = static_cast<float> (0.5 * std::sin (2.0 * pi * 10000.0 * n / 192000.0));
        const auto y = stage.processCharacter ({ x, x });

        if (n > 96000)
            peak = std::max (peak, std::abs (y.left));
    }

    EXPECT_NEAR (peak, 0.5f, 0.5f * 0.2589254f * 0.025f);
    EXPECT_GT (peak, 0.5f * 1.001f);
    EXPECT_EQ (stage.getResidueState (0), 0.0f);
}

TEST (LiftStageTest, CharacterAddsTheBiasedTanhResidueAndRemovesItsDc)
{
    for (const float level : { 0.5f, -0.5f, 0.05f })
    {
        for (const float percent : { 100.0f, 50.0f })
        {
            LiftStage stage;
            stage.prepare (48000.0, lift (0.0f, 0.0f, percent));
            SCOPED_TRACE (testing::Message() << level << " at character " << percent);

            // First frame of a step: the residue filter has barely moved, so nearly all of the
            // residue is heard. Soft clipping takes more off the positive side than the negative.
            const auto c = static_cast<double> (percent) * 0.01;
            const auto d = residueOf (level, c);
            const auto coefficient = static_cast<double> (stage.getResidueCoefficient());
            const auto first = stage.processCharacter ({ level, level });
            EXPECT_NEAR (first.left, level + d * (1.0 - coefficient) * c * 0.28, 2e-6);
            EXPECT_EQ (bitsOf (first.left), bitsOf (first.right));

            // A constant level is pure DC to the residue filter, which takes it all back out.
            StereoFrame out;

            for (int n = 0; n < 192000; ++n)
                out = stage.processCharacter ({ level, level });

            EXPECT_NEAR (out.left, level, 1e-5);
            EXPECT_NEAR (stage.getResidueState (0), d, 1e-4);
        }
    }
}

TEST (LiftStageTest, BoostGlidesOver20MsAndSnapsToExactUnity)
{
    const auto rate = 48000.0;
    LiftStage stage;
    stage.prepare (rate, lift (12.0f, 0.0f, 0.0f));
    const auto from = stage.getCurrentGain();

    stage.setTargets ({});

    for (int n = 0; n < 960; ++n) // one 20 ms time constant
        stage.gainStep ({ 0.5f, 0.5f });

    EXPECT_NEAR ((stage.getCurrentGain() - 1.0) / (from - 1.0), std::exp (-1.0), 1e-5);

    // It lands on 1.0 once within 1e-7, about 20 ms * ln (2.98 / 1e-7) after the switch.
    const auto expectedSteps = 960.0 * std::log ((from - 1.0) / 1e-7);
    auto steps = 960;

    while (! (stage.getCurrentGain() == 1.0) && steps < 100000)
    {
        const auto out = stage.gainStep ({ 0.5f, 0.5f });
        ++steps;

        if (! (stage.getCurrentGain() == 1.0))
        {
            ASSERT_NE (bitsOf (out.left), bitsOf (0.5f)) << "gain still moving at step " << steps;
        }
    }

    EXPECT_NEAR (steps, expectedSteps, 3.0);

    for (const auto x : awkwardSamples)
    {
        const auto out = stage.gainStep ({ x, -x });
        ASSERT_EQ (bitsOf (out.left), bitsOf (x));
        ASSERT_EQ (bitsOf (out.right), bitsOf (-x));
    }
}

TEST (LiftStageTest, BodyAndCharacterGlideAtTheOversampledRateThenGoTransparent)
{
    LiftStage stage;
    stage.prepare (48000.0, {});
    stage.setTargets (lift (0.0f, 80.0f, 40.0f));

    for (int n = 0; n < 3840; ++n) // 20 ms at 192 kHz
        stage.processCharacter ({ 0.1f, 0.1f });

    const auto reached = 1.0 - std::exp (-1.0);
    EXPECT_NEAR (stage.getCurrentBody(), 0.8 * reached, 1e-5);
    EXPECT_NEAR (stage.getCurrentCharacter(), 0.4 * reached, 1e-5);
    EXPECT_EQ (stage.getCurrentGain(), 1.0); // the host-rate gain did not move

    stage.setTargets ({});

    for (int n = 0; n < 192000; ++n)
        stage.processCharacter ({ 0.1f, 0.1f });

    EXPECT_EQ (stage.getCurrentBody(), 0.0);
    EXPECT_EQ (stage.getCurrentCharacter(), 0.0);

    for (const auto x : awkwardSamples)
    {
        const auto out = stage.processCharacter ({ x, x });
        ASSERT_EQ (bitsOf (out.left), bitsOf (x));
    }

    EXPECT_EQ (stage.getBodyState (0), 0.0f);
    EXPECT_EQ (stage.getResidueState (1), 0.0f);
}

TEST (LiftStageTest, BrokenSamplesGiveFiniteOutputAndFiniteState)
{
    LiftStage stage;
    stage.prepare (48000.0, lift (6.0f, 100.0f, 100.0f));

    // The largest finite samples, held long enough to charge both filters, then flipped; then
    // NaN, infinities and subnormals among ordinary samples.
    const auto largest = std::numeric_limits<float>::max();

    for (int n = 0; n < 28000; ++n)
    {
        auto x = (n < 4000) ? largest : -largest;

        if (n >= 8000)
            x = (n % 3 == 0) ? awkwardSamples[(n / 3) % std::size (awkwardSamples)] : 0.3f;

        const auto out = stage.processCharacter ({ x, nanValue });

        ASSERT_TRUE (std::isfinite (out.left)) << x;
        ASSERT_TRUE (std::isfinite (out.right));

        for (int channel = 0; channel < 2; ++channel)
        {
            ASSERT_TRUE (std::isfinite (stage.getBodyState (channel)));
            ASSERT_TRUE (std::isfinite (stage.getResidueState (channel)));
        }
    }

    // The right side only ever saw NaN, which counts as silence.
    EXPECT_EQ (stage.getBodyState (1), 0.0f);
    EXPECT_EQ (stage.getResidueState (1), 0.0f);

    // Silence afterwards lets both states decay to exactly 0, never through subnormals.
    for (int n = 0; n < 192000 * 4; ++n)
        stage.processCharacter ({ 0.0f, 0.0f });

    EXPECT_EQ (stage.getBodyState (0), 0.0f);
    EXPECT_EQ (stage.getResidueState (0), 0.0f);
}

namespace
{
    // Body and character evaluated from scratch on every frame. The stage refreshes the derived mix
    // and drive values only while the amounts glide; it must sound identical.
    struct PerFrameLift
    {
        double body = 0.0, bodyTarget = 0.0, character = 0.0, characterTarget = 0.0;
        float amountCoefficient = 0.0f, bodyCoefficient = 0.0f, residueCoefficient = 0.0f;
        float bodyState[2] = { 0.0f, 0.0f }, residueState[2] = { 0.0f, 0.0f };

        static void glide (double& value, double target, float coefficient)
        {
            value = (target - value) * static_cast<double> (coefficient) + value;
            value = std::abs (value - target) < 1.0e-7 ? target : value;
        }

        StereoFrame process (StereoFrame in)
        {
            glide (body, bodyTarget, amountCoefficient);
            glide (character, characterTarget, amountCoefficient);

            if (body == 0.0 && character == 0.0)
            {
                bodyState[0] = bodyState[1] = residueState[0] = residueState[1] = 0.0f;
                return in;
            }

            volatile float operatingPoint = 0.16f; // the run-time tanhf, not a compile-time one
            const auto k = std::tanh (static_cast<float> (operatingPoint));
            const auto g = 1.0f - k * k;
            float y[2];
            const float raw[2] = { in.left, in.right };

            for (int ch = 0; ch < 2; ++ch)
            {
                auto x = std::isfinite (raw[ch]) ? raw[ch] : 0.0f;
                auto& s = bodyState[ch];
                s = s + (x - s) * bodyCoefficient;
                s = std::abs (s) < 1.0e-20f ? 0.0f : s;
                y[ch] = x + s * (static_cast<float> (body) * 0.2589254f);
            }

            if (character == 0.0)
            {
                residueState[0] = residueState[1] = 0.0f;
                return { y[0], y[1] };
            }

            // Both curves and the curve at rest through the stage's vector tanh (its bound against
            // tanhf is tested with the vector math).
            const auto c = static_cast<float> (character);
            const auto r = c * 1.1f + 1.0f;
            float t[3] = { r * y[0] + 0.16f, r * y[1] + 0.16f, 0.16f };
            dsp::vectorMath::tanh (t, t, 3);
            float out[2];

            for (int ch = 0; ch < 2; ++ch)
            {
                const auto d = (t[ch] - t[2]) / (r * g) - y[ch];
                auto& u = residueState[ch];
                u = u + (d - u) * residueCoefficient;
                u = std::abs (u) < 1.0e-20f ? 0.0f : u;
                out[ch] = y[ch] + (d - u) * (c * 0.28f);
            }

            return { out[0], out[1] };
        }
    };
} // namespace

TEST (LiftStageTest, RemembersDerivedValuesWithoutChangingASingleSample)
{
    LiftStage stage;
    stage.prepare (44100.0, lift (3.0f, 30.0f, 70.0f));

    PerFrameLift reference;
    reference.body = reference.bodyTarget = stage.getTargetBody();
    reference.character = reference.characterTarget = stage.getTargetCharacter();
    reference.amountCoefficient = stage.getAmountCoefficient();
    reference.bodyCoefficient = stage.getBodyCoefficient();
    reference.residueCoefficient = stage.getResidueCoefficient();

    // Long holds (everything settles, neutral included) and one change in the middle of a glide.
    struct Change
    {
        size_t frame;
        LiftSettings settings;
    };

    const Change changes[] = {
        { 0, lift (0, 100, 0) },
        { 60000, lift (0, 0, 100) },
        { 120000, {} },
        { 180000, lift (0, 55, 12.5f) },
        { 181000, lift (0, 100, 100) },
        { 240000, lift (0, 5, 90) },
    };
    size_t nextChange = 0;

    for (size_t n = 0; n < 300000; ++n)
    {
        if (nextChange < std::size (changes) && changes[nextChange].frame == n)
        {
            stage.setTargets (changes[nextChange++].settings);
            reference.bodyTarget = stage.getTargetBody();
            reference.characterTarget = stage.getTargetCharacter();
        }

        const auto t = static_cast<double> (n % 96000) / 176400.0;
        const auto x = static_cast<float> (std::exp (-4.0 * t) * (0.9 * std::sin (2.0 * pi * 82.4 * t) + 0.3 * std::sin (2.0 * pi * 247.2 * t)));
        const auto a = stage.processCharacter ({ x, -0.5f * x });
        const auto b = reference.process ({ x, -0.5f * x });
        ASSERT_EQ (bitsOf (a.left), bitsOf (b.left)) << "frame " << n;
        ASSERT_EQ (bitsOf (a.right), bitsOf (b.right)) << "frame " << n;
    }
}

// The block form takes the tanh of a run at once, a frame is a run of one: on every instruction set
// both give the same samples to the bit, through glides of body and character, rests, silence,
// broken samples, any block size and the mono layout.
TEST (LiftStageTest, CharacterBlockIsProcessCharacterFrameByFrameOnEveryInstructionSet)
{
    std::vector<float> signal (40000);

    for (size_t n = 0; n < signal.size(); ++n)
        signal[n] = static_cast<float> (1.5 * std::sin (0.0031 * static_cast<double> (n)) * std::sin (0.00041 * static_cast<double> (n)));

    std::fill (signal.begin() + 20000, signal.begin() + 24000, 0.0f);
    signal[1111] = nanValue;
    signal[2222] = -infinity;
    signal[3333] = 3.0e38f;

    const LiftSettings settings[] = { lift (0, 100, 100), lift (0, 0, 40), lift (0, 60, 0), { false, 0, 0, 0 } };
    const int blockSizes[] = { 1, 5, 64, 65, 1024 };

    forEachDispatchTarget ([&] (std::int64_t)
                           {
        for (const bool mono : { false, true })
        {
            SCOPED_TRACE (mono ? "mono" : "stereo");
            LiftStage frameByFrame, blockWise;
            frameByFrame.prepare (48000.0, settings[0]);
            blockWise.prepare (48000.0, settings[0]);

            std::vector<float> left (1024), right (1024);
            float largestShaping = 0.0f;
            int block = 0;

            for (size_t start = 0; start < signal.size(); ++block)
            {
                if (block % 25 == 12)
                {
                    frameByFrame.setTargets (settings[(block / 25) % 4]);
                    blockWise.setTargets (settings[(block / 25) % 4]);
                }

                const auto size = std::min (static_cast<size_t> (blockSizes[block % 5]), signal.size() - start);

                for (size_t n = 0; n < size; ++n)
                {
                    left[n] = signal[start + n];
                    right[n] = mono ? left[n] : 0.8f * signal[(start + n + 17) % signal.size()];
                }

                const std::vector<float> inLeft (left.begin(), left.begin() + static_cast<std::ptrdiff_t> (size));
                const std::vector<float> inRight (right.begin(), right.begin() + static_cast<std::ptrdiff_t> (size));
                blockWise.processCharacterBlock (left.data(), mono ? left.data() : right.data(), static_cast<int> (size));

                for (size_t n = 0; n < size; ++n)
                {
                    const auto expected = frameByFrame.processCharacter ({ inLeft[n], inRight[n] });

                    ASSERT_EQ (bitsOf (left[n]), bitsOf (expected.left)) << "frame " << start + n;
                    ASSERT_EQ (bitsOf (mono ? left[n] : right[n]), bitsOf (expected.right)) << "frame " << start + n;

                    if (std::isfinite (inLeft[n]) && std::abs (inLeft[n]) < 2.0f)
                        largestShaping = std::max (largestShaping, std::abs (expected.left - inLeft[n]));
                }

                start += size;
            }

            // Body and character did shape the signal, so the comparison means something.
            EXPECT_GT (largestShaping, 0.05f);
        } });
}

TEST (LiftStageTest, GainBlockIsGainStepFrameByFrame)
{
    LiftStage frameByFrame, blockWise;
    frameByFrame.prepare (44100.0, lift (0, 0, 0));
    blockWise.prepare (44100.0, lift (0, 0, 0));
    std::vector<float> left (300), right (300);

    // Up to 12 dB, back to unity (where it snaps and stops) and to 6 dB, in blocks of 300.
    for (const auto& settings : { lift (12, 0, 0), lift (12, 0, 0), lift (0, 0, 0), lift (0, 0, 0), lift (0, 0, 0), lift (6, 0, 0) })
    {
        frameByFrame.setTargets (settings);
        blockWise.setTargets (settings);

        for (size_t n = 0; n < left.size(); ++n)
        {
            left[n] = std::sin (0.05f * static_cast<float> (n));
            right[n] = n == 7 ? nanValue : -0.5f * left[n];
        }

        const auto inLeft = left, inRight = right;
        blockWise.gainBlock (left.data(), right.data(), static_cast<int> (left.size()));

        for (size_t n = 0; n < left.size(); ++n)
        {
            const auto expected = frameByFrame.gainStep ({ inLeft[n], inRight[n] });
            ASSERT_EQ (bitsOf (left[n]), bitsOf (expected.left)) << n;
            ASSERT_EQ (bitsOf (right[n]), bitsOf (expected.right)) << n;
        }

        ASSERT_EQ (blockWise.getCurrentGain(), frameByFrame.getCurrentGain());
    }

    // Still on its way from the glide down towards 6 dB.
    EXPECT_GT (blockWise.getCurrentGain(), 1.5);
}
