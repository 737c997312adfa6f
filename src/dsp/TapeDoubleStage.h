#pragma once

#include "StereoFrame.h"

#include <cstdint>
#include <vector>

// The settings of the tape, double and width stage, handed over once per block.
// Non-finite values fall back to the defaults below, finite ones are clamped to their ranges.
struct TapeDoubleSettings
{
    float tapeAmount = 0.25f; // tape depth, 0 .. 1
    float lagMs = 23.0f;      // base delay of the doubled voice, 8 .. 80 ms
    float drift = 0.25f;      // depth of the delay wander, 0 .. 1 (the modulation grows with its square)
    float doubleBlend = 0.5f; // share of the doubled voice, 0 .. 1
    float width = 0.8f;       // how much of the direct/doubled mid difference goes to the side, 0 .. 1
    float trimDb = -3.0f;     // output trim, -24 .. +6 dB
    bool tapeEnabled = true;  // the tape switch; glides over 20 ms like the amounts
    bool widthEnabled = true; // the double/width switch; glides over 20 ms like the amounts
};

namespace dsp
{
    struct TapeMathConstants;

    // Two doubles that travel together: the left and right channel, or the two drift LFOs.
    struct DoublePair
    {
        double first = 0.0;
        double second = 0.0;
    };

    /*  The tape stage's own tanh, for two values at once (SSE2 on x86, plain code elsewhere, the
        same bits either way). Below 0.55 a rational form of Lambert's continued fraction with whole
        coefficients, from there 1 - 2 / (e^2x + 1) with e^2x from a Cody-Waite ln 2 reduction and a
        Taylor polynomial; odd symmetry from the sign bit. Within 1.5 ulp of the exact tanh for
        every argument (the derivation is beside the code; the worst the tests' dense sweeps find
        is 1.25 ulp). tanh (+-0) = +-0, from 19.06 on exactly +-1 as the exact tanh rounds, +-inf
        gives +-1 and NaN stays NaN. No table, no library call. */
    DoublePair tanhPair (DoublePair x) noexcept;

    /*  The tape stage's own sine, for two values at once, for |x| <= 16 (the drift LFO phases
        live in 0 .. 2 pi). Reduction to |r| <= pi/4 with pi/2 split in three parts (exact for these
        multiples, so even sin near pi keeps its relative accuracy), then the Taylor polynomial of
        sin (to r^17) or cos (to r^16). Within 2 ulp of the exact sine (worst seen in the tests'
        sweeps: 1.6 ulp). NaN and infinities give NaN. No table, no library call. */
    DoublePair sinPair (DoublePair x) noexcept;
} // namespace dsp

/*  Tape saturation, double tracking, stereo width and trim, in one pass per oversampled frame.

    Tape: a biased tanh drive with a gentle 7.2 kHz treble loss and an 8 Hz DC blocker, on the
    direct signal and, a little harder, on the doubled one. Double: a second copy of the dry input
    read 8 to 80 ms late from a 120 ms delay line through a 4-point Catmull-Rom interpolator, with a
    slow random wander and two sine LFOs moving the delay time (at most +/-3.225 ms at full drift).
    Width: the doubled voice is blended with the direct one and the difference of their mids is sent
    to the side channel. Trim: a final gain.

    Contract:
    - Runs at the rate given to prepare (the processor passes four times the host rate), clamped to
      8000 Hz .. maxRate; all smoothing, filtering and mixing is done in double precision.
    - No latency: the direct path is not delayed.
    - Before the first prepare, process passes its input through untouched.
    - prepare is the only call that allocates, and only when the delay lines must grow. It clears
      every state and reseeds the drift generator, so two stages prepared alike sound identical.
    - setTargets, process and the block forms never allocate, lock, throw or make a system call, and
      never read or write outside the delay lines whatever the lag, drift and rate.
    - Non-finite input samples become 0 and the rest are clipped to +/-32, so no NaN or infinity ever
      reaches the delay lines or filters.
    - Not thread-safe: prepare, setTargets and process must not overlap.
    - Cost: the left and right channels, and the two LFOs, are evaluated together two lanes at a
      time with the stage's own tanh and sine (within 1.5 and 2 ulp of the exact functions, see
      tanhPair and sinPair), so a frame makes no library call, and no division by a per-frame
      constant, square root or exp unless a setting is gliding. Every output is the plain double
      formulas' result rounded to float, give or take 1e-11.
*/
class TapeDoubleStage
{
public:
    // Rates outside this range are clamped; the top leaves room for 4x oversampling of 768 kHz.
    static constexpr double minRate = 8000.0;
    static constexpr double maxRate = 3072000.0;

    void prepare (double oversampledRate, const TapeDoubleSettings& settings);
    void setTargets (const TapeDoubleSettings& settings) noexcept;
    StereoFrame process (StereoFrame input) noexcept;

    /*  The same as calling process on each frame in turn, bit for bit, but a run of frames at a
        time: first the delay times of the run (the one chain that must go frame by frame), then the
        delay reads and both tanh of every frame (independent of each other, so they overlap), then
        the filters, the mix and the delay writes. While a setting glides, frames go through process
        one at a time. Needs no scratch memory beyond a few kilobytes of stack; any numFrames >= 0.

        processBlock works in place on two channels. processBlockMono feeds the one channel to both
        sides and writes back (right + left) * 0.5f, the mono fold of process's output. */
    void processBlock (float* left, float* right, int numFrames) noexcept;
    void processBlockMono (float* samples, int numFrames) noexcept;

