#include "AmpStandIn.h"

#include <algorithm>
#include <cmath>

namespace
{
    constexpr double highPassHz = 90.0;
    constexpr double couplingHz = 20.0;
    constexpr double pi = 3.14159265358979323846;
    constexpr double stateFloor = 1.0e-30;

    float sanitised (float value, float fallback, float low, float high) noexcept
    {
        return std::isfinite (value) ? std::clamp (value, low, high) : fallback;
    }

    double decibelsToGain (double dB) noexcept
    {
        return std::pow (10.0, 0.05 * dB);
    }
} // namespace

AmpStandInSettings AmpStandIn::sanitise (AmpStandInSettings s) noexcept
{
    const AmpStandInSettings fallback;
    s.driveDb = sanitised (s.driveDb, fallback.driveDb, 0.0f, 40.0f);
    s.toneHz = sanitised (s.toneHz, fallback.toneHz, 1000.0f, 12000.0f);
    s.levelDb = sanitised (s.levelDb, fallback.levelDb, -24.0f, 0.0f);
    return s;
}

void AmpStandIn::prepare (double sampleRate, const AmpStandInSettings& newSettings) noexcept
{
    rate = std::isfinite (sampleRate) && sampleRate >= 8000.0 ? sampleRate : 48000.0;
    restingOutput = std::tanh (static_cast<double> (bias));
    state[0] = {};
    state[1] = {};
    setTargets (newSettings);
}

void AmpStandIn::setTargets (const AmpStandInSettings& newSettings) noexcept
{
    settings = sanitise (newSettings);
    drive = decibelsToGain (settings.driveDb);
    level = decibelsToGain (settings.levelDb);

    // One-pole coefficients from the corner frequencies; the tone corner stays below Nyquist.
    highPassCoefficient = std::exp (-2.0 * pi * highPassHz / rate);
    couplingCoefficient = std::exp (-2.0 * pi * couplingHz / rate);
    const auto toneHz = std::min (static_cast<double> (settings.toneHz), 0.45 * rate);
    lowPassCoefficient = 1.0 - std::exp (-2.0 * pi * toneHz / rate);
}

void AmpStandIn::process (float& left, float& right) noexcept
{
    left = processChannel (left, 0);
    right = processChannel (right, 1);
}

float AmpStandIn::processChannel (float input, int channel) noexcept
{
    auto& s = state[channel];
    const auto x = std::isfinite (input) ? static_cast<double> (input) : 0.0;

    // y[n] = a (y[n-1] + x[n] - x[n-1]): a first-order high-pass with its zero at DC.
    s.highPassOutput = highPassCoefficient * (s.highPassOutput + x - s.highPassInput);
    s.highPassInput = x;

    const auto shaped = std::tanh (drive * s.highPassOutput + static_cast<double> (bias)) - restingOutput;

    // The asymmetric curve shifts its average with the level of the note; the coupling high-pass
    // takes that slow offset out, as the amp's coupling capacitors and output transformer do.
    s.couplingOutput = couplingCoefficient * (s.couplingOutput + shaped - s.couplingInput);
    s.couplingInput = shaped;

    s.lowPass1 += (s.couplingOutput - s.lowPass1) * lowPassCoefficient;
    s.lowPass2 += (s.lowPass1 - s.lowPass2) * lowPassCoefficient;

    // The filters ring down towards 0 in silence; stop them before they turn subnormal.
    for (auto* v : { &s.highPassOutput, &s.couplingOutput, &s.lowPass1, &s.lowPass2 })
        if (std::abs (*v) < stateFloor)
            *v = 0.0;

    return static_cast<float> (s.lowPass2 * level);
}
