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

    // Delay wander: two sines and a smoothed random walk between targets held for 1.2 .. 3.0 s.
    constexpr double twoPi = 6.283185307179586;
    constexpr double slowLfoRadians = 1.1938052083641213; // 2 pi x 0.19 Hz
    constexpr double fastLfoRadians = 42.09734155810323;  // 2 pi x 6.7 Hz
    constexpr double slowLfoDepthMs = 0.8;
    constexpr double wanderDepthMs = 2.4;
    constexpr double fastLfoDepthMs = 0.025;
    constexpr double wanderTimeSeconds = 0.55;
    constexpr double holdMinimumSeconds = 1.2;
    constexpr double holdSpanSeconds = 0.9; // times 0 .. 2
    constexpr double generatorDivisor = 2147483647.5;

    constexpr double delayLineSeconds = 0.12; // 80 ms lag + 3.225 ms wander fit with room to spare
    constexpr int delayLineGuard = 8;
    constexpr double inputLimit = 32.0;

    constexpr double amountSmoothingSeconds = 0.02;
    constexpr double lagSmoothingSeconds = 0.12; // slow enough that a lag change bends the pitch only gently

    double sanitise (float value, float minimum, float maximum, float fallback) noexcept
    {
        if (! dsp::isFiniteValue (value))
            return static_cast<double> (fallback);

        return static_cast<double> (std::clamp (value, minimum, maximum));
    }

    double onePoleCoefficient (double seconds, double rate) noexcept
    {
        return 1.0 - std::exp (-1.0 / (rate * seconds));
    }

    double conditionInput (float x) noexcept
    {
        return dsp::isFiniteValue (x) ? std::clamp (static_cast<double> (x), -inputLimit, inputLimit) : 0.0;
    }

    // 4-point Catmull-Rom between s0 and s1, fraction fr.
    double catmullRom (double sm1, double s0, double s1, double s2, double fr) noexcept
    {
        const double c1 = 0.5 * (s1 - sm1);
        const double c2 = sm1 - 2.5 * s0 + 2.0 * s1 - 0.5 * s2;
        const double c3 = 0.5 * (s2 - sm1) + 1.5 * (s0 - s1);
        return ((c3 * fr + c2) * fr + c1) * fr + s0;
    }

    void setLanes (double* lanes, double direct, double doubled) noexcept
    {
        using namespace dsp::tapeKernels;
        lanes[directLeft] = lanes[directRight] = direct;
        lanes[doubledLeft] = lanes[doubledRight] = doubled;
    }
} // namespace

void TapeDoubleStage::prepare (double oversampledRate, const TapeDoubleSettings& settings)
{
    if (std::isnan (oversampledRate) || oversampledRate < minRate)
        rate = minRate;
    else
        rate = std::min (oversampledRate, maxRate);

    bufferLength = static_cast<int> (std::ceil (rate * delayLineSeconds)) + delayLineGuard;

    // N frames plus the three repeated ones; assign only reallocates when it must grow.
    delayLine.assign (2 * (static_cast<std::size_t> (bufferLength) + 3), 0.0f);
    writeIndex = 0;

    voices = {};
    setLanes (voices.toneCoefficient, 1.0 - std::exp (-toneCornerRadians / rate), 1.0 - std::exp (-toneCornerRadians / rate));
    setLanes (voices.dcPole, std::exp (-dcCornerRadians / rate), std::exp (-dcCornerRadians / rate));

    wanderCoefficient = onePoleCoefficient (wanderTimeSeconds, rate);
    slowLfoStep = slowLfoRadians / rate;
    fastLfoStep = fastLfoRadians / rate;

    for (auto& coefficient : smoothCoefficient)
        coefficient = onePoleCoefficient (amountSmoothingSeconds, rate);

    smoothCoefficient[lagIndex] = onePoleCoefficient (lagSmoothingSeconds, rate);

    setTargets (settings);
    std::copy (std::begin (smoothTarget), std::end (smoothTarget), std::begin (smoothCurrent));

    // A step from current = target lands on the target again.
    smoothersResting = true;
    shaperDepth = -1.0;
    updateDerivedValues();

    // The generator restarts from its seed and the hold counter from 0, so the first frame draws.
    drift = DriftState {};
    drift.delayMs = lagMs;
}

