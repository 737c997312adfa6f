#pragma once

#include "DspMath.h"
#include "OnePoleSmoother.h"
#include "StereoFrame.h"

// What one Lift is asked to do this block. Disabled means neutral: unity gain, no body, no character.
struct LiftSettings
{
    bool enabled = false;
    float boostDb = 0.0f;   // clean boost, 0..12 dB
    float body = 0.0f;      // percent, 0..100: low-passed copy mixed in, up to +2 dB of low end
    float character = 0.0f; // percent, 0..100: residue of an asymmetric soft clipper mixed in
};

// Lift: a clean boost with body (a 220 Hz low-passed copy added, at most +2 dB of lows) and
// character (the DC-free residue of a biased tanh, the even-order grit of a JFET stage).
//
// Two rates: processCharacter() runs body and character per frame at the oversampled rate (4x the
// host rate given to prepare); gainStep() applies the boost per frame at the host rate. Host rates
// that are not finite or below 8 kHz count as 48 kHz. No latency.
//
// Contract: prepare() before use; setTargets() once per block. Boost, body and character glide
// with a 20 ms one-pole and land exactly on their targets once within 1e-7 of them (any change
// across their ranges within 25 time constants, 0.5 s), so a stage that has settled to neutral passes
// every sample bit for bit (NaN included) and does no work. While shaping, non-finite samples are
// replaced by 0, finite ones are held within +-1e30 (far above any audio level, where the
// arithmetic cannot overflow) and the filter states snap to 0 below 1e-20, so they never turn
// NaN, infinite or subnormal. Shaping is single precision, smoothing double. Values derived from the smoothed
// amounts are refreshed only while they move. Plain value type: never allocates, locks, logs or
// makes a system call; copyable.
//
// One curve, one path: shapeRun() takes every tanh of a run of frames at once (and the curve at rest,
// so that silence stays silent) with the vector tanh of VectorMath.h, within 4 ulp of tanhf, while
// body and character glide per frame inside the run. processCharacterBlock() runs it wherever
// character sounds; processCharacter() is that run on one frame. The two give the same samples to the
// bit on every instruction set. Body alone (no character) needs no curve.
class LiftStage
{
public:
    void prepare (double hostSampleRate, const LiftSettings& settings) noexcept;
    void setTargets (const LiftSettings& settings) noexcept;
    StereoFrame processCharacter (StereoFrame input) noexcept;

    // In place, frame by frame as processCharacter and gainStep would; right may be the same array
    // as left (mono). A stage resting at neutral returns at once.
    void processCharacterBlock (float* left, float* right, int numFrames) noexcept;
    void gainBlock (float* left, float* right, int numFrames) noexcept;
    StereoFrame gainStep (StereoFrame input) noexcept
    {
        // Settled at unity (the common case after the amp): the step would leave everything as it is.
        if (dsp::exactlyEqual (gain.getCurrent(), 1.0) && gain.isSettled())
            return input;

        return glidingGainStep (input);
    }

    double getHostSampleRate() const noexcept { return hostRate; }
    double getCurrentGain() const noexcept { return gain.getCurrent(); }
    double getTargetGain() const noexcept { return gain.getTarget(); }
    double getCurrentBody() const noexcept { return body.getCurrent(); }
    double getTargetBody() const noexcept { return body.getTarget(); }
    double getCurrentCharacter() const noexcept { return character.getCurrent(); }
    double getTargetCharacter() const noexcept { return character.getTarget(); }
    float getGainCoefficient() const noexcept { return gainCoefficient; }
    float getAmountCoefficient() const noexcept { return amountCoefficient; }
    float getBodyCoefficient() const noexcept { return bodyCoefficient; }
    float getResidueCoefficient() const noexcept { return residueCoefficient; }
    float getBodyState (int channel) const noexcept { return bodyState[channel == 0 ? 0 : 1]; }
    float getResidueState (int channel) const noexcept { return residueState[channel == 0 ? 0 : 1]; }

private:
    StereoFrame glidingGainStep (StereoFrame input) noexcept;
    float addBody (float x, int channel) noexcept;
    float addResidue (float y, float curveExcess, float mix, int channel) noexcept;
    void stepAmounts() noexcept;
    bool curveSoundsNextFrame() const noexcept;
    int shapeRun (float* left, float* right, int numFrames, bool stepping) noexcept;
    int bodyAndCurveResting (const float* left, const float* right, int numFrames, float* bodied, float* curve, float* slopes, float* mixes) noexcept;
    int bodyAndCurveStepping (const float* left, const float* right, int numFrames, float* bodied, float* curve, float* slopes, float* mixes) noexcept;
    void updateBodyTerms() noexcept;
    void updateCharacterTerms() noexcept;

    // Boost gain (linear, host rate), body and character (0 .. 1, oversampled rate).
    dsp::OnePoleSmoother<double> gain { 1.0 }, body, character;
    float gainCoefficient = 0.0f;
    float amountCoefficient = 0.0f;
    float bodyCoefficient = 0.0f;
    float residueCoefficient = 0.0f;
    float bodyState[2] = { 0.0f, 0.0f };
    float residueState[2] = { 0.0f, 0.0f };

    double hostRate = 48000.0;
    float biasSlope = 1.0f; // the biased curve's slope at rest, 1 - tanh^2 (0.16)

    // Derived from the current body and character; refreshed only when those move.
    float bodyMix = 0.0f;
    float drive = 1.0f;
    float driveSlope = 0.0f;
    float residueMix = 0.0f;
};
