#include "TapeDoubleStage.h"

#include "DspMath.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// Two doubles per register where the machine has SSE2 (every x64 target), two plain doubles
// elsewhere. TORMEL_TAPE_SCALAR forces the plain version on x86 too, to check that both agree.
#if ! defined(TORMEL_TAPE_SCALAR) && (defined(__SSE2__) || defined(_M_X64) || defined(_M_AMD64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2))
#define TORMEL_TAPE_SSE2 1
#include <emmintrin.h>
#else
#define TORMEL_TAPE_SSE2 0
#endif

#if defined(_MSC_VER)
#define TORMEL_TAPE_INLINE __forceinline
#elif defined(__GNUC__)
#define TORMEL_TAPE_INLINE inline __attribute__ ((always_inline))
#else
#define TORMEL_TAPE_INLINE inline
#endif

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

    double onePoleCoefficient (double seconds, double rate) noexcept
    {
        return 1.0 - std::exp (-1.0 / (rate * seconds));
    }

    //==============================================================================
    // tanh, for a = |x| with the sign put back at the end, in two regions that meet near tanh = 1/2.
    //
    // a < 0.55: Lambert's continued fraction for tanh, cut after its eighth level, gives
    // tanh a = a (2027025 + 270270 z + 6930 z^2 + 36 z^3) / (2027025 + 945945 z + 51975 z^2 + 630 z^3 + z^4)
    // with z = a^2, within 8.5e-19 (relative) on this range. Its coefficients are whole numbers, exact
    // in a double. It is evaluated as a - a z S (z) / Q (z), S = 675675 + 45045 z + 594 z^2 + z^3, so
    // that the quotient only carries the correction, which is at most 0.09 a: the roundings inside it
    // weigh a tenth, and the result is the final subtraction's rounding plus well under 1 ulp.
    //
    // a >= 0.55: tanh a = 1 - 2 / d = (d - 2) / d with d = e^u + 1 >= 4, u = 2a, e^u = 2^k (1 + expm1 (r)),
    // u = k ln2 + r, |r| <= ln2 / 2. k ln2Hi is exact (ln2Hi has 32 significant bits, k < 2^20) and so is
    // u - k ln2Hi (Sterbenz), so r carries one rounding of its own size; ln2Hi + ln2Lo is ln 2 to
    // 2^-86. expm1 (r) is its Taylor series to r^13 / 13! (the first term left out is below 1.2e-17 |r|).
    // d = 2^k expm1 (r) + (2^k + 1) carries less than 1.7 rounding units of relative error and an
    // error e in d moves (d - 2) / d by 2e/d <= e/2. d - 2 is exact while d < 2^54 (a < 18.7), so
    // with the quotient's own rounding the result is within 1.4 ulp; beyond, tanh is within 2^-53
    // of 1 and d - 2 rounds by at most 2^-53 d, which keeps the result within 1.5 ulp.
    //
    // Valid for |x| <= tanhDomain (2^k stays a normal double); from 19.06 on the result is exactly 1,
    // as the exact tanh rounds. No table. Below 1.5e-154 z underflows, which costs time only where
    // subnormals are not flushed and leaves the result exact.
    constexpr double tanhDomain = 256.0;
    constexpr double tanhRegionsMeet = 0.55;
    constexpr double inverseLn2 = 1.4426950408889634;
    constexpr double ln2Hi = 0x1.62e42fee00000p-1;
    constexpr double ln2Lo = 0x1.a39ef35793c76p-33;

    // Adding and then subtracting 1.5 * 2^52 rounds a value below 2^51 to the nearest whole number (in
    // the default rounding mode), and leaves that number in the low bits of the sum.
    constexpr double roundingShift = 0x1.8p52;

    // 1 / n!, n = 0 .. 17, each the nearest double.
    constexpr double inverseFactorial[] = { 1.0,
                                            1.0,
                                            0.5,
                                            0.16666666666666666,
                                            0.041666666666666664,
                                            0.008333333333333333,
                                            0.001388888888888889,
                                            0.0001984126984126984,
                                            2.48015873015873e-05,
                                            2.7557319223985893e-06,
                                            2.755731922398589e-07,
                                            2.505210838544172e-08,
                                            2.08767569878681e-09,
                                            1.6059043836821613e-10,
                                            1.1470745597729725e-11,
                                            7.647163731819816e-13,
                                            4.779477332387385e-14,
                                            2.8114572543455206e-15 };

    // sine: x = j pi/2 + r with |r| <= pi/4, then +-sin (r) or +-cos (r) by j mod 4, for |x| <= 16.
    //
    // pi/2 is split into three parts: the first two have 33 significant bits, so j times them is exact,
    // and the first subtraction is exact (Sterbenz); the three parts together are pi/2 to 1e-37. r
    // therefore carries at most two roundings of its own size, even where it nearly cancels (sin near
    // pi and 2 pi). Both lanes run one polynomial, m + m z P (z) with z = r^2, whose coefficients each
    // lane takes from the sine (m = r, Taylor to r^17, first term left out below 1.1e-19 |r|) or the
    // cosine (m = 1, Taylor to r^16, below 2.1e-18). Below 1e-38 the higher powers of r underflow
    // (costing only time where subnormals are not flushed); the drift LFOs never go there.
    constexpr double twoOverPi = 0.6366197723675814;
    constexpr double halfPi1 = 0x1.921fb54400000p+0;
    constexpr double halfPi2 = 0x1.0b4611a600000p-34;
    constexpr double halfPi3 = 0x1.3198a2e037073p-69;
    constexpr int sineTerms = 8;

    struct alignas (16) LaneConstant
    {
        double v[2];
    };

    constexpr LaneConstant both (double x) noexcept
    {
        return { { x, x } };
    }

    // One row per combination of sine (even j) and cosine (odd j) in the two lanes: m = r * factor +
    // offset, then the coefficients of P.
    struct alignas (16) SineRow
    {
        LaneConstant factor;
        LaneConstant offset;
        LaneConstant coefficient[sineTerms];
    };

    constexpr double sineCoefficient (bool cosine, int i) noexcept
    {
        // sin: -1/3!, 1/5!, ... 1/17!; cos: -1/2!, 1/4!, ... 1/16!
        const double magnitude = inverseFactorial[2 * i + (cosine ? 2 : 3)];
        return i % 2 == 0 ? -magnitude : magnitude;
    }

    constexpr SineRow makeSineRow (bool firstCosine, bool secondCosine) noexcept
    {
        SineRow row {};
        row.factor = { { firstCosine ? 0.0 : 1.0, secondCosine ? 0.0 : 1.0 } };
        row.offset = { { firstCosine ? 1.0 : 0.0, secondCosine ? 1.0 : 0.0 } };

        for (int i = 0; i < sineTerms; ++i)
            row.coefficient[i] = { { sineCoefficient (firstCosine, i), sineCoefficient (secondCosine, i) } };

        return row;
    }
} // namespace

