#include "LiftStage.h"

#include "DspMath.h"
#include "VectorMath.h"

#include <algorithm>
#include <cmath>

namespace
{
    constexpr double oversampling = 4.0;

    constexpr double glideSeconds = 0.02;
    constexpr double bodySeconds = 0.0007234315595086152;   // 1 / (2 pi 220 Hz)
    constexpr double residueSeconds = 0.019894367886486918; // 1 / (2 pi 8 Hz)
    constexpr double settledDistance = 1.0e-7;

    constexpr float maxBoostDb = 12.0f;
    constexpr float bias = 0.16f;
    constexpr float driveSlopePerCharacter = 1.1f;
    constexpr float residueMixPerCharacter = 0.28f;
    constexpr float bodyLift = 0.2589254f; // 10^(2/20) - 1: full body lifts the lows by 2 dB
    constexpr float stateFloor = 1.0e-20f;

    // Far beyond any audio level, but low enough that drive, curve and residue filter can never
    // overflow: a huge finite sample would otherwise leave an infinite residue state behind.
    constexpr float shapingLimit = 1.0e30f;

    // Frames per run of the block form.
    constexpr int runLength = 64;

    // The biased curve's slope at its operating point, which scales the residue to unit slope: a
    // constant of the curve, taken once from the run-time tanhf (not a value the compiler folds,
    // which can differ in the last bit), so that every session renders as it always has.
    float restingSlope() noexcept
    {
        volatile float operatingPoint = bias;
        const auto t = std::tanh (static_cast<float> (operatingPoint));
        return 1.0f - t * t;
    }

    float smoothingCoefficient (double rate, double seconds) noexcept
    {
        return static_cast<float> (dsp::onePoleCoefficientPrecise (seconds, rate));
    }

    float percentToAmount (float percent) noexcept
    {
        return dsp::finiteOrClamped (percent, 0.0f, 100.0f, 0.0f) * 0.01f;
    }

    // Body: add the 220 Hz low-passed copy, so the lows rise by up to 2 dB and the rest stays. The
    // sample is made safe to shape first. `state` is the channel's low-pass.
    inline float bodyStep (float x, float& state, float coefficient, float mix) noexcept
    {
        x = dsp::isFiniteValue (x) ? std::clamp (x, -shapingLimit, shapingLimit) : 0.0f;
        state = state + (x - state) * coefficient;

        if (TORMEL_RARELY (std::abs (state) < stateFloor))
            state = 0.0f;

        return x + state * mix;
    }

    // The residue: the curve's excess over its slope at rest, less its own 8 Hz low-pass (so the
    // colour carries no slow drift), mixed onto y. `state` is the channel's low-pass.
    inline float residueStep (float y, float excess, float& state, float coefficient, float mix) noexcept
    {
        state = state + (excess - state) * coefficient;

        if (TORMEL_RARELY (std::abs (state) < stateFloor))
            state = 0.0f;

        return y + (excess - state) * mix;
    }

} // namespace

void LiftStage::prepare (double hostSampleRate, const LiftSettings& settings) noexcept
{
    // The vector code's instruction set is found here, not by the first audio call.
    dsp::vectorMath::chooseTarget();

    hostRate = dsp::sampleRates::fallbackBelowMinimum (hostSampleRate);
    const auto oversampledRate = oversampling * hostRate;

    gainCoefficient = smoothingCoefficient (hostRate, glideSeconds);
    amountCoefficient = smoothingCoefficient (oversampledRate, glideSeconds);
    bodyCoefficient = smoothingCoefficient (oversampledRate, bodySeconds);
    residueCoefficient = smoothingCoefficient (oversampledRate, residueSeconds);

    biasSlope = restingSlope();

    bodyState[0] = bodyState[1] = 0.0f;
    residueState[0] = residueState[1] = 0.0f;

    setTargets (settings);

    gain.setCoefficient (static_cast<double> (gainCoefficient));
    body.setCoefficient (static_cast<double> (amountCoefficient));
    character.setCoefficient (static_cast<double> (amountCoefficient));

    for (auto* smoother : { &gain, &body, &character })
    {
        smoother->setSnapDistance (settledDistance);
        smoother->jumpToTarget();
    }

    updateBodyTerms();
    updateCharacterTerms();
}

