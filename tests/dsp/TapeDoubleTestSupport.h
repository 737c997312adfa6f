#pragma once

// What the tape and double stage's tests share: settings, a test signal, and a plain model of the
// stage written straight from its formulas with the standard library's functions.

#include "TapeDoubleStage.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <vector>

namespace tapeTest
{
    constexpr float nanValue = std::numeric_limits<float>::quiet_NaN();
    constexpr float infinity = std::numeric_limits<float>::infinity();

    // Everything neutral: no tape, no double, 0 dB trim, no drift.
    // Fields: tape, lag ms, drift, double blend, width, trim dB, tape on, width on.
    inline TapeDoubleSettings neutralSettings()
    {
        return { 0.0f, 23.0f, 0.0f, 0.0f, 0.0f, 0.0f, false, false };
    }

    // Only the doubled voice, untouched by tape, at a fixed delay.
    inline TapeDoubleSettings doubledOnlySettings (float lagMs)
    {
        auto s = neutralSettings();
        s.lagMs = lagMs;
        s.doubleBlend = 1.0f;
        s.width = 1.0f;
        s.widthEnabled = true;
        return s;
    }

    // Everything at full: tape, drift and width, half the doubled voice, 0 dB trim.
    inline TapeDoubleSettings fullSettings()
    {
        return { 1.0f, 31.0f, 1.0f, 0.5f, 1.0f, 0.0f, true, true };
    }

    // Deterministic noise in -1 .. 1 (a small LCG, so every run feeds the same signal).
    struct Noise
    {
        std::uint32_t state = 12345u;

        float next()
        {
            state = state * 1664525u + 1013904223u;
            return static_cast<float> (state >> 8) / 8388608.0f - 1.0f;
        }
    };

    // The Catmull-Rom kernel in its textbook piecewise form: the response of a fractional delay
    // read to a unit impulse, t samples away from the exact delay.
    inline double catmullRomKernel (double t)
    {
        const double u = std::abs (t);

        if (u < 1.0)
            return 1.5 * u * u * u - 2.5 * u * u + 1.0;

        if (u < 2.0)
            return -0.5 * u * u * u + 2.5 * u * u - 4.0 * u + 2.0;

        return 0.0;
    }
    // Half the spacing of floats around x: how far rounding a double result to float may move it.
    // One step of a setting's 20 ms (or 120 ms) one-pole: it lands exactly on its target once within
    // 1e-9 of it, or once a step would no longer move it.
    inline double landingGlide (double current, double target, double coefficient)
    {
        const auto next = (target - current) * coefficient + current;
        return std::abs (next - target) < 1.0e-9 || next == current ? target : next;
    }

    inline double halfFloatStep (double x)
    {
        const auto f = static_cast<float> (std::abs (x));
        return 0.5 * static_cast<double> (std::nextafter (f, std::numeric_limits<float>::infinity()) - f);
    }

    // A plain model of the stage written straight from its formulas, one channel after the other, with
    // the standard library's tanh, sin and sqrt and true divisions: the yardstick for the stage's own
    // faster evaluation. It returns the output before the final rounding to float.
    class ReferenceTapeDouble
    {
    public:
        struct Output
        {
            double left, right;
        };

        void prepare (double requestedRate, const TapeDoubleSettings& settings)
        {
            rate = std::isnan (requestedRate) ? 8000.0 : std::max (requestedRate, 8000.0);
            length = static_cast<int> (std::ceil (rate * 0.12)) + 8;
            lines[0].assign (static_cast<std::size_t> (length), 0.0f);
            lines[1].assign (static_cast<std::size_t> (length), 0.0f);

            for (int i = 0; i < 8; ++i)
                coefficient[i] = 1.0 - std::exp (-1.0 / (rate * (i == 1 ? 0.12 : 0.02)));

            wanderCoefficient = 1.0 - std::exp (-1.0 / (rate * 0.55));
            toneCoefficient = 1.0 - std::exp (-45238.93421169302 / rate);
            dcPole = std::exp (-50.26548245743669 / rate);
            schedule.prepare (rate);
            setTargets (settings);
            std::copy (std::begin (target), std::end (target), std::begin (current));
        }

        void setTargets (const TapeDoubleSettings& s)
        {
            const auto sanitise = [] (float v, float lo, float hi, float fallback)
            { return static_cast<double> (std::isfinite (v) ? std::clamp (v, lo, hi) : fallback); };

            target[0] = sanitise (s.tapeAmount, 0.0f, 1.0f, 0.25f);
            target[1] = sanitise (s.lagMs, 8.0f, 80.0f, 23.0f);
            target[2] = sanitise (s.drift, 0.0f, 1.0f, 0.25f);
            target[3] = sanitise (s.doubleBlend, 0.0f, 1.0f, 0.5f);
            target[4] = sanitise (s.width, 0.0f, 1.0f, 0.8f);
            target[5] = std::pow (10.0, sanitise (s.trimDb, -24.0f, 6.0f, -3.0f) / 20.0);
            target[6] = s.tapeEnabled ? 1.0 : 0.0;
            target[7] = s.widthEnabled ? 1.0 : 0.0;
        }

        // The delay time of the frame last processed, in ms.
        double getLastDelayMs() const { return lastDelayMs; }

