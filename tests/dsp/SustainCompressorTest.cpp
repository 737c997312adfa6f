/*
 * Checks the sustain compressor from outside, then against a plain second implementation and
 * against its own block form. Most tests prepare a compressor, feed it tones, plucks or broken
 * samples through process, and read back the output, the gain reduction and the detector's state.
 * Targets given after prepare are reached by a glide over the following frames, so tests that need
 * settled values run long enough first. PerFrameCompressor recomputes the whole chain (high-pass,
 * power average, knee, attack and release, make-up, blend) on each frame and has to agree to the
 * bit.
 */
#include "SustainCompressor.h"
#include "DispatchTargets.h"
#include "VectorMath.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <vector>

namespace
{
    constexpr float nanValue = std::numeric_limits<float>::quiet_NaN();
    constexpr float infinity = std::numeric_limits<float>::infinity();
    constexpr double pi = 3.14159265358979323846;

    // The checks are EXPECT, so one failing case reports all its wrong fields at once. NaN
    // compares unequal to everything, so a NaN that slips through into a setting fails here.
    void expectSettingsEqual (const SustainSettings& actual, const SustainSettings& expected)
    {
        EXPECT_FLOAT_EQ (actual.amount, expected.amount);
        EXPECT_FLOAT_EQ (actual.attackMs, expected.attackMs);
        EXPECT_FLOAT_EQ (actual.releaseMs, expected.releaseMs);
        EXPECT_FLOAT_EQ (actual.blend, expected.blend);
        EXPECT_FLOAT_EQ (actual.makeupDb, expected.makeupDb);
        EXPECT_FLOAT_EQ (actual.detectorHz, expected.detectorHz);
    }

    // Comparing bits is stricter than comparing floats: it tells -0 from +0 and lets two NaNs with
    // the same pattern match, where == would do neither.
    std::uint32_t bitsOf (float x)
    {
        std::uint32_t bits = 0;
        std::memcpy (&bits, &x, sizeof (bits));
        return bits;
    }

    double gainDb (double linear)
    {
        return 20.0 * std::log10 (linear);
    }

    // Magnitude of the detector's one-pole high-pass y[n] = k (y[n-1] + x[n] - x[n-1]) at a frequency.
    double detectorMagnitude (double frequency, double cutoff, double rate)
    {
        // The pole k sets the cutoff, w is the tone's angle per sample. From y = k (y' + x - x')
        // the gain is k |1 - e^-jw| / |1 - k e^-jw|, and |1 - e^-jw|^2 = 2 - 2 cos w gives the
        // root below. At 48 kHz a 400 Hz tone under a 200 Hz cutoff comes out at about 0.88.
        const auto k = std::exp (-2.0 * pi * cutoff / rate);
        const auto w = 2.0 * pi * frequency / rate;
        return std::sqrt (k * k * (2.0 - 2.0 * std::cos (w)) / (1.0 - 2.0 * k * std::cos (w) + k * k));
    }

    // A plucked-string-like test signal: a few decaying harmonics, re-plucked every half second.
    std::vector<float> pluckedSignal (int length, double rate, float peak)
    {
        std::vector<float> signal (static_cast<size_t> (length));

        for (int n = 0; n < length; ++n)
        {
            // Time restarts at each pluck, so the envelope falls from 1 to e^-3, about 0.05, and
            // jumps back up. At 48 kHz a pluck lasts 24000 samples. The rate has to be at least 2,
            // or the modulus would be zero.
            const auto t = static_cast<double> (n % static_cast<int> (rate * 0.5)) / rate;
            const auto envelope = std::exp (-t * 6.0);
            auto value = 0.0;

            for (int h = 1; h <= 5; ++h)
                value += std::sin (2.0 * pi * 110.0 * h * t) * envelope / h;

            // The five harmonics can add up to at most 1 + 1/2 + 1/3 + 1/4 + 1/5 = 2.28, so peak
            // is a nominal size, not an exact maximum.
            signal[static_cast<size_t> (n)] = static_cast<float> (value * peak * 0.5);
        }

        return signal;
    }
} // namespace

