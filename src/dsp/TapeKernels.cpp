// Compiled once per instruction set: the dispatch header includes this file again for every target.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "TapeKernels.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep

#include <hwy/contrib/math/math-inl.h>
#include <hwy/highway.h>

#include "DspMath.h"
#include "TapeKernels.h"

#include <algorithm>
#include <type_traits>

HWY_BEFORE_NAMESPACE();
namespace dsp::tapeKernels::HWY_NAMESPACE
{
    namespace hn = hwy::HWY_NAMESPACE;

    // Everything compiled per instruction set stays inside this file: only the dispatch table
    // below reaches it, and no copy of it is visible to the linker.
    namespace
    {
        constexpr double dcFlushThreshold = 1.0e-24; // keeps the DC blockers out of the subnormal range

        // The LFO sines, delay times and read positions of the run, all frames at once.
        HWY_INLINE void findReads (Run& run, int numFrames, const DelayRead& read)
        {
            const hn::ScalableTag<double> d;
            const hn::Rebind<std::int32_t, decltype (d)> di;
            const auto lanes = static_cast<int> (hn::Lanes (d));

            for (int i = 0; i < 2 * numFrames; i += lanes)
                hn::Store (hn::Sin (d, hn::Load (d, run.lfoPhase + i)), d, run.lfoSine + i);

            const auto lengthInt = hn::Set (di, read.bufferLength);
            const auto zeroInt = hn::Zero (di);

            for (int n = 0; n < numFrames; n += lanes)
            {
                hn::Vec<decltype (d)> slowSine, fastSine;
                hn::LoadInterleaved2 (d, run.lfoSine + 2 * n, slowSine, fastSine);
                const auto wobble = hn::MulAdd (hn::Set (d, slowLfoDepthMs), slowSine, hn::MulAdd (hn::Set (d, wanderDepthMs), hn::Load (d, run.wander + n), hn::Mul (hn::Set (d, fastLfoDepthMs), fastSine)));
                const auto delayMs = hn::MulAdd (hn::Load (d, run.driftSquared + n), wobble, hn::Load (d, run.lagMs + n));
                hn::Store (delayMs, d, run.delayMs + n);

                // The read lies d = delayMs x samples per ms behind this frame's write position: the
                // frame ceil (d) back, plus the fraction ceil (d) - d towards the present (both
                // exact). Worked out from d alone, a frame's read is the same whichever slot of the
                // ring its write lands in, so the sound never depends on how long the stage has run.
                const auto delaySamples = hn::Mul (delayMs, hn::Set (d, read.samplesPerMs));
                const auto back = hn::Ceil (delaySamples);
                hn::Store (hn::Sub (back, delaySamples), d, run.fraction + n);

                auto write = hn::Iota (di, read.writeIndex + n);
                write = hn::IfThenElse (hn::Lt (write, lengthInt), write, hn::Sub (write, lengthInt));
                auto tap = hn::Sub (write, hn::DemoteTo (di, back));
                tap = hn::IfThenElse (hn::Lt (tap, zeroInt), hn::Add (tap, lengthInt), tap);
                hn::Store (tap, di, run.tap + n);
            }
        }

        // The 4-point Catmull-Rom read of one channel: frames i - 1 .. i + 2 of the line are slots
        // i .. i + 3, floats 2i .. 2i + 7 (first: 2i).
        template <class D, class DI>
        HWY_INLINE hn::Vec<D> catmullRom (D d, DI di, const float* line, hn::Vec<DI> first, int channel, hn::Vec<D> fr)
        {
            const hn::Rebind<float, D> df;
            const auto half = hn::Set (d, 0.5);
            const auto tap = [&] (int k)
            { return hn::PromoteTo (d, hn::GatherIndex (df, line, hn::Add (first, hn::Set (di, 2 * k + channel)))); };
            const auto sm1 = tap (0), s0 = tap (1), s1 = tap (2), s2 = tap (3);
            const auto c1 = hn::Mul (half, hn::Sub (s1, sm1));
            const auto c2 = hn::Sub (hn::MulAdd (hn::Set (d, 2.0), s1, hn::NegMulAdd (hn::Set (d, 2.5), s0, sm1)), hn::Mul (half, s2));
            const auto c3 = hn::MulAdd (hn::Set (d, 1.5), hn::Sub (s0, s1), hn::Mul (half, hn::Sub (s2, sm1)));
            return hn::MulAdd (hn::MulAdd (hn::MulAdd (c3, fr, c2), fr, c1), fr, s0);
        }

        // An input as the stage takes it: non-finite to 0, the rest clipped to +-32.
        template <class D>
        HWY_INLINE hn::Vec<D> conditioned (D d, const float* input)
        {
            const hn::Rebind<float, D> df;
            const auto limit = hn::Set (d, 32.0);
            const auto x = hn::PromoteTo (d, hn::Load (df, input));
            return hn::Min (hn::Max (hn::IfThenElseZero (hn::IsFinite (x), x), hn::Neg (limit)), limit);
        }

