// Compiled once per instruction set: the dispatch header includes this file again for every target.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "TapeKernels.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep

#include <hwy/contrib/math/math-inl.h>
#include <hwy/highway.h>

#include "DspMath.h"
#include "TapeKernels.h"

#include <algorithm>

HWY_BEFORE_NAMESPACE();
namespace dsp::tapeKernels::HWY_NAMESPACE
{
    namespace hn = hwy::HWY_NAMESPACE;

    constexpr double dcFlushThreshold = 1.0e-24; // keeps the DC blockers out of the subnormal range

    // The LFO sines, delay times and read positions of the run, all frames at once.
    HWY_INLINE void findReads (Run& run, int numFrames, const DelayRead& read)
    {
        const hn::ScalableTag<double> d;
        const hn::Rebind<std::int32_t, decltype (d)> di;
        const auto lanes = static_cast<int> (hn::Lanes (d));

        for (int i = 0; i < 2 * numFrames; i += lanes)
            hn::Store (hn::Sin (d, hn::Load (d, run.lfoPhase + i)), d, run.lfoSine + i);

        const auto length = hn::Set (d, static_cast<double> (read.bufferLength));
        const auto lengthInt = hn::Set (di, read.bufferLength);
        const auto zero = hn::Zero (d);

        for (int n = 0; n < numFrames; n += lanes)
        {
            hn::Vec<decltype (d)> slowSine, fastSine;
            hn::LoadInterleaved2 (d, run.lfoSine + 2 * n, slowSine, fastSine);
            const auto wobble = hn::MulAdd (hn::Set (d, slowLfoDepthMs), slowSine, hn::MulAdd (hn::Set (d, wanderDepthMs), hn::Load (d, run.wander + n), hn::Mul (hn::Set (d, fastLfoDepthMs), fastSine)));
            const auto delayMs = hn::MulAdd (hn::Load (d, run.driftSquared + n), wobble, hn::Load (d, run.lagMs + n));
            hn::Store (delayMs, d, run.delayMs + n);

            // This frame's write position, then the read position behind it in [0, N]; N itself
            // can only come from rounding and stands for index 0.
            auto writePosition = hn::Iota (d, static_cast<double> (read.writeIndex + n));
            writePosition = hn::IfThenElse (hn::Ge (writePosition, length), hn::Sub (writePosition, length), writePosition);
            auto position = hn::NegMulAdd (delayMs, hn::Set (d, read.samplesPerMs), writePosition);
            position = hn::IfThenElse (hn::Lt (position, zero), hn::Add (position, length), position);

            auto whole = hn::DemoteTo (di, position);
            hn::Store (hn::Sub (position, hn::PromoteTo (d, whole)), d, run.fraction + n);
            whole = hn::IfThenElse (hn::Lt (whole, lengthInt), whole, hn::Sub (whole, lengthInt));
            hn::Store (whole, di, run.tap + n);
        }
    }

    // The 4-point Catmull-Rom reads of both channels and the conditioned inputs, left and right of
    // each frame side by side.
    HWY_INLINE void readVoices (Run& run, int numFrames, const float* line)
    {
        const hn::ScalableTag<double> d;
        const hn::Rebind<float, decltype (d)> df;
        const hn::Rebind<std::int32_t, decltype (d)> di;
        const auto lanes = static_cast<int> (hn::Lanes (d));
        const auto half = hn::Set (d, 0.5);
        const auto limit = hn::Set (d, 32.0);

        for (int n = 0; n < numFrames; n += lanes)
        {
            // Frames i - 1 .. i + 2 of the line are slots i .. i + 3: floats 2i .. 2i + 7.
            const auto first = hn::Add (hn::Load (di, run.tap + n), hn::Load (di, run.tap + n));
            const auto fr = hn::Load (d, run.fraction + n);
            hn::Vec<decltype (d)> reads[2];

            for (int channel = 0; channel < 2; ++channel)
            {
                const auto tap = [&] (int k)
                { return hn::PromoteTo (d, hn::GatherIndex (df, line, hn::Add (first, hn::Set (di, 2 * k + channel)))); };
                const auto sm1 = tap (0), s0 = tap (1), s1 = tap (2), s2 = tap (3);
                const auto c1 = hn::Mul (half, hn::Sub (s1, sm1));
                const auto c2 = hn::Sub (hn::MulAdd (hn::Set (d, 2.0), s1, hn::NegMulAdd (hn::Set (d, 2.5), s0, sm1)), hn::Mul (half, s2));
                const auto c3 = hn::MulAdd (hn::Set (d, 1.5), hn::Sub (s0, s1), hn::Mul (half, hn::Sub (s2, sm1)));
                reads[channel] = hn::MulAdd (hn::MulAdd (hn::MulAdd (c3, fr, c2), fr, c1), fr, s0);
            }

            hn::Vec<decltype (d)> inputs[2];

            for (int channel = 0; channel < 2; ++channel)
            {
                const auto x = hn::PromoteTo (d, hn::Load (df, run.input[channel] + n));
                inputs[channel] = hn::Min (hn::Max (hn::IfThenElseZero (hn::IsFinite (x), x), hn::Neg (limit)), limit);
            }

            hn::StoreInterleaved2 (inputs[0], inputs[1], d, run.directInput + 2 * n);
            hn::StoreInterleaved2 (reads[0], reads[1], d, run.doubledInput + 2 * n);
        }
    }

