#include "VectorMath.h"
#include "DispatchTargets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace
{
    // The exact function value, far below a double's rounding: long double where it is wider than
    // double (as on x86), otherwise the library's double function, whose own error (up to 2 ulp)
    // is then added to the allowance.
    constexpr bool wideReference = std::numeric_limits<long double>::digits >= 64;
    constexpr double referenceSlackUlp = wideReference ? 0.0 : 2.0;

    // sin (x) for 0 <= x <= 2 pi to far below a double's rounding, whatever the runtime's own
    // argument reduction: some long double sines (the x87 instruction's 66-bit pi) are off in the
    // sixth digit next to pi. The reduction by pi/2 is done here, in long double with pi/2 in three
    // parts (the first exact in 32 bits, so k times it is exact), and the runtime only ever sees
    // |r| <= pi/4, where every implementation is accurate.
    long double exactSin (double x)
    {
        if (! wideReference)
            return static_cast<long double> (std::sin (x));

        constexpr long double halfPi1 = 1.57079632673412561416625976562500L;        // 32 significant bits
        constexpr long double halfPi2 = 6.07710050650619260146666578219810107e-11L; // the next 64 bits
        constexpr long double halfPi3 = 8.47842766036889964395870146938670188e-32L; // the rest, near enough
        const auto k = std::nearbyint (static_cast<long double> (x) / (halfPi1 + halfPi2));
        const auto r = ((static_cast<long double> (x) - k * halfPi1) - k * halfPi2) - k * halfPi3;

        switch (static_cast<int> (k) & 3)
        {
            case 0:
                return std::sin (r);
            case 1:
                return std::cos (r);
            case 2:
                return -std::sin (r);
            default:
                return -std::cos (r);
        }
    }

    // |got - exact| in units in the last place of the exact value rounded to T.
    template <typename T>
    double ulpError (T got, long double exact)
    {
        const auto rounded = static_cast<T> (exact);
        int exponent = 0;
        std::frexp (rounded, &exponent); // |rounded| = m 2^exponent, 0.5 <= m < 1
        const int digits = std::numeric_limits<T>::digits;
        const int lowest = std::numeric_limits<T>::min_exponent - digits;
        const long double ulp = std::ldexp (1.0L, std::max (exponent - digits, lowest));
        return static_cast<double> (std::abs (static_cast<long double> (got) - exact) / ulp);
    }

    struct Sweep
    {
        double worst = 0.0;
        double worstAt = 0.0;

        void add (double error, double at)
        {
            if (error > worst)
            {
                worst = error;
                worstAt = at;
            }
        }
    };

    // A dense grid over [low, high], plus the given extra points.
    std::vector<double> grid (double low, double high, int points, std::vector<double> extra = {})
    {
        for (int i = 0; i <= points; ++i)
            extra.push_back (low + (high - low) * (static_cast<double> (i) + 0.318309886) / static_cast<double> (points));

        return extra;
    }

    // Odd lengths, so that every call also goes through the padded last vector.
    template <typename T, typename Function>
    std::vector<T> evaluate (const std::vector<T>& x, Function function)
    {
        std::vector<T> out (x.size());
        function (x.data(), out.data(), static_cast<int> (x.size()));
        return out;
    }
} // namespace

TEST (VectorMath, DispatchFollowsTheForcedInstructionSet)
{
    forEachDispatchTarget ([] (std::int64_t target)
                           { EXPECT_EQ (dsp::vectorMath::activeTarget(), target); });
}

TEST (VectorMath, TanhStaysWithinFourUlpOnEveryInstructionSet)
{
    // The tape shapers see a x + k with |x| <= 40 and a <= 5.8; Lift's shaper works in float.
    auto arguments = grid (-25.0, 25.0, 400001, { 0.0, -0.0, 1.0e-300, 1.0e-30, 18.714973875, 19.06154746539849, 232.0, 1.0e6, 1.0e300 });

    for (int i = 0; i <= 4000; ++i)
        arguments.push_back (std::pow (10.0, -300.0 + 301.3 * static_cast<double> (i) / 4000.0));

    std::vector<float> floatArguments;

    for (const auto x : arguments)
        floatArguments.push_back (static_cast<float> (x));

    forEachDispatchTarget ([&] (std::int64_t)
                           {
        const auto doubles = evaluate (arguments, [] (const double* x, double* out, int n)
                                       { dsp::vectorMath::tanh (x, out, n); });
        const auto floats = evaluate (floatArguments, [] (const float* x, float* out, int n)
                                      { dsp::vectorMath::tanh (x, out, n); });
        Sweep doubleSweep, floatSweep;

        for (std::size_t i = 0; i < arguments.size(); ++i)
        {
            doubleSweep.add (ulpError (doubles[i], std::tanh (static_cast<long double> (arguments[i]))), arguments[i]);
            floatSweep.add (ulpError (floats[i], std::tanh (static_cast<long double> (floatArguments[i]))), floatArguments[i]);
            ASSERT_LE (std::abs (doubles[i]), 1.0);
            ASSERT_LE (std::abs (floats[i]), 1.0f);
        }

        EXPECT_LE (doubleSweep.worst, 4.0 + referenceSlackUlp) << "at " << doubleSweep.worstAt;
        EXPECT_LE (floatSweep.worst, 4.0 + referenceSlackUlp) << "at " << floatSweep.worstAt;
        EXPECT_GT (doubleSweep.worst, 0.5) << "the sweep should reach a few rounding errors";

        // Saturation, and the odd symmetry around 0.
        const auto ends = evaluate (std::vector<double> { 19.1, -19.1, 0.5, -0.5, -0.0 }, [] (const double* x, double* out, int n)
                                    { dsp::vectorMath::tanh (x, out, n); });
        EXPECT_EQ (ends[0], 1.0);
        EXPECT_EQ (ends[1], -1.0);
        EXPECT_EQ (ends[3], -ends[2]);
        EXPECT_EQ (ends[4], 0.0); });
}

