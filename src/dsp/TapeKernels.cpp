// Compiled once per instruction set: the dispatch header includes this file again for every target.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "TapeKernels.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep

#include <hwy/contrib/math/math-inl.h>
#include <hwy/highway.h>

#include "DspMath.h"
#include "TapeKernels.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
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

        // The delay times and read positions of the run, all frames at once. The drift of frame j:
        // the LFOs' sines from the anchor's by the angle sum, and the wander from the anchor's
        // distance by the powers of keep.
        HWY_INLINE void findReads (Run& run, int numFrames, const DelayRead& read, const DriftTimeline::Tables& tables)
        {
            const hn::ScalableTag<double> d;
            const hn::Rebind<std::int32_t, decltype (d)> di;
            const auto lanes = static_cast<int> (hn::Lanes (d));

            const auto slowSin = hn::Set (d, run.drift.slowSin), slowCos = hn::Set (d, run.drift.slowCos);
            const auto fastSin = hn::Set (d, run.drift.fastSin), fastCos = hn::Set (d, run.drift.fastCos);
            const auto k = run.drift.lfoStep;
            const auto kw = run.drift.wanderStep;

            const auto lengthInt = hn::Set (di, read.bufferLength);
            const auto zeroInt = hn::Zero (di);
            // 0, 1, 2 ... as a constant: an Iota from a run-time start is built through memory,
            // and the store-to-load stall cost more than the rest of the loop.
            const auto lanesIota = hn::Iota (di, 0);

            for (int n = 0; n < numFrames; n += lanes)
            {
                const auto slow = hn::MulAdd (slowSin, hn::LoadU (d, tables.slowCos + k + n), hn::Mul (slowCos, hn::LoadU (d, tables.slowSin + k + n)));
                const auto fast = hn::MulAdd (fastSin, hn::LoadU (d, tables.fastCos + k + n), hn::Mul (fastCos, hn::LoadU (d, tables.fastSin + k + n)));
                const auto wander = hn::MulAdd (hn::Set (d, run.drift.anchorDistance), hn::LoadU (d, tables.keep + kw + n), hn::Set (d, run.drift.target));
                const auto wobble = hn::MulAdd (hn::Set (d, slowLfoDepthMs), slow, hn::MulAdd (hn::Set (d, wanderDepthMs), wander, hn::Mul (hn::Set (d, fastLfoDepthMs), fast)));
                const auto delayMs = hn::MulAdd (hn::Load (d, run.driftSquared + n), wobble, hn::Load (d, run.lagMs + n));
                hn::Store (delayMs, d, run.delayMs + n);

                // The read lies d = delayMs x samples per ms behind this frame's write position: the
                // frame ceil (d) back, plus the fraction ceil (d) - d towards the present (both
                // exact). Worked out from d alone, a frame's read is the same whichever slot of the
                // ring its write lands in, so the sound never depends on how long the stage has run.
                const auto delaySamples = hn::Mul (delayMs, hn::Set (d, read.samplesPerMs));
                const auto back = hn::Ceil (delaySamples);
                const auto fraction = hn::Sub (back, delaySamples);
                hn::StoreInterleaved2 (fraction, fraction, d, run.fraction + 2 * n);

                auto write = hn::Add (lanesIota, hn::Set (di, read.writeIndex + n));
                write = hn::IfThenElse (hn::Lt (write, lengthInt), write, hn::Sub (write, lengthInt));
                auto tap = hn::Sub (write, hn::DemoteTo (di, back));
                tap = hn::IfThenElse (hn::Lt (tap, zeroInt), hn::Add (tap, lengthInt), tap);
                hn::Store (tap, di, run.tap + n);
            }
        }

        // The four taps s-1, s0, s1 and s2 of a vector of reads, left and right of each frame side
        // by side as the line keeps them: frames i - 1 .. i + 2 of the line are slots i .. i + 3,
        // floats 2i .. 2i + 7 (left even, right odd).
        template <class D>
        struct Taps
        {
            hn::Vec<D> tap[4];
        };

        // The taps of values `first` .. `first` + lanes - 1 (value 2n + c: frame n, channel c):
        // straight from the line when the frames read consecutive slots (the delay's whole part
        // holds across them and the ring does not wrap), which is nearly always; gathered float by
        // float otherwise. The two ways load the same floats.
        template <class D>
        HWY_INLINE Taps<D> loadTaps (D d, const float* line, int bufferLength, const std::int32_t* tapOfFrame, int first)
        {
            const hn::Rebind<float, D> df;
            const hn::Rebind<std::int32_t, D> di;
            const auto lanes = static_cast<int> (hn::Lanes (d));
            const auto frames = (lanes + 1) / 2;
            const auto* tap = tapOfFrame + first / 2;
            auto straight = tap[0] <= bufferLength - frames;

            for (int j = 1; j < frames; ++j)
                straight = straight && tap[j] == tap[0] + j;

            Taps<D> taps;

            if (straight)
            {
                for (int k = 0; k < 4; ++k)
                    taps.tap[k] = hn::PromoteTo (d, hn::LoadU (df, line + 2 * (tap[0] + k) + (first & 1)));

                return taps;
            }

            HWY_ALIGN std::int32_t floats[HWY_MAX_BYTES / sizeof (double)] = {};

            for (int l = 0; l < lanes; ++l)
                floats[l] = 2 * tapOfFrame[(first + l) / 2] + ((first + l) & 1);

            for (int k = 0; k < 4; ++k)
                taps.tap[k] = hn::PromoteTo (d, hn::GatherIndex (df, line, hn::Add (hn::Load (di, floats), hn::Set (di, 2 * k))));

            return taps;
        }

        // The 4-point Catmull-Rom read at fraction fr past s0.
        template <class D>
        HWY_INLINE hn::Vec<D> catmullRom (D d, const Taps<D>& taps, hn::Vec<D> fr)
        {
            const auto half = hn::Set (d, 0.5);
            const auto sm1 = taps.tap[0], s0 = taps.tap[1], s1 = taps.tap[2], s2 = taps.tap[3];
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
        HWY_INLINE void readVoices (Run& run, int numFrames, const DelayRead& read)
        {
            const hn::ScalableTag<double> d;
            const auto lanes = static_cast<int> (hn::Lanes (d));

            for (int n = 0; n < numFrames; n += lanes)
                hn::StoreInterleaved2 (conditioned (d, run.input[0] + n), conditioned (d, run.input[1] + n), d, run.directInput + 2 * n);

            for (int i = 0; i < 2 * numFrames; i += lanes)
            {
                const auto taps = loadTaps (d, read.line, read.bufferLength, run.tap, i);
                hn::Store (catmullRom (d, taps, hn::Load (d, run.fraction + i)), d, run.doubledInput + i);
            }
        }

        // e^v - 1 for 0 <= v <= 40, the range the shapers' tanh needs: v = q ln 2 + r with
        // |r| <= ln 2 / 2 (ln 2 in two parts, so q ln 2 is exact), e^r - 1 by its Taylor series to
        // r^12 (within 2e-16 relative there), then 2^q (e^r - 1) + (2^q - 1), which keeps the
        // relative precision of small values and needs no care for over- or underflow. Leaner than
        // a general expm1 because it knows its range.
        template <class D, class V>
        HWY_INLINE V expm1Short (D d, V v)
        {
            const hn::RebindToUnsigned<D> du;
            const auto q = hn::Round (hn::Mul (v, hn::Set (d, 1.4426950408889634)));
            auto r = hn::MulAdd (q, hn::Set (d, -0.6931471805596629565116018), v);
            r = hn::MulAdd (q, hn::Set (d, -0.28235290563031577122588448175e-12), r);

            // 1/12!, 1/11!, ... 1/1!, as Horner's scheme takes them.
            constexpr double inverseFactorials[] = { 2.08767569878680989792e-09, 2.50521083854417187751e-08, 2.75573192239858906526e-07,
                                                     2.75573192239858906526e-06, 2.48015873015873015873e-05, 1.98412698412698412698e-04,
                                                     1.38888888888888888889e-03, 8.33333333333333333333e-03, 4.16666666666666666667e-02,
                                                     1.66666666666666666667e-01, 5.00000000000000000000e-01, 1.0 };
            auto poly = hn::Set (d, inverseFactorials[0]);
            for (int i = 1; i < 12; ++i)
                poly = hn::MulAdd (poly, r, hn::Set (d, inverseFactorials[i]));

            const auto expm1OfR = hn::Mul (poly, r);

            // 2^q from q's bits: q + 2^52 + 1023 holds q + 1023 in its low mantissa bits.
            const auto biased = hn::BitCast (du, hn::Add (q, hn::Set (d, 4503599627371519.0)));
            const auto scale = hn::BitCast (d, hn::ShiftLeft<52> (biased));
            return hn::MulAdd (scale, expm1OfR, hn::Sub (scale, hn::Set (d, 1.0)));
        }

        // tanh of two vectors at once (tanh |x| = y / (y + 2) with y = expm1 (2 |x|), the sign put
        // back), with one division for both: y1 / b1 and y2 / b2 are y1 b2 / (b1 b2) and
        // y2 b1 / (b1 b2). That costs two more roundings, within 7 ulp in all, and halves the
        // slowest instruction of the stage. The pairs are always the direct and the doubled voice
        // of the same frame and channel, so a value's result never depends on where it sits in a
        // run. |x| is clamped to 20, from where tanh is 1 to the last bit.
        template <class D, class V>
        HWY_INLINE void tanhPair (D d, V& first, V& second)
        {
            const auto limit = hn::Set (d, 20.0);
            const auto two = hn::Set (d, 2.0);
            const auto signMask = hn::Set (d, -0.0);
            const auto firstSign = hn::And (first, signMask);
            const auto secondSign = hn::And (second, signMask);
            const auto y1 = expm1Short (d, hn::Mul (hn::Min (hn::Abs (first), limit), two));
            const auto y2 = expm1Short (d, hn::Mul (hn::Min (hn::Abs (second), limit), two));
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
                hn::Store (direct, d, run.directShaped + i);
                hn::Store (doubled, d, run.doubledShaped + i);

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
        //
        // Unflushed (the run's first try, see finishVoices), the DC blocker goes on from its output
        // as it is.
        template <bool flush, class D, class V = hn::Vec<D>>
        HWY_INLINE V filterVoice (D d, const FilterConstants& k, V x, V shaped, V rest, V inverseScale, V toneDepth, V depth, V& tone, V& dcInput, V& dcOutput, hn::Mask<D>& dcFlushed)
        {
            const auto p = hn::Mul (hn::Sub (shaped, rest), inverseScale);
            tone = hn::MulAdd (tone, hn::Set (d, k.toneKeep), hn::Mul (hn::Set (d, k.toneCoefficient), p));
            const auto q = hn::MulAdd (toneDepth, hn::Sub (tone, p), p);
            const auto change = hn::Sub (q, dcInput);
            dcInput = q;

            if constexpr (flush)
            {
                dcOutput = hn::IfThenElse (dcFlushed, change, hn::MulAdd (hn::Set (d, k.dcPole), dcOutput, change));
                dcFlushed = hn::Lt (hn::Abs (dcOutput), hn::Set (d, dcFlushThreshold));
            }
            else
            {
                dcOutput = hn::MulAdd (hn::Set (d, k.dcPole), dcOutput, change);
            }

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

#if HWY_MAX_BYTES >= 32
        // Whether a DC blocker's output of the run, kept four per frame, lies strictly between 0 and
        // the flush threshold: the only outputs that the flush would have changed. For a positive
        // double the bit pattern orders as the value does, so the pattern of |y| less one (0 wrapping
        // round to the largest) is below the threshold's pattern less one exactly for those outputs.
        HWY_INLINE bool metTinyOutput (const Run& run, int numFrames)
        {
            const auto smallestOf = [&] (auto d, int begin, int end)
            {
                const hn::RebindToUnsigned<decltype (d)> du;
                auto smallest = hn::Set (du, ~std::uint64_t { 0 });

                for (int i = begin; i < end; i += static_cast<int> (hn::Lanes (d)))
                    smallest = hn::Min (smallest, hn::Sub (hn::BitCast (du, hn::Abs (hn::Load (d, run.dcOutput + i))), hn::Set (du, 1)));

                return hn::GetLane (hn::MinOfLanes (du, smallest));
            };

            // Whole vectors of the widest kind, then the one frame left over, if any.
            const hn::ScalableTag<double> d;
            const auto lanes = static_cast<int> (hn::Lanes (d));
            const auto wholeVectors = 4 * numFrames / lanes * lanes;
            auto smallest = smallestOf (d, 0, wholeVectors);

            if (wholeVectors < 4 * numFrames)
                smallest = std::min (smallest, smallestOf (hn::CappedTag<double, 4> {}, wholeVectors, 4 * numFrames));

            std::uint64_t thresholdBits = 0;
            std::memcpy (&thresholdBits, &dcFlushThreshold, sizeof (thresholdBits));
            return smallest < thresholdBits - 1;
        }

        // The recursive part, frame by frame: both voices in one vector, [direct left, direct right,
        // doubled left, doubled right], lane for lane the same arithmetic as one voice at a time.
        //
        // The DC blocker's flush puts a compare and a select into the chain from one frame to the
        // next, a fifth longer than the multiply-add alone. It can only change an output that lands
        // strictly between 0 and 1e-24, which takes a signal dying away into silence. So the run goes
        // first without it and watches for such an output; only if one came does it go again, from
        // the same states, with the flush. Where no output lands there the two ways give the same
        // values frame by frame (a flushed state is a zero either way; its sign never reaches a
        // result), so the results are the flushed recursion's, bit for bit.
        HWY_INLINE void finishVoices (Run& run, int numFrames, bool depthGlides, VoiceBank& voices)
        {
            const hn::CappedTag<double, 4> d;
            const hn::Half<decltype (d)> d2;
            using V = hn::Vec<decltype (d)>;
            findRests (voices);
            const auto k = filterConstants (voices, voices.direct, voices.rest[0]);
            const auto both = [&] (const double* direct, const double* doubled)
            { return hn::Combine (d, hn::LoadU (d2, doubled), hn::LoadU (d2, direct)); };
            const auto pair = [&] (double direct, double doubled)
            { return hn::Combine (d, hn::Set (d2, doubled), hn::Set (d2, direct)); };

            const auto startTone = both (voices.direct.tone, voices.doubled.tone);
            const auto startDcInput = both (voices.direct.dcInput, voices.doubled.dcInput);
            const auto keptDcOutput = both (voices.direct.dcOutput, voices.doubled.dcOutput);
            const auto startFlushed = hn::Lt (hn::Abs (keptDcOutput), hn::Set (d, dcFlushThreshold));
            const auto startDcOutput = hn::IfThenZeroElse (startFlushed, keptDcOutput);
            V tone, dcInput, dcOutput;

            // The shaper constants of the run, or of each frame while the depth glides (two loops,
            // so that neither asks on every frame). Unflushed, the DC blockers' outputs are kept.
            const auto filterFrames = [&] (auto glides, auto flush)
            {
                const auto rest = pair (voices.rest[0], voices.rest[1]);
                const auto inverseScale = pair (voices.direct.inverseScale, voices.doubled.inverseScale);
                const auto toneDepth = pair (voices.direct.toneDepth, voices.doubled.toneDepth);
                const auto depth = hn::Set (d, voices.depth);
                tone = startTone;
                dcInput = startDcInput;
                dcOutput = startDcOutput;
                auto flushed = startFlushed;

                for (int n = 0; n < numFrames; ++n)
                {
                    const auto i = 2 * n;
                    const auto perFrame = [&] (const double* direct, const double* doubled, V fixed)
                    {
                        if constexpr (decltype (glides)::value)
                            return both (direct + i, doubled + i);
                        else
                            return fixed;
                    };
                    const auto y = filterVoice<decltype (flush)::value> (d, k, both (run.directInput + i, run.doubledInput + i), both (run.directShaped + i, run.doubledShaped + i), perFrame (run.rest[0], run.rest[1], rest), perFrame (run.inverseScale[0], run.inverseScale[1], inverseScale), perFrame (run.toneDepth[0], run.toneDepth[1], toneDepth), perFrame (run.depth, run.depth, depth), tone, dcInput, dcOutput, flushed);

                    hn::StoreU (hn::LowerHalf (d2, y), d2, run.directOutput + i);
                    hn::StoreU (hn::UpperHalf (d2, y), d2, run.doubledOutput + i);

                    if constexpr (! decltype (flush)::value)
                        hn::Store (dcOutput, d, run.dcOutput + 4 * n);
                }
            };

            const auto filterRun = [&] (auto glides)
            {
                filterFrames (glides, std::false_type {});

                if (metTinyOutput (run, numFrames))
                    filterFrames (glides, std::true_type {});
            };

            if (depthGlides)
                filterRun (std::true_type {});
            else
                filterRun (std::false_type {});

            dcOutput = hn::IfThenZeroElse (hn::Lt (hn::Abs (dcOutput), hn::Set (d, dcFlushThreshold)), dcOutput);

            const auto keep = [&] (V state, double* direct, double* doubled)
            {
                hn::StoreU (hn::LowerHalf (d2, state), d2, direct);
                hn::StoreU (hn::UpperHalf (d2, state), d2, doubled);
            };
            keep (tone, voices.direct.tone, voices.doubled.tone);
            keep (dcInput, voices.direct.dcInput, voices.doubled.dcInput);
            keep (dcOutput, voices.direct.dcOutput, voices.doubled.dcOutput);
        }
#else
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
                        const auto directY = filterVoice<true> (d, direct, hn::LoadU (d, run.directInput + i), hn::LoadU (d, run.directShaped + i), perFrame (run.rest[0], direct.rest), perFrame (run.inverseScale[0], direct.inverseScale), perFrame (run.toneDepth[0], direct.toneDepth), depth, directTone, directDcInput, directDcOutput, directFlushed);
                        const auto doubledY = filterVoice<true> (d, doubled, hn::LoadU (d, run.doubledInput + i), hn::LoadU (d, run.doubledShaped + i), perFrame (run.rest[1], doubled.rest), perFrame (run.inverseScale[1], doubled.inverseScale), perFrame (run.toneDepth[1], doubled.toneDepth), depth, doubledTone, doubledDcInput, doubledDcOutput, doubledFlushed);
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

#endif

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

        void ProcessRun (Run& run, int numFrames, bool depthGlides, const DelayRead& read, const DriftTimeline::Tables& drift, VoiceBank& voices, const float* inLeft, const float* inRight, float* outLeft, float* outRight)
        {
            std::copy (inLeft, inLeft + numFrames, run.input[0]);
            std::copy (inRight, inRight + numFrames, run.input[1]);

            findReads (run, numFrames, read, drift);
            readVoices (run, numFrames, read);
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

    void processRun (Run& run, int numFrames, bool depthGlides, const DelayRead& read, const DriftTimeline::Tables& drift, VoiceBank& voices, const float* inLeft, const float* inRight, float* outLeft, float* outRight) noexcept
    {
        HWY_DYNAMIC_DISPATCH (ProcessRun)
        (run, numFrames, depthGlides, read, drift, voices, inLeft, inRight, outLeft, outRight);
    }

    void tanhPairs (const double* first, const double* second, double* firstOut, double* secondOut, int count) noexcept
    {
        HWY_DYNAMIC_DISPATCH (TanhPairs)
        (first, second, firstOut, secondOut, count);
    }
} // namespace dsp::tapeKernels
#endif
