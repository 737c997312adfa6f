#include "SustainCompressor.h"

#include "DspMath.h"
#include "VectorMath.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

namespace
{
    constexpr double maxRate = 384000.0;

    constexpr double settingsTimeSeconds = 0.025;
    constexpr double detectorTimeSeconds = 0.008;
    constexpr float settledDistance = 1.0e-4f;

    constexpr double inputLimit = 16.0;
    constexpr double filterFloor = 1.0e-20;
    constexpr double powerFloor = 1.0e-25;
    constexpr double reductionFloor = 1.0e-12;

    // Silence and broken samples must not reach the detector or the output: NaN and infinities
    // become silence, anything hotter than +-16 is clipped there.
    double conditionInput (float sample) noexcept
    {
        return dsp::isFiniteValue (sample) ? std::clamp (static_cast<double> (sample), -inputLimit, inputLimit) : 0.0;
    }

    // The detector's one-pole high-pass, y[n] = k * (y[n-1] + x[n] - x[n-1]), on one channel's
    // states. In silence the state decays towards 0 forever, so it is snapped to 0 long before it
    // could become subnormal; at that size it is far below anything the power detector can tell apart.
    double highPassStep (double x, double& high, double& previous, double k) noexcept
    {
        high = (x + high - previous) * k;
        previous = x;

        if (TORMEL_RARELY (std::abs (high) < filterFloor))
            high = 0.0;

        return high;
    }

    // The smoothed mean square of the louder side (stereo-linked), resting at exactly 0 in silence.
    double powerStep (double power, double highLeft, double highRight, double pole, double step) noexcept
    {
        const auto energy = std::max (highRight * highRight, std::max (highLeft * highLeft, 0.0));
        const auto next = pole * power + step * energy;
        return TORMEL_RARELY (next < powerFloor) ? 0.0 : next;
    }

    // Frames per run of the block form: enough to keep the vector math busy, small enough for the stack.
    constexpr int runLength = 64;

    double ballisticsCoefficient (float timeMs, double rate) noexcept
    {
        return dsp::onePolePole (static_cast<double> (timeMs) * 0.001, rate);
    }
} // namespace

SustainSettings SustainCompressor::sanitise (SustainSettings settings) noexcept
{
    const SustainSettings fallback;

    settings.amount = dsp::finiteOrClamped (settings.amount, 0.0f, 100.0f, fallback.amount);
    settings.attackMs = dsp::finiteOrClamped (settings.attackMs, 2.0f, 60.0f, fallback.attackMs);
    settings.releaseMs = dsp::finiteOrClamped (settings.releaseMs, 60.0f, 800.0f, fallback.releaseMs);
    settings.blend = dsp::finiteOrClamped (settings.blend, 0.0f, 100.0f, fallback.blend);
    settings.makeupDb = dsp::finiteOrClamped (settings.makeupDb, -18.0f, 6.0f, fallback.makeupDb);
    settings.detectorHz = dsp::finiteOrClamped (settings.detectorHz, 30.0f, 200.0f, fallback.detectorHz);
    return settings;
}

double SustainCompressor::kneeReductionDb (double overDb, double kneeSlope) noexcept
{
    if (overDb > 4.0)
        return kneeSlope * overDb;

    if (overDb > -4.0)
    {
        const auto intoKnee = overDb + 4.0;
        return kneeSlope * (intoKnee * intoKnee) * 0.0625;
    }

    return 0.0;
}

void SustainCompressor::prepare (double sampleRate, const SustainSettings& settings) noexcept
{
    // The vector code's instruction set is found here, not by the first audio call.
    dsp::vectorMath::chooseTarget();

    // NaN has no place in the range, so it gets the rate the compressor was built with.
    rate = dsp::sampleRates::clampedOrFallback (sampleRate, maxRate);

    settingsPole = dsp::onePolePole (settingsTimeSeconds, rate);
    detectorPole = dsp::onePolePole (detectorTimeSeconds, rate);
    detectorStep = 1.0 - detectorPole;

    setTargets (settings);

    for (auto* setting : { &amount, &attackMs, &releaseMs, &blend, &makeupDb, &detectorHz })
    {
        setting->useWeightedSum (settingsPole);
        setting->setSnapDistance (static_cast<double> (settledDistance));
        setting->jumpToTarget();
    }

    previousInput[0] = previousInput[1] = 0.0;
    filterOutput[0] = filterOutput[1] = 0.0;
    detectorPower = 0.0;
    gainReduction = 0.0;

    updateAllTerms();
}

