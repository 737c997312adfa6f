#include "DriftTimeline.h"

#include "DspMath.h"
#include "VectorMath.h"

#include <algorithm>
#include <cmath>

namespace
{
    constexpr double slowLfoHz = 0.19;
    constexpr double fastLfoHz = 6.7;
    constexpr double wanderTimeSeconds = 0.55;
    constexpr double holdMinimumSeconds = 1.2;
    constexpr double holdSpanSeconds = 0.9; // times 0 .. 2
    constexpr double holdMaximumSeconds = holdMinimumSeconds + 2.0 * holdSpanSeconds;
    constexpr double stretchSeconds = 30.0;
    constexpr double generatorDivisor = 2147483647.5;
    constexpr std::uint64_t generatorSeed = 0x7b199327u;

    constexpr double twoToThe64 = 18446744073709551616.0;
    constexpr double twoToThe32 = 4294967296.0;
    constexpr double radiansPerPhaseStep = dsp::twoPi / 9007199254740992.0; // 2 pi / 2^53
    constexpr std::uint64_t quarterCycle = std::uint64_t { 1 } << 62;
    constexpr double radiansPerFixedPoint = dsp::twoPi / 18446744073709551616.0; // 2 pi / 2^64
    constexpr std::size_t coarsePoints = 1024;
    constexpr int coarseShift = 54; // the top 10 of the 64 bits

    // A counter-based generator: 64 well-mixed bits for every (stretch, hold) key, the same on
    // every machine (SplitMix64's output function on the key's place in its sequence).
    std::uint64_t randomBits (std::int64_t stretch, int hold) noexcept
    {
        const auto key = (static_cast<std::uint64_t> (stretch) << 6) + static_cast<std::uint64_t> (hold);
        auto z = generatorSeed + (key + 1) * 0x9e3779b97f4a7c15u;
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
        return z ^ (z >> 31);
    }

    // Rounds down, for negative frames too.
    std::int64_t floorDivide (std::int64_t numerator, std::int64_t denominator) noexcept
    {
        const auto quotient = numerator / denominator;
        return quotient * denominator > numerator ? quotient - 1 : quotient;
    }

    // A fraction of a cycle per frame, in 64-bit fixed point.
    std::uint64_t phaseIncrement (double hz, double rate) noexcept
    {
        return static_cast<std::uint64_t> (std::llround (hz / rate * twoToThe64));
    }

    double phaseRadians (std::uint64_t phase) noexcept
    {
        return static_cast<double> (phase >> 11) * radiansPerPhaseStep;
    }

    // base^exponent by squaring: a handful of exact IEEE multiplications, so every machine builds
    // the same tables.
    double raise (double base, std::int64_t exponent) noexcept
    {
        double result = 1.0;

        for (; exponent > 0; exponent >>= 1)
        {
            if ((exponent & 1) != 0)
                result *= base;

            base *= base;
        }

        return result;
    }
} // namespace

void DriftTimeline::prepare (double newRate)
{
    rate = newRate;
    stretchFrames = static_cast<std::int64_t> (stretchSeconds * rate);
    shortestHold = static_cast<std::int64_t> (holdMinimumSeconds * rate);
    longestHold = static_cast<std::int64_t> (holdMaximumSeconds * rate);
    slowIncrement = phaseIncrement (slowLfoHz, rate);
    fastIncrement = phaseIncrement (fastLfoHz, rate);

    const auto keep = 1.0 - dsp::onePoleCoefficient (wanderTimeSeconds, rate);
    const auto nearCount = std::int64_t { 1 } << nearPowerBits;
    nearPowers.resize (static_cast<std::size_t> (nearCount));
    farPowers.resize (static_cast<std::size_t> ((longestHold >> nearPowerBits) + 1));

    for (std::int64_t i = 0; i < nearCount; ++i)
        nearPowers[static_cast<std::size_t> (i)] = raise (keep, i);

    const auto farStep = raise (keep, nearCount);

    for (std::size_t i = 0; i < farPowers.size(); ++i)
        farPowers[i] = raise (farStep, static_cast<std::int64_t> (i));

    fillTables();
    current = {};
    seek (0);
}

