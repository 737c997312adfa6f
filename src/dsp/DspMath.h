#pragma once

#include <cmath>
#include <functional>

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
} // namespace dsp