TEST (SustainCompressorTest, SanitiseReplacesNonFiniteByFallbacksAndClampsTheRest)
{
    struct Case
    {
        SustainSettings input, expected;
    };

    // Infinities have to take the fallback like NaN, not the nearest end of the range. The third
    // and fourth rows push each field past one end and then the other, which pins the ranges:
    // amount 0 to 100, attack 2 to 60, release 60 to 800, blend 0 to 100, make-up -18 to 6,
    // detector 30 to 200. The last row lies inside them and must come back unchanged.
    const Case cases[] = {
        { { nanValue, nanValue, nanValue, nanValue, nanValue, nanValue }, { 35, 18, 240, 85, 0, 90 } },
        { { infinity, -infinity, infinity, -infinity, infinity, -infinity }, { 35, 18, 240, 85, 0, 90 } },
        { { 150, 1, 1000, -5, 10, 500 }, { 100, 2, 800, 0, 6, 200 } },
        { { -1, 70, 50, 101, -20, 10 }, { 0, 60, 60, 100, -18, 30 } },
        { { 42.5f, 7, 333, 12, -3.5f, 151 }, { 42.5f, 7, 333, 12, -3.5f, 151 } },
    };

    for (const auto& c : cases)
    {
        expectSettingsEqual (SustainCompressor::sanitise (c.input), c.expected);

        SustainCompressor compressor;
        compressor.prepare (48000.0, c.input);
        // No frame has been processed yet, so this also shows that prepare puts the settings in
        // force at once, without a glide.
        expectSettingsEqual (compressor.getCurrentSettings(), c.expected);
        compressor.setTargets (c.input);
        expectSettingsEqual (compressor.getTargetSettings(), c.expected);
    }
}

TEST (SustainCompressorTest, SampleRateIsClampedAndNaNFallsBackTo48k)
{
    struct Case
    {
        double requested, used;
    };

    // NaN needs its own case: each comparison with it is false, so a plain clamp would let it
    // through. Infinity does compare, and ends at the upper limit.
    const Case cases[] = {
        { 0.0, 8000.0 },
        { 4000.0, 8000.0 },
        { std::nan (""), 48000.0 },
        { 768000.0, 384000.0 },
        { std::numeric_limits<double>::infinity(), 384000.0 },
        { 44100.0, 44100.0 },
    };

    for (const auto& c : cases)
    {
        SustainCompressor compressor;
        compressor.prepare (c.requested, {});
        EXPECT_EQ (compressor.getSampleRate(), c.used) << c.requested;
        // The poles belong to time constants of 25 ms and 8 ms. At 48 kHz that is 1200 and 384
        // samples, so about 0.99917 and 0.99740.
        EXPECT_DOUBLE_EQ (compressor.getSettingsPole(), std::exp (-1.0 / (c.used * 0.025))) << c.requested;
        EXPECT_DOUBLE_EQ (compressor.getDetectorPole(), std::exp (-1.0 / (c.used * 0.008))) << c.requested;

        // Same rate in use means the same sound, sample for sample.
        SustainCompressor reference;
        reference.prepare (c.used, {});
        // The signal is built at the rate in use, because the requested one may be 0, NaN or
        // infinite, which the integer modulus in pluckedSignal can't take.
        const auto signal = pluckedSignal (4000, c.used, 0.8f);

        for (const auto x : signal)
        {
            const auto a = compressor.process ({ x, -x });
            const auto b = reference.process ({ x, -x });
            ASSERT_EQ (bitsOf (a.left), bitsOf (b.left));
            ASSERT_EQ (bitsOf (a.right), bitsOf (b.right));
        }
    }
}