    // tanh of two vectors at once, as Highway's Tanh does it (tanh |x| = y / (y + 2) with
    // y = expm1 (2 |x|), the sign put back), but with one division for both: y1 / b1 and y2 / b2
    // are y1 b2 / (b1 b2) and y2 b1 / (b1 b2). That costs two more roundings, within 6 ulp in all,
    // and halves the slowest instruction of the stage. The pairs are always the direct and the
    // doubled voice of the same frame and channel, so a value's result never depends on where it
    // sits in a run. |x| is clamped to 20, from where tanh is 1 to the last bit.
    template <class D, class V>
    HWY_INLINE void tanhPair (D d, V& first, V& second)
    {
        const auto limit = hn::Set (d, 20.0);
        const auto two = hn::Set (d, 2.0);
        const auto signMask = hn::Set (d, -0.0);
        const auto firstSign = hn::And (first, signMask);
        const auto secondSign = hn::And (second, signMask);
        const auto y1 = hn::Expm1 (d, hn::Mul (hn::Min (hn::Abs (first), limit), two));
        const auto y2 = hn::Expm1 (d, hn::Mul (hn::Min (hn::Abs (second), limit), two));
        const auto b1 = hn::Add (y1, two);
        const auto b2 = hn::Add (y2, two);
        const auto reciprocal = hn::Div (hn::Set (d, 1.0), hn::Mul (b1, b2));
        first = hn::Xor (hn::Mul (hn::Mul (y1, b2), reciprocal), firstSign);
        second = hn::Xor (hn::Mul (hn::Mul (y2, b1), reciprocal), secondSign);
    }

    // tanh (a x + k) of both voices for every frame. The arrays are whole multiples of any lane
    // count, so the last vector may take a few values past the run (left from earlier runs, or
    // zero); lanes never mix, so they change nothing.
    HWY_INLINE void shapeVoices (Run& run, int numFrames, bool depthGlides, const VoiceBank& voices)
    {
        const hn::ScalableTag<double> d;
        const auto lanes = static_cast<int> (hn::Lanes (d));
        const auto directDrive = hn::Set (d, voices.direct.drive);
        const auto directBias = hn::Set (d, voices.direct.bias);
        const auto doubledDrive = hn::Set (d, voices.doubled.drive);
        const auto doubledBias = hn::Set (d, voices.doubled.bias);

        for (int i = 0; i < 2 * numFrames; i += lanes)
        {
            const auto constant = [&] (const double* perFrame, hn::Vec<decltype (d)> fixed)
            { return depthGlides ? hn::Load (d, perFrame + i) : fixed; };

            auto direct = hn::MulAdd (constant (run.drive[0], directDrive), hn::Load (d, run.directInput + i), constant (run.bias[0], directBias));
            auto doubled = hn::MulAdd (constant (run.drive[1], doubledDrive), hn::Load (d, run.doubledInput + i), constant (run.bias[1], doubledBias));
            tanhPair (d, direct, doubled);
            hn::Store (direct, d, run.directOutput + i);
            hn::Store (doubled, d, run.doubledOutput + i);

            if (depthGlides)
            {
                // tanh (k) of each frame, from the same tanh as the signal's.
                auto directRest = hn::Load (d, run.bias[0] + i);
                auto doubledRest = hn::Load (d, run.bias[1] + i);
                tanhPair (d, directRest, doubledRest);
                hn::Store (directRest, d, run.rest[0] + i);
                hn::Store (doubledRest, d, run.rest[1] + i);
            }
        }
    }