TEST (VectorMath, SineStaysWithinThreeUlpOverTheLfoPhasesOnEveryInstructionSet)
{
    // The drift LFOs take phases in 0 .. 2 pi; the hard places are the zeros near pi and 2 pi,
    // where the reduction must not lose the small remainder.
    auto arguments = grid (0.0, 6.283185307179586, 400001, { 0.0, 3.141592653589793, 6.283185307179586, 1.5707963267948966 });

    for (double centre : { 3.141592653589793, 6.283185307179586 })
    {
        double x = centre;

        for (int step = 0; step < 1000; ++step)
            x = std::nextafter (x, 0.0);

        for (int step = 0; step < 2000; ++step, x = std::nextafter (x, 100.0))
            arguments.push_back (x);
    }

    forEachDispatchTarget ([&] (std::int64_t)
                           {
        const auto values = evaluate (arguments, [] (const double* x, double* out, int n)
                                      { dsp::vectorMath::sine (x, out, n); });
        Sweep sweep;

        for (std::size_t i = 0; i < arguments.size(); ++i)
            sweep.add (ulpError (values[i], exactSin (arguments[i])), arguments[i]);

        EXPECT_LE (sweep.worst, 3.0 + referenceSlackUlp) << "at " << sweep.worstAt;
        EXPECT_GT (sweep.worst, 0.5) << "the sweep should reach a few rounding errors"; });
}

TEST (VectorMath, DecibelConversionsStayWithinTheirBoundsOnEveryInstructionSet)
{
    // Detector powers from below the floor to a clipped input's, and gains over the compressor's
    // whole range of make-up minus reduction.
    std::vector<double> powers { 0.0, 1.0e-30, 1.0e-20, 1.0e-25, 256.0 };

    for (int i = 0; i <= 200001; ++i)
        powers.push_back (std::pow (10.0, -21.0 + 24.0 * static_cast<double> (i) / 200001.0));

    const auto decibels = grid (-100.0, 100.0, 200001, { 0.0, -0.0, 6.0, -60.0 });

    forEachDispatchTarget ([&] (std::int64_t)
                           {
        const auto levels = evaluate (powers, [] (const double* x, double* out, int n)
                                      { dsp::vectorMath::powerToDecibels (x, out, n); });
        const auto gains = evaluate (decibels, [] (const double* x, double* out, int n)
                                     { dsp::vectorMath::decibelsToGain (x, out, n); });
        double worstLevel = 0.0, worstGain = 0.0;

        for (std::size_t i = 0; i < powers.size(); ++i)
        {
            const auto exact = 10.0L * std::log10 (static_cast<long double> (std::max (1.0e-20, powers[i])));
            worstLevel = std::max (worstLevel, static_cast<double> (std::abs (static_cast<long double> (levels[i]) - exact)));
        }

        for (std::size_t i = 0; i < decibels.size(); ++i)
        {
            const auto exact = std::pow (10.0L, 0.05L * static_cast<long double> (decibels[i]));
            worstGain = std::max (worstGain, static_cast<double> (std::abs (static_cast<long double> (gains[i]) - exact) / exact));
        }

        EXPECT_LE (worstLevel, 1.0e-13 + referenceSlackUlp * 1.0e-13);
        EXPECT_LE (worstGain, 4.0e-15 + referenceSlackUlp * 1.0e-15);
        // The floor (log10 never sees 0), and unity at 0 dB exactly.
        EXPECT_EQ (levels[0], -200.0);
        EXPECT_EQ (gains[0], 1.0); });
}