        Output process (StereoFrame input)
        {
            for (int i = 0; i < 8; ++i)
                current[i] = landingGlide (current[i], target[i], coefficient[i]);

            const double e = current[0] * current[6];
            const double b = current[3] * current[7];

            advanceDrift();
            const double delayMs = current[1] + current[2] * current[2] * (0.8 * std::sin (slowPhase) + 2.4 * wander + 0.025 * std::sin (fastPhase));
            lastDelayMs = delayMs;
            const double d = delayMs * 0.001 * rate;

            const double a1 = 1.0 + 4.5 * e, k1 = 0.025 * e, a2 = 1.0 + 4.8 * e, k2 = 0.035 * e;
            const float in[2] = { input.left, input.right };
            double direct[2], doubled[2];

            for (int ch = 0; ch < 2; ++ch)
            {
                const double x = std::isfinite (in[ch]) ? std::clamp (static_cast<double> (in[ch]), -32.0, 32.0) : 0.0;
                auto& line = lines[ch];
                line[static_cast<std::size_t> (write)] = static_cast<float> (x);
                direct[ch] = x + e * (tape (x, a1, k1, 0.16 * e, voices[0][ch]) - x);

                double position = write - d;
                if (position < 0.0)
                    position += length;

                const int i = static_cast<int> (position);
                const double fr = position - i;
                const auto at = [&] (int index)
                {
                    if (index < 0)
                        index += length;
                    if (index >= length)
                        index -= length;
                    return static_cast<double> (line[static_cast<std::size_t> (index)]);
                };
                const double sm1 = at (i - 1), s0 = at (i), s1 = at (i + 1), s2 = at (i + 2);
                const double c1 = 0.5 * (s1 - sm1);
                const double c2 = sm1 - 2.5 * s0 + 2.0 * s1 - 0.5 * s2;
                const double c3 = 0.5 * (s2 - sm1) + 1.5 * (s0 - s1);
                const double v = ((c3 * fr + c2) * fr + c1) * fr + s0;
                doubled[ch] = v + e * (tape (v, a2, k2, 0.24 * e, voices[1][ch]) - v);
            }

            if (++write >= length)
                write = 0;

            const double md = (direct[0] + direct[1]) / 2.0, sd = (direct[0] - direct[1]) / 2.0;
            const double mw = (doubled[0] + doubled[1]) / 2.0, sw = (doubled[0] - doubled[1]) / 2.0;
            const double mid = (1.0 - b) * md + b * mw;
            const double side = (1.0 - b) * sd + b * sw + 2.0 * current[4] * b * (1.0 - b) * (md - mw);
            return { (mid + side) * current[5], (mid - side) * current[5] };
        }

    private:
        struct Voice
        {
            double tone = 0.0, dcInput = 0.0, dcOutput = 0.0;
        };

        // Returns y, the DC blocker's output before the flush.
        double tape (double x, double drive, double bias, double toneDepth, Voice& voice) const
        {
            const double p = (std::tanh (drive * x + bias) - std::tanh (bias)) / std::sqrt (drive);
            voice.tone = voice.tone + (p - voice.tone) * toneCoefficient;
            const double q = p + toneDepth * (voice.tone - p);
            const double y = q - voice.dcInput + dcPole * voice.dcOutput;
            voice.dcInput = q;
            voice.dcOutput = std::abs (y) < 1.0e-24 ? 0.0 : y;
            return y;
        }

        // The drift of the next frame: the timeline's holds (where each starts, how long, its
        // target), the wander as the one-pole's response to each held target, target +
        // (wander as the hold began - target) (1 - c)^m, m frames in, and the LFO phases of the
        // frame count, 2 pi frac (n f / rate).
        void advanceDrift()
        {
            if (frame < holdStart || frame >= holdStart + holdLength)
            {
                const auto hold = schedule.holdAt (frame);
                // The first hold after prepare began before the timeline's start; its distance is the timeline's.
                holdDistance = holdLength == 0 ? hold.distance : wander - hold.target;
                holdStart = hold.start;
                holdLength = hold.length;
                randomTarget = hold.target;
            }

            wander = randomTarget + holdDistance * std::pow (1.0 - wanderCoefficient, static_cast<double> (frame - holdStart + 1));
            const auto cycles = [this] (double hz)
            {
                const auto c = static_cast<double> (frame) * hz / rate;
                return 6.283185307179586 * (c - std::floor (c));
            };
            slowPhase = cycles (0.19);
            fastPhase = cycles (6.7);
            ++frame;
        }

        double rate = 48000.0, lastDelayMs = 0.0;
        int length = 0, write = 0;
        DriftTimeline schedule;
        std::int64_t frame = 0, holdStart = 0, holdLength = 0;
        double holdDistance = 0.0;
        std::vector<float> lines[2];
        double current[8] = {}, target[8] = {}, coefficient[8] = {};
        double wander = 0.0, randomTarget = 0.0, wanderCoefficient = 0.0, slowPhase = 0.0, fastPhase = 0.0;
        double toneCoefficient = 0.0, dcPole = 0.0;
        Voice voices[2][2]; // direct, doubled; left, right
    };
} // namespace tapeTest