// Every constant the per-frame code needs, each in both lanes.
struct alignas (16) dsp::TapeMathConstants
{
    LaneConstant signMask = both (-0.0);
    LaneConstant secondSign = { { 0.0, -0.0 } };
    LaneConstant half = both (0.5);
    LaneConstant one = both (1.0);
    LaneConstant onePointFive = both (1.5);
    LaneConstant two = both (2.0);
    LaneConstant twoPointFive = both (2.5);
    LaneConstant largest = both (HUGE_VAL);
    LaneConstant inputHigh = both (inputLimit);
    LaneConstant inputLow = both (-inputLimit);
    LaneConstant dcFlush = both (dcFlushThreshold);
    LaneConstant fullTurn = both (twoPi);
    LaneConstant shift = both (roundingShift);

    LaneConstant tanhLimit = both (tanhDomain);
    LaneConstant tanhSplit = both (tanhRegionsMeet);
    LaneConstant lambertNumerator[3] = { both (594.0), both (45045.0), both (675675.0) };
    LaneConstant lambertDenominator[4] = { both (630.0), both (51975.0), both (945945.0), both (2027025.0) };
    LaneConstant twiceInverseLog2 = both (2.0 * inverseLn2);
    LaneConstant log2High = both (ln2Hi);
    LaneConstant log2Low = both (ln2Lo);
    LaneConstant expm1Term[12] = { both (inverseFactorial[2]),
                                   both (inverseFactorial[3]),
                                   both (inverseFactorial[4]),
                                   both (inverseFactorial[5]),
                                   both (inverseFactorial[6]),
                                   both (inverseFactorial[7]),
                                   both (inverseFactorial[8]),
                                   both (inverseFactorial[9]),
                                   both (inverseFactorial[10]),
                                   both (inverseFactorial[11]),
                                   both (inverseFactorial[12]),
                                   both (inverseFactorial[13]) };

    LaneConstant quarterTurns = both (twoOverPi);
    LaneConstant quarterTurn1 = both (halfPi1);
    LaneConstant quarterTurn2 = both (halfPi2);
    LaneConstant quarterTurn3 = both (halfPi3);
    SineRow sineRows[4] = { makeSineRow (false, false), makeSineRow (true, false), makeSineRow (false, true), makeSineRow (true, true) };
};

namespace
{
    constexpr dsp::TapeMathConstants tapeMath {};

//==============================================================================
// Every operation below is one exactly rounded IEEE operation per lane, so the SSE2 and the plain
// version give the same bits. lesser and greater follow the SSE rule (a < b ? a : b), which passes
// a NaN in the second operand through.
#if TORMEL_TAPE_SSE2
    struct Lanes
    {
        __m128d v;
    };

    TORMEL_TAPE_INLINE Lanes lanes (double a, double b) noexcept
    {
        return { _mm_set_pd (b, a) };
    }

    TORMEL_TAPE_INLINE Lanes splat (double x) noexcept
    {
        return { _mm_set1_pd (x) };
    }

    TORMEL_TAPE_INLINE Lanes load (const LaneConstant& c) noexcept
    {
        return { _mm_load_pd (c.v) };
    }

    TORMEL_TAPE_INLINE Lanes load (const double* p) noexcept
    {
        return { _mm_load_pd (p) };
    }

    TORMEL_TAPE_INLINE void store (double* p, Lanes x) noexcept
    {
        _mm_store_pd (p, x.v);
    }

    TORMEL_TAPE_INLINE void storeFloats (float* p, Lanes x) noexcept
    {
        _mm_storel_epi64 (reinterpret_cast<__m128i*> (p), _mm_castps_si128 (_mm_cvtpd_ps (x.v)));
    }

    TORMEL_TAPE_INLINE Lanes fromFrame (StereoFrame frame) noexcept
    {
        return { _mm_cvtps_pd (_mm_unpacklo_ps (_mm_set_ss (frame.left), _mm_set_ss (frame.right))) };
    }

    TORMEL_TAPE_INLINE StereoFrame toFrame (Lanes x) noexcept
    {
        const auto narrowed = _mm_cvtpd_ps (x.v);
        return { _mm_cvtss_f32 (narrowed), _mm_cvtss_f32 (_mm_shuffle_ps (narrowed, narrowed, _MM_SHUFFLE (1, 1, 1, 1))) };
    }

    TORMEL_TAPE_INLINE double firstLane (Lanes x) noexcept
    {
        return _mm_cvtsd_f64 (x.v);
    }

    TORMEL_TAPE_INLINE double secondLane (Lanes x) noexcept
    {
        return _mm_cvtsd_f64 (_mm_unpackhi_pd (x.v, x.v));
    }

    TORMEL_TAPE_INLINE Lanes firstInBoth (Lanes x) noexcept
    {
        return { _mm_unpacklo_pd (x.v, x.v) };
    }

    TORMEL_TAPE_INLINE Lanes secondInBoth (Lanes x) noexcept
    {
        return { _mm_unpackhi_pd (x.v, x.v) };
    }

    // The first lane of a with the second lane of b.
    TORMEL_TAPE_INLINE Lanes firstThenSecond (Lanes a, Lanes b) noexcept
    {
        return { _mm_move_sd (b.v, a.v) };
    }

