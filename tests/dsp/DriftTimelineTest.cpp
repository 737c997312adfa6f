// The double's wander as a function of the song position: running on, seeking and asking for a
// frame give the same bits anywhere on the timeline (pre-roll, far positions, the ends of the range,
// across hold and stretch boundaries); the wander keeps its character (holds of 1.2 .. 3.0 s drawn
// evenly, targets in -1 .. 1, the 0.55 s one-pole between them, no repeats); the LFOs run at their rates.

#include "DriftTimeline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <set>
#include <vector>

namespace
{
    constexpr std::int64_t int64Max = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t int64Min = std::numeric_limits<std::int64_t>::min();

    std::uint64_t bitsOf (double x)
    {
        std::uint64_t bits;
        std::memcpy (&bits, &x, sizeof bits);
        return bits;
    }

    // What advance gives for a stretch of frames.
    struct Frames
    {
        std::vector<double> phases, wander;
    };

    Frames run (DriftTimeline& timeline, int count, int blockSize)
    {
        Frames f { std::vector<double> (2 * static_cast<std::size_t> (count)), std::vector<double> (static_cast<std::size_t> (count)) };

        for (int done = 0; done < count; done += blockSize)
        {
            const auto n = std::min (blockSize, count - done);
            timeline.advance (f.phases.data() + 2 * done, f.wander.data() + done, n);
        }

        return f;
    }

    // Places worth looking at: both sides of where holds and stretches begin, far away and at the ends.
    std::vector<std::int64_t> interestingFrames (const DriftTimeline& timeline)
    {
        const auto stretch = timeline.getStretchFrames();
        std::vector<std::int64_t> frames { 0, 1, -1, -7 * stretch, 3 * stretch + 5, std::int64_t { 1 } << 40, std::int64_t { 1 } << 53, int64Max, int64Min, DriftTimeline::frameLimit, -DriftTimeline::frameLimit };

        for (const auto near : { std::int64_t { 0 }, std::int64_t { 123456789 } * stretch })
        {
            const auto hold = timeline.at (near).hold;
            frames.push_back (hold.start);
            frames.push_back (hold.start + hold.length);
        }

        return frames;
    }
} // namespace

TEST (DriftTimeline, RunningOnSeekingAndAskingAgreeToTheBitAnywhere)
{
    for (const auto rate : { 8000.0, 176400.0, 4.0 * 48000.0, 4.0 * 192000.0 })
    {
        DriftTimeline reference;
        reference.prepare (rate);

        for (const auto place : interestingFrames (reference))
        {
            SCOPED_TRACE (testing::Message() << rate << " Hz, around frame " << place);
            const auto start = std::clamp (place, -DriftTimeline::frameLimit + 2048, DriftTimeline::frameLimit - 2048) - 2048;

            // Run on through the place in odd blocks, from a timeline that was somewhere else.
            DriftTimeline running;
            running.prepare (rate);
            running.seek (-start / 3);
            Frames scratch = run (running, 1000, 1000);
            running.seek (start);
            const auto ran = run (running, 4096, 37);
            ASSERT_EQ (running.getFrame(), start + 4096);

            for (std::int64_t n = 0; n < 4096; n += 97)
            {
                const auto i = static_cast<std::size_t> (n);
                const auto point = reference.at (start + n);
                ASSERT_EQ (bitsOf (point.slowPhase), bitsOf (ran.phases[2 * i])) << n;
                ASSERT_EQ (bitsOf (point.fastPhase), bitsOf (ran.phases[2 * i + 1])) << n;
                ASSERT_EQ (bitsOf (point.wander), bitsOf (ran.wander[i])) << n;

                // A seek straight there gives the same next frame.
                DriftTimeline sought;
                sought.prepare (rate);
                sought.seek (start + n);
                scratch = run (sought, 1, 1);
                ASSERT_EQ (bitsOf (scratch.wander[0]), bitsOf (ran.wander[i])) << n;
                ASSERT_EQ (bitsOf (scratch.phases[0]), bitsOf (ran.phases[2 * i])) << n;
            }
        }
    }
}

TEST (DriftTimeline, PositionsBeyondTheLimitAreHeldThere)
{
    DriftTimeline timeline;
    timeline.prepare (4.0 * 48000.0);

    for (const auto far : { int64Max, int64Min })
    {
        timeline.seek (far);
        const auto limit = far > 0 ? DriftTimeline::frameLimit : -DriftTimeline::frameLimit;
        EXPECT_EQ (timeline.getFrame(), limit);
        EXPECT_EQ (bitsOf (timeline.at (far).wander), bitsOf (timeline.at (limit).wander));
        const auto f = run (timeline, 64, 64);
        EXPECT_TRUE (std::isfinite (f.wander.back()));
        EXPECT_LE (std::abs (f.wander.back()), 1.0);
    }
}

