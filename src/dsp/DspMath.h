#pragma once

#include <algorithm>
#include <cmath>
#include <functional>

// A test that almost never holds, such as a recursive state snapping to 0 as it dies away in
// silence. Said to the compiler so that it keeps a branch, which the processor predicts: clang
// otherwise turns the test into a compare and a mask inside the recursion's chain from one frame to
// the next (GCC keeps the branch anyway). Either way the results are the same to the bit.
#if defined(__GNUC__) || defined(__clang__)
#define TORMEL_RARELY(condition) __builtin_expect (static_cast<bool> (condition), 0)
#else
#define TORMEL_RARELY(condition) (condition)
#endif

namespace dsp
{
    // Exact comparison, for the places where the sound depends on a value being exactly equal
    // (a smoother that has snapped to its target, a neutral stage). Spelled out so that the
    // comparison is clearly intended and not a rounding slip.
    template <typename T>
    constexpr bool exactlyEqual (T a, T b) noexcept
    {
        return std::equal_to<T>() (a, b);
    }

    template <typename T>
    inline bool isFiniteValue (T x) noexcept
    {
        return std::isfinite (x);
    }

    constexpr double twoPi = 6.283185307179586476925286766559;

    // A setting as a stage takes it: a value that is not a finite number becomes the fallback, any
    // other is clamped into its range.
    inline float finiteOrClamped (float value, float low, float high, float fallback) noexcept
    {
        return isFiniteValue (value) ? std::clamp (value, low, high) : fallback;
    }

    // The one-pole every stage smooths and filters with, y += (x - y) c, for a time constant in
    // seconds at a rate: its pole p = exp (-1 / (rate seconds)), its coefficient c = 1 - p.
    inline double onePolePole (double seconds, double rate) noexcept
    {
        return std::exp (-1.0 / (rate * seconds));
    }

    inline double onePoleCoefficient (double seconds, double rate) noexcept
    {
        return 1.0 - onePolePole (seconds, rate);
    }

    // The same coefficient without the cancellation of 1 - p (Lift's glides and filters, which
    // run in single precision, were tuned with this form; it differs from the other in the last bits).
    inline double onePoleCoefficientPrecise (double seconds, double rate) noexcept
    {
        return -std::expm1 (-1.0 / (rate * seconds));
    }

    // Decibels to a linear gain, 10^(dB / 20). Sustain and the output level work it out as
    // 10^(0.05 dB), Lift's boost the same in single precision, the tape trim as 10^(dB / 20); the
    // three differ in the last bit, and each stage keeps the rounding its sound was made with.
    inline double decibelsToGain (double db) noexcept
    {
        return std::pow (10.0, db * 0.05);
    }

    inline float decibelsToGainSingle (float db) noexcept
    {
        return std::pow (10.0f, db * 0.05f);
    }

    inline double decibelsToGainDividing (double db) noexcept
    {
        return std::pow (10.0, db / 20.0);
    }

    // The host rates each stage accepts, by the rule it was made with. All three take nothing
    // below 8 kHz; what they do with the rest differs:
    //   Sustain (host rate): NaN -> 48 kHz; otherwise clamped to 8 kHz .. 384 kHz.
    //   Lift (host rate): anything not finite, or below 8 kHz -> 48 kHz.
    //   Tape and double (4x rate): NaN or below 8 kHz -> 8 kHz; above its maximum -> the maximum.
    namespace sampleRates
    {
        constexpr double minimum = 8000.0;
        constexpr double fallback = 48000.0;

        inline double clampedOrFallback (double rate, double maximum) noexcept
        {
            return std::isnan (rate) ? fallback : std::clamp (rate, minimum, maximum);
        }

        inline double fallbackBelowMinimum (double rate) noexcept
        {
            return isFiniteValue (rate) && rate >= minimum ? rate : fallback;
        }

        inline double raisedToMinimum (double rate, double maximum) noexcept
        {
            return std::isnan (rate) || rate < minimum ? minimum : std::min (rate, maximum);
        }
    } // namespace sampleRates
} // namespace dsp