void LiftStage::setTargets (const LiftSettings& settings) noexcept
{
    if (! settings.enabled)
    {
        gain.setTarget (1.0);
        body.setTarget (0.0);
        character.setTarget (0.0);
        return;
    }

    const auto boostDb = dsp::finiteOrClamped (settings.boostDb, 0.0f, maxBoostDb, 0.0f);
    gain.setTarget (static_cast<double> (dsp::decibelsToGainSingle (boostDb)));
    body.setTarget (static_cast<double> (percentToAmount (settings.body)));
    character.setTarget (static_cast<double> (percentToAmount (settings.character)));
}

StereoFrame LiftStage::glidingGainStep (StereoFrame input) noexcept
{
    gain.step();

    if (dsp::exactlyEqual (gain.getCurrent(), 1.0))
        return input;

    const auto linear = static_cast<float> (gain.getCurrent());
    return { input.left * linear, input.right * linear };
}

void LiftStage::updateBodyTerms() noexcept
{
    bodyMix = static_cast<float> (body.getCurrent()) * bodyLift;
}

void LiftStage::updateCharacterTerms() noexcept
{
    const auto c = static_cast<float> (character.getCurrent());
    drive = c * driveSlopePerCharacter + 1.0f;
    driveSlope = drive * biasSlope;
    residueMix = c * residueMixPerCharacter;
}

void LiftStage::stepAmounts() noexcept
{
    if (body.step())
        updateBodyTerms();

    if (character.step())
        updateCharacterTerms();
}

StereoFrame LiftStage::processCharacter (StereoFrame input) noexcept
{
    stepAmounts();

    // Fully neutral: nothing to add, and nothing left ringing in the filters when it comes back.
    if (dsp::exactlyEqual (body.getCurrent(), 0.0) && dsp::exactlyEqual (character.getCurrent(), 0.0))
    {
        bodyState[0] = bodyState[1] = 0.0f;
        residueState[0] = residueState[1] = 0.0f;
        return input;
    }

    if (dsp::exactlyEqual (character.getCurrent(), 0.0))
    {
        // Body alone: no curve, and no residue left to ring when character comes back.
        residueState[0] = residueState[1] = 0.0f;
        return { addBody (input.left, 0), addBody (input.right, 1) };
    }

    // With character, a frame is a run of one: the block path's curve, on amounts already stepped.
    shapeRun (&input.left, &input.right, 1, false);
    return input;
}

float LiftStage::addBody (float x, int channel) noexcept
{
    return bodyStep (x, bodyState[channel], bodyCoefficient, bodyMix);
}

float LiftStage::addResidue (float y, float d, float mix, int channel) noexcept
{
    return residueStep (y, d, residueState[channel], residueCoefficient, mix);
}

void LiftStage::processCharacterBlock (float* left, float* right, int numFrames) noexcept
{
    // Settled at neutral: every frame would pass untouched and clear the filters.
    if (dsp::exactlyEqual (body.getTarget(), 0.0) && dsp::exactlyEqual (character.getTarget(), 0.0)
        && dsp::exactlyEqual (body.getCurrent(), 0.0) && dsp::exactlyEqual (character.getCurrent(), 0.0))
    {
        bodyState[0] = bodyState[1] = 0.0f;
        residueState[0] = residueState[1] = 0.0f;
        return;
    }

    for (int n = 0; n < numFrames;)
    {
        // Runs while character sounds, the amounts gliding inside them; a run stops short of the frame
        // where character lands on 0. That frame, body alone and the first frame of character
        // rising from 0 go frame by frame.
        if (curveSoundsNextFrame())
        {
            const auto stepping = ! (body.isSettled() && character.isSettled());
            n += shapeRun (left + n, right + n, std::min (runLength, numFrames - n), stepping);
            continue;
        }

        const auto out = processCharacter ({ left[n], right[n] });
        left[n] = out.left;
        right[n] = out.right;
        ++n;
    }
}

bool LiftStage::curveSoundsNextFrame() const noexcept
{
    return ! dsp::exactlyEqual (character.getCurrent(), 0.0) && ! dsp::exactlyEqual (character.getNext(), 0.0);
}