// The sines and cosines of 0 .. 31 LFO steps (from the same vector sine as everything else, so
// every machine of an instruction set builds the same tables), and the powers of keep.
void DriftTimeline::fillTables()
{
    constexpr int count = anchorFrames;
    double phases[4 * count], sines[4 * count];

    for (int k = 0; k < count; ++k)
    {
        const auto slow = static_cast<std::uint64_t> (k) * slowIncrement;
        const auto fast = static_cast<std::uint64_t> (k) * fastIncrement;
        phases[k] = phaseRadians (slow);
        phases[count + k] = phaseRadians (slow + quarterCycle);
        phases[2 * count + k] = phaseRadians (fast);
        phases[3 * count + k] = phaseRadians (fast + quarterCycle);
    }

    dsp::vectorMath::sine (phases, sines, 4 * count);
    tables = {};

    for (int k = 0; k < count; ++k)
    {
        tables.slowSin[k] = sines[k];
        tables.slowCos[k] = sines[count + k];
        tables.fastSin[k] = sines[2 * count + k];
        tables.fastCos[k] = sines[3 * count + k];
        tables.keep[k] = nearPowers[static_cast<std::size_t> (k)];
    }

    coarseSin.resize (coarsePoints);
    coarseCos.resize (coarsePoints);
    std::vector<double> circle (2 * coarsePoints);

    for (std::size_t j = 0; j < coarsePoints; ++j)
    {
        circle[j] = phaseRadians (static_cast<std::uint64_t> (j) << coarseShift);
        circle[coarsePoints + j] = phaseRadians ((static_cast<std::uint64_t> (j) << coarseShift) + quarterCycle);
    }

    dsp::vectorMath::sine (circle.data(), circle.data(), static_cast<int> (circle.size()));
    std::copy (circle.begin(), circle.begin() + coarsePoints, coarseSin.begin());
    std::copy (circle.begin() + coarsePoints, circle.end(), coarseCos.begin());
}

// sin and cos of a phase: the nearest of the 1024 table points below it, turned on by the rest
// (under 2 pi / 1024 = 0.0061 rad, where the series below are exact to far beyond a double).
void DriftTimeline::sineAndCosine (std::uint64_t phase, double& sine, double& cosine) const noexcept
{
    const auto point = static_cast<std::size_t> (phase >> coarseShift);
    const auto x = static_cast<double> (phase & ((std::uint64_t { 1 } << coarseShift) - 1)) * radiansPerFixedPoint;
    const auto x2 = x * x;
    const auto restSin = x * (1.0 - x2 * (1.0 / 6.0 - x2 * (1.0 / 120.0 - x2 * (1.0 / 5040.0))));
    const auto restCos = 1.0 - x2 * (0.5 - x2 * (1.0 / 24.0 - x2 * (1.0 / 720.0 - x2 * (1.0 / 40320.0))));
    sine = coarseSin[point] * restCos + coarseCos[point] * restSin;
    cosine = coarseCos[point] * restCos - coarseSin[point] * restSin;
}

void DriftTimeline::seek (std::int64_t newFrame) noexcept
{
    frame = std::clamp (newFrame, -frameLimit, frameLimit);

    if (static_cast<std::uint64_t> (frame - current.start) >= static_cast<std::uint64_t> (current.length))
        current = locate (frame);
}

DriftTimeline::Run DriftTimeline::next (int maxFrames) noexcept
{
    // Past the hold's end (or, at the limit, before its start): find the one around the frame.
    if (static_cast<std::uint64_t> (frame - current.start) >= static_cast<std::uint64_t> (current.length))
        current = locate (frame);

    const auto run = runFrom (frame, current, maxFrames);
    frame += run.frames;
    return run;
}

DriftTimeline::Run DriftTimeline::at (std::int64_t where, int maxFrames) const noexcept
{
    where = std::clamp (where, -frameLimit, frameLimit);
    return runFrom (where, locate (where), maxFrames);
}