void SustainCompressor::setTargets (const SustainSettings& settings) noexcept
{
    const auto s = sanitise (settings);
    amount.setTarget (s.amount);
    attackMs.setTarget (s.attackMs);
    releaseMs.setTarget (s.releaseMs);
    blend.setTarget (s.blend);
    makeupDb.setTarget (s.makeupDb);
    detectorHz.setTarget (s.detectorHz);
}

SustainSettings SustainCompressor::getCurrentSettings() const noexcept
{
    return { amount.getCurrent(), attackMs.getCurrent(), releaseMs.getCurrent(), blend.getCurrent(), makeupDb.getCurrent(), detectorHz.getCurrent() };
}

SustainSettings SustainCompressor::getTargetSettings() const noexcept
{
    return { amount.getTarget(), attackMs.getTarget(), releaseMs.getTarget(), blend.getTarget(), makeupDb.getTarget(), detectorHz.getTarget() };
}

void SustainCompressor::smoothSettings() noexcept
{
    if (amount.step())
        updateAmountTerms();

    if (attackMs.step())
        updateAttack();

    if (releaseMs.step())
        updateRelease();

    if (blend.step())
        updateBlend();

    if (makeupDb.step())
        updateMakeup();

    if (detectorHz.step())
        updateDetectorFilter();
}

void SustainCompressor::updateAmountTerms() noexcept
{
    const auto s = static_cast<double> (amount.getCurrent()) * 0.01;
    terms.threshold = -16.0 - 20.0 * s;
    terms.slope = 1.0 - 1.0 / (1.0 + 3.0 * s);

    // Make up for the reduction a level 2 dB over the lowest threshold would get: nothing at light
    // settings, at most 6 dB so that the blend never jumps in level.
    terms.autoMakeupDb = std::clamp (terms.slope * (-18.0 - terms.threshold), 0.0, 6.0);
}

void SustainCompressor::updateDetectorFilter() noexcept
{
    terms.detectorK = std::exp (-dsp::twoPi * static_cast<double> (detectorHz.getCurrent()) / rate);
}

void SustainCompressor::updateAttack() noexcept
{
    terms.attackCoefficient = ballisticsCoefficient (attackMs.getCurrent(), rate);
    terms.attackStep = 1.0 - terms.attackCoefficient;
}

void SustainCompressor::updateRelease() noexcept
{
    terms.releaseCoefficient = ballisticsCoefficient (releaseMs.getCurrent(), rate);
    terms.releaseStep = 1.0 - terms.releaseCoefficient;
}

void SustainCompressor::updateBlend() noexcept
{
    terms.blendAmount = static_cast<double> (blend.getCurrent()) * 0.01;
    terms.dryShare = 1.0 - terms.blendAmount;
}

void SustainCompressor::updateMakeup() noexcept
{
    terms.fixedMakeup = dsp::decibelsToGain (static_cast<double> (makeupDb.getCurrent()));
}

void SustainCompressor::updateAllTerms() noexcept
{
    updateAmountTerms();
    updateDetectorFilter();
    updateAttack();
    updateRelease();
    updateBlend();
    updateMakeup();
}

// A frame is a run of one.
StereoFrame SustainCompressor::process (StereoFrame input) noexcept
{
    processRun (&input.left, &input.right, 1);
    return input;
}

bool SustainCompressor::settingsResting() const noexcept
{
    return amount.isSettled() && attackMs.isSettled() && releaseMs.isSettled() && blend.isSettled()
           && makeupDb.isSettled() && detectorHz.isSettled();
}

void SustainCompressor::processBlock (float* left, float* right, int numFrames) noexcept
{
    for (int n = 0; n < numFrames; n += runLength)
        processRun (left + n, right + n, std::min (runLength, numFrames - n));
}

// The gain reduction's ballistics: it moves towards the wanted reduction with the attack time
// when that is deeper, with the release time when it is shallower, and rests at exactly 0 once
// it is negligible. Its terms come by value, so that the choice between attack and release is
// one between registers: a compiler that picks between the terms' addresses instead puts a load
// into the chain from one frame to the next (clang did, and the stage ran at half speed). For the
// same reason the choice is a branch, said to go to release: attacking frames are few (about one
// in 18 of those where the reduction moves, on plucked notes) and come in runs, so the processor
// predicts it, where clang's compare and mask would sit in that chain.
double SustainCompressor::followReduction (double reduction, double wanted, Ballistics b) noexcept
{
    const auto attackNext = reduction * b.attackCoefficient + b.attackStep * wanted;
    const auto releaseNext = reduction * b.releaseCoefficient + b.releaseStep * wanted;
    const auto next = TORMEL_RARELY (wanted > reduction) ? attackNext : releaseNext;
    return TORMEL_RARELY (next < reductionFloor) ? 0.0 : next;
}