    // Frames p[0 .. 1], p[2 .. 3], p[4 .. 5], p[6 .. 7], widened.
    TORMEL_TAPE_INLINE void loadFourFrames (const float* p, Lanes& a, Lanes& b, Lanes& c, Lanes& d) noexcept
    {
        const auto low = _mm_loadu_ps (p);
        const auto high = _mm_loadu_ps (p + 4);
        a = { _mm_cvtps_pd (low) };
        b = { _mm_cvtps_pd (_mm_movehl_ps (low, low)) };
        c = { _mm_cvtps_pd (high) };
        d = { _mm_cvtps_pd (_mm_movehl_ps (high, high)) };
    }

    // True if any lane of a differs from the same lane of b.
    TORMEL_TAPE_INLINE bool anyDifferent (Lanes a, Lanes b) noexcept
    {
        return _mm_movemask_pd (_mm_cmpneq_pd (a.v, b.v)) != 0;
    }

    // Bit 0: the first lane's sign bit (set for an all-ones mask), bit 1: the second's.
    TORMEL_TAPE_INLINE int laneBits (Lanes mask) noexcept
    {
        return _mm_movemask_pd (mask.v);
    }

    TORMEL_TAPE_INLINE Lanes operator+ (Lanes a, Lanes b) noexcept
    {
        return { _mm_add_pd (a.v, b.v) };
    }

    TORMEL_TAPE_INLINE Lanes operator- (Lanes a, Lanes b) noexcept
    {
        return { _mm_sub_pd (a.v, b.v) };
    }

    TORMEL_TAPE_INLINE Lanes operator* (Lanes a, Lanes b) noexcept
    {
        return { _mm_mul_pd (a.v, b.v) };
    }

    TORMEL_TAPE_INLINE Lanes operator/ (Lanes a, Lanes b) noexcept
    {
        return { _mm_div_pd (a.v, b.v) };
    }

    TORMEL_TAPE_INLINE Lanes lesser (Lanes a, Lanes b) noexcept
    {
        return { _mm_min_pd (a.v, b.v) };
    }

    TORMEL_TAPE_INLINE Lanes greater (Lanes a, Lanes b) noexcept
    {
        return { _mm_max_pd (a.v, b.v) };
    }

    TORMEL_TAPE_INLINE Lanes squareRoot (Lanes a) noexcept
    {
        return { _mm_sqrt_pd (a.v) };
    }

    TORMEL_TAPE_INLINE Lanes bitAnd (Lanes a, Lanes b) noexcept
    {
        return { _mm_and_pd (a.v, b.v) };
    }

    // ~a & b
    TORMEL_TAPE_INLINE Lanes bitAndNot (Lanes a, Lanes b) noexcept
    {
        return { _mm_andnot_pd (a.v, b.v) };
    }

    TORMEL_TAPE_INLINE Lanes bitOr (Lanes a, Lanes b) noexcept
    {
        return { _mm_or_pd (a.v, b.v) };
    }

    TORMEL_TAPE_INLINE Lanes bitXor (Lanes a, Lanes b) noexcept
    {
        return { _mm_xor_pd (a.v, b.v) };
    }

    // All ones in the lanes where a < b, or a >= b (both false for NaN).
    TORMEL_TAPE_INLINE Lanes lessThan (Lanes a, Lanes b) noexcept
    {
        return { _mm_cmplt_pd (a.v, b.v) };
    }

    TORMEL_TAPE_INLINE Lanes atLeast (Lanes a, Lanes b) noexcept
    {
        return { _mm_cmpge_pd (a.v, b.v) };
    }

    // For x = shift + k, the result of the shifted rounding (0 <= k < 2^31): 2^k for k <= 1023, built
    // in the exponent field.
    TORMEL_TAPE_INLINE Lanes powerOfTwoFromShifted (Lanes x) noexcept
    {
        const auto biased = _mm_add_epi64 (_mm_castpd_si128 (x.v), _mm_set_epi32 (0, 1023, 0, 1023));
        return { _mm_castsi128_pd (_mm_slli_epi64 (biased, 52)) };
    }

    // 0 .. 3: bit 0 set when the first lane's k is odd, bit 1 when the second lane's is.
    TORMEL_TAPE_INLINE int oddLanesFromShifted (Lanes x) noexcept
    {
        return _mm_movemask_pd (_mm_castsi128_pd (_mm_slli_epi64 (_mm_castpd_si128 (x.v), 63)));
    }

    // The sign bit in the lanes whose k has bit 1 set (k mod 4 is 2 or 3).
    TORMEL_TAPE_INLINE Lanes secondBitAsSignFromShifted (Lanes x, Lanes signMask) noexcept
    {
        return { _mm_and_pd (_mm_castsi128_pd (_mm_slli_epi64 (_mm_castpd_si128 (x.v), 62)), signMask.v) };
    }
#else
    struct Lanes
    {
        double v[2];
    };

    TORMEL_TAPE_INLINE std::uint64_t bitsOf (double x) noexcept
    {
        std::uint64_t bits;
        std::memcpy (&bits, &x, sizeof (bits));
        return bits;
    }

    TORMEL_TAPE_INLINE double fromBits (std::uint64_t bits) noexcept
    {
        double x;
        std::memcpy (&x, &bits, sizeof (x));
        return x;
    }

    template <typename Op>
    TORMEL_TAPE_INLINE Lanes eachLane (Lanes a, Lanes b, Op op) noexcept
    {
        return { { op (a.v[0], b.v[0]), op (a.v[1], b.v[1]) } };
    }

    template <typename Op>
    TORMEL_TAPE_INLINE Lanes eachLaneBits (Lanes a, Lanes b, Op op) noexcept
    {
        return { { fromBits (op (bitsOf (a.v[0]), bitsOf (b.v[0]))), fromBits (op (bitsOf (a.v[1]), bitsOf (b.v[1]))) } };
    }

    constexpr std::uint64_t allOnes = ~std::uint64_t { 0 };

    TORMEL_TAPE_INLINE Lanes lanes (double a, double b) noexcept
    {
        return { { a, b } };
    }

    TORMEL_TAPE_INLINE Lanes splat (double x) noexcept
    {
        return { { x, x } };
    }

