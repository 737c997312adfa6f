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
    - setTargets and process never allocate, lock, throw or make a system call; process never reads
      or writes outside the delay lines whatever the lag, drift and rate.
    - Non-finite input samples become 0 and the rest are clipped to +/-32, so no NaN or infinity ever
      reaches the delay lines or filters.
    - Not thread-safe: prepare, setTargets and process must not overlap.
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
        return randomTarget;
    }
    int getHoldCounter() const noexcept
    {
        return holdCounter;
    }
    double getCurrentLagMs() const noexcept
    {
        return smoothers[lagIndex].current;
    }
    double getCurrentDelayMs() const noexcept
    {
        return currentDelayMs;
    }

private:
    struct Smoother
    {
        double current = 0.0;
        double target = 0.0;
        double coefficient = 1.0;

        double next() noexcept
        {
            current = (target - current) * coefficient + current;
            return current;
        }
    };

    // One tape voice: tone low-pass followed by the DC blocker, per channel.
    struct TapeState
    {
        double tone = 0.0;
        double dcInput = 0.0;
        double dcOutput = 0.0;
    };

    // Drive, bias, offset and scale of one tape voice for the current depth.
    struct ShaperConstants
    {
        double drive = 1.0;
        double bias = 0.0;
        double offset = 0.0;
        double scale = 1.0;
        double toneDepth = 0.0;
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

    void updateShaperConstants (double depth) noexcept;
    double readDelayed (const std::vector<float>& line, double position) const noexcept;
    double applyTape (double x, const ShaperConstants& shaper, TapeState& state) const noexcept;
    std::uint32_t nextRandom() noexcept;

    static constexpr std::uint32_t generatorSeed = 0x7b199327u;

    double rate = 48000.0;
    int bufferLength = 0;
    int writeIndex = 0;
    int holdCounter = 0;
    std::uint32_t generatorState = generatorSeed;

    std::vector<float> delayLeft, delayRight;

    TapeState directLeft, directRight, doubledLeft, doubledRight;

    Smoother smoothers[numSmoothers];

    double wander = 0.0;
    double randomTarget = 0.0;
    double wanderCoefficient = 0.0;
    double slowPhase = 0.0;
    double fastPhase = 0.0;
    double slowPhaseStep = 0.0;
    double fastPhaseStep = 0.0;
    double toneCoefficient = 0.0;
    double dcPole = 0.0;
    double currentDelayMs = 0.0;

    // Shaper constants depend only on the smoothed tape depth: they are refreshed only when it moved.
    double shaperDepth = 0.0;
    ShaperConstants directShaper, doubledShaper;
};