    // The dry inputs go into the delay line before any tape colour, so the double gets its own:
    // frames in a row, and at the ends of the line also to their repeats.
    HWY_INLINE void recordInputs (const Run& run, int numFrames, const DelayRead& read)
    {
        const int length = read.bufferLength;

        for (int n = 0; n < numFrames;)
        {
            const int position = (read.writeIndex + n) % length;
            const int count = std::min (numFrames - n, length - position);
            float* const slots = read.line + 2 * (position + 1);

            for (int i = 0; i < 2 * count; ++i)
                slots[i] = static_cast<float> (run.directInput[2 * n + i]);

            n += count;
        }

        for (const int position : { length - 1, 0, 1 })
        {
            const int n = (position - read.writeIndex + length) % length;

            if (n < numFrames)
            {
                const int slot = position == length - 1 ? 0 : length + 1 + position;
                read.line[2 * slot] = static_cast<float> (run.directInput[2 * n]);
                read.line[2 * slot + 1] = static_cast<float> (run.directInput[2 * n + 1]);
            }
        }
    }

    // One tape voice's filters for one frame, left and right side by side. The chains are kept
    // short: the tone filter as (1 - c) f + c p, and the DC blocker's next output worked out both
    // with and without the flushed state, one picked after.
    template <class D>
    struct VoiceFilters
    {
        using V = hn::Vec<D>;

        VoiceFilters (D d, const VoiceBank::Voice& voice, int channel, double restValue, const VoiceBank& bank)
            : rest (hn::Set (d, restValue))
            , inverseScale (hn::Set (d, voice.inverseScale))
            , toneDepth (hn::Set (d, voice.toneDepth))
            , depth (hn::Set (d, bank.depth))
            , toneCoefficient (hn::Set (d, bank.toneCoefficient))
            , toneKeep (hn::Set (d, 1.0 - bank.toneCoefficient))
            , dcPole (hn::Set (d, bank.dcPole))
            , flush (hn::Set (d, dcFlushThreshold))
            , tone (hn::LoadU (d, voice.tone + channel))
            , dcInput (hn::LoadU (d, voice.dcInput + channel))
            , dcOutput (hn::LoadU (d, voice.dcOutput + channel))
            , dcFlushed (hn::Lt (hn::Abs (dcOutput), flush))
        {
        }

        // x: the voice's input, shaped: tanh (a x + k); returns x + e (y - x).
        HWY_INLINE V step (V x, V shaped)
        {
            return step (x, shaped, rest, inverseScale, toneDepth, depth);
        }

        HWY_INLINE V step (V x, V shaped, V restNow, V inverseScaleNow, V toneDepthNow, V depthNow)
        {
            const auto p = hn::Mul (hn::Sub (shaped, restNow), inverseScaleNow);
            tone = hn::MulAdd (tone, toneKeep, hn::Mul (toneCoefficient, p));
            const auto q = hn::MulAdd (toneDepthNow, hn::Sub (tone, p), p);
            const auto change = hn::Sub (q, dcInput);
            const auto y = hn::IfThenElse (dcFlushed, change, hn::MulAdd (dcPole, dcOutput, change));
            dcInput = q;
            dcOutput = y;
            dcFlushed = hn::Lt (hn::Abs (y), flush);
            return hn::MulAdd (depthNow, hn::Sub (y, x), x);
        }

        void store (D d, VoiceBank::Voice& voice, int channel)
        {
            hn::StoreU (tone, d, voice.tone + channel);
            hn::StoreU (dcInput, d, voice.dcInput + channel);
            hn::StoreU (hn::IfThenZeroElse (dcFlushed, dcOutput), d, voice.dcOutput + channel);
        }

        V rest, inverseScale, toneDepth, depth, toneCoefficient, toneKeep, dcPole, flush;
        V tone, dcInput, dcOutput;
        hn::Mask<D> dcFlushed;
    };

