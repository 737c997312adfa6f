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

    void expectSameRun (const DriftTimeline::Run& a, const DriftTimeline::Run& b)
    {
        EXPECT_EQ (a.frames, b.frames);
        EXPECT_EQ (a.lfoStep, b.lfoStep);
        EXPECT_EQ (a.wanderStep, b.wanderStep);
        for (const auto field : { &DriftTimeline::Run::slowSin, &DriftTimeline::Run::slowCos, &DriftTimeline::Run::fastSin, &DriftTimeline::Run::fastCos, &DriftTimeline::Run::target, &DriftTimeline::Run::anchorDistance })
            EXPECT_EQ (bitsOf (a.*field), bitsOf (b.*field));
    }

    // The wander of frame j of a run, as the kernel works it out (without its fused rounding).
    double wanderOf (const DriftTimeline& timeline, const DriftTimeline::Run& run, int j)
    {
        return run.target + run.anchorDistance * timeline.getTables().keep[run.wanderStep + j];
    }

    double wanderAt (const DriftTimeline& timeline, std::int64_t frame)
    {
        return wanderOf (timeline, timeline.at (frame, 1), 0);
    }

    // Places worth looking at: both sides of where holds and stretches begin, far away and at the ends.
    std::vector<std::int64_t> interestingFrames (const DriftTimeline& timeline)
    {
        const auto stretch = timeline.getStretchFrames();
        std::vector<std::int64_t> frames { 0, 1, -1, -7 * stretch, 3 * stretch + 5, std::int64_t { 1 } << 40, std::int64_t { 1 } << 53,
                                           int64Max, int64Min, DriftTimeline::frameLimit, -DriftTimeline::frameLimit };

        for (const auto near : { std::int64_t { 0 }, std::int64_t { 123456789 } * stretch })
        {
            const auto hold = timeline.holdAt (near);
            frames.push_back (hold.start);
            frames.push_back (hold.start + hold.length);
        }

        return frames;
    }
} // namespace

// Runs as a block of any size asks for them, through places where holds, stretches and 32-frame
// anchors begin: the same bits as asking for the run at its first frame, and as seeking there.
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

            // From a timeline that was somewhere else.
            DriftTimeline running;
            running.prepare (rate);
            running.seek (-start / 3);
            running.next (32);
            running.seek (start);

            for (int asked = 1; running.getFrame() < start + 4096; asked = asked % 32 + 1)
            {
                const auto frame = running.getFrame();
                const auto run = running.next (asked);
                ASSERT_GE (run.frames, 1);
                ASSERT_LE (run.frames, asked);
                ASSERT_EQ (running.getFrame(), frame + run.frames);
                expectSameRun (run, reference.at (frame, asked));

                DriftTimeline sought;
                sought.prepare (rate);
                sought.seek (frame);
                expectSameRun (run, sought.next (asked));

                if (testing::Test::HasFailure())
                    return;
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
        expectSameRun (timeline.at (far), timeline.at (limit));
        const auto run = timeline.next (32);
        EXPECT_TRUE (std::isfinite (wanderOf (timeline, run, 0)));
        EXPECT_LE (std::abs (wanderOf (timeline, run, 0)), 1.0);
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
    auto hold = timeline.holdAt (from);

    while (hold.start < -from)
    {
        const auto next = timeline.holdAt (hold.start + hold.length);
        ASSERT_EQ (timeline.holdAt (hold.start + hold.length - 1).start, hold.start);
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
    auto wander = wanderAt (timeline, start);
    double largestStep = 0.0;
    auto hold = timeline.holdAt (start);

    for (auto frame = start + 1; frame < start + static_cast<std::int64_t> (120.0 * rate); ++frame)
    {
        if (frame >= hold.start + hold.length)
            hold = timeline.holdAt (frame);

        const auto now = wanderAt (timeline, frame);
        ASSERT_NEAR (now, hold.target + (wander - hold.target) * keep, 1.0e-13) << frame;
        largestStep = std::max (largestStep, std::abs (now - wander));
        wander = now;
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

    DriftTimeline::Run last;
    while (withPreRoll.getFrame() < 0)
        last = withPreRoll.next (32);

    const auto first = fromStart.next (32);
    expectSameRun (first, withPreRoll.next (32));
    EXPECT_LT (std::abs (wanderOf (withPreRoll, last, last.frames - 1) - wanderOf (fromStart, first, 0)), 1.0e-4);
    EXPECT_EQ (first.slowSin, 0.0);
    EXPECT_EQ (first.slowCos, 1.0);
}

// The LFOs: after n frames the phases are 2 pi frac (n f / rate), at 0.19 and 6.7 Hz; and each
// frame's sine, from its run's anchor by the angle sum, is the sine of its phase.
TEST (DriftTimeline, TheLfosRunAtTheirRatesAnywhere)
{
    for (const auto rate : { 176400.0, 4.0 * 192000.0 })
    {
        DriftTimeline timeline;
        timeline.prepare (rate);
        const auto& t = timeline.getTables();

        for (const auto frame : { std::int64_t { 12345 }, std::int64_t { -98765 }, static_cast<std::int64_t> (3600.0 * rate) + 17 })
        {
            const std::pair<double, double> lfos[] = { { 0.19, timeline.slowPhaseAt (frame) }, { 6.7, timeline.fastPhaseAt (frame) } };

            for (const auto& [hz, phase] : lfos)
            {
                const auto cycles = static_cast<long double> (frame) * hz / rate;
                const auto expected = 2.0L * 3.14159265358979323846L * (cycles - std::floor (cycles));
                EXPECT_NEAR (static_cast<double> (expected), phase, 1.0e-9) << rate << " " << frame << " " << hz;
                EXPECT_GE (phase, 0.0);
                EXPECT_LT (phase, 6.283185307179586);
            }

            const auto run = timeline.at (frame, 1);
            const auto k = run.lfoStep;
            EXPECT_NEAR (run.slowSin * t.slowCos[k] + run.slowCos * t.slowSin[k], std::sin (lfos[0].second), 1.0e-15);
            EXPECT_NEAR (run.fastSin * t.fastCos[k] + run.fastCos * t.fastSin[k], std::sin (lfos[1].second), 1.0e-15);
            EXPECT_NEAR (run.slowSin * run.slowSin + run.slowCos * run.slowCos, 1.0, 1.0e-15);
        }
    }
}
