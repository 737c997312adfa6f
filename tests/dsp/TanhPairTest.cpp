#include "DispatchTargets.h"
#include "TapeKernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace
{
    // The exact tanh, far below a double's rounding, where long double is wider than double (as on
    // x86); otherwise the library's double tanh, whose own error is then added to the allowance.
    constexpr bool wideReference = std::numeric_limits<long double>::digits >= 64;
    constexpr double allowedUlp = 7.0 + (wideReference ? 0.0 : 2.0);

    long double exactTanh (double x)
    {
        return wideReference ? std::tanh (static_cast<long double> (x)) : static_cast<long double> (std::tanh (x));
    }

    // |got - exact| in units in the last place of the exact value rounded to double.
    double ulpError (double got, long double exact)
    {
        int exponent = 0;
        std::frexp (static_cast<double> (exact), &exponent);
        const int digits = std::numeric_limits<double>::digits;
        const int lowest = std::numeric_limits<double>::min_exponent - digits;
        const long double ulp = std::ldexp (1.0L, std::max (exponent - digits, lowest));
        return static_cast<double> (std::abs (static_cast<long double> (got) - exact) / ulp);
    }

    // The shapers' arguments a x + k: |x| <= 32 and a up to 5.8, so a dense grid over the curved
    // part, magnitudes from the smallest to past the clamp, both signs, and the saturation edge.
    std::vector<double> shaperArguments()
    {
        std::vector<double> x { 0.0, -0.0, 1.0e-310, 18.714973875, 19.06154746539849, 20.0, 20.5, 190.0, 1.0e300 };

        for (int i = 0; i <= 200001; ++i)
            x.push_back (-25.0 + 50.0 * (static_cast<double> (i) + 0.318309886) / 200001.0);

        for (int i = 0; i <= 3000; ++i)
        {
            const auto magnitude = std::pow (10.0, -300.0 + 303.0 * static_cast<double> (i) / 3000.0);
            x.push_back (magnitude);
            x.push_back (-magnitude);
        }

        return x;
    }

    struct Pairing
    {
        const char* name;
        std::vector<double> partners;
    };
} // namespace

// The two values of a pair share one division, so each result depends a little on its partner:
// the bound must hold whatever the partner is, from tanh's linear part to its flat end.
TEST (TanhPair, BothValuesStayWithinSevenUlpWhateverTheirPartnerOnEveryInstructionSet)
{
    const auto x = shaperArguments();
    const auto count = x.size();
    std::vector<double> reversed (x.rbegin(), x.rend());

    const Pairing pairings[] = {
        { "reversed", reversed },
        { "with 0", std::vector<double> (count, 0.0) },
        { "with a tiny value", std::vector<double> (count, 3.0e-9) },
        { "with a saturated one", std::vector<double> (count, -190.0) },
    };

    forEachDispatchTarget ([&] (std::int64_t)
                           {
        for (const auto& pairing : pairings)
        {
            SCOPED_TRACE (pairing.name);
            std::vector<double> first (count), second (count);
            dsp::tapeKernels::tanhPairs (x.data(), pairing.partners.data(), first.data(), second.data(), static_cast<int> (count));
            double worst = 0.0, worstAt = 0.0;

            for (std::size_t i = 0; i < count; ++i)
            {
                ASSERT_LE (std::abs (first[i]), 1.0) << "at " << x[i];
                ASSERT_EQ (std::signbit (first[i]), std::signbit (x[i])) << "at " << x[i];

                for (const auto& [got, at] : { std::pair { first[i], x[i] }, std::pair { second[i], pairing.partners[i] } })
                {
                    if (const auto error = ulpError (got, exactTanh (at)); error > worst)
                    {
                        worst = error;
                        worstAt = at;
                    }
                }
            }

            EXPECT_LE (worst, allowedUlp) << "at " << worstAt;
            EXPECT_GT (worst, 0.5) << "the sweep should reach a few rounding errors";
        } });
}

// Past the clamp the pair gives +-1 exactly, and it is odd to the last bit, so that a shaper at
// rest (k = 0) with silence in gives silence out.
TEST (TanhPair, SaturatesExactlyAndIsOddOnEveryInstructionSet)
{
    const std::vector<double> x { 19.1, -19.1, 1.0e300, 0.37, 2.5, 7.0, 0.0 };
    const std::vector<double> negated { -19.1, 19.1, -1.0e300, -0.37, -2.5, -7.0, -0.0 };

    forEachDispatchTarget ([&] (std::int64_t)
                           {
        std::vector<double> up (x.size()), down (x.size());
        dsp::tapeKernels::tanhPairs (x.data(), negated.data(), up.data(), down.data(), static_cast<int> (x.size()));
        EXPECT_EQ (up[0], 1.0);
        EXPECT_EQ (up[1], -1.0);
        EXPECT_EQ (up[2], 1.0);
        EXPECT_EQ (down[2], -1.0);

        for (std::size_t i = 0; i < x.size(); ++i)
            EXPECT_EQ (down[i], -up[i]) << "at " << x[i];

        EXPECT_TRUE (std::signbit (down.back())); });
}