    TORMEL_TAPE_INLINE Lanes load (const LaneConstant& c) noexcept
    {
        return { { c.v[0], c.v[1] } };
    }

    TORMEL_TAPE_INLINE Lanes load (const double* p) noexcept
    {
        return { { p[0], p[1] } };
    }

    TORMEL_TAPE_INLINE void store (double* p, Lanes x) noexcept
    {
        p[0] = x.v[0];
        p[1] = x.v[1];
    }

    TORMEL_TAPE_INLINE Lanes loadFloats (const float* p) noexcept
    {
        return { { static_cast<double> (p[0]), static_cast<double> (p[1]) } };
    }

    TORMEL_TAPE_INLINE void storeFloats (float* p, Lanes x) noexcept
    {
        p[0] = static_cast<float> (x.v[0]);
        p[1] = static_cast<float> (x.v[1]);
    }

    TORMEL_TAPE_INLINE Lanes fromFrame (StereoFrame frame) noexcept
    {
        return { { static_cast<double> (frame.left), static_cast<double> (frame.right) } };
    }

    TORMEL_TAPE_INLINE StereoFrame toFrame (Lanes x) noexcept
    {
        return { static_cast<float> (x.v[0]), static_cast<float> (x.v[1]) };
    }

    TORMEL_TAPE_INLINE double firstLane (Lanes x) noexcept
    {
        return x.v[0];
    }

    TORMEL_TAPE_INLINE double secondLane (Lanes x) noexcept
    {
        return x.v[1];
    }

    TORMEL_TAPE_INLINE Lanes firstInBoth (Lanes x) noexcept
    {
        return { { x.v[0], x.v[0] } };
    }

    TORMEL_TAPE_INLINE Lanes secondInBoth (Lanes x) noexcept
    {
        return { { x.v[1], x.v[1] } };
    }

    TORMEL_TAPE_INLINE Lanes firstThenSecond (Lanes a, Lanes b) noexcept
    {
        return { { a.v[0], b.v[1] } };
    }

    TORMEL_TAPE_INLINE void loadFourFrames (const float* p, Lanes& a, Lanes& b, Lanes& c, Lanes& d) noexcept
    {
        a = loadFloats (p);
        b = loadFloats (p + 2);
        c = loadFloats (p + 4);
        d = loadFloats (p + 6);
    }

    TORMEL_TAPE_INLINE bool anyDifferent (Lanes a, Lanes b) noexcept
    {
        return ! dsp::exactlyEqual (a.v[0], b.v[0]) || ! dsp::exactlyEqual (a.v[1], b.v[1]);
    }

    TORMEL_TAPE_INLINE int laneBits (Lanes mask) noexcept
    {
        return static_cast<int> ((bitsOf (mask.v[0]) >> 63) | ((bitsOf (mask.v[1]) >> 63) << 1));
    }

    TORMEL_TAPE_INLINE Lanes operator+ (Lanes a, Lanes b) noexcept
    {
        return eachLane (a, b, [] (double x, double y)
                         { return x + y; });
    }

    TORMEL_TAPE_INLINE Lanes operator- (Lanes a, Lanes b) noexcept
    {
        return eachLane (a, b, [] (double x, double y)
                         { return x - y; });
    }

    TORMEL_TAPE_INLINE Lanes operator* (Lanes a, Lanes b) noexcept
    {
        return eachLane (a, b, [] (double x, double y)
                         { return x * y; });
    }

    TORMEL_TAPE_INLINE Lanes operator/ (Lanes a, Lanes b) noexcept
    {
        return eachLane (a, b, [] (double x, double y)
                         { return x / y; });
    }

    TORMEL_TAPE_INLINE Lanes lesser (Lanes a, Lanes b) noexcept
    {
        return eachLane (a, b, [] (double x, double y)
                         { return x < y ? x : y; });
    }

    TORMEL_TAPE_INLINE Lanes greater (Lanes a, Lanes b) noexcept
    {
        return eachLane (a, b, [] (double x, double y)
                         { return x > y ? x : y; });
    }

    TORMEL_TAPE_INLINE Lanes squareRoot (Lanes a) noexcept
    {
        return { { std::sqrt (a.v[0]), std::sqrt (a.v[1]) } };
    }

    TORMEL_TAPE_INLINE Lanes bitAnd (Lanes a, Lanes b) noexcept
    {
        return eachLaneBits (a, b, [] (std::uint64_t x, std::uint64_t y)
                             { return x & y; });
    }

    TORMEL_TAPE_INLINE Lanes bitAndNot (Lanes a, Lanes b) noexcept
    {
        return eachLaneBits (a, b, [] (std::uint64_t x, std::uint64_t y)
                             { return ~x & y; });
    }

    TORMEL_TAPE_INLINE Lanes bitOr (Lanes a, Lanes b) noexcept
    {
        return eachLaneBits (a, b, [] (std::uint64_t x, std::uint64_t y)
                             { return x | y; });
    }

    TORMEL_TAPE_INLINE Lanes bitXor (Lanes a, Lanes b) noexcept
    {
        return eachLaneBits (a, b, [] (std::uint64_t x, std::uint64_t y)
                             { return x ^ y; });
    }

    TORMEL_TAPE_INLINE Lanes lessThan (Lanes a, Lanes b) noexcept
    {
        return { { fromBits (a.v[0] < b.v[0] ? allOnes : 0), fromBits (a.v[1] < b.v[1] ? allOnes : 0) } };
    }

    TORMEL_TAPE_INLINE Lanes atLeast (Lanes a, Lanes b) noexcept
    {
        return { { fromBits (a.v[0] >= b.v[0] ? allOnes : 0), fromBits (a.v[1] >= b.v[1] ? allOnes : 0) } };
    }

    TORMEL_TAPE_INLINE Lanes powerOfTwoFromShifted (Lanes x) noexcept
    {
        return { { fromBits ((bitsOf (x.v[0]) + 1023) << 52), fromBits ((bitsOf (x.v[1]) + 1023) << 52) } };
    }

