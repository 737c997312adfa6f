// Every setting glide of every stage lands exactly on its target within the time its stage states,
// for changes across each setting's range and at the host rates a DAW uses. A glide that stalls a
// float step short of its target would keep its stage off the resting path for good.

#include "LiftStage.h"
#include "OnePoleSmoother.h"
#include "SustainCompressor.h"
#include "TapeDoubleStage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
    const double hostRates[] = { 44100.0, 48000.0, 96000.0, 192000.0 };

    // Frames within which a glide of the given time constant must have landed.
    int landingFrames (double timeConstants, double seconds, double rate)
    {
        return static_cast<int> (std::ceil (timeConstants * seconds * rate));
    }

    struct SustainChange
    {
        const char* name;
        SustainSettings from, to;
    };

    SustainSettings sustainWith (float amount, float attack, float release, float blend, float makeup, float detector)
    {
        return { amount, attack, release, blend, makeup, detector };
    }

    const std::vector<SustainChange>& sustainChanges()
    {
        static const std::vector<SustainChange> changes {
            { "amount 50 -> 78.6", sustainWith (50, 18, 240, 85, 0, 90), sustainWith (78.6f, 18, 240, 85, 0, 90) },
            { "release 800 -> 240", sustainWith (35, 18, 800, 85, 0, 90), sustainWith (35, 18, 240, 85, 0, 90) },
            { "every setting to its top", sustainWith (0, 2, 60, 0, -18, 30), sustainWith (100, 60, 800, 100, 6, 200) },
            { "every setting to its bottom", sustainWith (100, 60, 800, 100, 6, 200), sustainWith (0, 2, 60, 0, -18, 30) },
            { "odd values", sustainWith (3.3f, 7.7f, 333.3f, 66.6f, -7.1f, 123.4f), sustainWith (97.1f, 51.3f, 77.7f, 12.5f, 4.9f, 31.7f) },
        };
        return changes;
    }

    bool sameSettings (const SustainSettings& a, const SustainSettings& b)
    {
        return a.amount == b.amount && a.attackMs == b.attackMs && a.releaseMs == b.releaseMs && a.blend == b.blend
               && a.makeupDb == b.makeupDb && a.detectorHz == b.detectorHz;
    }
} // namespace

// The single-precision weighted-sum glide of the Sustain settings: before landing, each value is the
// plain one-pole's own (so the sound of a glide is unchanged); at the step that would stall, it lands.
TEST (SmootherLanding, FloatGlideLandsWhereItWouldStallAndIsThePlainOnePoleBefore)
{
    const double pole = std::exp (-1.0 / (0.025 * 192000.0));
    dsp::OnePoleSmoother<float> glide { 50.0f };
    glide.useWeightedSum (pole);
    glide.setSnapDistance (1.0e-4);
    glide.setTarget (78.6f);

    float plain = 50.0f;
    int steps = 0;

    while (glide.step())
    {
        ++steps;
        const auto next = static_cast<float> (78.6 * (1.0 - pole) + static_cast<double> (plain) * pole);

        if (glide.getCurrent() != 78.6f)
            ASSERT_EQ (glide.getCurrent(), next) << "step " << steps;
        else
            EXPECT_TRUE (next == plain || std::abs (next - 78.6f) < 1.0e-4f) << "landed early, at step " << steps;

        plain = next;
        ASSERT_LT (steps, landingFrames (23.0, 0.025, 192000.0));
    }

    EXPECT_EQ (glide.getCurrent(), 78.6f);
    EXPECT_TRUE (glide.isSettled());
    // The plain one-pole stalls short of the target: the fault this landing mends.
    EXPECT_NE (plain, 78.6f);
}

TEST (SmootherLanding, SustainSettingsLandExactlyWithin23TimeConstants)
{
    for (const auto rate : hostRates)
    {
        for (const auto& change : sustainChanges())
        {
            SustainCompressor compressor;
            compressor.prepare (rate, change.from);
            compressor.setTargets (change.to);

            const auto frames = landingFrames (23.0, 0.025, rate);
            std::vector<float> left (static_cast<size_t> (frames), 0.25f), right = left;
            compressor.processBlock (left.data(), right.data(), frames);

            EXPECT_TRUE (sameSettings (compressor.getCurrentSettings(), compressor.getTargetSettings()))
                << change.name << " at " << rate << " Hz: amount " << compressor.getCurrentSettings().amount << ", release "
                << compressor.getCurrentSettings().releaseMs;
        }
    }
}

TEST (SmootherLanding, LiftAmountsAndBoostLandExactlyWithin25TimeConstants)
{
    const LiftSettings neutral { true, 0.0f, 0.0f, 0.0f };
    const LiftSettings full { true, 12.0f, 100.0f, 100.0f };
    const LiftSettings odd { true, 7.3f, 33.3f, 71.9f };
    const LiftSettings changes[][2] = { { neutral, full }, { full, neutral }, { full, odd }, { odd, LiftSettings {} } };

    for (const auto rate : hostRates)
    {
        for (const auto& change : changes)
        {
            LiftStage lift;
            lift.prepare (rate, change[0]);
            lift.setTargets (change[1]);

            for (int n = 0; n < landingFrames (25.0, 0.02, rate); ++n)
                lift.gainStep ({ 0.1f, 0.1f });

            for (int n = 0; n < landingFrames (25.0, 0.02, 4.0 * rate); ++n)
                lift.processCharacter ({ 0.1f, -0.1f });

            EXPECT_EQ (lift.getCurrentGain(), lift.getTargetGain()) << rate;
            EXPECT_EQ (lift.getCurrentBody(), lift.getTargetBody()) << rate;
            EXPECT_EQ (lift.getCurrentCharacter(), lift.getTargetCharacter()) << rate;
        }
    }
}

TEST (SmootherLanding, TapeSettingsLandExactlyWithin30TimeConstantsAndTheLagWithin35)
{
    const TapeDoubleSettings top { 1.0f, 80.0f, 1.0f, 1.0f, 1.0f, 6.0f, true, true };
    const TapeDoubleSettings bottom { 0.0f, 8.0f, 0.0f, 0.0f, 0.0f, -24.0f, false, false };
    const TapeDoubleSettings odd { 0.37f, 23.3f, 0.61f, 0.13f, 0.77f, -3.3f, true, false };
    const TapeDoubleSettings changes[][2] = { { bottom, top }, { top, bottom }, { top, odd }, { odd, TapeDoubleSettings {} } };

    for (const auto rate : hostRates)
    {
        for (const auto& change : changes)
        {
            TapeDoubleStage stage;
            stage.prepare (4.0 * rate, change[0]);
            stage.setTargets (change[1]);

            // Every setting but the lag glides with 20 ms; it lands first.
            const auto amountFrames = landingFrames (30.0, 0.02, 4.0 * rate);
            const auto lagFrames = landingFrames (35.0, 0.12, 4.0 * rate);
            std::vector<float> left (static_cast<size_t> (lagFrames), 0.1f), right = left;
            stage.processBlock (left.data(), right.data(), amountFrames);

            const auto lagBefore = stage.getCurrentLagMs();
            stage.processBlock (left.data() + amountFrames, right.data() + amountFrames, lagFrames - amountFrames);

            EXPECT_FALSE (stage.isGliding()) << rate;
            EXPECT_EQ (stage.getCurrentLagMs(), static_cast<double> (change[1].lagMs)) << rate;
            EXPECT_NE (lagBefore, static_cast<double> (change[1].lagMs)) << "the lag glides slower than the rest";
        }
    }
}