    // Read-only views of the running state, for tests and diagnostics.
    double getRate() const noexcept
    {
        return rate;
    }
    int getBufferLength() const noexcept
    {
        return bufferLength;
    }
    double getRandomTarget() const noexcept
    {
        return control.randomTarget;
    }
    int getHoldCounter() const noexcept
    {
        return control.holdCounter;
    }
    double getCurrentLagMs() const noexcept
    {
        return smoothCurrent[lagIndex];
    }
    double getCurrentDelayMs() const noexcept
    {
        return control.delayMs;
    }
    // True while a setting still glides towards its target (frames then go one at a time).
    bool isGliding() const noexcept
    {
        return ! smoothersResting;
    }

private:
    static constexpr std::uint32_t generatorSeed = 0x7b199327u;

    // One tape voice (tone low-pass, then DC blocker) for both channels: [0] left, [1] right.
    struct alignas (16) TapeVoiceState
    {
        double tone[2] = {};
        double dcInput[2] = {};
        double dcOutput[2] = {};
    };

    // Drive, bias, offset, scale and tone depth of one tape voice for the current depth, each held
    // once per channel lane.
    struct alignas (16) ShaperConstants
    {
        double drive[2] = { 1.0, 1.0 };
        double bias[2] = {};
        double offset[2] = {};
        double inverseScale[2] = { 1.0, 1.0 }; // 1 / sqrt (drive)
        double toneDepth[2] = {};
    };

    // Values that follow from the smoothed settings, refreshed only while the smoothers move;
    // the pairs are held once per channel lane.
    struct alignas (16) MixConstants
    {
        double depth[2] = {};        // effective tape depth e
        double directShare[2] = {};  // (1 - b) / 2
        double doubledShare[2] = {}; // b / 2
        double spread[2] = {};       // wdt b (1 - b), half of 2 wdt b (1 - b)
        double trim[2] = {};
        double lagMs = 0.0;
        double driftSquared = 0.0;
    };

    // The drift generator, the wander and the delay time of the current frame.
    struct ControlState
    {
        double randomTarget = 0.0;
        double wander = 0.0;
        double delayMs = 0.0;
        int holdCounter = 0;
        std::uint32_t generatorState = generatorSeed;
    };

    enum SmootherIndex
    {
        tapeAmountIndex,
        lagIndex,
        driftIndex,
        blendIndex,
        widthIndex,
        trimIndex,
        tapeSwitchIndex,
        widthSwitchIndex,
        numSmoothers
    };

    void advanceSmoothers() noexcept;
    void updateMixConstants() noexcept;
    void updateShaperConstants (double depth) noexcept;
    void advanceLfos() noexcept;

    // The delay reads of a run never reach into the run itself: the newest tap is at least 36 frames
    // old even at the shortest lag, full drift and the lowest rate.
    static constexpr int runLength = 32;

    // Draws a new wander target when the hold runs out, moves the wander and sets this frame's
    // delay time; returns the first of the four taps (its slot in delayLine / 2) and the fraction.
    int nextDelayTap (int writePosition, double& fraction) noexcept;

    template <bool mono>
    void processRun (float* left, float* right, int numFrames) noexcept;

    template <bool mono>
    void processFrames (float* left, float* right, int numFrames) noexcept;

    double rate = 48000.0;
    int bufferLength = 0;
    int writeIndex = 0;

    ControlState control;

    // The two delay lines, interleaved frame by frame ([2s] left, [2s + 1] right). Frame n of the
    // N-frame line lives in slot n + 1; slot 0 repeats frame N - 1 and slots N + 1, N + 2 repeat
    // frames 0 and 1, so the four taps of a read are always eight floats in a row.
    std::vector<float> delayLine;

    // Polynomial and reduction constants, read through a pointer so that the compiler keeps them as
    // memory operands instead of rebuilding each one in a register at every use. Set by prepare.
    const dsp::TapeMathConstants* math = nullptr;

    TapeVoiceState directVoice, doubledVoice;

    // The eight one-pole smoothers (current += (target - current) x coefficient), stored by field
    // so that they advance two at a time. Once a step leaves every current value where it was, the
    // next steps would too, so the smoothers rest until a target changes.
    alignas (16) double smoothCurrent[numSmoothers] = {};
    alignas (16) double smoothTarget[numSmoothers] = {};
    alignas (16) double smoothCoefficient[numSmoothers] = { 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0 };
    bool smoothersResting = false;

    // The drift LFOs, slow (0.19 Hz) and fast (6.7 Hz). Their sines are worked out one frame ahead,
    // so that they are ready when the frame needs them: lfoPhase holds the phases of the coming
    // frame and lfoSine their sines.
    alignas (16) double lfoPhase[2] = {};
    alignas (16) double lfoStep[2] = {};
    alignas (16) double lfoSine[2] = {};

    alignas (16) double toneCoefficient[2] = {};
    alignas (16) double dcPole[2] = {};

    double wanderCoefficient = 0.0;

    MixConstants mix;

    // Shaper constants depend only on the smoothed tape depth: they are refreshed only when it moved.
    double shaperDepth = 0.0;
    ShaperConstants directShaper, doubledShaper;
};
