#pragma once

/*  The per-frame work of the tape and double stage for a run of frames, as wide as the machine
    allows (the instruction set is picked at run time, like the functions in VectorMath.h).

    Four tape voices run side by side: the direct left and right, and the doubled left and right.
    For every frame of the run: the shaper p = (tanh (a x + k) - tanh (k)) / sqrt (a), the 7.2 kHz
    tone loss f += (p - f) c, q = p + depth (f - p), the 8 Hz DC blocker y = q - q' + pole y' (its
    state flushed to 0 below 1e-24) and the voice's result x + e (y - x); then the mid/side mix of
    the four results and the trim, rounded to float.

    The tanh of the whole run is worked out first, over all its frames at once; the filters then
    go frame by frame (they are recursive), the four voices in one vector, and the mix again over
    all frames at once. Every value takes the same path wherever it sits in the run, so a run of one
    frame gives the same bits as the same frame inside a longer run.

    Accuracy: tanh within 4 ulp, the products and sums of the formulas above each one rounding
    (fused multiply-adds where the machine has them). No allocation, no locks, no library calls.
*/
namespace dsp::tapeKernels
{
    // The longest run: short enough that no delay read of a run reaches a frame of the same run.
    constexpr int maxRunFrames = 32;

    // Lane order of every four-value array below.
    enum Voice
    {
        directLeft,
        directRight,
        doubledLeft,
        doubledRight
    };

    // What the four voices need: constants that follow from the tape depth, and their states.
    struct alignas (64) VoiceBank
    {
        double drive[4] = { 1.0, 1.0, 1.0, 1.0 };        // a
        double bias[4] = {};                             // k
        double inverseScale[4] = { 1.0, 1.0, 1.0, 1.0 }; // 1 / sqrt (a)
        double toneDepth[4] = {};
        double depth[4] = {}; // e, the same in every lane
        double toneCoefficient[4] = {};
        double dcPole[4] = {};

        double tone[4] = {};
        double dcInput[4] = {};
        double dcOutput[4] = {};
    };

    // The mid/side mix: M = (1 - b) Md + b Mw, S = (1 - b) Sd + b Sw + spread (Md - Mw), out = (M +- S) trim.
    struct MixShares
    {
        double direct = 1.0;  // 1 - b
        double doubled = 0.0; // b
        double spread = 0.0;  // 2 wdt b (1 - b)
        double trim = 1.0;
    };

    // One run: the drift LFO phases, their sines and the wander of each frame; the conditioned
    // inputs and the interpolated delay reads of each frame, in voice order (x left, x right,
    // v left, v right); and room for what the voices make of them.
    struct alignas (64) Run
    {
        double lfoPhase[2 * maxRunFrames] = {}; // slow, fast, per frame
        double lfoSine[2 * maxRunFrames] = {};
        double wander[maxRunFrames] = {};
        double voiceInput[4 * maxRunFrames] = {};
        double voiceOutput[4 * maxRunFrames] = {};
    };

    // Processes frames 0 .. numFrames - 1 (1 .. maxRunFrames) of the run and writes the output to
    // left and right; with right null, the mono fold (right + left) * 0.5f goes to left.
    void processVoices (Run& run, int numFrames, VoiceBank& voices, const MixShares& mix, float* left, float* right) noexcept;
} // namespace dsp::tapeKernels