TEST (SustainCompressorTest, KneeIsQuadraticAcrossEightDbAndContinuousAtBothEnds)
{
    const auto slope = 0.75;
    // The neighbouring doubles just past each edge land on the other branch of the curve, so a
    // step between the branches would show as an error far above 1e-12.
    const auto justAbove = std::nextafter (4.0, 5.0);
    const auto justInside = std::nextafter (-4.0, 0.0);

    // Both branches meet at 4 dB over: slope * 4 = slope * 8^2 / 16.
    EXPECT_EQ (SustainCompressor::kneeReductionDb (4.0, slope), 3.0);
    EXPECT_NEAR (SustainCompressor::kneeReductionDb (justAbove, slope), 3.0, 1e-12);
    EXPECT_EQ (SustainCompressor::kneeReductionDb (-4.0, slope), 0.0);
    EXPECT_NEAR (SustainCompressor::kneeReductionDb (justInside, slope), 0.0, 1e-12);

    EXPECT_DOUBLE_EQ (SustainCompressor::kneeReductionDb (0.0, slope), 0.75);   // 4^2 / 16 * slope
    EXPECT_DOUBLE_EQ (SustainCompressor::kneeReductionDb (2.0, slope), 1.6875); // 6^2 / 16 * slope
    EXPECT_DOUBLE_EQ (SustainCompressor::kneeReductionDb (20.0, slope), 15.0);
    EXPECT_EQ (SustainCompressor::kneeReductionDb (-30.0, slope), 0.0);
    // A slope of 0 stands for amount 0: nothing is reduced, however far the level is over the
    // threshold.
    EXPECT_EQ (SustainCompressor::kneeReductionDb (30.0, 0.0), 0.0);
}

// Steady sine tones whose detector level sits a known distance from the threshold. Attack and
// release are both 60 ms so that the small ripple the 8 ms detector leaves on the level averages
// out instead of being rectified by unequal ballistics; that ripple is about +-1 % of power at the
// frequencies used, so the gain reduction averaged over whole periods is within a few thousandths
// of a dB of the static curve.
TEST (SustainCompressorTest, SteadyToneSettlesOnTheStaticCurveWithAutomaticMakeup)
{
    struct Case
    {
        float amount, blend, detectorHz;
        double frequency, overDb, reductionDb, netGainDb;
    };

    const auto compressed = std::pow (10.0, -0.45); // 6 dB make-up, 15 dB reduction
    // The net gain is make-up minus reduction. At amount 100 the threshold is -36 dB and the slope
    // 0.75, so the make-up would be 0.75 * 18 = 13.5 dB but is limited to 6, and 20 dB over gives
    // 6 - 15 = -9. At blend 50 the dry half stays at unity, so the sum is 0.5 + 0.5 * 0.355 =
    // 0.677, about -3.4 dB.
    const Case cases[] = {
        { 100, 100, 90, 1000, 20, 15.0, -9.0 },
        { 100, 100, 90, 1000, 4, 3.0, 3.0 },
        { 100, 100, 90, 1000, 0, 0.75, 5.25 },
        { 100, 50, 90, 1000, 20, 15.0, gainDb (0.5 + 0.5 * compressed) },
        { 50, 100, 90, 1000, 20, 12.0, -7.2 },  // threshold -26, slope 0.6, make-up 4.8
        { 100, 100, 200, 400, 20, 15.0, -9.0 }, // detector low cut eats into a low tone
        { 0, 100, 90, 1000, 20, 0.0, 0.0 },
    };

    const auto rate = 48000.0;

    for (const auto& c : cases)
    {
        SustainSettings settings;
        settings.amount = c.amount;
        settings.blend = c.blend;
        settings.detectorHz = c.detectorHz;
        settings.attackMs = 60.0f;
        settings.releaseMs = 60.0f;

        SustainCompressor compressor;
        compressor.prepare (rate, settings);

        const auto thresholdDb = -16.0 - 0.2 * static_cast<double> (c.amount);
        const auto power = std::pow (10.0, (thresholdDb + c.overDb) / 10.0);
        // A sine's mean square is half its squared amplitude, hence the 2, and dividing by the
        // high-pass gain makes the detector see the wanted power. In the first row the level is
        // -36 + 20 = -16 dB, power 0.0251, and the amplitude comes to about 0.226.
        const auto amplitude = std::sqrt (2.0 * power) / detectorMagnitude (c.frequency, c.detectorHz, rate);

        // The frequencies divide the rate exactly (48 samples at 1000 Hz, 120 at 400 Hz). Another
        // frequency would be truncated here, and the averages would no longer cover whole periods.
        const auto period = static_cast<int> (rate / c.frequency);
        const auto settle = period * static_cast<int> (c.frequency * 2.0); // two seconds
        const auto measure = period * 100;

        auto reductionSum = 0.0, inSquares = 0.0, outSquares = 0.0;

        for (int n = 0; n < settle + measure; ++n)
        {
            const auto x = static_cast<float> (amplitude * std::sin (2.0 * pi * c.frequency * n / rate));
            const auto y = compressor.process ({ x, x });

            if (n >= settle)
            {
                reductionSum += compressor.getGainReductionDb();
                inSquares += static_cast<double> (x) * x;
                outSquares += static_cast<double> (y.left) * y.left;
            }
        }

        SCOPED_TRACE (testing::Message() << "amount " << c.amount << ", over " << c.overDb << " dB");
        EXPECT_NEAR (reductionSum / measure, c.reductionDb, 0.005);
        // Both sums cover the same frames, so the count cancels, and a ratio of squares takes 10
        // log10, not 20.
        EXPECT_NEAR (10.0 * std::log10 (outSquares / inSquares), c.netGainDb, 0.005);
    }
}