// Hours of holds: each 1.2 .. 3.0 s, spread evenly over that range (a third in each third but near
// the stretch ends), tiling the timeline without gaps, with targets in -1 .. 1 that never repeat.
TEST (DriftTimeline, HoldsKeepTheirLengthsRangeAndVariety)
{
    const auto rate = 4.0 * 44100.0;
    DriftTimeline timeline;
    timeline.prepare (rate);
    EXPECT_EQ (timeline.getShortestHold(), static_cast<std::int64_t> (1.2 * rate));
    EXPECT_EQ (timeline.getLongestHold(), static_cast<std::int64_t> (3.0 * rate));

    int thirds[3] = {};
    int holds = 0;
    double seconds = 0.0;
    std::set<std::uint64_t> targets;
    const auto from = -static_cast<std::int64_t> (3600.0 * rate);
    auto hold = timeline.at (from).hold;

    while (hold.start < -from)
    {
        const auto next = timeline.at (hold.start + hold.length).hold;
        ASSERT_EQ (timeline.at (hold.start + hold.length - 1).hold.start, hold.start);
        ASSERT_GE (hold.length, timeline.getShortestHold());
        ASSERT_LE (hold.length, timeline.getLongestHold());
        ASSERT_GE (hold.target, -1.0);
        ASSERT_LE (hold.target, 1.0);

        const auto lengthSeconds = static_cast<double> (hold.length) / rate;
        ++thirds[std::min (2, static_cast<int> ((lengthSeconds - 1.2) / 0.6))];
        seconds += lengthSeconds;
        targets.insert (bitsOf (hold.target));
        ++holds;
        hold = next;
    }

    EXPECT_GT (holds, 3000);
    EXPECT_NEAR (seconds / holds, 2.1, 0.05);
    for (const auto count : thirds)
        EXPECT_NEAR (static_cast<double> (count) / holds, 1.0 / 3.0, 0.03);
    EXPECT_EQ (static_cast<int> (targets.size()), holds);
}

// Between the draws the wander is the 0.55 s one-pole gliding towards the held target, frame by
// frame, across holds and stretch boundaries; the closed form and the recursion it stands for part
// by no more than their roundings.
TEST (DriftTimeline, TheWanderIsTheOnePoleTowardsEachTarget)
{
    const auto rate = 8000.0;
    const auto keep = std::exp (-1.0 / (0.55 * rate));
    DriftTimeline timeline;
    timeline.prepare (rate);

    const auto start = timeline.getStretchFrames() - static_cast<std::int64_t> (40.0 * rate);
    auto wander = timeline.at (start).wander;
    double largestStep = 0.0;

    for (auto frame = start + 1; frame < start + static_cast<std::int64_t> (120.0 * rate); ++frame)
    {
        const auto point = timeline.at (frame);
        const auto expected = point.hold.target + (wander - point.hold.target) * keep;
        ASSERT_NEAR (point.wander, expected, 1.0e-13) << frame;
        largestStep = std::max (largestStep, std::abs (point.wander - wander));
        wander = point.wander;
    }

    // It glides: never more than a step of the one-pole from anywhere in -1 .. 1.
    EXPECT_LE (largestStep, 2.0 * (1.0 - keep));
    EXPECT_GT (largestStep, 0.5 * (1.0 - keep));
}

// Pre-roll: frame 0 is the same with or without the frames before it, and the wander glides into it.
TEST (DriftTimeline, PreRollLeadsIntoTheStart)
{
    const auto rate = 4.0 * 48000.0;
    DriftTimeline fromStart, withPreRoll;
    fromStart.prepare (rate);
    withPreRoll.prepare (rate);
    withPreRoll.seek (-static_cast<std::int64_t> (2.5 * rate));

    const auto a = run (fromStart, 100, 100);
    const auto preRoll = run (withPreRoll, static_cast<int> (2.5 * rate), 512);
    const auto b = run (withPreRoll, 100, 100);

    EXPECT_EQ (bitsOf (a.wander[0]), bitsOf (b.wander[0]));
    EXPECT_EQ (bitsOf (a.phases[1]), bitsOf (b.phases[1]));
    EXPECT_LT (std::abs (preRoll.wander.back() - b.wander[0]), 1.0e-4);
    EXPECT_EQ (a.phases[0], 0.0);
}

// The LFOs: after n frames the phases are 2 pi frac (n f / rate), at 0.19 and 6.7 Hz.
TEST (DriftTimeline, TheLfosRunAtTheirRatesAnywhere)
{
    for (const auto rate : { 176400.0, 4.0 * 192000.0 })
    {
        DriftTimeline timeline;
        timeline.prepare (rate);

        for (const auto frame : { std::int64_t { 12345 }, std::int64_t { -98765 }, static_cast<std::int64_t> (3600.0 * rate) + 17 })
        {
            for (const auto& [hz, phase] : { std::pair { 0.19, timeline.at (frame).slowPhase }, std::pair { 6.7, timeline.at (frame).fastPhase } })
            {
                const auto cycles = static_cast<long double> (frame) * hz / rate;
                auto expected = 2.0L * 3.14159265358979323846L * (cycles - std::floor (cycles));
                EXPECT_NEAR (static_cast<double> (expected), phase, 1.0e-9) << rate << " " << frame << " " << hz;
                EXPECT_GE (phase, 0.0);
                EXPECT_LT (phase, 6.283185307179586);
            }
        }
    }
}
