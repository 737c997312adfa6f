// Compiled once per instruction set: the dispatch header includes this file again for every target.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "TapeKernels.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep

#include <hwy/contrib/math/math-inl.h>
#include <hwy/highway.h>

#include "TapeKernels.h"

#include <algorithm>

HWY_BEFORE_NAMESPACE();
namespace dsp::tapeKernels::HWY_NAMESPACE
{
    namespace hn = hwy::HWY_NAMESPACE;

    constexpr double dcFlushThreshold = 1.0e-24; // keeps the DC blockers out of the subnormal range

    // tanh is +-1 to the last bit beyond 20; the clamp keeps the exponential inside its range.
    template <class D, class V>
    HWY_INLINE V saturatingTanh (D d, V x)
    {
        const auto limit = hn::Set (d, 20.0);
        return hn::Tanh (d, hn::Min (hn::Max (x, hn::Neg (limit)), limit));
    }

    // tanh (a x + k) for the voice inputs of every frame. The arrays are whole multiples of any
    // lane count, so the last vector may take a few values past the run (left from earlier runs or
    // zero); lanes never mix, so they change nothing.
    HWY_INLINE void shapeVoices (const double* input, double* shaped, int numValues, const VoiceBank& voices)
    {
        const hn::ScalableTag<double> d;
        const auto lanes = static_cast<int> (hn::Lanes (d));
        HWY_ALIGN double drive[4 + HWY_MAX_BYTES / sizeof (double)];
        HWY_ALIGN double bias[4 + HWY_MAX_BYTES / sizeof (double)];

        for (int i = 0; i < 4 + static_cast<int> (HWY_MAX_BYTES / sizeof (double)); ++i)
        {
            drive[i] = voices.drive[i % 4];
            bias[i] = voices.bias[i % 4];
        }

        // Vectors start at multiples of the lane count: of four for four lanes or more, and at 0 or
        // 2 (mod 4) for two.
        for (int i = 0; i < numValues; i += lanes)
        {
            const auto x = hn::LoadU (d, input + i);
            hn::StoreU (saturatingTanh (d, hn::MulAdd (hn::LoadU (d, drive + i % 4), x, hn::LoadU (d, bias + i % 4))), d, shaped + i);
        }
    }

    // The recursive part, frame by frame: the four voices side by side (in one vector where the
    // machine has four double lanes, else in two or four pieces, each over the whole run).
    HWY_INLINE void finishVoices (const double* input, double* values, int numFrames, VoiceBank& voices)
    {
        const hn::CappedTag<double, 4> d;
        const auto lanes = static_cast<int> (hn::Lanes (d));
        const auto flush = hn::Set (d, dcFlushThreshold);

        // tanh (k), so that silence stays silent: from the same tanh as the signal's.
        HWY_ALIGN double offset[4];

        for (int v = 0; v < 4; v += lanes)
            hn::Store (saturatingTanh (d, hn::Load (d, voices.bias + v)), d, offset + v);

        for (int v = 0; v < 4; v += lanes)
        {
            const auto rest = hn::Load (d, offset + v);
            const auto inverseScale = hn::Load (d, voices.inverseScale + v);
            const auto toneDepth = hn::Load (d, voices.toneDepth + v);
            const auto depth = hn::Load (d, voices.depth + v);
            const auto toneCoefficient = hn::Load (d, voices.toneCoefficient + v);
            const auto dcPole = hn::Load (d, voices.dcPole + v);
            auto tone = hn::Load (d, voices.tone + v);
            auto dcInput = hn::Load (d, voices.dcInput + v);
            const auto toneKeep = hn::Sub (hn::Set (d, 1.0), toneCoefficient);
            auto dcOutput = hn::Load (d, voices.dcOutput + v);
            auto dcFlushed = hn::Lt (hn::Abs (dcOutput), flush);

            // The chains are kept short: the tone filter as (1 - c) f + c p, and the DC blocker's
            // next output worked out both with and without the flushed state, one picked after.
            for (int n = 0; n < numFrames; ++n)
            {
                const auto x = hn::Load (d, input + 4 * n + v);
                const auto p = hn::Mul (hn::Sub (hn::Load (d, values + 4 * n + v), rest), inverseScale);
                tone = hn::MulAdd (tone, toneKeep, hn::Mul (toneCoefficient, p));
                const auto q = hn::MulAdd (toneDepth, hn::Sub (tone, p), p);
                const auto step = hn::Sub (q, dcInput);
                const auto y = hn::IfThenElse (dcFlushed, step, hn::MulAdd (dcPole, dcOutput, step));
                dcInput = q;
                dcOutput = y;
                dcFlushed = hn::Lt (hn::Abs (y), flush);
                hn::Store (hn::MulAdd (depth, hn::Sub (y, x), x), d, values + 4 * n + v);
            }

            dcOutput = hn::IfThenZeroElse (dcFlushed, dcOutput);

            hn::Store (tone, d, voices.tone + v);
            hn::Store (dcInput, d, voices.dcInput + v);
            hn::Store (dcOutput, d, voices.dcOutput + v);
        }
    }