    TORMEL_TAPE_INLINE int oddLanesFromShifted (Lanes x) noexcept
    {
        return static_cast<int> ((bitsOf (x.v[0]) & 1) | ((bitsOf (x.v[1]) & 1) << 1));
    }

    TORMEL_TAPE_INLINE Lanes secondBitAsSignFromShifted (Lanes x, Lanes signMask) noexcept
    {
        return bitAnd ({ { fromBits (bitsOf (x.v[0]) << 62), fromBits (bitsOf (x.v[1]) << 62) } }, signMask);
    }
#endif

    //==============================================================================
    // tanh (a) for a < 0.55, both lanes: a - a z S (z) / Q (z).
    TORMEL_TAPE_INLINE Lanes tanhNear (Lanes a, const dsp::TapeMathConstants& c) noexcept
    {
        const auto z = a * a;
        const auto s = ((z + load (c.lambertNumerator[0])) * z + load (c.lambertNumerator[1])) * z + load (c.lambertNumerator[2]);
        const auto q = (((z + load (c.lambertDenominator[0])) * z + load (c.lambertDenominator[1])) * z + load (c.lambertDenominator[2])) * z + load (c.lambertDenominator[3]);
        return a - (a * z) * (s / q);
    }

    // tanh (a) for 0.55 <= a <= tanhDomain, both lanes: (d - 2) / d, d = e^2a + 1.
    TORMEL_TAPE_INLINE Lanes tanhFar (Lanes a, const dsp::TapeMathConstants& c) noexcept
    {
        const auto u = a + a;
        const auto shifted = a * load (c.twiceInverseLog2) + load (c.shift); // = u / ln2 + shift
        const auto k = shifted - load (c.shift);
        const auto r = (u - k * load (c.log2High)) - k * load (c.log2Low);

        // expm1 (r) = r + r^2/2! + ... + r^13/13!, by Estrin's scheme: (r + r^2 (1/2! + r/3! + r^2/4!
        // + r^3/5!)) + r^6 (1/6! + ... + r^7/13!).
        const auto* f = c.expm1Term;
        const auto r2 = r * r;
        const auto r4 = r2 * r2;
        const auto r6 = r2 * r4;
        const auto q0 = load (f[0]) + r * load (f[1]);
        const auto q1 = load (f[2]) + r * load (f[3]);
        const auto q2 = load (f[4]) + r * load (f[5]);
        const auto q3 = load (f[6]) + r * load (f[7]);
        const auto q4 = load (f[8]) + r * load (f[9]);
        const auto q5 = load (f[10]) + r * load (f[11]);
        const auto expm1r = (r + r2 * (q0 + r2 * q1)) + r6 * ((q2 + r2 * q3) + r4 * (q4 + r2 * q5));

        const auto scale = powerOfTwoFromShifted (shifted);
        const auto d = scale * expm1r + (scale + load (c.one));
        return (d - load (c.two)) / d;
    }

    // tanh for both lanes, |x| <= tanhDomain. When both lanes fall in the same region (nearly always:
    // the two channels of a frame are alike) only that region's formula is worked out.
    TORMEL_TAPE_INLINE Lanes hyperbolicTangent (Lanes x, const dsp::TapeMathConstants& c) noexcept
    {
        const auto signMask = load (c.signMask);
        const auto a = bitAndNot (signMask, x);
        const auto nearMask = lessThan (a, load (c.tanhSplit));

        Lanes magnitude;

        switch (laneBits (nearMask))
        {
            case 0:
                magnitude = tanhFar (a, c);
                break;
            case 3:
                magnitude = tanhNear (a, c);
                break;
            default:
                magnitude = bitOr (bitAnd (nearMask, tanhNear (a, c)), bitAndNot (nearMask, tanhFar (a, c)));
                break;
        }

        return bitOr (magnitude, bitAnd (signMask, x));
    }

    // sin (x) for both lanes, |x| <= 16.
    TORMEL_TAPE_INLINE Lanes sine (Lanes x, const dsp::TapeMathConstants& c) noexcept
    {
        const auto signMask = load (c.signMask);
        const auto a = bitAndNot (signMask, x);

        const auto shifted = a * load (c.quarterTurns) + load (c.shift);
        const auto j = shifted - load (c.shift);
        const auto r = ((a - j * load (c.quarterTurn1)) - j * load (c.quarterTurn2)) - j * load (c.quarterTurn3);

        const auto& row = c.sineRows[oddLanesFromShifted (shifted)];
        const auto z = r * r;
        const auto z2 = z * z;
        const auto z4 = z2 * z2;
        const auto p0 = load (row.coefficient[0]) + z * load (row.coefficient[1]);
        const auto p1 = load (row.coefficient[2]) + z * load (row.coefficient[3]);
        const auto p2 = load (row.coefficient[4]) + z * load (row.coefficient[5]);
        const auto p3 = load (row.coefficient[6]) + z * load (row.coefficient[7]);
        const auto p = (p0 + z2 * p1) + z4 * (p2 + z2 * p3);
        const auto m = r * load (row.factor) + load (row.offset); // r for the sine, 1 for the cosine

        // j mod 4: 0 sin r, 1 cos r, 2 -sin r, 3 -cos r; then the odd symmetry of x itself.
        const auto value = m + (m * z) * p;
        return bitXor (value, bitXor (secondBitAsSignFromShifted (shifted, signMask), bitAnd (signMask, x)));
    }

    // Non-finite samples become 0, the rest is clipped to +-32. Samples already inside (nearly all)
    // pass without the clipping work.
    TORMEL_TAPE_INLINE Lanes conditionInput (Lanes x, const dsp::TapeMathConstants& c) noexcept
    {
        const auto magnitudeX = bitAndNot (load (c.signMask), x);

        if (laneBits (lessThan (magnitudeX, load (c.inputHigh))) == 3)
            return x;

        const auto finite = lessThan (magnitudeX, load (c.largest));
        return bitAnd (finite, greater (load (c.inputLow), lesser (load (c.inputHigh), x)));
    }

    // [a, b] -> [a + b, a - b]
    TORMEL_TAPE_INLINE Lanes sumAndDifference (Lanes x, const dsp::TapeMathConstants& c) noexcept
    {
        return firstInBoth (x) + bitXor (secondInBoth (x), load (c.secondSign));
    }

