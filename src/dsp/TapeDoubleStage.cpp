#include "TapeDoubleStage.h"

#include "DspMath.h"
#include "VectorMath.h"

#include <algorithm>
#include <cmath>

namespace
{
    // Tape voice constants: the doubled voice is driven a little harder and loses a little more treble,
    // so it never sits exactly on top of the direct one.
    constexpr double directDrive = 4.5;
    constexpr double directBias = 0.025;
    constexpr double directToneDepth = 0.16;
    constexpr double doubledDrive = 4.8;
    constexpr double doubledBias = 0.035;
    constexpr double doubledToneDepth = 0.24;

    constexpr double toneCornerRadians = 45238.93421169302; // 2 pi x 7200 Hz
    constexpr double dcCornerRadians = 50.26548245743669;   // 2 pi x 8 Hz

    constexpr double delayLineSeconds = 0.12; // 80 ms lag + 3.225 ms wander fit with room to spare
    constexpr int delayLineGuard = 8;

    constexpr double amountSmoothingSeconds = 0.02;
    constexpr double lagSmoothingSeconds = 0.12; // slow enough that a lag change bends the pitch only gently

    // A glide lands on its target once within a billionth of it (of a ms of lag, of a linear gain,
    // of a share): far below anything audible, and it ends a glide towards 0 in about 30 time
    // constants instead of the hundreds it would take a double to shrink to nothing.
    constexpr double landingDistance = 1.0e-9;

    double sanitise (float value, float minimum, float maximum, float fallback) noexcept
    {
        return static_cast<double> (dsp::finiteOrClamped (value, minimum, maximum, fallback));
    }

} // namespace

void TapeDoubleStage::prepare (double oversampledRate, const TapeDoubleSettings& settings)
{
    // The vector code's instruction set is found here, not by the first audio call.
    dsp::vectorMath::chooseTarget();

    rate = dsp::sampleRates::raisedToMinimum (oversampledRate, maxRate);

    bufferLength = static_cast<int> (std::ceil (rate * delayLineSeconds)) + delayLineGuard;

    // N frames plus the three repeated ones; assign only reallocates when it must grow.
    delayLine.assign (2 * (static_cast<std::size_t> (bufferLength) + 3), 0.0f);
    writeIndex = 0;

    run = {};
    voices = {};
    voices.toneCoefficient = 1.0 - std::exp (-toneCornerRadians / rate);
    voices.dcPole = std::exp (-dcCornerRadians / rate);

    for (auto& smoother : smoothers)
    {
        smoother.setCoefficient (dsp::onePoleCoefficient (amountSmoothingSeconds, rate));
        smoother.setSnapDistance (landingDistance);
    }

    smoothers[lagIndex].setCoefficient (dsp::onePoleCoefficient (lagSmoothingSeconds, rate));

    setTargets (settings);
    for (auto& smoother : smoothers)
        smoother.jumpToTarget();

    // A step from current = target lands on the target again.
    smoothersResting = true;
    runHoldsRestingSettings = false;
    shaperDepth = -1.0;
    updateDerivedValues();

    // The drift starts from the timeline's start, the same after every prepare.
    drift.prepare (rate);
    lastDelayMs = frameSettings.lagMs;
}

void TapeDoubleStage::setTargets (const TapeDoubleSettings& settings) noexcept
{
    const double targets[numSmoothers] = {
        sanitise (settings.tapeAmount, 0.0f, 1.0f, 0.25f),
        sanitise (settings.lagMs, 8.0f, 80.0f, 23.0f),
        sanitise (settings.drift, 0.0f, 1.0f, 0.25f),
        sanitise (settings.doubleBlend, 0.0f, 1.0f, 0.5f),
        sanitise (settings.width, 0.0f, 1.0f, 0.8f),
        dsp::decibelsToGainDividing (sanitise (settings.trimDb, -24.0f, 6.0f, -3.0f)),
        settings.tapeEnabled ? 1.0 : 0.0,
        settings.widthEnabled ? 1.0 : 0.0,
    };

    for (int i = 0; i < numSmoothers; ++i)
    {
        if (! dsp::exactlyEqual (targets[i], smoothers[i].getTarget()))
        {
            smoothers[i].setTarget (targets[i]);
            smoothersResting = false;
            runHoldsRestingSettings = false;
        }
    }
}

void TapeDoubleStage::advanceSmoothers() noexcept
{
    bool moved = false;

    for (auto& smoother : smoothers)
        moved = smoother.step() || moved;

    if (moved)
        updateDerivedValues();
    else
        smoothersResting = true;
}