    // The recursive part, frame by frame: both voices, each with left and right in one vector
    // (or one after the other where the machine has one lane).
    HWY_INLINE void finishVoices (Run& run, int numFrames, bool depthGlides, VoiceBank& voices)
    {
        const hn::CappedTag<double, 2> d;
        const auto lanes = static_cast<int> (hn::Lanes (d));

        // tanh (k), so that silence stays silent: from the same tanh as the signal's, worked out
        // again only when the depth moved.
        if (! dsp::exactlyEqual (voices.restBias[0], voices.direct.bias) || ! dsp::exactlyEqual (voices.restBias[1], voices.doubled.bias))
        {
            const hn::ScalableTag<double> dw;
            auto directRest = hn::Set (dw, voices.direct.bias);
            auto doubledRest = hn::Set (dw, voices.doubled.bias);
            tanhPair (dw, directRest, doubledRest);
            voices.rest[0] = hn::GetLane (directRest);
            voices.rest[1] = hn::GetLane (doubledRest);
            voices.restBias[0] = voices.direct.bias;
            voices.restBias[1] = voices.doubled.bias;
        }

        for (int channel = 0; channel < 2; channel += lanes)
        {
            VoiceFilters<decltype (d)> direct (d, voices.direct, channel, voices.rest[0], voices);
            VoiceFilters<decltype (d)> doubled (d, voices.doubled, channel, voices.rest[1], voices);

            for (int n = 0; n < numFrames; ++n)
            {
                const auto i = 2 * n + channel;
                const auto directX = hn::LoadU (d, run.directInput + i);
                const auto doubledX = hn::LoadU (d, run.doubledInput + i);
                const auto directShaped = hn::LoadU (d, run.directOutput + i);
                const auto doubledShaped = hn::LoadU (d, run.doubledOutput + i);

                if (depthGlides)
                {
                    const auto depth = hn::LoadU (d, run.depth + i);
                    hn::StoreU (direct.step (directX, directShaped, hn::LoadU (d, run.rest[0] + i), hn::LoadU (d, run.inverseScale[0] + i), hn::LoadU (d, run.toneDepth[0] + i), depth), d, run.directOutput + i);
                    hn::StoreU (doubled.step (doubledX, doubledShaped, hn::LoadU (d, run.rest[1] + i), hn::LoadU (d, run.inverseScale[1] + i), hn::LoadU (d, run.toneDepth[1] + i), depth), d, run.doubledOutput + i);
                }
                else
                {
                    hn::StoreU (direct.step (directX, directShaped), d, run.directOutput + i);
                    hn::StoreU (doubled.step (doubledX, doubledShaped), d, run.doubledOutput + i);
                }
            }

            direct.store (d, voices.direct, channel);
            doubled.store (d, voices.doubled, channel);
        }
    }

    // The mix over all frames at once; writes whole vectors of frames to local arrays, of which the
    // run's frames are copied out.
    HWY_INLINE void mixVoices (const Run& run, int numFrames, float* left, float* right)
    {
        const hn::ScalableTag<double> d;
        const hn::Rebind<float, decltype (d)> df;
        const auto lanes = static_cast<int> (hn::Lanes (d));

        const auto half = hn::Set (d, 0.5);

        HWY_ALIGN float outLeft[maxRunFrames];
        HWY_ALIGN float outRight[maxRunFrames];

        for (int n = 0; n < numFrames; n += lanes)
        {
            const auto directShare = hn::Load (d, run.directShare + n);
            const auto doubledShare = hn::Load (d, run.doubledShare + n);
            const auto spread = hn::Load (d, run.spread + n);
            const auto trim = hn::Load (d, run.trim + n);
            hn::Vec<decltype (d)> dl, dr, wl, wr;
            hn::LoadInterleaved2 (d, run.directOutput + 2 * n, dl, dr);
            hn::LoadInterleaved2 (d, run.doubledOutput + 2 * n, wl, wr);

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

    static void ProcessRun (Run& run, int numFrames, bool depthGlides, const DelayRead& read, VoiceBank& voices, const float* inLeft, const float* inRight, float* outLeft, float* outRight)
    {
        std::copy (inLeft, inLeft + numFrames, run.input[0]);
        std::copy (inRight, inRight + numFrames, run.input[1]);

        findReads (run, numFrames, read);
        readVoices (run, numFrames, read.line);
        recordInputs (run, numFrames, read);
        shapeVoices (run, numFrames, depthGlides, voices);
        finishVoices (run, numFrames, depthGlides, voices);
        mixVoices (run, numFrames, outLeft, outRight);
    }
} // namespace dsp::tapeKernels::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace dsp::tapeKernels
{
    HWY_EXPORT (ProcessRun);

    void processRun (Run& run, int numFrames, bool depthGlides, const DelayRead& read, VoiceBank& voices, const float* inLeft, const float* inRight, float* outLeft, float* outRight) noexcept
    {
        HWY_DYNAMIC_DISPATCH (ProcessRun)
        (run, numFrames, depthGlides, read, voices, inLeft, inRight, outLeft, outRight);
    }
} // namespace dsp::tapeKernels
#endif
