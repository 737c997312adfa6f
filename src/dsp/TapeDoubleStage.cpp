#include "TapeDoubleStage.h"

#include "DspMath.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double twoPi = 6.283185307179586;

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
constexpr double dcFlushThreshold = 1.0e-24;            // keeps the DC blockers out of the subnormal range

// Delay wander: two sines and a smoothed random walk between targets held for 1.2 .. 3.0 s.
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

double conditionInput (float x) noexcept
{
    if (! dsp::isFiniteValue (x))
        return 0.0;

    return std::clamp (static_cast<double> (x), -inputLimit, inputLimit);
}

double onePoleCoefficient (double seconds, double rate) noexcept
{
    return 1.0 - std::exp (-1.0 / (rate * seconds));
}
} // namespace

void TapeDoubleStage::prepare (double oversampledRate, const TapeDoubleSettings& settings)
{
    if (std::isnan (oversampledRate) || oversampledRate < minRate)
        rate = minRate;
    else
        rate = std::min (oversampledRate, maxRate);

    bufferLength = static_cast<int> (std::ceil (rate * delayLineSeconds)) + delayLineGuard;

    // assign only reallocates when the new length exceeds the capacity.
    delayLeft.assign (static_cast<std::size_t> (bufferLength), 0.0f);
    delayRight.assign (static_cast<std::size_t> (bufferLength), 0.0f);

    writeIndex = 0;
    holdCounter = 0;
    generatorState = generatorSeed;
    directLeft = directRight = doubledLeft = doubledRight = TapeState {};
    wander = 0.0;
    randomTarget = 0.0;
    slowPhase = 0.0;
    fastPhase = 0.0;

    wanderCoefficient = onePoleCoefficient (wanderTimeSeconds, rate);
    toneCoefficient = 1.0 - std::exp (-toneCornerRadians / rate);
    dcPole = std::exp (-dcCornerRadians / rate);
    slowPhaseStep = slowLfoRadians / rate;
    fastPhaseStep = fastLfoRadians / rate;

    for (auto& smoother : smoothers)
        smoother.coefficient = onePoleCoefficient (amountSmoothingSeconds, rate);

    smoothers[lagIndex].coefficient = onePoleCoefficient (lagSmoothingSeconds, rate);

    setTargets (settings);

    for (auto& smoother : smoothers)
        smoother.current = smoother.target;

    updateShaperConstants (smoothers[tapeAmountIndex].current * smoothers[tapeSwitchIndex].current);
    currentDelayMs = smoothers[lagIndex].current;
}

void TapeDoubleStage::setTargets (const TapeDoubleSettings& settings) noexcept
{
    smoothers[tapeAmountIndex].target = sanitise (settings.tapeAmount, 0.0f, 1.0f, 0.25f);
    smoothers[lagIndex].target = sanitise (settings.lagMs, 8.0f, 80.0f, 23.0f);
    smoothers[driftIndex].target = sanitise (settings.drift, 0.0f, 1.0f, 0.25f);
    smoothers[blendIndex].target = sanitise (settings.doubleBlend, 0.0f, 1.0f, 0.5f);
    smoothers[widthIndex].target = sanitise (settings.width, 0.0f, 1.0f, 0.8f);
    smoothers[trimIndex].target = std::pow (10.0, sanitise (settings.trimDb, -24.0f, 6.0f, -3.0f) / 20.0);
    smoothers[tapeSwitchIndex].target = settings.tapeEnabled ? 1.0 : 0.0;
    smoothers[widthSwitchIndex].target = settings.widthEnabled ? 1.0 : 0.0;
}

void TapeDoubleStage::updateShaperConstants (double depth) noexcept
{
    shaperDepth = depth;

    directShaper.drive = 1.0 + directDrive * depth;
    directShaper.bias = directBias * depth;
    directShaper.offset = std::tanh (directShaper.bias);
    directShaper.scale = std::sqrt (directShaper.drive);
    directShaper.toneDepth = directToneDepth * depth;

    doubledShaper.drive = 1.0 + doubledDrive * depth;
    doubledShaper.bias = doubledBias * depth;
    doubledShaper.offset = std::tanh (doubledShaper.bias);
    doubledShaper.scale = std::sqrt (doubledShaper.drive);
    doubledShaper.toneDepth = doubledToneDepth * depth;
}

std::uint32_t TapeDoubleStage::nextRandom() noexcept
{
    auto x = generatorState;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    generatorState = x;
    return x;
}

double TapeDoubleStage::applyTape (double x, const ShaperConstants& shaper, TapeState& state) const noexcept
{
    // Biased tanh, re-centred so that silence stays silent, and scaled back so the drive mostly
    // adds harmonics rather than level.
    const double p = (std::tanh (shaper.drive * x + shaper.bias) - shaper.offset) / shaper.scale;

    state.tone = state.tone + (p - state.tone) * toneCoefficient;
    const double q = p + shaper.toneDepth * (state.tone - p);

    // The bias leaves a small DC offset on asymmetric material; the blocker removes it.
    const double y = q - state.dcInput + dcPole * state.dcOutput;
    state.dcInput = q;
    state.dcOutput = std::abs (y) < dcFlushThreshold ? 0.0 : y;

    return x + shaperDepth * (y - x);
}