    // One tape voice on both channels, from the tanh of its driven input: re-centred so that silence
    // stays silent and scaled back so that the drive mostly adds harmonics rather than level, then the
    // gentle treble loss, then the DC blocker that removes what the bias leaves on asymmetric material.
    // toneCoefficient, dcPole and depth are lane pairs.
    TORMEL_TAPE_INLINE Lanes finishTapeVoice (Lanes x, Lanes shaped, const double* offset, const double* inverseScale, const double* toneDepth, const double* toneCoefficient, const double* dcPole, const double* depth, double* tone, double* dcInput, double* dcOutput, const dsp::TapeMathConstants& c) noexcept
    {
        const auto p = (shaped - load (offset)) * load (inverseScale);

        const auto previousTone = load (tone);
        const auto f = previousTone + (p - previousTone) * load (toneCoefficient);
        store (tone, f);
        const auto q = p + load (toneDepth) * (f - p);

        const auto y = (q - load (dcInput)) + load (dcPole) * load (dcOutput);
        store (dcInput, q);
        store (dcOutput, bitAndNot (lessThan (bitAndNot (load (c.signMask), y), load (c.dcFlush)), y));

        return x + load (depth) * (y - x);
    }

    // Catmull-Rom through the four taps at slots[0 .. 7] (both channels): passes through the
    // samples, smooth enough that a moving delay does not buzz.
    TORMEL_TAPE_INLINE Lanes interpolateTaps (const float* slots, double fraction, const dsp::TapeMathConstants& c) noexcept
    {
        Lanes sm1, s0, s1, s2;
        loadFourFrames (slots, sm1, s0, s1, s2);

        const auto c1 = load (c.half) * (s1 - sm1);
        const auto c2 = ((sm1 - load (c.twoPointFive) * s0) + load (c.two) * s1) - load (c.half) * s2;
        const auto c3 = load (c.half) * (s2 - sm1) + load (c.onePointFive) * (s0 - s1);
        const auto fr = splat (fraction);
        return ((c3 * fr + c2) * fr + c1) * fr + s0;
    }

    // Mid/side mix: the doubled voice replaces part of the direct one, and the difference between
    // their mids is pushed to the side, most at an even blend and not at all at either extreme.
    // Md, Sd = (dL +- dR) / 2 and Mw, Sw = (wL +- wR) / 2, with the halving folded into the shares:
    // M = (1 - b) Md + b Mw, S = (1 - b) Sd + b Sw + 2 wdt b (1 - b) (Md - Mw), out = (M +- S) trim.
    TORMEL_TAPE_INLINE StereoFrame mixVoices (Lanes direct, Lanes doubled, const double* directShare, const double* doubledShare, const double* spread, const double* trim, const dsp::TapeMathConstants& c) noexcept
    {
        const auto directSums = sumAndDifference (direct, c);
        const auto doubledSums = sumAndDifference (doubled, c);
        const auto blended = load (directShare) * directSums + load (doubledShare) * doubledSums;
        const auto widthTerm = load (spread) * (directSums - doubledSums);
        const auto midSide = firstThenSecond (blended, blended + firstInBoth (widthTerm));
        return toFrame (sumAndDifference (midSide, c) * load (trim));
    }

    // Writes frame writeIndex of the N-frame line to its slot and, at the edges, to its repeat.
    TORMEL_TAPE_INLINE void recordFrame (float* line, int writeIndex, int bufferLength, Lanes x) noexcept
    {
        storeFloats (line + 2 * (writeIndex + 1), x);

        if (writeIndex == bufferLength - 1)
            storeFloats (line, x);
        else if (writeIndex < 2)
            storeFloats (line + 2 * (bufferLength + 1 + writeIndex), x);
    }

    TORMEL_TAPE_INLINE void setPair (double* pair, double value) noexcept
    {
        pair[0] = pair[1] = value;
    }
} // namespace

dsp::DoublePair dsp::tanhPair (DoublePair x) noexcept
{
    // Beyond the domain the result is +-1 anyway; the clamp keeps NaN.
    const auto limit = load (tapeMath.tanhLimit);
    const auto result = hyperbolicTangent (greater (bitXor (limit, load (tapeMath.signMask)), lesser (limit, lanes (x.first, x.second))), tapeMath);
    return { firstLane (result), secondLane (result) };
}

dsp::DoublePair dsp::sinPair (DoublePair x) noexcept
{
    const auto result = sine (lanes (x.first, x.second), tapeMath);
    return { firstLane (result), secondLane (result) };
}

//==============================================================================
void TapeDoubleStage::prepare (double oversampledRate, const TapeDoubleSettings& settings)
{
    math = &tapeMath;

    if (std::isnan (oversampledRate) || oversampledRate < minRate)
        rate = minRate;
    else
        rate = std::min (oversampledRate, maxRate);

    bufferLength = static_cast<int> (std::ceil (rate * delayLineSeconds)) + delayLineGuard;

    // N frames plus the three repeated ones; assign only reallocates when it must grow.
    delayLine.assign (2 * (static_cast<std::size_t> (bufferLength) + 3), 0.0f);

    writeIndex = 0;
    directVoice = doubledVoice = TapeVoiceState {};

    wanderCoefficient = onePoleCoefficient (wanderTimeSeconds, rate);
    setPair (toneCoefficient, 1.0 - std::exp (-toneCornerRadians / rate));
    setPair (dcPole, std::exp (-dcCornerRadians / rate));

    lfoPhase[0] = lfoPhase[1] = 0.0;
    lfoStep[0] = slowLfoRadians / rate;
    lfoStep[1] = fastLfoRadians / rate;
    advanceLfos();

    for (auto& coefficient : smoothCoefficient)
        coefficient = onePoleCoefficient (amountSmoothingSeconds, rate);

    smoothCoefficient[lagIndex] = onePoleCoefficient (lagSmoothingSeconds, rate);

    setTargets (settings);

    for (int i = 0; i < numSmoothers; ++i)
        smoothCurrent[i] = smoothTarget[i];

    // A step from current = target lands on the target again.
    smoothersResting = true;
    updateShaperConstants (smoothCurrent[tapeAmountIndex] * smoothCurrent[tapeSwitchIndex]);
    updateMixConstants();

    // The generator restarts from its seed and the hold counter from 0, so the first frame draws.
    control = ControlState {};
    control.delayMs = smoothCurrent[lagIndex];
}