// The anchors of the run that starts at a frame: the 32-frame boundary at or before it for the
// LFOs, and that boundary or the hold's start, whichever is later, for the wander.
DriftTimeline::Run DriftTimeline::runFrom (std::int64_t where, const Hold& hold, int maxFrames) const noexcept
{
    Run run;
    run.lfoStep = static_cast<int> (where & (anchorFrames - 1));
    const auto lfoAnchor = where - run.lfoStep;
    const auto wanderAnchor = std::max (lfoAnchor, hold.start);
    run.wanderStep = static_cast<int> (where - wanderAnchor);
    run.frames = static_cast<int> (std::min<std::int64_t> ({ maxFrames, anchorFrames - run.lfoStep, hold.start + hold.length - where }));

    sineAndCosine (static_cast<std::uint64_t> (lfoAnchor) * slowIncrement, run.slowSin, run.slowCos);
    sineAndCosine (static_cast<std::uint64_t> (lfoAnchor) * fastIncrement, run.fastSin, run.fastCos);

    // The first frame of a hold has already taken one step towards its target.
    run.target = hold.target;
    run.anchorDistance = hold.distance * power (wanderAnchor - hold.start + 1);
    return run;
}

DriftTimeline::Hold DriftTimeline::holdAt (std::int64_t where) const noexcept
{
    return locate (std::clamp (where, -frameLimit, frameLimit));
}

double DriftTimeline::slowPhaseAt (std::int64_t where) const noexcept
{
    return phaseRadians (static_cast<std::uint64_t> (std::clamp (where, -frameLimit, frameLimit)) * slowIncrement);
}

double DriftTimeline::fastPhaseAt (std::int64_t where) const noexcept
{
    return phaseRadians (static_cast<std::uint64_t> (std::clamp (where, -frameLimit, frameLimit)) * fastIncrement);
}

double DriftTimeline::power (std::int64_t frames) const noexcept
{
    constexpr auto mask = (std::int64_t { 1 } << nearPowerBits) - 1;
    return nearPowers[static_cast<std::size_t> (frames & mask)] * farPowers[static_cast<std::size_t> (frames >> nearPowerBits)];
}

// The holds of one stretch, in order. Each is drawn as before: a target r1 / 2147483647.5 - 1
// and a length of 1.2 + 0.9 (r2 / 2147483647.5) seconds. A hold that would leave less than the
// shortest one before the stretch ends gives way: what is left becomes one hold if it fits in the
// longest, or else two, split at a random point so that each is at least the shortest.
void DriftTimeline::layOut (std::int64_t stretch, Stretch& out) const noexcept
{
    const auto stretchStart = stretch * stretchFrames;
    std::int64_t offset = 0;
    out.count = 0;

    while (offset < stretchFrames && out.count < maxHoldsPerStretch)
    {
        const auto bits = randomBits (stretch, out.count);
        const auto r1 = static_cast<double> (static_cast<std::uint32_t> (bits));
        const auto r2 = static_cast<double> (static_cast<std::uint32_t> (bits >> 32));
        const auto remaining = stretchFrames - offset;
        auto length = static_cast<std::int64_t> ((((r2 / generatorDivisor - 1.0) + 1.0) * holdSpanSeconds + holdMinimumSeconds) * rate);

        if (remaining - length < shortestHold)
            length = remaining <= longestHold ? remaining
                                              : shortestHold + static_cast<std::int64_t> (r2 / twoToThe32 * static_cast<double> (remaining - 2 * shortestHold));

        out.holds[out.count++] = { stretchStart + offset, length, r1 / generatorDivisor - 1.0, 0.0 };
        offset += length;
    }
}

// The hold around a frame, with the wander's distance from its target as it began: the wander
// is followed through the holds before it, from rest at the target of the 18th one back.
DriftTimeline::Hold DriftTimeline::locate (std::int64_t where) const noexcept
{
    Hold history[historyHolds + 1];
    int found = 0; // filled from the back: history[historyHolds - found + 1 .. historyHolds]
    Stretch stretch;

    for (auto index = floorDivide (where, stretchFrames); found <= historyHolds; --index)
    {
        layOut (index, stretch);

        for (int i = stretch.count - 1; i >= 0 && found <= historyHolds; --i)
            if (found > 0 || stretch.holds[i].start <= where)
                history[historyHolds - found++] = stretch.holds[i];
    }

    auto wander = history[0].target;

    for (int i = 0; i < historyHolds; ++i)
    {
        history[i].distance = wander - history[i].target;
        wander = history[i].target + history[i].distance * power (history[i].length);
    }

    auto hold = history[historyHolds];
    hold.distance = wander - hold.target;
    return hold;
}