double TapeDoubleStage::readDelayed (const std::vector<float>& line, double position) const noexcept
{
    // position is in [0, N]; N itself can only come from rounding and stands for index 0.
    int i = static_cast<int> (position);
    const double fraction = position - static_cast<double> (i);

    if (i >= bufferLength)
        i -= bufferLength;

    int before = i - 1;
    int after = i + 1;
    int afterNext = i + 2;

    if (before < 0)
        before += bufferLength;
    if (after >= bufferLength)
        after -= bufferLength;
    if (afterNext >= bufferLength)
        afterNext -= bufferLength;

    const auto sample = [&line] (int index)
    { return static_cast<double> (line[static_cast<std::size_t> (index)]); };
    const double sm1 = sample (before);
    const double s0 = sample (i);
    const double s1 = sample (after);
    const double s2 = sample (afterNext);

    // Catmull-Rom: passes through the samples, smooth enough that a moving delay does not buzz.
    const double c1 = 0.5 * (s1 - sm1);
    const double c2 = sm1 - 2.5 * s0 + 2.0 * s1 - 0.5 * s2;
    const double c3 = 0.5 * (s2 - sm1) + 1.5 * (s0 - s1);

    return ((c3 * fraction + c2) * fraction + c1) * fraction + s0;
}

StereoFrame TapeDoubleStage::process (StereoFrame input) noexcept
{
    if (bufferLength == 0)
        return input;

    const double tapeAmount = smoothers[tapeAmountIndex].next();
    const double lagMs = smoothers[lagIndex].next();
    const double drift = smoothers[driftIndex].next();
    const double blend = smoothers[blendIndex].next();
    const double width = smoothers[widthIndex].next();
    const double trim = smoothers[trimIndex].next();
    const double tapeSwitch = smoothers[tapeSwitchIndex].next();
    const double widthSwitch = smoothers[widthSwitchIndex].next();

    const double depth = tapeAmount * tapeSwitch;
    const double b = blend * widthSwitch;

    // A new random wander target every 1.2 .. 3.0 s; the first frame after prepare draws one.
    if (--holdCounter <= 0)
    {
        const auto r1 = nextRandom();
        const auto r2 = nextRandom();
        randomTarget = static_cast<double> (r1) / generatorDivisor - 1.0;
        const double holdSeconds = ((static_cast<double> (r2) / generatorDivisor - 1.0) + 1.0) * holdSpanSeconds + holdMinimumSeconds;
        holdCounter = static_cast<int> (holdSeconds * rate);
    }

    wander = wander + (randomTarget - wander) * wanderCoefficient;

    slowPhase += slowPhaseStep;
    fastPhase += fastPhaseStep;

    if (slowPhase >= twoPi)
        slowPhase -= twoPi;
    if (fastPhase >= twoPi)
        fastPhase -= twoPi;

    // The wander depth grows with the square of drift, so small settings stay subtle.
    currentDelayMs = lagMs + drift * drift * (slowLfoDepthMs * std::sin (slowPhase) + wanderDepthMs * wander + fastLfoDepthMs * std::sin (fastPhase));
    const double delaySamples = currentDelayMs * 0.001 * rate;

    const double xL = conditionInput (input.left);
    const double xR = conditionInput (input.right);

    if (! dsp::exactlyEqual (depth, shaperDepth))
        updateShaperConstants (depth);

    const auto w = static_cast<std::size_t> (writeIndex);

    // The dry input is recorded before any tape colour, so the double gets its own.
    delayLeft[w] = static_cast<float> (xL);
    delayRight[w] = static_cast<float> (xR);

    double readPosition = static_cast<double> (writeIndex) - delaySamples;
    if (readPosition < 0.0)
        readPosition += static_cast<double> (bufferLength);

    const double directL = applyTape (xL, directShaper, directLeft);
    const double directR = applyTape (xR, directShaper, directRight);
    const double doubledL = applyTape (readDelayed (delayLeft, readPosition), doubledShaper, doubledLeft);
    const double doubledR = applyTape (readDelayed (delayRight, readPosition), doubledShaper, doubledRight);

    if (++writeIndex >= bufferLength)
        writeIndex = 0;

    // Mid/side mix: the doubled voice replaces part of the direct one, and the difference between
    // their mids is pushed to the side, most at an even blend and not at all at either extreme.
    const double midDirect = (directL + directR) / 2.0;
    const double sideDirect = (directL - directR) / 2.0;
    const double midDoubled = (doubledL + doubledR) / 2.0;
    const double sideDoubled = (doubledL - doubledR) / 2.0;

    const double mid = (1.0 - b) * midDirect + b * midDoubled;
    const double side = (1.0 - b) * sideDirect + b * sideDoubled + 2.0 * width * b * (1.0 - b) * (midDirect - midDoubled);

    return { static_cast<float> ((mid + side) * trim), static_cast<float> ((mid - side) * trim) };
}