TEST (SustainCompressorTest, AmountZeroPassesAtUnityAndRelaxesBackToUnity)
{
    const auto signal = pluckedSignal (48000, 48000.0, 1.5f);

    SustainSettings off;
    off.amount = 0.0f;

    SustainCompressor compressor;
    compressor.prepare (48000.0, off);

    for (const auto x : signal)
    {
        const auto y = compressor.process ({ x, 0.5f * x });
        ASSERT_FLOAT_EQ (y.left, x);
        ASSERT_FLOAT_EQ (y.right, 0.5f * x);
        // At amount 0 the slope is 0, so the wanted reduction is exactly 0 at any level and the
        // equality can be strict.
        ASSERT_EQ (compressor.getGainReductionDb(), 0.0);
    }

    // Squash hard, then turn the amount down: the reduction lets go and the gain returns to 1.
    SustainSettings full;
    full.amount = 100.0f;
    compressor.prepare (48000.0, full);

    auto deepest = 0.0;

    for (const auto x : signal)
    {
        compressor.process ({ x, x });
        deepest = std::max (deepest, compressor.getGainReductionDb());
    }

    // Without a real reduction beforehand, the return to unity below would prove nothing.
    EXPECT_GT (deepest, 6.0);

    compressor.setTargets (off);

    // The release is exponential and the reduction snaps to 0 only below 1e-12 dB. From 15 dB that
    // takes about 30 release time constants, so a much shorter run would leave a tiny remainder
    // and fail the exact comparison.
    for (int n = 0; n < 48000 * 10; ++n)
        compressor.process ({ 0.25f, 0.25f });

    EXPECT_EQ (compressor.getCurrentSettings().amount, 0.0f);
    EXPECT_EQ (compressor.getGainReductionDb(), 0.0);
    EXPECT_FLOAT_EQ (compressor.process ({ 0.25f, -0.125f }).left, 0.25f);
}

TEST (SustainCompressorTest, BothSidesShareOneGainDrivenByTheLouderSide)
{
    SustainSettings full;
    full.amount = 100.0f;

    SustainCompressor leftLoud, rightLoud;
    leftLoud.prepare (48000.0, full);
    rightLoud.prepare (48000.0, full);

    const auto signal = pluckedSignal (24000, 48000.0, 1.0f);
    auto deepest = 0.0;

    for (size_t n = 0; n < signal.size(); ++n)
    {
        const auto loud = signal[n];
        // The quiet side is 40 dB down and reads the signal in another order. 7 shares no factor
        // with 24000, so each sample is used exactly once and the two sides don't move together.
        const auto quiet = 0.01f * signal[(n * 7) % signal.size()];
        const auto a = leftLoud.process ({ loud, quiet });
        const auto b = rightLoud.process ({ quiet, loud });

        // Mirror-image input, mirror-image output: neither side is favoured.
        ASSERT_EQ (bitsOf (a.left), bitsOf (b.right));
        ASSERT_EQ (bitsOf (a.right), bitsOf (b.left));

        // The quiet side is turned down exactly as much as the loud one.
        if (std::abs (loud) > 1e-3f && std::abs (quiet) > 1e-5f)
        {
            // Each ratio is the gain that side received. Near-zero samples are left out because
            // dividing by them would fail or magnify the float rounding beyond the tolerance.
            ASSERT_NEAR ((a.right / quiet) / (a.left / loud), 1.0, 1e-5);
        }

        deepest = std::max (deepest, leftLoud.getGainReductionDb());
    }

    EXPECT_GT (deepest, 6.0);
}