void TapeDoubleStage::setTargets (const TapeDoubleSettings& settings) noexcept
{
    const double targets[numSmoothers] = {
        sanitise (settings.tapeAmount, 0.0f, 1.0f, 0.25f),
        sanitise (settings.lagMs, 8.0f, 80.0f, 23.0f),
        sanitise (settings.drift, 0.0f, 1.0f, 0.25f),
        sanitise (settings.doubleBlend, 0.0f, 1.0f, 0.5f),
        sanitise (settings.width, 0.0f, 1.0f, 0.8f),
        std::pow (10.0, sanitise (settings.trimDb, -24.0f, 6.0f, -3.0f) / 20.0),
        settings.tapeEnabled ? 1.0 : 0.0,
        settings.widthEnabled ? 1.0 : 0.0,
    };

    for (int i = 0; i < numSmoothers; ++i)
    {
        if (! dsp::exactlyEqual (targets[i], smoothTarget[i]))
        {
            smoothTarget[i] = targets[i];
            smoothersResting = false;
        }
    }
}

void TapeDoubleStage::advanceSmoothers() noexcept
{
    bool moved = false;

    for (int i = 0; i < numSmoothers; ++i)
    {
        const double next = (smoothTarget[i] - smoothCurrent[i]) * smoothCoefficient[i] + smoothCurrent[i];
        moved = moved || ! dsp::exactlyEqual (next, smoothCurrent[i]);
        smoothCurrent[i] = next;
    }

    if (moved)
        updateDerivedValues();
    else
        smoothersResting = true;
}

void TapeDoubleStage::updateDerivedValues() noexcept
{
    // Effective tape depth e and double blend b: each amount times its gliding switch.
    const double e = smoothCurrent[tapeAmountIndex] * smoothCurrent[tapeSwitchIndex];
    const double b = smoothCurrent[blendIndex] * smoothCurrent[widthSwitchIndex];

    if (! dsp::exactlyEqual (e, shaperDepth))
    {
        shaperDepth = e;
        const double a1 = 1.0 + directDrive * e;
        const double a2 = 1.0 + doubledDrive * e;
        setLanes (voices.drive, a1, a2);
        setLanes (voices.bias, directBias * e, doubledBias * e);
        setLanes (voices.inverseScale, 1.0 / std::sqrt (a1), 1.0 / std::sqrt (a2));
        setLanes (voices.toneDepth, directToneDepth * e, doubledToneDepth * e);
        setLanes (voices.depth, e, e);
    }

    // The width term is largest at b = 0.5 and vanishes at b = 0 (direct only) and b = 1 (doubled only).
    mix.direct = 1.0 - b;
    mix.doubled = b;
    mix.spread = 2.0 * smoothCurrent[widthIndex] * b * (1.0 - b);
    mix.trim = smoothCurrent[trimIndex];

    lagMs = smoothCurrent[lagIndex];
    // The wander depth grows with the square of drift, so small settings stay subtle.
    driftSquared = smoothCurrent[driftIndex] * smoothCurrent[driftIndex];
}

void TapeDoubleStage::advanceWander (double* wander, int numFrames) noexcept
{
    auto state = drift;

    for (int n = 0; n < numFrames; ++n)
    {
        // A new random wander target every 1.2 .. 3.0 s; the first frame after prepare draws one.
        if (--state.holdCounter <= 0)
        {
            auto x = state.generatorState;
            const auto next = [&x]
            {
                x ^= x << 13;
                x ^= x >> 17;
                x ^= x << 5;
                return x;
            };
            const auto r1 = next();
            const auto r2 = next();
            state.generatorState = x;
            state.randomTarget = static_cast<double> (r1) / generatorDivisor - 1.0;
            const double holdSeconds = ((static_cast<double> (r2) / generatorDivisor - 1.0) + 1.0) * holdSpanSeconds + holdMinimumSeconds;
            state.holdCounter = static_cast<int> (holdSeconds * rate);
        }

        state.wander = state.wander + (state.randomTarget - state.wander) * wanderCoefficient;
        wander[n] = state.wander;
    }

    drift = state;
}