void TapeDoubleStage::setTargets (const TapeDoubleSettings& settings) noexcept
{
    alignas (16) const double targets[numSmoothers] = {
        sanitise (settings.tapeAmount, 0.0f, 1.0f, 0.25f),
        sanitise (settings.lagMs, 8.0f, 80.0f, 23.0f),
        sanitise (settings.drift, 0.0f, 1.0f, 0.25f),
        sanitise (settings.doubleBlend, 0.0f, 1.0f, 0.5f),
        sanitise (settings.width, 0.0f, 1.0f, 0.8f),
        std::pow (10.0, sanitise (settings.trimDb, -24.0f, 6.0f, -3.0f) / 20.0),
        settings.tapeEnabled ? 1.0 : 0.0,
        settings.widthEnabled ? 1.0 : 0.0,
    };

    for (int i = 0; i < numSmoothers; ++i)
    {
        if (! dsp::exactlyEqual (targets[i], smoothTarget[i]))
        {
            smoothTarget[i] = targets[i];
            smoothersResting = false;
        }
    }
}

void TapeDoubleStage::advanceSmoothers() noexcept
{
    bool moved = false;

    for (int i = 0; i < numSmoothers; i += 2)
    {
        const auto current = load (smoothCurrent + i);
        const auto next = (load (smoothTarget + i) - current) * load (smoothCoefficient + i) + current;
        moved = anyDifferent (next, current) || moved;
        store (smoothCurrent + i, next);
    }

    if (moved)
        updateMixConstants();
    else
        smoothersResting = true;
}

void TapeDoubleStage::updateMixConstants() noexcept
{
    const double depth = smoothCurrent[tapeAmountIndex] * smoothCurrent[tapeSwitchIndex];
    const double b = smoothCurrent[blendIndex] * smoothCurrent[widthSwitchIndex];
    const double width = smoothCurrent[widthIndex];

    if (! dsp::exactlyEqual (depth, shaperDepth))
        updateShaperConstants (depth);

    setPair (mix.depth, depth);
    // The halves of the mid/side sums are taken here: scaling by 1/2 is exact, so this is the same
    // as halving the sums.
    setPair (mix.directShare, 0.5 * (1.0 - b));
    setPair (mix.doubledShare, 0.5 * b);
    setPair (mix.spread, 0.5 * (2.0 * width * b * (1.0 - b)));
    setPair (mix.trim, smoothCurrent[trimIndex]);
    mix.lagMs = smoothCurrent[lagIndex];
    mix.driftSquared = smoothCurrent[driftIndex] * smoothCurrent[driftIndex];
}

void TapeDoubleStage::updateShaperConstants (double depth) noexcept
{
    shaperDepth = depth;

    const double directDriveNow = 1.0 + directDrive * depth;
    const double doubledDriveNow = 1.0 + doubledDrive * depth;

    setPair (directShaper.drive, directDriveNow);
    setPair (directShaper.bias, directBias * depth);
    setPair (directShaper.toneDepth, directToneDepth * depth);

    setPair (doubledShaper.drive, doubledDriveNow);
    setPair (doubledShaper.bias, doubledBias * depth);
    setPair (doubledShaper.toneDepth, doubledToneDepth * depth);

    // Both voices at once: the offsets that keep silence silent, and the scales that give back
    // roughly the level the drive added.
    const auto offsets = hyperbolicTangent (lanes (directShaper.bias[0], doubledShaper.bias[0]), *math);
    const auto inverseScales = splat (1.0) / squareRoot (lanes (directDriveNow, doubledDriveNow));

    setPair (directShaper.offset, firstLane (offsets));
    setPair (doubledShaper.offset, secondLane (offsets));
    setPair (directShaper.inverseScale, firstLane (inverseScales));
    setPair (doubledShaper.inverseScale, secondLane (inverseScales));
}

TORMEL_TAPE_INLINE void TapeDoubleStage::advanceLfos() noexcept
{
    // Each phase that reaches 2 pi has 2 pi taken off (subtracting 0 from the others changes nothing).
    const auto& c = *math;
    auto phase = load (lfoPhase) + load (lfoStep);
    phase = phase - bitAnd (atLeast (phase, load (c.fullTurn)), load (c.fullTurn));
    store (lfoPhase, phase);
    store (lfoSine, sine (phase, c));
}

TORMEL_TAPE_INLINE int TapeDoubleStage::nextDelayTap (int writePosition, double& fraction) noexcept
{
    // A new random wander target every 1.2 .. 3.0 s; the first frame after prepare draws one.
    if (--control.holdCounter <= 0)
    {
        auto x = control.generatorState;
        const auto next = [&x]
        {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            return x;
        };
        const auto r1 = next();
        const auto r2 = next();
        control.generatorState = x;
        control.randomTarget = static_cast<double> (r1) / generatorDivisor - 1.0;
        const double holdSeconds = ((static_cast<double> (r2) / generatorDivisor - 1.0) + 1.0) * holdSpanSeconds + holdMinimumSeconds;
        control.holdCounter = static_cast<int> (holdSeconds * rate);
    }

    control.wander = control.wander + (control.randomTarget - control.wander) * wanderCoefficient;

    // The wander depth grows with the square of drift, so small settings stay subtle.
    control.delayMs = mix.lagMs + mix.driftSquared * (slowLfoDepthMs * lfoSine[0] + wanderDepthMs * control.wander + fastLfoDepthMs * lfoSine[1]);
    const double delaySamples = control.delayMs * 0.001 * rate;

    // The read position is in [0, N]; N itself can only come from rounding and stands for index 0.
    double readPosition = static_cast<double> (writePosition) - delaySamples;
    if (readPosition < 0.0)
        readPosition += static_cast<double> (bufferLength);

    int i = static_cast<int> (readPosition);
    fraction = readPosition - static_cast<double> (i);

    if (i >= bufferLength)
        i -= bufferLength;

    return i;
}

