// The double's drift at a song position, in closed form, against the stage stepped there frame by
// frame from prepare: the generator state, hold counter and random target exactly, the wander and
// the LFO phases to double rounding. Positions straddle hold boundaries, where the closed form
// switches from one held target to the next.

#include "TapeDoubleStage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace
{
    // Steps a stage through silence up to a frame count (frame counts only ever grow).
    struct SteppedStage
    {
        explicit SteppedStage (double rate) { stage.prepare (rate, {}); }

        void stepTo (std::int64_t frames)
        {
            std::vector<float> left (4096), right (4096);

            while (done < frames)
            {
                const auto n = static_cast<int> (std::min<std::int64_t> (4096, frames - done));
                std::fill (left.begin(), left.end(), 0.0f);
                std::fill (right.begin(), right.end(), 0.0f);
                stage.processBlock (left.data(), right.data(), n);
                done += n;
            }
        }

        TapeDoubleStage stage;
        std::int64_t done = 0;
    };

    // The frame counts at which the stage has just drawn a new target, and a few around them.
    std::vector<std::int64_t> positionsAcrossHolds (double rate, int holds)
    {
        std::vector<std::int64_t> positions { 0, 1, 2, 3, 1000 };
        TapeDoubleStage probe;
        probe.prepare (rate, {});
        std::vector<float> left (1), right (1);
        std::int64_t frame = 0;
        int previousHold = 0;

        while (holds > 0)
        {
            left[0] = right[0] = 0.0f;
            probe.processBlock (left.data(), right.data(), 1);
            ++frame;

            if (probe.getHoldCounter() > previousHold)
            {
                for (const auto offset : { -2, -1, 0, 1, 2 })
                    positions.push_back (frame + offset);

                --holds;
            }

            previousHold = probe.getHoldCounter();
        }

        std::sort (positions.begin(), positions.end());
        positions.erase (std::unique (positions.begin(), positions.end()), positions.end());
        return positions;
    }
} // namespace

TEST (DriftSeek, ClosedFormEqualsSteppingFromTheStartAcrossHoldBoundaries)
{
    for (const auto hostRate : { 44100.0, 48000.0, 192000.0 })
    {
        const auto rate = 4.0 * hostRate;
        SteppedStage stepped (rate);

        for (const auto position : positionsAcrossHolds (rate, 4))
        {
            SCOPED_TRACE (testing::Message() << hostRate << " Hz, frame " << position);
            stepped.stepTo (position);

            TapeDoubleStage sought;
            sought.prepare (rate, {});
            // Wherever it stood before, the seek puts it where the song position says.
            std::vector<float> left (777, 0.0f), right (777, 0.0f);
            sought.processBlock (left.data(), right.data(), 777);
            sought.seekDrift (position);

            const auto& s = stepped.stage;
            EXPECT_EQ (sought.getGeneratorState(), s.getGeneratorState());
            EXPECT_EQ (sought.getHoldCounter(), s.getHoldCounter());
            EXPECT_EQ (sought.getRandomTarget(), s.getRandomTarget());
            EXPECT_NEAR (sought.getWander(), s.getWander(), 1.0e-12);
            EXPECT_NEAR (sought.getSlowPhase(), s.getSlowPhase(), 1.0e-9);
            EXPECT_NEAR (sought.getFastPhase(), s.getFastPhase(), 1.0e-9);
        }
    }
}

// After a seek the stage runs on exactly as the stepped one does, frame for frame, to the last bit
// of the generator, and to within float rounding of the output.
TEST (DriftSeek, ASoughtStageSoundsLikeTheSteppedOneFromThere)
{
    const auto rate = 4.0 * 48000.0;
    const auto position = static_cast<std::int64_t> (rate * 7.3);
    TapeDoubleSettings settings;
    settings.drift = 1.0f;

    TapeDoubleStage stepped, sought;
    stepped.prepare (rate, settings);
    sought.prepare (rate, settings);

    std::vector<float> left (static_cast<size_t> (position)), right (left.size());

    for (size_t i = 0; i < left.size(); ++i)
        left[i] = right[i] = 0.25f * static_cast<float> (std::sin (0.01 * static_cast<double> (i)));

    stepped.processBlock (left.data(), right.data(), static_cast<int> (position));

    // The sought stage heard the same audio (its delay line must match) but its drift ran elsewhere.
    for (size_t i = 0; i < left.size(); ++i)
        left[i] = right[i] = 0.25f * static_cast<float> (std::sin (0.01 * static_cast<double> (i)));

    sought.seekDrift (999999);
    sought.processBlock (left.data(), right.data(), static_cast<int> (position) - 12345);
    sought.seekDrift (position - 12345);
    std::vector<float> rest (left.end() - 12345, left.end()), restRight = rest;
    sought.processBlock (rest.data(), restRight.data(), 12345);

    // Now both have run `position` frames of the same input and stand at the same drift; only the
    // doubled voice's filters still remember the other wander, for a few of their 20 ms. A second
    // later the two sound the same.
    std::vector<float> a (static_cast<size_t> (rate)), b, a2, b2;

    for (size_t i = 0; i < a.size(); ++i)
        a[i] = 0.25f * static_cast<float> (std::sin (0.013 * static_cast<double> (i)));

    b = a2 = b2 = a;
    stepped.processBlock (a.data(), a2.data(), static_cast<int> (a.size()));
    sought.processBlock (b.data(), b2.data(), static_cast<int> (b.size()));

    float largest = 0.0f;

    for (size_t i = a.size() / 2; i < a.size(); ++i)
        largest = std::max ({ largest, std::abs (a[i] - b[i]), std::abs (a2[i] - b2[i]) });

    EXPECT_EQ (sought.getGeneratorState(), stepped.getGeneratorState());
    EXPECT_LT (largest, 1.0e-6f);
}

// A jump to an hour at the highest rate the processor runs the stage at is a few thousand draws.
TEST (DriftSeek, AnHourAt192kHzIsBoundedWork)
{
    TapeDoubleStage stage;
    stage.prepare (4.0 * 192000.0, {});
    stage.seekDrift (static_cast<std::int64_t> (3600.0 * 4.0 * 192000.0));

    EXPECT_GT (stage.getHoldCounter(), 0);
    EXPECT_LE (stage.getHoldCounter(), static_cast<int> (3.0 * 4.0 * 192000.0));
    EXPECT_GE (stage.getWander(), -1.0);
    EXPECT_LE (stage.getWander(), 1.0);
}
