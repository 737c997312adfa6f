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
    - The wander in a hold is target + d x keep^m, m frames into the hold, where d, how far the
      wander stood from the target as the hold began, follows from the 18 holds before it (the
      wander forgets 89 % of its distance in each hold, so the older ones change nothing a double
      can hold).

    The frames come in runs that share anchors, every 32 frames of the timeline (and at each new
    hold): the LFOs' sines are sin (anchor + k step) = sin (anchor) cos (k step) + cos (anchor)
    sin (k step), and the wander target + (d keep^m at the anchor) keep^k, k frames past it, with
    the sines and cosines of k steps and the powers keep^k in small tables. An anchor's own sine
    and cosine come from a table of 1024 points around the circle and a short Taylor series for
    the rest. So each frame costs a few multiply-adds, and every value is still a function of its
    frame alone, made of the same operations on every machine.

    Frames before 0 (a host's pre-roll) lie on the same timeline: the wander that leads into the
    song's start is the one a pre-roll hears, and frame 0 sounds the same with or without it.
    Positions beyond +-2^62 frames (over 47,000 years at 3 MHz) are held at that limit.

    Contract: prepare allocates the power tables; seek and next never allocate, lock or make a
    system call, and cost at most three stretches' layout (well under a microsecond) whatever the
    frame. Not thread-safe. */
class DriftTimeline
{
public:
    static constexpr int anchorFrames = 32;
    static constexpr std::int64_t frameLimit = std::int64_t { 1 } << 62;

    // The held random target around one frame: where its hold starts, how long it lasts, the
    // target and the wander's distance from it as the hold began.
    struct Hold
    {
        std::int64_t start = 0;
        std::int64_t length = 0;
        double target = 0.0;
        double distance = 0.0;
    };

    // sin and cos of k LFO steps, and keep^k, for k = 0 .. 31; padded so that a vector of any
    // width can start at any k.
    struct alignas (64) Tables
    {
        static constexpr int size = anchorFrames + 16;
        double slowSin[size] = {}, slowCos[size] = {};
        double fastSin[size] = {}, fastCos[size] = {};
        double keep[size] = {};
    };

    // What a run of frames shares: its anchors. Frame j of the run (j < frames) has
    //   slow LFO = slowSin slowCos[lfoStep + j] + slowCos slowSin[lfoStep + j] (the tables'),
    //   the fast LFO the same with the fast values, and
    //   wander = target + anchorDistance keep[wanderStep + j].
    struct Run
    {
        int frames = 0;
        int lfoStep = 0;    // frames past the LFO anchor (the 32-frame boundary at or before)
        int wanderStep = 0; // frames past the wander anchor (that boundary, or the hold's start)
        double slowSin = 0.0, slowCos = 1.0; // the LFOs at the LFO anchor
        double fastSin = 0.0, fastCos = 1.0;
        double target = 0.0;
        double anchorDistance = 0.0; // the wander's distance from the target at the wander anchor
    };

    void prepare (double rate);

    // The next frame next gives is this one (clamped to +-frameLimit).
    void seek (std::int64_t frame) noexcept;
    std::int64_t getFrame() const noexcept { return frame; }

    // The next run, of at most maxFrames (1 .. 32) frames: it ends before the next 32-frame
    // boundary and before a new hold. The timeline then stands run.frames further on.
    Run next (int maxFrames) noexcept;

    // The run that starts at any frame, without moving: the same values next gives there.
    Run at (std::int64_t frame, int maxFrames = anchorFrames) const noexcept;

    // The hold around any frame; the exact LFO phases of any frame (radians).
    Hold holdAt (std::int64_t frame) const noexcept;
    double slowPhaseAt (std::int64_t frame) const noexcept;
    double fastPhaseAt (std::int64_t frame) const noexcept;

    const Tables& getTables() const noexcept { return tables; }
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
    Run runFrom (std::int64_t frame, const Hold& hold, int maxFrames) const noexcept;
    void fillTables();
    void sineAndCosine (std::uint64_t phase, double& sine, double& cosine) const noexcept;

    double rate = 48000.0;
    std::int64_t stretchFrames = 0;
    std::int64_t shortestHold = 0;
    std::int64_t longestHold = 0;
    std::uint64_t slowIncrement = 0;
    std::uint64_t fastIncrement = 0;

    // keep^m = nearPowers[m & 4095] x farPowers[m >> 12], keep = 1 - the wander's coefficient.
    std::vector<double> nearPowers;
    std::vector<double> farPowers;
    Tables tables;

    // sin and cos at 1024 points evenly around the circle: an anchor's phase starts at one of them,
    // and the rest of it, under 2 pi / 1024, goes by a short Taylor series.
    std::vector<double> coarseSin, coarseCos;

    std::int64_t frame = 0;
    Hold current; // the hold around the last frame located (length 0: none yet)
};