TEST (SustainCompressorTest, BlendZeroGivesExactlyTheFixedMakeupOnClampedInput)
{
    struct Case
    {
        float input, conditioned;
    };

    // Finite samples are clamped to +-16, but infinities become silence, not +-16.
    const Case cases[] = {
        { 0.3f, 0.3f },
        { 20.0f, 16.0f },
        { -20.0f, -16.0f },
        { infinity, 0.0f },
        { -infinity, 0.0f },
        { nanValue, 0.0f },
    };

    for (const float makeupDb : { 0.0f, -6.0f, 6.0f })
    {
        SustainSettings settings;
        settings.amount = 100.0f;
        settings.blend = 0.0f;
        settings.makeupDb = makeupDb;

        SustainCompressor compressor;
        compressor.prepare (48000.0, settings);
        const auto makeup = std::pow (10.0, makeupDb * 0.05);

        // The detector is busy (loud input, full amount), and still none of it reaches the output.
        for (int repeat = 0; repeat < 2000; ++repeat)
        {
            for (const auto& c : cases)
            {
                // The left side gets the raw sample and the right side its conditioned value, so
                // equal outputs show that conditioning happens before anything else and leaves
                // good samples alone.
                const auto y = compressor.process ({ c.input, c.conditioned });
                // The product is formed in double and rounded to float once. Working in float
                // would round twice and could miss the last bit.
                const auto expected = static_cast<float> (static_cast<double> (c.conditioned) * makeup);
                ASSERT_EQ (bitsOf (y.left), bitsOf (expected)) << c.input << " at " << makeupDb << " dB";
                ASSERT_EQ (bitsOf (y.right), bitsOf (expected));
            }
        }

        // Proves that the detector was reducing all along, so the untouched output comes from the
        // blend and not from an idle compressor.
        EXPECT_GT (compressor.getGainReductionDb(), 10.0);
    }
}

TEST (SustainCompressorTest, BrokenSamplesLeaveFiniteStateAndSilenceReturnsItToExactZero)
{
    SustainSettings full;
    full.amount = 100.0f;
    full.releaseMs = 60.0f;

    SustainCompressor compressor;
    compressor.prepare (48000.0, full);

    // The values near 3e38 are finite but would overflow if squared in float, and 1e-40 is
    // subnormal. The 0.5 checks that an ordinary sample still works among them.
    const float hostile[] = { nanValue, infinity, -infinity, 3.0e38f, -3.0e38f, 1.0e-40f, 0.5f };

    for (int n = 0; n < 48000; ++n)
    {
        const auto x = hostile[n % 7];
        const auto y = compressor.process ({ x, hostile[(n + 3) % 7] });
        ASSERT_TRUE (std::isfinite (y.left) && std::isfinite (y.right));
        // The input is clamped to 16 and the automatic make-up is at most 6 dB, a factor of 1.995,
        // so 2 is just enough.
        ASSERT_LE (std::abs (y.left), 16.0f * 2.0f);
        // The state is checked as well as the output, because a NaN in a recursive value would
        // feed back into itself and never leave.
        ASSERT_TRUE (std::isfinite (compressor.getDetectorPower()));
        ASSERT_TRUE (std::isfinite (compressor.getGainReductionDb()));
        ASSERT_TRUE (std::isfinite (compressor.getDetectorFilterState (0)));
    }

    EXPECT_GT (compressor.getGainReductionDb(), 10.0);

    // A long silence: every recursive state decays and snaps to 0 instead of lingering subnormal.
    for (int n = 0; n < 48000 * 3; ++n)
        compressor.process ({ 0.0f, 0.0f });

    // These comparisons are exact because small values are flushed, not just left to decay. The
    // slowest state is the reduction, and with the 60 ms release three seconds are 50 time
    // constants, enough to go from tens of dB to below 1e-12.
    EXPECT_EQ (compressor.getDetectorFilterState (0), 0.0);
    EXPECT_EQ (compressor.getDetectorFilterState (1), 0.0);
    EXPECT_EQ (compressor.getDetectorPower(), 0.0);
    EXPECT_EQ (compressor.getGainReductionDb(), 0.0);
}