        // The Catmull-Rom reads of both channels and the conditioned inputs, left and right of each
        // frame side by side.
        HWY_INLINE void readVoices (Run& run, int numFrames, const float* line)
        {
            const hn::ScalableTag<double> d;
            const hn::Rebind<std::int32_t, decltype (d)> di;
            const auto lanes = static_cast<int> (hn::Lanes (d));

            for (int n = 0; n < numFrames; n += lanes)
            {
                const auto first = hn::Add (hn::Load (di, run.tap + n), hn::Load (di, run.tap + n));
                const auto fr = hn::Load (d, run.fraction + n);
                const auto readLeft = catmullRom (d, di, line, first, 0, fr);
                const auto readRight = catmullRom (d, di, line, first, 1, fr);
                hn::StoreInterleaved2 (conditioned (d, run.input[0] + n), conditioned (d, run.input[1] + n), d, run.directInput + 2 * n);
                hn::StoreInterleaved2 (readLeft, readRight, d, run.doubledInput + 2 * n);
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

        // The constants of one voice's filters for a run, copied out of the voice bank so that they
        // stay in registers across the frames.
        struct FilterConstants
        {
            double rest, inverseScale, toneDepth, depth, toneCoefficient, toneKeep, dcPole;
        };

        FilterConstants filterConstants (const VoiceBank& bank, const VoiceBank::Voice& voice, double rest)
        {
            return { rest, voice.inverseScale, voice.toneDepth, bank.depth, bank.toneCoefficient, 1.0 - bank.toneCoefficient, bank.dcPole };
        }

        // One frame of one tape voice's filters, left and right side by side, on a state the caller
        // keeps in locals. x: the voice's input, shaped: tanh (a x + k); rest, inverseScale, toneDepth
        // and depth: tanh (k), 1 / sqrt (a), the tone depth and e, fixed or of the frame. The chains
        // are kept short: the tone filter as (1 - c) f + c p, and the DC blocker's next output worked
        // out both with and without the flushed state, one picked after. Returns x + e (y - x).
        template <class D, class V = hn::Vec<D>>
        HWY_INLINE V filterVoice (D d, const FilterConstants& k, V x, V shaped, V rest, V inverseScale, V toneDepth, V depth, V& tone, V& dcInput, V& dcOutput, hn::Mask<D>& dcFlushed)
        {
            const auto p = hn::Mul (hn::Sub (shaped, rest), inverseScale);
            tone = hn::MulAdd (tone, hn::Set (d, k.toneKeep), hn::Mul (hn::Set (d, k.toneCoefficient), p));
            const auto q = hn::MulAdd (toneDepth, hn::Sub (tone, p), p);
            const auto change = hn::Sub (q, dcInput);
            dcInput = q;
            dcOutput = hn::IfThenElse (dcFlushed, change, hn::MulAdd (hn::Set (d, k.dcPole), dcOutput, change));
            dcFlushed = hn::Lt (hn::Abs (dcOutput), hn::Set (d, dcFlushThreshold));
            return hn::MulAdd (depth, hn::Sub (dcOutput, x), x);
        }

        template <class D, class V = hn::Vec<D>>
        HWY_INLINE void loadFilters (D d, const VoiceBank::Voice& voice, int channel, V& tone, V& dcInput, V& dcOutput)
        {
            tone = hn::LoadU (d, voice.tone + channel);
            dcInput = hn::LoadU (d, voice.dcInput + channel);
            dcOutput = hn::LoadU (d, voice.dcOutput + channel);
        }

        // Keeps the state for the next run, the DC blocker's output flushed to 0 below the threshold.
        template <class D, class V = hn::Vec<D>>
        HWY_INLINE void storeFilters (D d, VoiceBank::Voice& voice, int channel, V tone, V dcInput, V dcOutput)
        {
            hn::StoreU (tone, d, voice.tone + channel);
            hn::StoreU (dcInput, d, voice.dcInput + channel);
            hn::StoreU (hn::IfThenZeroElse (hn::Lt (hn::Abs (dcOutput), hn::Set (d, dcFlushThreshold)), dcOutput), d, voice.dcOutput + channel);
        }

        // tanh (k) of both voices, so that silence stays silent: from the same tanh as the signal's,
        // worked out again only when the depth moved.
        HWY_INLINE void findRests (VoiceBank& voices)
        {
            if (dsp::exactlyEqual (voices.restBias[0], voices.direct.bias) && dsp::exactlyEqual (voices.restBias[1], voices.doubled.bias))
                return;

            const hn::ScalableTag<double> d;
            auto directRest = hn::Set (d, voices.direct.bias);
            auto doubledRest = hn::Set (d, voices.doubled.bias);
            tanhPair (d, directRest, doubledRest);
            voices.rest[0] = hn::GetLane (directRest);
            voices.rest[1] = hn::GetLane (doubledRest);
            voices.restBias[0] = voices.direct.bias;
            voices.restBias[1] = voices.doubled.bias;
        }

        // The recursive part, frame by frame: both voices, each with left and right in one vector
        // (or one after the other where the machine has one lane).
        HWY_INLINE void finishVoices (Run& run, int numFrames, bool depthGlides, VoiceBank& voices)
        {
            const hn::CappedTag<double, 2> d;
            const auto lanes = static_cast<int> (hn::Lanes (d));
            findRests (voices);
            const auto direct = filterConstants (voices, voices.direct, voices.rest[0]);
            const auto doubled = filterConstants (voices, voices.doubled, voices.rest[1]);

            for (int channel = 0; channel < 2; channel += lanes)
            {
                hn::Vec<decltype (d)> directTone, directDcInput, directDcOutput, doubledTone, doubledDcInput, doubledDcOutput;
                loadFilters (d, voices.direct, channel, directTone, directDcInput, directDcOutput);
                loadFilters (d, voices.doubled, channel, doubledTone, doubledDcInput, doubledDcOutput);
                auto directFlushed = hn::Lt (hn::Abs (directDcOutput), hn::Set (d, dcFlushThreshold));
                auto doubledFlushed = hn::Lt (hn::Abs (doubledDcOutput), hn::Set (d, dcFlushThreshold));

                // The shaper constants of the run, or of each frame while the depth glides (two
                // loops, so that neither asks on every frame).
                const auto filterFrames = [&] (auto glides)
                {
                    for (int n = 0; n < numFrames; ++n)
                    {
                        const auto i = 2 * n + channel;
                        const auto perFrame = [&] (const double* values, double fixed)
                        {
                            if constexpr (decltype (glides)::value)
                                return hn::LoadU (d, values + i);
                            else
                                return hn::Set (d, fixed);
                        };
                        const auto depth = perFrame (run.depth, direct.depth);
                        const auto directY = filterVoice (d, direct, hn::LoadU (d, run.directInput + i), hn::LoadU (d, run.directOutput + i), perFrame (run.rest[0], direct.rest), perFrame (run.inverseScale[0], direct.inverseScale), perFrame (run.toneDepth[0], direct.toneDepth), depth, directTone, directDcInput, directDcOutput, directFlushed);
                        const auto doubledY = filterVoice (d, doubled, hn::LoadU (d, run.doubledInput + i), hn::LoadU (d, run.doubledOutput + i), perFrame (run.rest[1], doubled.rest), perFrame (run.inverseScale[1], doubled.inverseScale), perFrame (run.toneDepth[1], doubled.toneDepth), depth, doubledTone, doubledDcInput, doubledDcOutput, doubledFlushed);
                        hn::StoreU (directY, d, run.directOutput + i);
                        hn::StoreU (doubledY, d, run.doubledOutput + i);
                    }
                };

                if (depthGlides)
                    filterFrames (std::true_type {});
                else
                    filterFrames (std::false_type {});

                storeFilters (d, voices.direct, channel, directTone, directDcInput, directDcOutput);
                storeFilters (d, voices.doubled, channel, doubledTone, doubledDcInput, doubledDcOutput);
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

        void ProcessRun (Run& run, int numFrames, bool depthGlides, const DelayRead& read, VoiceBank& voices, const float* inLeft, const float* inRight, float* outLeft, float* outRight)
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

        void TanhPairs (const double* first, const double* second, double* firstOut, double* secondOut, int count)
        {
            const hn::ScalableTag<double> d;
            const auto lanes = static_cast<int> (hn::Lanes (d));
            HWY_ALIGN double firstLanes[HWY_MAX_BYTES / sizeof (double)] = {};
            HWY_ALIGN double secondLanes[HWY_MAX_BYTES / sizeof (double)] = {};

            for (int i = 0; i < count; i += lanes)
            {
                const auto n = std::min (lanes, count - i);
                std::copy (first + i, first + i + n, firstLanes);
                std::copy (second + i, second + i + n, secondLanes);
                auto x = hn::Load (d, firstLanes);
                auto y = hn::Load (d, secondLanes);
                tanhPair (d, x, y);
                hn::Store (x, d, firstLanes);
                hn::Store (y, d, secondLanes);
                std::copy (firstLanes, firstLanes + n, firstOut + i);
                std::copy (secondLanes, secondLanes + n, secondOut + i);
            }
        }
    } // namespace
} // namespace dsp::tapeKernels::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace dsp::tapeKernels
{
    HWY_EXPORT (ProcessRun);
    HWY_EXPORT (TanhPairs);

    void processRun (Run& run, int numFrames, bool depthGlides, const DelayRead& read, VoiceBank& voices, const float* inLeft, const float* inRight, float* outLeft, float* outRight) noexcept
    {
        HWY_DYNAMIC_DISPATCH (ProcessRun)
        (run, numFrames, depthGlides, read, voices, inLeft, inRight, outLeft, outRight);
    }

    void tanhPairs (const double* first, const double* second, double* firstOut, double* secondOut, int count) noexcept
    {
        HWY_DYNAMIC_DISPATCH (TanhPairs)
        (first, second, firstOut, secondOut, count);
    }
} // namespace dsp::tapeKernels
#endif
