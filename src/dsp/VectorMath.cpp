// Compiled once per instruction set: the dispatch header includes this file again for every target.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "VectorMath.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep

#include <hwy/contrib/math/math-inl.h>
#include <hwy/highway.h>

#include "VectorMath.h"

#include <algorithm>

HWY_BEFORE_NAMESPACE();
namespace dsp::vectorMath::HWY_NAMESPACE
{
    namespace hn = hwy::HWY_NAMESPACE;

    // Everything compiled per instruction set stays inside this file: only the dispatch table
    // below reaches it, and no copy of it is visible to the linker.
    namespace
    {
        // From here on tanh is +-1 to the last bit in both precisions; the clamp keeps the library's
        // exponential inside its range whatever the argument (NaN passes through).
        constexpr double tanhSaturation = 20.0;

        // Applies op to whole vectors; the last, partial one goes through a zero-padded copy, so every
        // value takes exactly the same path wherever it sits.
        template <class D, class Op>
        HWY_INLINE void forEachVector (D d, const hn::TFromD<D>* in, hn::TFromD<D>* out, int count, const Op& op)
        {
            using T = hn::TFromD<D>;
            const auto lanes = static_cast<int> (hn::Lanes (d));
            int i = 0;

            for (; i + lanes <= count; i += lanes)
                hn::StoreU (op (hn::LoadU (d, in + i), i), d, out + i);

            if (i < count)
            {
                HWY_ALIGN T padded[HWY_MAX_BYTES / sizeof (T)] = {};
                std::copy (in + i, in + count, padded);
                hn::Store (op (hn::Load (d, padded), i), d, padded);
                std::copy (padded, padded + (count - i), out + i);
            }
        }

        template <class D, class V>
        HWY_INLINE V saturatingTanh (D d, V x)
        {
            using T = hn::TFromD<D>;
            const auto limit = hn::Set (d, static_cast<T> (tanhSaturation));
            return hn::Tanh (d, hn::Min (hn::Max (x, hn::Neg (limit)), limit));
        }

        void TanhDoubles (const double* x, double* out, int count)
        {
            const hn::ScalableTag<double> d;
            forEachVector (d, x, out, count, [&] (auto v, int)
                           { return saturatingTanh (d, v); });
        }

        void TanhFloats (const float* x, float* out, int count)
        {
            const hn::ScalableTag<float> d;
            forEachVector (d, x, out, count, [&] (auto v, int)
                           { return saturatingTanh (d, v); });
        }

        void Sine (const double* x, double* out, int count)
        {
            const hn::ScalableTag<double> d;
            forEachVector (d, x, out, count, [&] (auto v, int)
                           { return hn::Sin (d, v); });
        }

        void PowerToDecibels (const double* power, double* out, int count)
        {
            const hn::ScalableTag<double> d;
            forEachVector (d, power, out, count, [&] (auto v, int)
                           { return hn::Mul (hn::Set (d, 10.0), hn::Log10 (d, hn::Max (v, hn::Set (d, 1.0e-20)))); });
        }

        void DecibelsToGain (const double* decibels, double* out, int count)
        {
            // 10^(0.05 dB) = e^(0.05 ln 10 dB)
            constexpr double nepersPerDecibel = 0.11512925464970229;
            const hn::ScalableTag<double> d;
            forEachVector (d, decibels, out, count, [&] (auto v, int)
                           { return hn::Exp (d, hn::Mul (v, hn::Set (d, nepersPerDecibel))); });
        }

        std::int64_t ActiveTarget()
        {
            return HWY_TARGET;
        }
    } // namespace
} // namespace dsp::vectorMath::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace dsp::vectorMath
{
    HWY_EXPORT (TanhDoubles);
    HWY_EXPORT (TanhFloats);
    HWY_EXPORT (Sine);
    HWY_EXPORT (PowerToDecibels);
    HWY_EXPORT (DecibelsToGain);
    HWY_EXPORT (ActiveTarget);

    // Each call goes to the chosen instruction set's copy (a table of the forwarding calls, one a line).
    // clang-format off
    void tanh (const double* x, double* out, int count) noexcept { HWY_DYNAMIC_DISPATCH (TanhDoubles) (x, out, count); }
    void tanh (const float* x, float* out, int count) noexcept { HWY_DYNAMIC_DISPATCH (TanhFloats) (x, out, count); }
    void sine (const double* x, double* out, int count) noexcept { HWY_DYNAMIC_DISPATCH (Sine) (x, out, count); }
    void powerToDecibels (const double* power, double* out, int count) noexcept { HWY_DYNAMIC_DISPATCH (PowerToDecibels) (power, out, count); }
    void decibelsToGain (const double* decibels, double* out, int count) noexcept { HWY_DYNAMIC_DISPATCH (DecibelsToGain) (decibels, out, count); }
    // clang-format on

    std::int64_t activeTarget() noexcept
    {
        return HWY_DYNAMIC_DISPATCH (ActiveTarget)();
    }

    void chooseTarget() noexcept
    {
        // What the first dispatched call of any table would do: one choice for all of them.
        hwy::GetChosenTarget().Update (hwy::SupportedTargets());
    }
} // namespace dsp::vectorMath
#endif
