#pragma once

#include <cstdint>
#include <vector>

/*  The double's delay wander as a function of the song position: two sine LFOs (0.19 Hz and
    6.7 Hz) and a random walk that glides (0.55 s one-pole) towards a new target in -1 .. 1 every
    1.2 to 3.0 seconds.

    Everything about frame n (the LFO phases, the held target, the wander) is worked out from n
    alone, so the double wanders the same way at the same bar however playback got there: played
    from the start, sought to, looped, or after the project sat idle. Running on frame by frame
    and seeking give the same bits.

    - LFO phases are 64-bit fixed-point fractions of a cycle, phase(n) = n x increment (mod 2^64):
      exact integer arithmetic, the same whether stepped or multiplied out.
    - The timeline is cut into 30-second stretches. Each stretch lays out its holds from a
      counter-based generator keyed by (stretch, hold), so any hold is found by laying out at most
      three stretches. Each hold is drawn 1.2 .. 3.0 s long, as before; the last one or two of a
      stretch share out what is left of it, each still 1.2 .. 3.0 s.
    - The wander in a hold is target + d x keep^m, m frames into the hold, where keep^m comes from
      two tables of exact powers and d, how far the wander stood from the target as the hold began,
      follows from the 18 holds before it (the wander forgets 89 % of its distance in each hold,
      so the older ones change nothing a double can hold).

    Frames before 0 (a host's pre-roll) lie on the same timeline: the wander that leads into the
    song's start is the one a pre-roll hears, and frame 0 sounds the same with or without it.
    Positions beyond +-2^62 frames (over 47,000 years at 3 MHz) are held at that limit.

    Contract: prepare allocates the power tables; seek and advance never allocate, lock or make a
    system call, and cost at most three stretches' layout (a few microseconds) whatever the frame.
    Not thread-safe. */
class DriftTimeline
{
public:
    // The held random target around one frame: where its hold starts, how long it lasts, the
    // target and the wander's distance from it as the hold began.
    struct Hold
    {
        std::int64_t start = 0;
        std::int64_t length = 0;
        double target = 0.0;
        double distance = 0.0;
    };

    // Everything the drift is at one frame.
    struct Point
    {
        double slowPhase = 0.0; // radians, 0 .. 2 pi
        double fastPhase = 0.0;
        double wander = 0.0;
        Hold hold;
    };

    static constexpr std::int64_t frameLimit = std::int64_t { 1 } << 62;

    void prepare (double rate);

    // The next frame advance produces is this one (clamped to +-frameLimit).
    void seek (std::int64_t frame) noexcept;
    std::int64_t getFrame() const noexcept { return frame; }

    // The slow and fast LFO phases (radians, interleaved) and the wander of the next numFrames
    // frames, after which the timeline stands numFrames further on.
    void advance (double* lfoPhases, double* wander, int numFrames) noexcept;

    // The drift at any frame, without moving: the same values advance gives there.
    Point at (std::int64_t frame) const noexcept;

    std::int64_t getStretchFrames() const noexcept { return stretchFrames; }
    std::int64_t getShortestHold() const noexcept { return shortestHold; }
    std::int64_t getLongestHold() const noexcept { return longestHold; }

private:
    static constexpr int maxHoldsPerStretch = 32;
    static constexpr int historyHolds = 18;
    static constexpr int nearPowerBits = 12;

    struct Stretch
    {
        Hold holds[maxHoldsPerStretch];
        int count = 0;
    };

    void layOut (std::int64_t stretch, Stretch& out) const noexcept;
    Hold locate (std::int64_t frame) const noexcept;
    double power (std::int64_t frames) const noexcept;
    double wanderAt (const Hold& hold, std::int64_t frameInTimeline) const noexcept;

    double rate = 48000.0;
    std::int64_t stretchFrames = 0;
    std::int64_t shortestHold = 0;
    std::int64_t longestHold = 0;
    std::uint64_t slowIncrement = 0;
    std::uint64_t fastIncrement = 0;

    // keep^m = nearPowers[m & 4095] x farPowers[m >> 12], keep = 1 - the wander's coefficient.
    std::vector<double> nearPowers;
    std::vector<double> farPowers;

    std::int64_t frame = 0;
    Hold current; // the hold around the last frame located (length 0: none yet)
};