    // The mix over all frames at once; writes whole vectors of frames to local arrays, of which the
    // run's frames are copied out.
    HWY_INLINE void mixVoices (const double* values, int numFrames, const MixShares& mix, float* left, float* right)
    {
        const hn::ScalableTag<double> d;
        const hn::Rebind<float, decltype (d)> df;
        const auto lanes = static_cast<int> (hn::Lanes (d));

        const auto half = hn::Set (d, 0.5);
        const auto directShare = hn::Set (d, mix.direct);
        const auto doubledShare = hn::Set (d, mix.doubled);
        const auto spread = hn::Set (d, mix.spread);
        const auto trim = hn::Set (d, mix.trim);

        HWY_ALIGN float outLeft[maxRunFrames];
        HWY_ALIGN float outRight[maxRunFrames];

        for (int n = 0; n < numFrames; n += lanes)
        {
            hn::Vec<decltype (d)> dl, dr, wl, wr;
            hn::LoadInterleaved4 (d, values + 4 * n, dl, dr, wl, wr);

            const auto directMid = hn::Mul (hn::Add (dl, dr), half);
            const auto directSide = hn::Mul (hn::Sub (dl, dr), half);
            const auto doubledMid = hn::Mul (hn::Add (wl, wr), half);
            const auto doubledSide = hn::Mul (hn::Sub (wl, wr), half);

            const auto mid = hn::Add (hn::Mul (directShare, directMid), hn::Mul (doubledShare, doubledMid));
            const auto side = hn::Add (hn::Add (hn::Mul (directShare, directSide), hn::Mul (doubledShare, doubledSide)),
                                       hn::Mul (spread, hn::Sub (directMid, doubledMid)));

            hn::Store (hn::DemoteTo (df, hn::Mul (hn::Add (mid, side), trim)), df, outLeft + n);
            hn::Store (hn::DemoteTo (df, hn::Mul (hn::Sub (mid, side), trim)), df, outRight + n);
        }

        if (right != nullptr)
        {
            std::copy (outLeft, outLeft + numFrames, left);
            std::copy (outRight, outRight + numFrames, right);
        }
        else
        {
            for (int n = 0; n < numFrames; ++n)
                left[n] = (outRight[n] + outLeft[n]) * 0.5f;
        }
    }

    void ProcessVoices (Run& run, int numFrames, VoiceBank& voices, const MixShares& mix, float* left, float* right)
    {
        shapeVoices (run.voiceInput, run.voiceOutput, 4 * numFrames, voices);
        finishVoices (run.voiceInput, run.voiceOutput, numFrames, voices);
        mixVoices (run.voiceOutput, numFrames, mix, left, right);
    }
} // namespace dsp::tapeKernels::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace dsp::tapeKernels
{
    HWY_EXPORT (ProcessVoices);

    void processVoices (Run& run, int numFrames, VoiceBank& voices, const MixShares& mix, float* left, float* right) noexcept
    {
        HWY_DYNAMIC_DISPATCH (ProcessVoices)
        (run, numFrames, voices, mix, left, right);
    }
} // namespace dsp::tapeKernels
#endif