void TapeDoubleStage::updateDerivedValues() noexcept
{
    // Effective tape depth e and double blend b: each amount times its gliding switch.
    const double e = smoothers[tapeAmountIndex].getCurrent() * smoothers[tapeSwitchIndex].getCurrent();
    const double b = smoothers[blendIndex].getCurrent() * smoothers[widthSwitchIndex].getCurrent();

    if (! dsp::exactlyEqual (e, shaperDepth))
    {
        shaperDepth = e;
        const double a1 = 1.0 + directDrive * e;
        const double a2 = 1.0 + doubledDrive * e;
        voices.direct.drive = a1;
        voices.direct.bias = directBias * e;
        voices.direct.inverseScale = 1.0 / std::sqrt (a1);
        voices.direct.toneDepth = directToneDepth * e;
        voices.doubled.drive = a2;
        voices.doubled.bias = doubledBias * e;
        voices.doubled.inverseScale = 1.0 / std::sqrt (a2);
        voices.doubled.toneDepth = doubledToneDepth * e;
        voices.depth = e;
    }

    // The width term is largest at b = 0.5 and vanishes at b = 0 (direct only) and b = 1 (doubled only).
    frameSettings.directShare = 1.0 - b;
    frameSettings.doubledShare = b;
    frameSettings.spread = 2.0 * smoothers[widthIndex].getCurrent() * b * (1.0 - b);
    frameSettings.trim = smoothers[trimIndex].getCurrent();

    frameSettings.lagMs = smoothers[lagIndex].getCurrent();
    // The wander depth grows with the square of drift, so small settings stay subtle.
    frameSettings.driftSquared = smoothers[driftIndex].getCurrent() * smoothers[driftIndex].getCurrent();
}

void TapeDoubleStage::seekDrift (std::int64_t frame) noexcept
{
    drift.seek (frame);
}

StereoFrame TapeDoubleStage::process (StereoFrame input) noexcept
{
    processBlock (&input.left, &input.right, 1);
    return input;
}

template <bool mono>
void TapeDoubleStage::processRun (float* left, float* right, int numFrames, bool depthGlides) noexcept
{
    const dsp::tapeKernels::DelayRead read { delayLine.data(), bufferLength, writeIndex, 0.001 * rate };

    // The delay times and reads, the recording of the dry input, both tape voices of every frame,
    // their filters and the mix.
    dsp::tapeKernels::processRun (run, numFrames, depthGlides, read, drift.getTables(), voices, left, mono ? left : right, left, mono ? nullptr : right);
    writeIndex = (writeIndex + numFrames) % bufferLength;
    lastDelayMs = run.delayMs[numFrames - 1];
}

template <bool mono>
void TapeDoubleStage::processFrames (float* left, float* right, int numFrames) noexcept
{
    if (bufferLength == 0)
    {
        // Not prepared: the input passes through (and folds to mono as process's output would).
        if constexpr (mono)
            for (int n = 0; n < numFrames; ++n)
                left[n] = (left[n] + left[n]) * 0.5f;

        return;
    }

    for (int n = 0; n < numFrames;)
    {
        // Settings glide frame by frame inside a run: each frame of the run gets its own delay and
        // mix settings and, while the tape depth glides, its own shaper constants.
        const bool depthGlides = ! smoothersResting && (smoothers[tapeAmountIndex].wouldMove() || smoothers[tapeSwitchIndex].wouldMove());
        // A run shares the drift's anchors: it ends at the next 32-frame boundary of the timeline
        // and where a new hold begins.
        run.drift = drift.next (std::min (numFrames - n, runLength));
        const auto count = run.drift.frames;

        // At rest, a whole run's worth of settings once written serves every later run.
        const bool refill = ! (smoothersResting && runHoldsRestingSettings);
        runHoldsRestingSettings = smoothersResting && count == runLength;

        for (int k = 0; refill && k < count; ++k)
        {
            if (! smoothersResting)
                advanceSmoothers();

            run.lagMs[k] = frameSettings.lagMs;
            run.driftSquared[k] = frameSettings.driftSquared;
            run.directShare[k] = frameSettings.directShare;
            run.doubledShare[k] = frameSettings.doubledShare;
            run.spread[k] = frameSettings.spread;
            run.trim[k] = frameSettings.trim;

            if (depthGlides)
            {
                for (int voice = 0; voice < 2; ++voice)
                {
                    const auto& shaper = voice == 0 ? voices.direct : voices.doubled;
                    run.drive[voice][2 * k] = run.drive[voice][2 * k + 1] = shaper.drive;
                    run.bias[voice][2 * k] = run.bias[voice][2 * k + 1] = shaper.bias;
                    run.inverseScale[voice][2 * k] = run.inverseScale[voice][2 * k + 1] = shaper.inverseScale;
                    run.toneDepth[voice][2 * k] = run.toneDepth[voice][2 * k + 1] = shaper.toneDepth;
                }

                run.depth[2 * k] = run.depth[2 * k + 1] = voices.depth;
            }
        }

        processRun<mono> (left + n, mono ? nullptr : right + n, count, depthGlides);
        n += count;
    }
}

void TapeDoubleStage::processBlock (float* left, float* right, int numFrames) noexcept
{
    processFrames<false> (left, right, numFrames);
}

void TapeDoubleStage::processBlockMono (float* samples, int numFrames) noexcept
{
    processFrames<true> (samples, nullptr, numFrames);
}
