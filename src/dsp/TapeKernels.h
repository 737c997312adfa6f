#pragma once

#include "DriftTimeline.h"

#include <cstdint>
#include <limits>

/*  The per-frame work of the tape and double stage for a run of frames, as wide as the machine
    allows (the instruction set is picked at run time, like the functions in VectorMath.h).

    For every frame of the run: the LFO sines and the delay time, the 4-point Catmull-Rom read of
    both channels, the conditioned input and its recording in the delay line; then four tape voices
    (direct and doubled, left and right): the shaper p = (tanh (a x + k) - tanh (k)) / sqrt (a),
    the 7.2 kHz tone loss f += (p - f) c, q = p + depth (f - p), the 8 Hz DC blocker
    y = q - q' + pole y' (its state flushed to 0 below 1e-24) and the voice's result x + e (y - x);
    then the mid/side mix of the four results and the trim, rounded to float.

    Everything that does not depend on the frame before is worked out for all frames of the run at
    once: the LFO sines from the sines at the run's drift anchor (DriftTimeline.h), the reads
    straight from consecutive slots of the delay line wherever the frames read consecutive slots.
    Only the filters go frame by frame (they are recursive), all four voices in one vector where
    the machine has four lanes. Every value takes the same path wherever it sits in the run, so a
    run of one frame gives the same bits as the same frame inside a longer run.

    Accuracy: tanh within 7 ulp (an expm1 made for its range, one division shared by the direct
    and the doubled voice), the LFO sines within 4 ulp; the products and sums of the formulas above
    each one rounding (fused multiply-adds where the machine has them). No allocation, no locks, no
    library calls.
*/
namespace dsp::tapeKernels
{
    // The longest run: short enough that no delay read of a run reaches a frame of the same run.
    constexpr int maxRunFrames = 32;

    // How far the drift LFOs (0.19 Hz and 6.7 Hz) and the random wander move the delay at full drift.
    constexpr double slowLfoDepthMs = 0.8;
    constexpr double wanderDepthMs = 2.4;
    constexpr double fastLfoDepthMs = 0.025;

    // What the two voice pairs need: constants that follow from the tape depth (for the direct and
    // the doubled voice), and the filter states of all four voices ([0] left, [1] right).
    struct VoiceBank
    {
        struct Voice
        {
            double drive = 1.0;        // a
            double bias = 0.0;         // k
            double inverseScale = 1.0; // 1 / sqrt (a)
            double toneDepth = 0.0;
            alignas (16) double tone[2] = {};
            alignas (16) double dcInput[2] = {};
            alignas (16) double dcOutput[2] = {};
        };

        Voice direct, doubled;
        double depth = 0.0; // e

        // tanh (k) of both voices, kept from the run that last worked it out, and the k it is for
        // (NaN: not worked out yet).
        double restBias[2] = { std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::quiet_NaN() };
        double rest[2] = {};
        double toneCoefficient = 0.0;
        double dcPole = 0.0;
    };

    // The settings of one frame that may glide while the tape depth stays: the base delay and the
    // square of drift, and the mid/side mix M = (1 - b) Md + b Mw,
    // S = (1 - b) Sd + b Sw + spread (Md - Mw), out = (M +- S) trim, with spread = 2 wdt b (1 - b).
    struct FrameSettings
    {
        double lagMs = 0.0;
        double driftSquared = 0.0;
        double directShare = 1.0;  // 1 - b
        double doubledShare = 0.0; // b
        double spread = 0.0;
        double trim = 1.0;
    };

    // Where the doubled voice reads from and the dry input goes to: the interleaved delay line (frame n in slots n + 1, with
    // slot 0 repeating frame N - 1 and slots N + 1 and N + 2 frames 0 and 1), the write position of
    // the run's first frame, and the rate; the delay of each frame is
    // delayMs = lag + drift^2 (0.8 sin (slow phase) + 2.4 wander + 0.025 sin (fast phase)).
    struct DelayRead
    {
        float* line = nullptr;
        int bufferLength = 0;
        int writeIndex = 0;
        double samplesPerMs = 0.0;
    };

    // One run's working memory: the drift's anchors (shared by the run's frames) and the frame
    // settings of each frame, filled in by the caller; the rest is the kernel's. Every array is a
    // whole multiple of any vector, so the kernels work in whole vectors; the lanes past the run
    // hold values left from earlier runs (or zeros), which never mix with the run's own.
    struct alignas (64) Run
    {
        DriftTimeline::Run drift;
        double lagMs[maxRunFrames] = {};
        double driftSquared[maxRunFrames] = {};
        double directShare[maxRunFrames] = {};
        double doubledShare[maxRunFrames] = {};
        double spread[maxRunFrames] = {};
        double trim[maxRunFrames] = {};

        // While the tape depth glides, the shaper constants of each frame, twice (for its left and
        // right value), [0] direct and [1] doubled; and the kernel's tanh (k) of each.
        double drive[2][2 * maxRunFrames] = {};
        double bias[2][2 * maxRunFrames] = {};
        double inverseScale[2][2 * maxRunFrames] = {};
        double toneDepth[2][2 * maxRunFrames] = {};
        double depth[2 * maxRunFrames] = {};
        double rest[2][2 * maxRunFrames] = {};

        double delayMs[maxRunFrames] = {};
        std::int32_t tap[maxRunFrames] = {}; // slot of the first of the four taps
        double fraction[2 * maxRunFrames] = {}; // per frame, twice: for its left and its right read
        float input[2][maxRunFrames] = {};
        double directInput[2 * maxRunFrames] = {};  // per frame: x left, x right
        double doubledInput[2 * maxRunFrames] = {}; // per frame: v left, v right
        double directShaped[2 * maxRunFrames] = {}; // tanh (a x + k) of each
        double doubledShaped[2 * maxRunFrames] = {};
        double directOutput[2 * maxRunFrames] = {}; // what the voices make of them
        double doubledOutput[2 * maxRunFrames] = {};
        double dcOutput[4 * maxRunFrames] = {}; // the DC blockers' outputs of each frame, four voices
    };

    /*  Processes frames 0 .. numFrames - 1 (1 .. maxRunFrames) of a run, with the shaper constants
        of the voice bank, or with those of each frame in the run when depthGlides: the LFO sines and delay
        times, the Catmull-Rom reads of both channels, the conditioned inputs (non-finite to 0, the
        rest clipped to +-32), the four voices and the mix. Reads inLeft and inRight (inRight may be
        inLeft, for mono) before it writes outLeft and outRight, which may be the same arrays; with
        outRight null the mono fold (right + left) * 0.5f goes to outLeft. The conditioned inputs
        are recorded in the delay line (after the reads, which never reach the run's own frames:
        the newest tap is at least 36 frames old); the caller then moves its write index on. */
    void processRun (Run& run, int numFrames, bool depthGlides, const DelayRead& read, const DriftTimeline::Tables& drift, VoiceBank& voices, const float* inLeft, const float* inRight, float* outLeft, float* outRight) noexcept;

    /*  The shapers' tanh, two values at a time as processRun pairs the direct and the doubled
        voice of a frame: firstOut[i] = tanh (first[i]) and secondOut[i] = tanh (second[i]), each
        within 7 ulp whatever its partner; for the tests of that bound. Any count >= 0. */
    void tanhPairs (const double* first, const double* second, double* firstOut, double* secondOut, int count) noexcept;
} // namespace dsp::tapeKernels