SustainCompressor::Ballistics SustainCompressor::ballisticsOf (const Terms& t) noexcept
{
    return { t.attackCoefficient, t.attackStep, t.releaseCoefficient, t.releaseStep };
}

/*  The settings' glide and the detector, frame by frame: both high-passes and the smoothed power,
    keeping each frame's clamped input and power. With `glidingTerms`, the settings take their step
    before each frame and the frame keeps the terms that follow from them. The states stay in locals
    for the run, so that they can live in registers. */
void SustainCompressor::detectRun (const float* left, const float* right, int numFrames, Terms* glidingTerms, double* inputs, double* powers) noexcept
{
    double previous[2] = { previousInput[0], previousInput[1] };
    double high[2] = { filterOutput[0], filterOutput[1] };
    auto power = detectorPower;
    const auto pole = detectorPole, step = detectorStep;

    // At rest the high-pass coefficient is held in a local too; while gliding it is the frame's.
    const auto detect = [&] (auto gliding)
    {
        auto k = terms.detectorK;

        for (int n = 0; n < numFrames; ++n)
        {
            if constexpr (decltype (gliding)::value)
            {
                smoothSettings();
                glidingTerms[n] = terms;
                k = terms.detectorK;
            }

            const double x[2] = { conditionInput (left[n]), conditionInput (right[n]) };
            inputs[2 * n] = x[0];
            inputs[2 * n + 1] = x[1];

            const auto hL = highPassStep (x[0], high[0], previous[0], k);
            const auto hR = highPassStep (x[1], high[1], previous[1], k);
            power = powerStep (power, hL, hR, pole, step);
            powers[n] = power;
        }
    };

    if (glidingTerms != nullptr)
        detect (std::true_type {});
    else
        detect (std::false_type {});

    previousInput[0] = previous[0];
    previousInput[1] = previous[1];
    filterOutput[0] = high[0];
    filterOutput[1] = high[1];
    detectorPower = power;
}

/*  One path for every frame. The detector and the ballistics go frame by frame; the levels (log10)
    and the gains (10^x) of the whole run at once, with the vector math. */
void SustainCompressor::processRun (float* left, float* right, int numFrames) noexcept
{
    const bool gliding = ! settingsResting();
    Terms glidingTerms[runLength];

    double inputs[2 * runLength];
    double levels[runLength];
    double gains[runLength];

    // 1. The detector (and the settings' glide).
    detectRun (left, right, numFrames, gliding ? glidingTerms : nullptr, inputs, levels);

    // 2. The levels of the whole run in dB. At rest at 1:1 the knee wants nothing, so they are not
    //    needed; while gliding they are (the knee gives exactly 0 wherever the slope is 0).
    const bool measuring = gliding || ! dsp::exactlyEqual (terms.slope, 0.0);

    if (measuring)
        dsp::vectorMath::powerToDecibels (levels, levels, numFrames);

    // 3. The gain computer and the ballistics, frame by frame; then all the gains at once.
    // 4. The parallel blend and the fixed make-up, on the clamped input.
    // At rest the run's terms are one copy held for the run, so they can stay in registers.
    const auto finishRun = [&] (auto termsOf)
    {
        auto reduction = gainReduction;

        for (int n = 0; n < numFrames; ++n)
        {
            const auto& t = termsOf (n);
            const auto wanted = measuring ? kneeReductionDb (levels[n] - t.threshold, t.slope) : 0.0;
            reduction = followReduction (reduction, wanted, ballisticsOf (t));
            gains[n] = t.autoMakeupDb - reduction;
        }

        gainReduction = reduction;
        dsp::vectorMath::decibelsToGain (gains, gains, numFrames);

        for (int n = 0; n < numFrames; ++n)
        {
            const auto& t = termsOf (n);
            const auto gain = (t.dryShare + t.blendAmount * gains[n]) * t.fixedMakeup;
            left[n] = static_cast<float> (inputs[2 * n] * gain);
            right[n] = static_cast<float> (inputs[2 * n + 1] * gain);
        }
    };

    if (gliding)
        finishRun ([&] (int n) -> const Terms& { return glidingTerms[n]; });
    else
        finishRun ([resting = terms] (int) { return resting; });
}