TEST (SustainCompressorTest, SettingsGlideWithA25MsPole)
{
    SustainSettings start;
    start.blend = 0.0f;
    start.amount = 0.0f;

    SustainCompressor compressor;
    compressor.prepare (48000.0, start);

    SustainSettings next = start;
    next.blend = 100.0f;
    next.amount = 60.0f;
    compressor.setTargets (next);
    // setTargets alone moves nothing; the glide advances only as frames are processed.
    EXPECT_EQ (compressor.getCurrentSettings().blend, 0.0f);

    for (int n = 0; n < 1200; ++n) // one time constant
        compressor.process ({ 0.1f, 0.1f });

    // After one time constant a one-pole glide has covered 63.2 % of the way, so blend reads about
    // 63.2 and amount 37.9.
    const auto reached = 1.0 - std::exp (-1.0);
    EXPECT_NEAR (compressor.getCurrentSettings().blend, 100.0 * reached, 0.01);
    EXPECT_NEAR (compressor.getCurrentSettings().amount, 60.0 * reached, 0.01);
    EXPECT_EQ (compressor.getCurrentSettings().attackMs, 18.0f);

    // Gliding back down lands exactly on the target.
    compressor.setTargets (start);

    for (int n = 0; n < 48000; ++n)
        compressor.process ({ 0.1f, 0.1f });

    // Pure decay would never reach 0. The glide snaps once it is within 1e-4, which from 63.2
    // takes about 13.4 time constants, or 16000 of the 48000 frames.
    EXPECT_EQ (compressor.getCurrentSettings().blend, 0.0f);
    EXPECT_EQ (compressor.getCurrentSettings().amount, 0.0f);
}

namespace
{
    // Every formula evaluated afresh on every frame, nothing remembered between frames but the state.
    // The compressor refreshes its derived values only when a setting moves; it must sound identical.
    struct PerFrameCompressor
    {
        // The state kept between frames is the averaged detector power and the smoothed reduction
        // in dB, next to the gliding settings and the filter memory. prepare doesn't clear it, so
        // use a new object for each run.
        double rate = 48000.0, settingsPole = 0.0, detectorPole = 0.0, power = 0.0, reduction = 0.0;
        SustainSettings current, target;
        double previous[2] = { 0.0, 0.0 }, high[2] = { 0.0, 0.0 };

        void prepare (double r, const SustainSettings& s)
        {
            rate = std::clamp (r, 8000.0, 384000.0);
            current = target = SustainCompressor::sanitise (s);
            settingsPole = std::exp (-1.0 / (rate * 0.025));
            detectorPole = std::exp (-1.0 / (rate * 0.008));
        }

        float smooth (float now, float goal) const
        {
            // target (1 - pole) + current pole, in double, kept as float; snapped within 1e-4 in float,
            // or once the step would leave the float where it is.
            const auto next = static_cast<float> (static_cast<double> (goal) * (1.0 - settingsPole) + static_cast<double> (now) * settingsPole);
            // The second test ends a stalled glide. Near 800 floats lie 6.1e-5 apart and at 48 kHz
            // a step is 1/1200 of the distance, so from about 0.037 away the step rounds to
            // nothing and the value would stay short of its goal for good.
            return std::abs (next - goal) < 1.0e-4f || bitsOf (next) == bitsOf (now) ? goal : next;
        }