StereoFrame TapeDoubleStage::process (StereoFrame input) noexcept
{
    if (bufferLength == 0)
        return input;

    const auto& c = *math;

    if (! smoothersResting)
        advanceSmoothers();

    double fraction;
    const int i = nextDelayTap (writeIndex, fraction);

    // Frames i - 1 .. i + 2 (wrapped) are slots i .. i + 3; both channels are read and interpolated
    // together, as they share the read position. The newest of them is at least 36 frames old.
    const auto v = interpolateTaps (delayLine.data() + 2 * i, fraction, c);

    const auto x = conditionInput (fromFrame (input), c);

    const auto directShaped = hyperbolicTangent (load (directShaper.drive) * x + load (directShaper.bias), c);
    const auto doubledShaped = hyperbolicTangent (load (doubledShaper.drive) * v + load (doubledShaper.bias), c);

    const auto direct = finishTapeVoice (x, directShaped, directShaper.offset, directShaper.inverseScale, directShaper.toneDepth, toneCoefficient, dcPole, mix.depth, directVoice.tone, directVoice.dcInput, directVoice.dcOutput, c);
    const auto doubled = finishTapeVoice (v, doubledShaped, doubledShaper.offset, doubledShaper.inverseScale, doubledShaper.toneDepth, toneCoefficient, dcPole, mix.depth, doubledVoice.tone, doubledVoice.dcInput, doubledVoice.dcOutput, c);

    const auto output = mixVoices (direct, doubled, mix.directShare, mix.doubledShare, mix.spread, mix.trim, c);

    // The dry input is recorded before any tape colour, so the double gets its own.
    recordFrame (delayLine.data(), writeIndex, bufferLength, x);

    if (++writeIndex >= bufferLength)
        writeIndex = 0;

    // The next frame's LFO values: nothing here waits for them, so they are worked out alongside.
    advanceLfos();
    return output;
}

template <bool mono>
void TapeDoubleStage::processRun (float* left, float* right, int numFrames) noexcept
{
    const auto& c = *math;

    alignas (16) Lanes inputs[runLength];
    alignas (16) Lanes delayed[runLength];
    alignas (16) Lanes directShaped[runLength];
    alignas (16) Lanes doubledShaped[runLength];
    int taps[runLength];
    double fractions[runLength];

    // 1. The delay time of each frame: the wander is the one chain that has to go frame by frame.
    //    The LFO sines for the frame after each are worked out alongside.
    int position = writeIndex;

    for (int n = 0; n < numFrames; ++n)
    {
        taps[n] = nextDelayTap (position, fractions[n]);
        advanceLfos();

        if (++position >= bufferLength)
            position = 0;
    }

    // 2. The delay reads and both tanh: every frame on its own, so they overlap. No read reaches
    //    a frame of this run, so the line can still be written afterwards.
    const float* const line = delayLine.data();

    for (int n = 0; n < numFrames; ++n)
    {
        const auto v = interpolateTaps (line + 2 * taps[n], fractions[n], c);
        const auto x = conditionInput (fromFrame ({ left[n], mono ? left[n] : right[n] }), c);

        inputs[n] = x;
        delayed[n] = v;
        directShaped[n] = hyperbolicTangent (load (directShaper.drive) * x + load (directShaper.bias), c);
        doubledShaped[n] = hyperbolicTangent (load (doubledShaper.drive) * v + load (doubledShaper.bias), c);
    }

    // 3. The filters, the mix and the delay writes, frame by frame. The filter states stay in
    //    locals for the run, so that they can live in registers.
    auto directState = directVoice;
    auto doubledState = doubledVoice;

    for (int n = 0; n < numFrames; ++n)
    {
        const auto direct = finishTapeVoice (inputs[n], directShaped[n], directShaper.offset, directShaper.inverseScale, directShaper.toneDepth, toneCoefficient, dcPole, mix.depth, directState.tone, directState.dcInput, directState.dcOutput, c);
        const auto doubled = finishTapeVoice (delayed[n], doubledShaped[n], doubledShaper.offset, doubledShaper.inverseScale, doubledShaper.toneDepth, toneCoefficient, dcPole, mix.depth, doubledState.tone, doubledState.dcInput, doubledState.dcOutput, c);
        const auto output = mixVoices (direct, doubled, mix.directShare, mix.doubledShare, mix.spread, mix.trim, c);

        if constexpr (mono)
        {
            left[n] = (output.right + output.left) * 0.5f;
        }
        else
        {
            left[n] = output.left;
            right[n] = output.right;
        }

        recordFrame (delayLine.data(), writeIndex, bufferLength, inputs[n]);

        if (++writeIndex >= bufferLength)
            writeIndex = 0;
    }

    directVoice = directState;
    doubledVoice = doubledState;
}

template <bool mono>
void TapeDoubleStage::processFrames (float* left, float* right, int numFrames) noexcept
{
    int n = 0;

    if (bufferLength == 0)
    {
        // Not prepared: the input passes through (and folds to mono as process's output would).
        if constexpr (mono)
            for (; n < numFrames; ++n)
                left[n] = (left[n] + left[n]) * 0.5f;

        return;
    }

    while (n < numFrames)
    {
        // While a setting glides every frame has its own constants: those frames go one at a time.
        if (! smoothersResting)
        {
            const auto out = process ({ left[n], mono ? left[n] : right[n] });

            if constexpr (mono)
            {
                left[n] = (out.right + out.left) * 0.5f;
            }
            else
            {
                left[n] = out.left;
                right[n] = out.right;
            }

            ++n;
            continue;
        }

        const auto count = std::min (numFrames - n, runLength);
        processRun<mono> (left + n, mono ? nullptr : right + n, count);
        n += count;
    }
}

void TapeDoubleStage::processBlock (float* left, float* right, int numFrames) noexcept
{
    processFrames<false> (left, right, numFrames);
}

void TapeDoubleStage::processBlockMono (float* samples, int numFrames) noexcept
{
    processFrames<true> (samples, nullptr, numFrames);
}
