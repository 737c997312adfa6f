#pragma once

#include "DriftTimeline.h"
#include "OnePoleSmoother.h"
#include "StereoFrame.h"
#include "TapeKernels.h"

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
    - prepare is the only call that allocates, and only when the delay lines or the drift's tables must grow. It clears
      every state and puts the drift at the timeline's start, so two stages prepared alike sound identical.
    - setTargets, process and the block forms never allocate, lock, throw or make a system call, and
      never read or write outside the delay lines whatever the lag, drift and rate.
    - Non-finite input samples become 0 and the rest are clipped to +/-32, so no NaN or infinity ever
      reaches the delay lines or filters.
    - Not thread-safe: prepare, setTargets and process must not overlap.
    - Accuracy: tanh and sine come from vector code picked for the machine at run time (within 6 and
      3 ulp of the exact functions, see TapeKernels.h), so every output is the plain double formulas'
      result (with the standard library's tanh and sin) rounded to float, give or take 1e-11, on
      every instruction set. The block forms give the same bits as process frame by frame.
*/
class TapeDoubleStage
{
public:
    // Rates outside this range are clamped; the top leaves room for 4x oversampling of 768 kHz.
    static constexpr double minRate = dsp::sampleRates::minimum;
    static constexpr double maxRate = 3072000.0;

    void prepare (double oversampledRate, const TapeDoubleSettings& settings);
    void setTargets (const TapeDoubleSettings& settings) noexcept;
    StereoFrame process (StereoFrame input) noexcept;

    /*  The same as calling process on each frame in turn, bit for bit, but a run of up to 32 frames
        at a time: first the LFO phases and the wander (the chains that must go frame by frame),
        then the sines, delay times, reads and tanh of every frame at once (TapeKernels.h), the
        filters, and the mix. While settings glide, each frame of a run has its own. Any
        numFrames >= 0.

        processBlock works in place on two channels. processBlockMono feeds the one channel to both
        sides and writes back (right + left) * 0.5f, the mono fold of process's output. */
    void processBlock (float* left, float* right, int numFrames) noexcept;
    void processBlockMono (float* samples, int numFrames) noexcept;

    /*  Follows the song position: the next frame is timeline frame `frame` (host sample x 4), so the
        double wanders the same way at the same bar however playback reached it (DriftTimeline.h).
        The drift depends on no setting (drift and lag only scale and offset it). Costs a few
        microseconds at most, for any frame; never allocates. Delay lines, filters and smoothers
        are untouched. Without seeks the timeline runs on from frame 0 at prepare. */
    void seekDrift (std::int64_t frame) noexcept;

    // Read-only views of the running state, for tests and diagnostics.
    double getRate() const noexcept { return rate; }
    int getBufferLength() const noexcept { return bufferLength; }
    double getCurrentLagMs() const noexcept { return smoothers[lagIndex].getCurrent(); }
    // The delay time of the last frame processed (a seek moves the timeline, not this).
    double getCurrentDelayMs() const noexcept { return lastDelayMs; }
    const DriftTimeline& getDrift() const noexcept { return drift; }
    // True while a setting still glides towards its target (frames then go one at a time).
    bool isGliding() const noexcept { return ! smoothersResting; }

private:
    static constexpr int runLength = dsp::tapeKernels::maxRunFrames;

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
    void updateDerivedValues() noexcept;

    template <bool mono>
    void processRun (float* left, float* right, int numFrames, bool depthGlides) noexcept;

    template <bool mono>
    void processFrames (float* left, float* right, int numFrames) noexcept;

    double rate = 48000.0;
    int bufferLength = 0;
    int writeIndex = 0;

    DriftTimeline drift;
    double lastDelayMs = 0.0;

    // The two delay lines, interleaved frame by frame ([2s] left, [2s + 1] right). Frame n of the
    // N-frame line lives in slot n + 1; slot 0 repeats frame N - 1 and slots N + 1, N + 2 repeat
    // frames 0 and 1, so the four taps of a read are always eight floats in a row.
    std::vector<float> delayLine;

    // The eight one-pole smoothers (current += (target - current) x coefficient), each landing
    // exactly on its target once within 1e-9 of it: 20 ms glides land within 30 time constants
    // (0.6 s), a lag glide within 35 of its 120 ms (4.2 s). Once a step leaves every current value
    // where it was, the smoothers rest until a target changes.
    dsp::OnePoleSmoother<double> smoothers[numSmoothers];
    bool smoothersResting = false;
    bool runHoldsRestingSettings = false; // run's frame settings all hold the resting values

    // Follow from the smoothed settings; refreshed only while they move.
    double shaperDepth = -1.0;

    dsp::tapeKernels::VoiceBank voices;
    dsp::tapeKernels::FrameSettings frameSettings;
    dsp::tapeKernels::Run run;
};