StereoFrame TapeDoubleStage::process (StereoFrame input) noexcept
{
    processBlock (&input.left, &input.right, 1);
    return input;
}

template <bool mono>
void TapeDoubleStage::processRun (float* left, float* right, int numFrames) noexcept
{
    // 1. The LFO phases of the run (each reaching 2 pi has 2 pi taken off), then all their sines.
    double* const phases = run.lfoPhase;
    double* const sines = run.lfoSine;

    for (int n = 0; n < numFrames; ++n)
    {
        drift.slowPhase += slowLfoStep;
        drift.fastPhase += fastLfoStep;

        if (drift.slowPhase >= twoPi)
            drift.slowPhase -= twoPi;
        if (drift.fastPhase >= twoPi)
            drift.fastPhase -= twoPi;

        phases[2 * n] = drift.slowPhase;
        phases[2 * n + 1] = drift.fastPhase;
    }

    dsp::vectorMath::sine (phases, sines, 2 * numFrames);

    // 2. The wander, the one chain that has to go frame by frame.
    double* const wander = run.wander;
    advanceWander (wander, numFrames);

    // 3. Each frame's delay time and the read of both channels, independent of each other. The
    //    newest tap of a read is at least 36 frames old, so no read of the run meets a write of it.
    float* const line = delayLine.data();
    const auto length = static_cast<double> (bufferLength);
    const double samplesPerMs = 0.001 * rate;
    int writePosition = writeIndex;

    for (int n = 0; n < numFrames; ++n)
    {
        const double delayMs = lagMs + driftSquared * (slowLfoDepthMs * sines[2 * n] + wanderDepthMs * wander[n] + fastLfoDepthMs * sines[2 * n + 1]);

        // The read position is in [0, N]; N itself can only come from rounding and stands for index 0.
        double position = static_cast<double> (writePosition) - delayMs * samplesPerMs;
        if (position < 0.0)
            position += length;

        int i = static_cast<int> (position);
        const double fraction = position - static_cast<double> (i);
        if (i >= bufferLength)
            i -= bufferLength;

        // Frames i - 1 .. i + 2 (wrapped) are slots i .. i + 3.
        const float* taps = line + 2 * i;
        run.voiceInput[4 * n + 2] = catmullRom (taps[0], taps[2], taps[4], taps[6], fraction);
        run.voiceInput[4 * n + 3] = catmullRom (taps[1], taps[3], taps[5], taps[7], fraction);

        if (++writePosition >= bufferLength)
            writePosition = 0;

        if (n == numFrames - 1)
            drift.delayMs = delayMs;
    }

    // 4. The conditioned inputs, recorded before any tape colour, so the double gets its own;
    //    frames at the ends of the line also go to their repeats.
    for (int n = 0; n < numFrames; ++n)
    {
        const double xL = conditionInput (left[n]);
        const double xR = mono ? xL : conditionInput (right[n]);
        run.voiceInput[4 * n] = xL;
        run.voiceInput[4 * n + 1] = xR;

        const auto record = [line, xL, xR] (int slot)
        {
            line[2 * slot] = static_cast<float> (xL);
            line[2 * slot + 1] = static_cast<float> (xR);
        };

        record (writeIndex + 1);

        if (writeIndex == bufferLength - 1)
            record (0);
        else if (writeIndex < 2)
            record (bufferLength + 1 + writeIndex);

        if (++writeIndex >= bufferLength)
            writeIndex = 0;
    }

    // 5. Both tape voices of every frame, their filters and the mix.
    dsp::tapeKernels::processVoices (run, numFrames, voices, mix, left, mono ? nullptr : right);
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
        // While a setting glides every frame has its own constants: those frames go one at a time.
        const auto count = smoothersResting ? std::min (numFrames - n, runLength) : 1;

        if (! smoothersResting)
            advanceSmoothers();

        processRun<mono> (left + n, mono ? nullptr : right + n, count);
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