        StereoFrame process (StereoFrame in)
        {
            // The settings move first, so a new target already affects the frame being processed.
            current.amount = smooth (current.amount, target.amount);
            current.attackMs = smooth (current.attackMs, target.attackMs);
            current.releaseMs = smooth (current.releaseMs, target.releaseMs);
            current.blend = smooth (current.blend, target.blend);
            current.makeupDb = smooth (current.makeupDb, target.makeupDb);
            current.detectorHz = smooth (current.detectorHz, target.detectorHz);

            double x[2];
            const float raw[2] = { in.left, in.right };

            for (int c = 0; c < 2; ++c)
                x[c] = std::isfinite (raw[c]) ? std::clamp (static_cast<double> (raw[c]), -16.0, 16.0) : 0.0;

            const auto k = std::exp (-2.0 * pi * static_cast<double> (current.detectorHz) / rate);

            for (int c = 0; c < 2; ++c)
            {
                // This needs the previous frame's input, so previous may be overwritten only
                // afterwards.
                high[c] = (x[c] + high[c] - previous[c]) * k;
                previous[c] = x[c];
                high[c] = std::abs (high[c]) < 1.0e-20 ? 0.0 : high[c];
            }

            // The louder side's power drives the one gain both sides share. Squares are compared,
            // so polarity doesn't matter.
            const auto e = std::max (high[1] * high[1], std::max (high[0] * high[0], 0.0));
            power = detectorPole * power + (1.0 - detectorPole) * e;
            power = power < 1.0e-25 ? 0.0 : power;

            const auto s = static_cast<double> (current.amount) * 0.01;
            // The threshold falls from -16 dB at amount 0 to -36 dB at amount 100.
            const auto threshold = -16.0 - 20.0 * s;
            // Level and gain through the same vector functions as the stage (their bounds against
            // log10 and pow are tested with the vector math).
            auto level = power;
            dsp::vectorMath::powerToDecibels (&level, &level, 1);
            // The ratio is 1 + 3s, from 1:1 to 4:1, and the slope is the share of the overshoot
            // removed: 0 at amount 0, 0.6 at 50, 0.75 at 100.
            const auto slope = 1.0 - 1.0 / (1.0 + 3.0 * s);
            const auto wanted = SustainCompressor::kneeReductionDb (level - threshold, slope);

            // Attack applies while more reduction is wanted than is in force, release otherwise,
            // equality included.
            const auto time = wanted > reduction ? current.attackMs : current.releaseMs;
            const auto c = std::exp (-1.0 / (static_cast<double> (time) * 0.001 * rate));
            reduction = reduction * c + (1.0 - c) * wanted;
            reduction = reduction < 1.0e-12 ? 0.0 : reduction;

            // Aims to bring the threshold back to -18 dB. Amount 35 gives threshold -23 and slope
            // 0.512, so 2.56 dB. Up to amount 10 the threshold is at or above -18, and the lower
            // limit keeps the make-up from turning into a cut.
            const auto makeup = std::clamp (slope * (-18.0 - threshold), 0.0, 6.0);
            auto g = makeup - reduction;
            dsp::vectorMath::decibelsToGain (&g, &g, 1);
            const auto m = std::pow (10.0, static_cast<double> (current.makeupDb) * 0.05);
            const auto b = static_cast<double> (current.blend) * 0.01;
            // Only the wet share carries the reduction and automatic make-up; the manual make-up
            // scales dry and wet together. At blend 0 the bracket is exactly 1.
            const auto gain = ((1.0 - b) + b * g) * m;
            return { static_cast<float> (x[0] * gain), static_cast<float> (x[1] * gain) };
        }
    };
} // namespace

TEST (SustainCompressorTest, RemembersDerivedValuesWithoutChangingASingleSample)
{
    const auto signal = pluckedSignal (96000, 44100.0, 2.0f);
    // Entry 3 relies on sanitising, and entry 5 repeats entry 4, so that change sets targets that
    // are already reached.
    const SustainSettings blocks[] = {
        { 100, 2, 60, 100, 6, 30 },
        { 0, 60, 800, 0, -18, 200 },
        { 35, 18, 240, 85, 0, 90 },
        { nanValue, 1, 1000, -5, 10, 500 },
        { 72.5f, 9.5f, 130, 55, -4, 120 },
        { 72.5f, 9.5f, 130, 55, -4, 120 },
    };

    SustainCompressor compressor;
    PerFrameCompressor reference;
    compressor.prepare (44100.0, blocks[4]);
    reference.prepare (44100.0, blocks[4]);

    // Long enough between changes for every setting to settle (amount 0 included), plus one
    // change in the middle of a glide.
    struct Change
    {
        size_t frame, block;
    };

    // At 44.1 kHz the glide's time constant is 1102.5 frames, so the change at 700 lands in
    // mid-glide. Going from 100 to within 1e-4 takes about 13.8 time constants, some 15200 frames,
    // which the gaps of 16000 cover. Frames must stay in ascending order, since the loop waits for
    // one entry at a time.
    const Change changes[] = { { 0, 0 }, { 700, 2 }, { 16000, 1 }, { 32000, 2 }, { 48000, 3 }, { 64000, 4 }, { 80000, 5 } };
    size_t nextChange = 0;

    for (size_t n = 0; n < signal.size(); ++n)
    {
        if (nextChange < std::size (changes) && changes[nextChange].frame == n)
        {
            const auto& next = blocks[changes[nextChange++].block];
            compressor.setTargets (next);
            // The reference takes its target directly and has no check of its own, so the values
            // must be sanitised here.
            reference.target = SustainCompressor::sanitise (next);
        }

        const auto x = signal[n];
        const auto a = compressor.process ({ x, 0.7f * x });
        const auto b = reference.process ({ x, 0.7f * x });
        ASSERT_EQ (bitsOf (a.left), bitsOf (b.left)) << "frame " << n;
        ASSERT_EQ (bitsOf (a.right), bitsOf (b.right)) << "frame " << n;
    }
}