void LiftStage::gainBlock (float* left, float* right, int numFrames) noexcept
{
    // Settled at unity: every frame would pass untouched.
    if (dsp::exactlyEqual (gain.getCurrent(), 1.0) && dsp::exactlyEqual (gain.getTarget(), 1.0))
        return;

    for (int n = 0; n < numFrames; ++n)
    {
        const auto out = gainStep ({ left[n], right[n] });
        left[n] = out.left;
        right[n] = out.right;
    }
}

// The curve for a run of frames; returns how many it shaped. With `stepping`, the amounts take their
// step before each frame, so a glide goes on inside the run, and the values that follow from them are
// kept per frame; the run then stops before a frame where character would land on 0 (it shapes at
// least one frame when called where curveSoundsNextFrame() holds). The filters run on local copies
// of their states, which the compiler may keep in registers (the samples could alias the members).
int LiftStage::shapeRun (float* left, float* right, int numFrames, bool stepping) noexcept
{
    float bodied[2 * runLength];
    float curve[2 * runLength + 1];
    float slopes[2 * runLength];
    float mixes[runLength];

    // 1. The amounts' glide, the body filters and the argument of each tanh, frame by frame.
    numFrames = stepping ? bodyAndCurveStepping (left, right, numFrames, bodied, curve, slopes, mixes)
                         : bodyAndCurveResting (left, right, numFrames, bodied, curve, slopes, mixes);

    // 2. Every tanh of the run at once, and the curve at rest from the same tanh, so that silence
    //    stays exactly silent.
    curve[2 * numFrames] = bias;
    dsp::vectorMath::tanh (curve, curve, 2 * numFrames + 1);
    const auto rest = curve[2 * numFrames];

    // 3. The curve's excess over the body at unit slope, all values at once.
    for (int i = 0; i < 2 * numFrames; ++i)
        curve[i] = (curve[i] - rest) / slopes[i] - bodied[i];

    // 4. The residue and its DC filter, frame by frame.
    auto leftState = residueState[0], rightState = residueState[1];
    const auto coefficient = residueCoefficient;

    for (int n = 0; n < numFrames; ++n)
    {
        const auto outLeft = residueStep (bodied[2 * n], curve[2 * n], leftState, coefficient, mixes[n]);
        const auto outRight = residueStep (bodied[2 * n + 1], curve[2 * n + 1], rightState, coefficient, mixes[n]);
        left[n] = outLeft;
        right[n] = outRight; // last, so that a mono call (right == left) keeps the right's
    }

    residueState[0] = leftState;
    residueState[1] = rightState;
    return numFrames;
}

// Step 1 of a run whose amounts rest: body and curve with fixed terms.
int LiftStage::bodyAndCurveResting (const float* left, const float* right, int numFrames, float* bodied, float* curve, float* slopes, float* mixes) noexcept
{
    auto leftState = bodyState[0], rightState = bodyState[1];
    const auto coefficient = bodyCoefficient, mix = bodyMix, slope = driveSlope, residue = residueMix, d = drive;

    for (int n = 0; n < numFrames; ++n)
    {
        const auto inRight = right[n];
        bodied[2 * n] = bodyStep (left[n], leftState, coefficient, mix);
        bodied[2 * n + 1] = bodyStep (inRight, rightState, coefficient, mix);
        curve[2 * n] = d * bodied[2 * n] + bias;
        curve[2 * n + 1] = d * bodied[2 * n + 1] + bias;
        slopes[2 * n] = slopes[2 * n + 1] = slope;
        mixes[n] = residue;
    }

    bodyState[0] = leftState;
    bodyState[1] = rightState;
    return numFrames;
}

// Step 1 of a run whose amounts glide: each frame steps them first, and the run ends before a frame
// where character would land on 0.
int LiftStage::bodyAndCurveStepping (const float* left, const float* right, int numFrames, float* bodied, float* curve, float* slopes, float* mixes) noexcept
{
    for (int n = 0; n < numFrames; ++n)
    {
        if (! curveSoundsNextFrame())
            return n;

        stepAmounts();
        const float in[2] = { left[n], right[n] };

        for (int channel = 0; channel < 2; ++channel)
        {
            const auto y = addBody (in[channel], channel);
            bodied[2 * n + channel] = y;
            curve[2 * n + channel] = drive * y + bias;
            slopes[2 * n + channel] = driveSlope;
        }

        mixes[n] = residueMix;
    }

    return numFrames;
}