// The block form takes the levels and gains of a run at once, a frame is a run of one: on every
// instruction set both give the same samples to the bit, through glides, rests, silence, broken
// samples, any block size and the mono layout (one array for both sides).
TEST (SustainCompressorTest, BlockFormIsProcessFrameByFrameOnEveryInstructionSet)
{
    auto signal = pluckedSignal (48000, 48000.0, 2.0f);
    std::fill (signal.begin() + 30000, signal.begin() + 36000, 0.0f);
    signal[1234] = nanValue;
    signal[5678] = infinity;
    signal[9012] = 40.0f;

    const SustainSettings settings[] = { { 100, 2, 60, 100, 6, 30 }, { 35, 18, 240, 85, 0, 90 }, { 0, 60, 800, 50, -3, 200 } };
    // Sizes may not exceed 1000, the length of the work buffers below.
    const int blockSizes[] = { 1, 7, 64, 65, 256, 1000 };

    forEachDispatchTarget ([&] (std::int64_t)
                           {
        for (const bool mono : { false, true })
        {
            SCOPED_TRACE (mono ? "mono" : "stereo");
            SustainCompressor frameByFrame, blockWise;
            frameByFrame.prepare (48000.0, settings[0]);
            blockWise.prepare (48000.0, settings[0]);

            std::vector<float> left (1000), right (1000);
            int block = 0;
            double largestReduction = 0.0;

            for (size_t start = 0; start < signal.size(); ++block)
            {
                // Targets change at blocks 20, 60, 100 and so on, for both compressors at the same
                // frame. The first change repeats the prepared settings, so the run starts with a
                // stretch at rest.
                if (block % 40 == 20)
                {
                    frameByFrame.setTargets (settings[(block / 40) % 3]);
                    blockWise.setTargets (settings[(block / 40) % 3]);
                }

                const auto size = std::min (static_cast<size_t> (blockSizes[block % 6]), signal.size() - start);

                for (size_t n = 0; n < size; ++n)
                {
                    left[n] = signal[start + n];
                    right[n] = mono ? left[n] : -0.6f * signal[start + n];
                }

                // Works in place, so the arrays are refilled for each block and the expected
                // samples are computed from signal. In mono both pointers name the same array.
                blockWise.processBlock (left.data(), mono ? left.data() : right.data(), static_cast<int> (size));

                for (size_t n = 0; n < size; ++n)
                {
                    const auto x = signal[start + n];
                    const auto expected = frameByFrame.process ({ x, mono ? x : -0.6f * x });

                    ASSERT_EQ (bitsOf (left[n]), bitsOf (expected.left)) << "frame " << start + n;
                    ASSERT_EQ (bitsOf (mono ? left[n] : right[n]), bitsOf (expected.right)) << "frame " << start + n;
                }

                // Equal samples could still hide a diverging state, so the reduction is compared
                // exactly at the end of each block.
                ASSERT_EQ (blockWise.getGainReductionDb(), frameByFrame.getGainReductionDb());
                largestReduction = std::max (largestReduction, frameByFrame.getGainReductionDb());
                start += size;
            }

            // The compressor worked hard enough for the comparison to mean something.
            EXPECT_GT (largestReduction, 10.0);
        } });
}
