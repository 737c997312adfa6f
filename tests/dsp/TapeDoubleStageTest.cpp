#include "TapeDoubleStage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <random>
#include <vector>

namespace
{
    constexpr float nanValue = std::numeric_limits<float>::quiet_NaN();
    constexpr float infinity = std::numeric_limits<float>::infinity();

    // Everything neutral: no tape, no double, 0 dB trim, no drift.
    TapeDoubleSettings neutralSettings()
    {
        TapeDoubleSettings s;
        s.tapeAmount = 0.0f;
        s.lagMs = 23.0f;
        s.drift = 0.0f;
        s.doubleBlend = 0.0f;
        s.width = 0.0f;
        s.trimDb = 0.0f;
        s.tapeEnabled = false;
        s.widthEnabled = false;
        return s;
    }

    // Only the doubled voice, untouched by tape, at a fixed delay.
    TapeDoubleSettings doubledOnlySettings (float lagMs)
    {
        auto s = neutralSettings();
        s.lagMs = lagMs;
        s.doubleBlend = 1.0f;
        s.width = 1.0f;
        s.widthEnabled = true;
        return s;
    }

    TapeDoubleSettings fullSettings()
    {
        TapeDoubleSettings s;
        s.tapeAmount = 1.0f;
        s.lagMs = 31.0f;
        s.drift = 1.0f;
        s.doubleBlend = 0.5f;
        s.width = 1.0f;
        s.trimDb = 0.0f;
        s.tapeEnabled = true;
        s.widthEnabled = true;
        return s;
    }

    // Deterministic noise in -1 .. 1 (a small LCG, so every run feeds the same signal).
    struct Noise
    {
        std::uint32_t state = 12345u;

        float next()
        {
            state = state * 1664525u + 1013904223u;
            return static_cast<float> (state >> 8) / 8388608.0f - 1.0f;
        }
    };

    // The Catmull-Rom kernel in its textbook piecewise form: the response of a fractional delay
    // read to a unit impulse, t samples away from the exact delay.
    double catmullRomKernel (double t)
    {
        const double u = std::abs (t);

        if (u < 1.0)
            return 1.5 * u * u * u - 2.5 * u * u + 1.0;

        if (u < 2.0)
            return -0.5 * u * u * u + 2.5 * u * u - 4.0 * u + 2.0;

        return 0.0;
    }
    // Half the spacing of floats around x: how far rounding a double result to float may move it.
    double halfFloatStep (double x)
    {
        const auto f = static_cast<float> (std::abs (x));
        return 0.5 * static_cast<double> (std::nextafter (f, std::numeric_limits<float>::infinity()) - f);
    }

    // The exact function value for a double argument, far below a double's rounding: long double
    // where it is wider than double (as on x86), otherwise the library's double function, whose own
    // error (up to 2 ulp) is then added to the allowance.
    constexpr bool wideReference = std::numeric_limits<long double>::digits >= 64;
    constexpr double referenceSlackUlp = wideReference ? 0.0 : 2.0;

    long double exactTanh (double x)
    {
        return wideReference ? std::tanh (static_cast<long double> (x)) : static_cast<long double> (std::tanh (x));
    }

    long double exactSin (double x)
    {
        return wideReference ? std::sin (static_cast<long double> (x)) : static_cast<long double> (std::sin (x));
    }

    // |got - exact| in units in the last place of the exact value rounded to double.
    double ulpError (double got, long double exact)
    {
        const auto rounded = static_cast<double> (exact);
        int exponent = 0;
        std::frexp (rounded, &exponent); // |rounded| = m 2^exponent, 0.5 <= m < 1
        const long double ulp = std::ldexp (1.0L, std::max (exponent - 53, -1074));
        return static_cast<double> (std::abs (static_cast<long double> (got) - exact) / ulp);
    }

    // A plain model of the stage written straight from its formulas, one channel after the other, with
    // the standard library's tanh, sin and sqrt and true divisions: the yardstick for the stage's own
    // faster evaluation. It returns the output before the final rounding to float.
    class ReferenceTapeDouble
    {
    public:
        struct Output
        {
            double left, right;
        };

        void prepare (double requestedRate, const TapeDoubleSettings& settings)
        {
            rate = std::isnan (requestedRate) ? 8000.0 : std::max (requestedRate, 8000.0);
            length = static_cast<int> (std::ceil (rate * 0.12)) + 8;
            lines[0].assign (static_cast<std::size_t> (length), 0.0f);
            lines[1].assign (static_cast<std::size_t> (length), 0.0f);

            for (int i = 0; i < 8; ++i)
                coefficient[i] = 1.0 - std::exp (-1.0 / (rate * (i == 1 ? 0.12 : 0.02)));

            wanderCoefficient = 1.0 - std::exp (-1.0 / (rate * 0.55));
            toneCoefficient = 1.0 - std::exp (-45238.93421169302 / rate);
            dcPole = std::exp (-50.26548245743669 / rate);
            setTargets (settings);
            std::copy (std::begin (target), std::end (target), std::begin (current));
        }

        void setTargets (const TapeDoubleSettings& s)
        {
            const auto sanitise = [] (float v, float lo, float hi, float fallback)
            { return static_cast<double> (std::isfinite (v) ? std::clamp (v, lo, hi) : fallback); };

            target[0] = sanitise (s.tapeAmount, 0.0f, 1.0f, 0.25f);
            target[1] = sanitise (s.lagMs, 8.0f, 80.0f, 23.0f);
            target[2] = sanitise (s.drift, 0.0f, 1.0f, 0.25f);
            target[3] = sanitise (s.doubleBlend, 0.0f, 1.0f, 0.5f);
            target[4] = sanitise (s.width, 0.0f, 1.0f, 0.8f);
            target[5] = std::pow (10.0, sanitise (s.trimDb, -24.0f, 6.0f, -3.0f) / 20.0);
            target[6] = s.tapeEnabled ? 1.0 : 0.0;
            target[7] = s.widthEnabled ? 1.0 : 0.0;
        }

        Output process (StereoFrame input)
        {
            for (int i = 0; i < 8; ++i)
                current[i] = (target[i] - current[i]) * coefficient[i] + current[i];

            const double e = current[0] * current[6];
            const double b = current[3] * current[7];

            if (--hold <= 0)
            {
                const double r1 = static_cast<double> (nextRandom());
                const double r2 = static_cast<double> (nextRandom());
                randomTarget = r1 / 2147483647.5 - 1.0;
                hold = static_cast<int> ((((r2 / 2147483647.5 - 1.0) + 1.0) * 0.9 + 1.2) * rate);
            }

            wander = wander + (randomTarget - wander) * wanderCoefficient;
            slowPhase += 1.1938052083641213 / rate;
            fastPhase += 42.09734155810323 / rate;

            if (slowPhase >= 6.283185307179586)
                slowPhase -= 6.283185307179586;
            if (fastPhase >= 6.283185307179586)
                fastPhase -= 6.283185307179586;

            const double delayMs = current[1] + current[2] * current[2] * (0.8 * std::sin (slowPhase) + 2.4 * wander + 0.025 * std::sin (fastPhase));
            const double d = delayMs * 0.001 * rate;

            const double a1 = 1.0 + 4.5 * e, k1 = 0.025 * e, a2 = 1.0 + 4.8 * e, k2 = 0.035 * e;
            const float in[2] = { input.left, input.right };
            double direct[2], doubled[2];

            for (int ch = 0; ch < 2; ++ch)
            {
                const double x = std::isfinite (in[ch]) ? std::clamp (static_cast<double> (in[ch]), -32.0, 32.0) : 0.0;
                auto& line = lines[ch];
                line[static_cast<std::size_t> (write)] = static_cast<float> (x);
                direct[ch] = x + e * (tape (x, a1, k1, 0.16 * e, voices[0][ch]) - x);

                double position = write - d;
                if (position < 0.0)
                    position += length;

                const int i = static_cast<int> (position);
                const double fr = position - i;
                const auto at = [&] (int index)
                {
                    if (index < 0)
                        index += length;
                    if (index >= length)
                        index -= length;
                    return static_cast<double> (line[static_cast<std::size_t> (index)]);
                };
                const double sm1 = at (i - 1), s0 = at (i), s1 = at (i + 1), s2 = at (i + 2);
                const double c1 = 0.5 * (s1 - sm1);
                const double c2 = sm1 - 2.5 * s0 + 2.0 * s1 - 0.5 * s2;
                const double c3 = 0.5 * (s2 - sm1) + 1.5 * (s0 - s1);
                const double v = ((c3 * fr + c2) * fr + c1) * fr + s0;
                doubled[ch] = v + e * (tape (v, a2, k2, 0.24 * e, voices[1][ch]) - v);
            }

            if (++write >= length)
                write = 0;

            const double md = (direct[0] + direct[1]) / 2.0, sd = (direct[0] - direct[1]) / 2.0;
            const double mw = (doubled[0] + doubled[1]) / 2.0, sw = (doubled[0] - doubled[1]) / 2.0;
            const double mid = (1.0 - b) * md + b * mw;
            const double side = (1.0 - b) * sd + b * sw + 2.0 * current[4] * b * (1.0 - b) * (md - mw);
            return { (mid + side) * current[5], (mid - side) * current[5] };
        }

    private:
        struct Voice
        {
            double tone = 0.0, dcInput = 0.0, dcOutput = 0.0;
        };

        // Returns y, the DC blocker's output before the flush.
        double tape (double x, double drive, double bias, double toneDepth, Voice& voice) const
        {
            const double p = (std::tanh (drive * x + bias) - std::tanh (bias)) / std::sqrt (drive);
            voice.tone = voice.tone + (p - voice.tone) * toneCoefficient;
            const double q = p + toneDepth * (voice.tone - p);
            const double y = q - voice.dcInput + dcPole * voice.dcOutput;
            voice.dcInput = q;
            voice.dcOutput = std::abs (y) < 1.0e-24 ? 0.0 : y;
            return y;
        }

        std::uint32_t nextRandom()
        {
            generator ^= generator << 13;
            generator ^= generator >> 17;
            generator ^= generator << 5;
            return generator;
        }

        double rate = 48000.0;
        int length = 0, write = 0, hold = 0;
        std::uint32_t generator = 0x7b199327u;
        std::vector<float> lines[2];
        double current[8] = {}, target[8] = {}, coefficient[8] = {};
        double wander = 0.0, randomTarget = 0.0, wanderCoefficient = 0.0, slowPhase = 0.0, fastPhase = 0.0;
        double toneCoefficient = 0.0, dcPole = 0.0;
        Voice voices[2][2]; // direct, doubled; left, right
    };
} // namespace

TEST (TapeDoubleStage, PassesInputThroughBeforePrepare)
{
    TapeDoubleStage stage;
    stage.setTargets (fullSettings());

    EXPECT_EQ (stage.getBufferLength(), 0);

    const StereoFrame inputs[] = { { 0.3f, -1.7f }, { 100.0f, -250.0f }, { 0.0f, 1.0e-30f } };

    for (const auto& in : inputs)
    {
        const auto out = stage.process (in);
        EXPECT_EQ (out.left, in.left);
        EXPECT_EQ (out.right, in.right);
    }

    const auto out = stage.process ({ nanValue, infinity });
    EXPECT_TRUE (std::isnan (out.left));
    EXPECT_EQ (out.right, infinity);
}

TEST (TapeDoubleStage, DelayLineLengthFollowsTheRate)
{
    struct Case
    {
        double rate;
        double expectedRate;
        int expectedLength;
    };

    const Case cases[] = {
        { 176400.0, 176400.0, 21176 },
        { 192000.0, 192000.0, 23048 },
        { 2000.0, 8000.0, 968 },
        { 8000.0, 8000.0, 968 },
        { 0.0, 8000.0, 968 },
        { -44100.0, 8000.0, 968 },
        { std::numeric_limits<double>::quiet_NaN(), 8000.0, 968 },
        { -std::numeric_limits<double>::infinity(), 8000.0, 968 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.rate);
        TapeDoubleStage stage;
        stage.prepare (c.rate, neutralSettings());
        EXPECT_EQ (stage.getRate(), c.expectedRate);
        EXPECT_EQ (stage.getBufferLength(), c.expectedLength);
    }

    // An absurd rate must not turn into an absurd allocation or an overflowing length.
    TapeDoubleStage stage;
    stage.prepare (std::numeric_limits<double>::infinity(), neutralSettings());
    EXPECT_TRUE (std::isfinite (stage.getRate()));
    EXPECT_GT (stage.getBufferLength(), 23048);
    EXPECT_EQ (stage.getBufferLength(), static_cast<int> (std::ceil (stage.getRate() * 0.12)) + 8);
}

TEST (TapeDoubleStage, NeutralSettingsGiveTheConditionedInputTimesTheTrim)
{
    struct Case
    {
        float trimDb;
        double expectedGain;
    };

    const Case cases[] = {
        { 0.0f, 1.0 },
        { -6.0f, 0.50118723362727224 },
        { 6.0f, 1.9952623149688795 },
        { 20.0f, 1.9952623149688795 },     // clamped to +6 dB
        { -100.0f, 0.063095734448019331 }, // clamped to -24 dB
        { nanValue, 0.70794578438413791 }, // falls back to -3 dB
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.trimDb);
        auto settings = neutralSettings();
        settings.trimDb = c.trimDb;
        settings.tapeAmount = 0.7f;  // the tape switch is off, so the amount must not matter
        settings.doubleBlend = 0.9f; // likewise for the width switch

        TapeDoubleStage stage;
        stage.prepare (176400.0, settings);

        Noise noise;

        for (int n = 0; n < 4000; ++n)
        {
            const float l = 3.0f * noise.next();
            const float r = 0.01f * noise.next();
            const auto out = stage.process ({ l, r });

            if (c.trimDb == 0.0f)
            {
                // 0 dB: exact, because every double rounding is far below a float step.
                ASSERT_EQ (out.left, l) << n;
                ASSERT_EQ (out.right, r) << n;
            }
            else
            {
                ASSERT_NEAR (out.left, l * c.expectedGain, 1.0e-6 * std::abs (l) + 1.0e-9) << n;
                ASSERT_NEAR (out.right, r * c.expectedGain, 1.0e-6 * std::abs (r) + 1.0e-9) << n;
            }
        }

        // Out-of-range and non-finite samples: clipped to +/-32, or replaced by silence.
        const StereoFrame wild[] = { { 100.0f, nanValue }, { -infinity, -100.0f }, { infinity, 32.5f } };
        const StereoFrame tamed[] = { { 32.0f, 0.0f }, { 0.0f, -32.0f }, { 0.0f, 32.0f } };

        for (std::size_t i = 0; i < std::size (wild); ++i)
        {
            const auto out = stage.process (wild[i]);
            EXPECT_NEAR (out.left, tamed[i].left * c.expectedGain, 1.0e-5);
            EXPECT_NEAR (out.right, tamed[i].right * c.expectedGain, 1.0e-5);
        }
    }
}

TEST (TapeDoubleStage, FullBlendGivesOnlyTheDoubledVoiceAtTheLag)
{
    // At 8000 Hz every millisecond is 8 samples, so these lags land on whole and fractional delays.
    // The impulse sits near the end of the delay line, so the read wraps around while it passes.
    // It is 100, which the stage must record as 32.
    const float lags[] = { 10.0f, 23.0625f, 33.3f, 8.0f, 80.0f, 0.0f /* clamped to 8 */, 200.0f /* to 80 */ };

    for (const float lag : lags)
    {
        SCOPED_TRACE (lag);
        TapeDoubleStage stage;
        stage.prepare (8000.0, doubledOnlySettings (lag));

        const double delay = static_cast<double> (std::clamp (lag, 8.0f, 80.0f)) * 8.0;
        const int impulseAt = stage.getBufferLength() - 1;
        const int frames = impulseAt + static_cast<int> (delay) + 4;

        for (int n = 0; n < frames; ++n)
        {
            const float x = n == impulseAt ? 100.0f : 0.0f;
            const auto out = stage.process ({ x, x });
            const double expected = 32.0 * catmullRomKernel (static_cast<double> (n - impulseAt) - delay);

            ASSERT_NEAR (out.left, expected, 2.0e-5) << n;
            ASSERT_NEAR (out.right, expected, 2.0e-5) << n;
        }
    }
}

TEST (TapeDoubleStage, FullBlendWithTapeAndDriftIsStillOnlyTheDelayedVoice)
{
    auto settings = fullSettings();
    settings.doubleBlend = 1.0f;
    settings.lagMs = 40.0f;

    TapeDoubleStage stage;
    stage.prepare (8000.0, settings);

    // Let the wander move away from its start before the impulse.
    const int impulseAt = 12000;
    int peakAt = -1;
    double peak = 0.0;
    double delayAtPeak = 0.0;

    for (int n = 0; n < impulseAt + 1000; ++n)
    {
        const float x = n == impulseAt ? 1.0f : 0.0f;
        const auto out = stage.process ({ x, x });

        EXPECT_EQ (out.left, out.right);

        // No direct signal at all: silence until the double arrives (the earliest possible read).
        if (n < impulseAt + static_cast<int> ((40.0 - 3.225) * 8.0) - 2)
        {
            ASSERT_EQ (out.left, 0.0f) << n;
        }

        if (std::abs (out.left) > peak)
        {
            peak = std::abs (out.left);
            peakAt = n;
            delayAtPeak = stage.getCurrentDelayMs();
        }
    }

    EXPECT_GT (peak, 0.2);
    EXPECT_NEAR (static_cast<double> (peakAt - impulseAt), delayAtPeak * 8.0, 1.0);
    EXPECT_GT (std::abs (delayAtPeak - 40.0), 0.05); // the drift really moved the delay
}

TEST (TapeDoubleStage, MidDifferenceGoesToTheSideInProportionToWidth)
{
    // Three stages prepared alike draw the same drift, so direct-only and doubled-only stages give
    // Md and Mw of the even blend exactly.
    const float widths[] = { 1.0f, 0.5f, 0.0f };

    for (const float width : widths)
    {
        SCOPED_TRACE (width);
        auto settings = fullSettings();
        settings.width = width;
        settings.trimDb = -3.0f;

        TapeDoubleStage directOnly, doubledOnly, even;
        settings.doubleBlend = 0.0f;
        directOnly.prepare (176400.0, settings);
        settings.doubleBlend = 1.0f;
        doubledOnly.prepare (176400.0, settings);
        settings.doubleBlend = 0.5f;
        even.prepare (176400.0, settings);

        Noise noise;
        double largestSide = 0.0;

        for (int n = 0; n < 20000; ++n)
        {
            // A mono input: any side signal comes from the width term alone.
            const float x = 0.8f * std::sin (0.0113f * static_cast<float> (n)) + 0.2f * noise.next();
            const auto a = directOnly.process ({ x, x });
            const auto b = doubledOnly.process ({ x, x });
            const auto c = even.process ({ x, x });

            const double md = a.left;
            const double mw = b.left;
            const double side = 0.5 * (static_cast<double> (c.left) - static_cast<double> (c.right));
            const double mid = 0.5 * (static_cast<double> (c.left) + static_cast<double> (c.right));

            ASSERT_NEAR (side, 0.5 * width * (md - mw), 2.0e-6) << n;
            ASSERT_NEAR (mid, 0.5 * (md + mw), 2.0e-6) << n;
            largestSide = std::max (largestSide, std::abs (side));
        }

        if (width > 0.0f)
            EXPECT_GT (largestSide, 0.05 * width);
        else
            EXPECT_EQ (largestSide, 0.0);
    }
}

TEST (TapeDoubleStage, WithoutDriftTheDelayIsExactlyTheGlidingLag)
{
    auto settings = fullSettings();
    settings.drift = 0.0f;
    settings.lagMs = 20.0f;

    TapeDoubleStage stage;
    stage.prepare (8000.0, settings);

    settings.lagMs = 60.0f;
    stage.setTargets (settings);

    const int glideFrames = static_cast<int> (0.12 * 8000.0); // one 120 ms time constant
    Noise noise;

    for (int n = 1; n <= 3 * glideFrames; ++n)
    {
        const float x = noise.next();
        stage.process ({ x, -x });
        ASSERT_EQ (stage.getCurrentDelayMs(), stage.getCurrentLagMs()) << n;

        if (n == glideFrames)
        {
            EXPECT_NEAR (stage.getCurrentLagMs(), 20.0 + 40.0 * (1.0 - std::exp (-1.0)), 0.02);
        }
    }

    EXPECT_NEAR (stage.getCurrentLagMs(), 20.0 + 40.0 * (1.0 - std::exp (-3.0)), 0.02);

    // The drift generator kept running underneath.
    EXPECT_NE (stage.getRandomTarget(), 0.0);
    EXPECT_GT (stage.getHoldCounter(), 0);
}

TEST (TapeDoubleStage, DelayWanderScalesWithTheSquareOfDrift)
{
    struct Case
    {
        float drift;
        double depth; // expected drift squared
    };

    const Case cases[] = {
        { 0.5f, 0.25 },
        { 0.25f, 0.0625 },
        { nanValue, 0.0625 }, // falls back to 0.25
        { 5.0f, 1.0 },        // clamped to 1
        { -1.0f, 0.0 },       // clamped to 0
    };

    auto settings = fullSettings();
    settings.lagMs = 50.0f;

    TapeDoubleStage reference;
    reference.prepare (8000.0, settings);

    std::vector<TapeDoubleStage> stages (std::size (cases));

    for (std::size_t i = 0; i < stages.size(); ++i)
    {
        settings.drift = cases[i].drift;
        stages[i].prepare (8000.0, settings);
    }

    double largestWander = 0.0;

    for (int n = 0; n < 8 * 8000; ++n)
    {
        reference.process ({});
        const double wander = reference.getCurrentDelayMs() - 50.0;

        ASSERT_LE (std::abs (wander), 3.225);
        largestWander = std::max (largestWander, std::abs (wander));

        for (std::size_t i = 0; i < stages.size(); ++i)
        {
            stages[i].process ({});
            ASSERT_NEAR (stages[i].getCurrentDelayMs() - 50.0, cases[i].depth * wander, 1.0e-12) << i << " " << n;
        }
    }

    EXPECT_GT (largestWander, 0.5);
}

TEST (TapeDoubleStage, DriftGeneratorStartsFromItsFixedSeed)
{
    // The first xorshift (13, 17, 5) outputs from the seed 0x7b199327, worked out by hand.
    constexpr std::uint32_t r1 = 0x66d7a4b9u;
    constexpr std::uint32_t r3 = 0x444aabbeu;

    struct Case
    {
        double rate;
        int firstHold;  // trunc ((r2 / 2147483647.5 * 0.9 + 1.2) * rate), r2 = 0xda597eb9
        int secondHold; // the same with r4 = 0x36910720
    };

    const Case cases[] = { { 8000.0, 21882, 12669 }, { 176400.0, 482501, 279359 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.rate);
        TapeDoubleStage stage;
        stage.prepare (c.rate, fullSettings());

        EXPECT_EQ (stage.getHoldCounter(), 0);
        EXPECT_EQ (stage.getRandomTarget(), 0.0);

        // The first frame draws (the counter starts at 0).
        stage.process ({});
        EXPECT_DOUBLE_EQ (stage.getRandomTarget(), static_cast<double> (r1) / 2147483647.5 - 1.0);
        EXPECT_NEAR (stage.getRandomTarget(), -0.196544084, 1.0e-9);
        EXPECT_EQ (stage.getHoldCounter(), c.firstHold);

        // The target holds for exactly that many frames.
        for (int n = 1; n < c.firstHold; ++n)
            stage.process ({});

        EXPECT_EQ (stage.getHoldCounter(), 1);
        EXPECT_NEAR (stage.getRandomTarget(), -0.196544084, 1.0e-9);

        stage.process ({});
        EXPECT_DOUBLE_EQ (stage.getRandomTarget(), static_cast<double> (r3) / 2147483647.5 - 1.0);
        EXPECT_NEAR (stage.getRandomTarget(), -0.466471226, 1.0e-9);
        EXPECT_EQ (stage.getHoldCounter(), c.secondHold);
    }
}

TEST (TapeDoubleStage, StagesPreparedAlikeSoundIdenticalAndPrepareStartsAfresh)
{
    const auto settings = fullSettings();

    TapeDoubleStage first, second, reused;
    first.prepare (8000.0, settings);
    second.prepare (8000.0, settings);

    // A stage that ran at a higher rate (longer delay lines, moved drift and filters) and is then
    // prepared again must start exactly like a new one.
    reused.prepare (192000.0, settings);
    Noise warmUp;

    for (int n = 0; n < 50000; ++n)
        reused.process ({ 5.0f * warmUp.next(), warmUp.next() });

    reused.prepare (8000.0, settings);
    EXPECT_EQ (reused.getBufferLength(), 968);

    Noise noise;

    for (int n = 0; n < 40000; ++n)
    {
        const StereoFrame in { noise.next(), 0.5f * noise.next() };
        const auto a = first.process (in);
        const auto b = second.process (in);
        const auto c = reused.process (in);

        ASSERT_EQ (a.left, b.left) << n;
        ASSERT_EQ (a.right, b.right) << n;
        ASSERT_EQ (a.left, c.left) << n;
        ASSERT_EQ (a.right, c.right) << n;
    }
}

TEST (TapeDoubleStage, TapeVoicesFollowTheirShapersWhileTheDepthGlides)
{
    // Each voice alone (blend 0: direct, blend 1: doubled at a whole-sample delay without drift),
    // checked against a plain model of its tape path while the tape switch and amount glide, so the
    // shaper constants change every frame for a while. The model uses std::tanh and a true division.
    struct Voice
    {
        const char* name;
        float blend;
        int delay; // samples between the input and what this voice shapes
        double drive, bias, toneDepth;
    };

    const Voice voices[] = { { "direct", 0.0f, 0, 4.5, 0.025, 0.16 }, { "doubled", 1.0f, 80, 4.8, 0.035, 0.24 } };

    constexpr double rate = 8000.0;
    constexpr int frames = 6000;
    const double amountCoefficient = 1.0 - std::exp (-1.0 / (rate * 0.02));
    const double toneCoefficient = 1.0 - std::exp (-2.0 * 3.141592653589793 * 7200.0 / rate);
    const double dcPole = std::exp (-2.0 * 3.141592653589793 * 8.0 / rate);

    // Asymmetric input, so the bias and the DC blocker both matter.
    std::vector<float> inputs[2];

    for (int n = 0; n < frames; ++n)
    {
        inputs[0].push_back (0.9f * std::sin (0.07f * static_cast<float> (n)) + 0.2f);
        inputs[1].push_back (0.4f * std::sin (0.31f * static_cast<float> (n)));
    }

    for (const auto& voice : voices)
    {
        SCOPED_TRACE (voice.name);
        auto settings = fullSettings();
        settings.doubleBlend = voice.blend;
        settings.drift = 0.0f;
        settings.lagMs = 10.0f; // 80 samples at 8000 Hz, heard only in the doubled voice
        settings.tapeEnabled = false;
        settings.tapeAmount = 0.3f;

        TapeDoubleStage stage;
        stage.prepare (rate, settings);

        // The stage smooths the settings as handed over, in float: 0.3f, not 0.3.
        double amount = static_cast<double> (0.3f);
        double tapeSwitch = 0.0;
        double amountTarget = static_cast<double> (0.3f);
        double switchTarget = 0.0;
        double tone[2] = {};
        double dcIn[2] = {};
        double dcOut[2] = {};
        double largestColour = 0.0;

        for (int n = 0; n < frames; ++n)
        {
            if (n == 500)
            {
                settings.tapeEnabled = true;
                stage.setTargets (settings);
                switchTarget = 1.0;
            }
            else if (n == 3000)
            {
                settings.tapeAmount = 1.0f;
                stage.setTargets (settings);
                amountTarget = 1.0;
            }

            amount += (amountTarget - amount) * amountCoefficient;
            tapeSwitch += (switchTarget - tapeSwitch) * amountCoefficient;
            const double e = amount * tapeSwitch;

            const auto out = stage.process ({ inputs[0][static_cast<std::size_t> (n)], inputs[1][static_cast<std::size_t> (n)] });
            const float got[2] = { out.left, out.right };

            for (std::size_t ch = 0; ch < 2; ++ch)
            {
                const int source = n - voice.delay;
                const double x = source < 0 ? 0.0 : static_cast<double> (inputs[ch][static_cast<std::size_t> (source)]);
                const double drive = 1.0 + voice.drive * e;
                const double p = (std::tanh (drive * x + voice.bias * e) - std::tanh (voice.bias * e)) / std::sqrt (drive);
                tone[ch] += (p - tone[ch]) * toneCoefficient;
                const double q = p + voice.toneDepth * e * (tone[ch] - p);
                const double y = q - dcIn[ch] + dcPole * dcOut[ch];
                dcIn[ch] = q;
                dcOut[ch] = std::abs (y) < 1.0e-24 ? 0.0 : y;
                const double expected = x + e * (y - x);

                // The stage's tanh is within 1.5 ulp and std::tanh within 2, and it multiplies by
                // 1 / sqrt where this divides: the doubles differ by a few 1e-16 at most, far
                // below the rounding to float.
                ASSERT_NEAR (got[ch], expected, halfFloatStep (expected) + 1.0e-13) << ch << " " << n;
                largestColour = std::max (largestColour, std::abs (expected - x));
            }
        }

        EXPECT_GT (largestColour, 0.3);
    }
}

TEST (TapeDoubleStage, ExtremeRatesAndSettingsStayInsideTheDelayLine)
{
    const double rates[] = { 2000.0, 8000.0, 176400.0, std::numeric_limits<double>::infinity() };

    for (const double requestedRate : rates)
    {
        SCOPED_TRACE (requestedRate);
        auto settings = fullSettings();
        settings.trimDb = 6.0f;

        TapeDoubleStage stage;
        stage.prepare (requestedRate, settings);

        const double rate = stage.getRate();
        const double lastSafeDelay = static_cast<double> (stage.getBufferLength() - 3);
        const int frames = static_cast<int> (std::min (4.0 * rate, 600000.0));
        const int blockSize = std::max (64, frames / 40);
        Noise noise;

        for (int n = 0; n < frames; ++n)
        {
            if (n % blockSize == 0)
            {
                // Jump the lag between its extremes, and throw in nonsense now and then.
                const int block = n / blockSize;
                settings.lagMs = block % 2 == 0 ? 200.0f : -5.0f;
                settings.drift = block % 3 == 0 ? infinity : 1.0f;
                settings.tapeAmount = block % 5 == 0 ? 7.0f : 1.0f;
                stage.setTargets (settings);
            }

            float l = 100.0f * noise.next();
            float r = 100.0f * noise.next();

            if (n % 97 == 0)
                l = nanValue;
            if (n % 89 == 0)
                r = -infinity;

            const auto out = stage.process ({ l, r });
            ASSERT_TRUE (std::isfinite (out.left) && std::isfinite (out.right)) << n;
            ASSERT_LT (std::abs (out.left), 1000.0f) << n;
            ASSERT_LT (std::abs (out.right), 1000.0f) << n;

            const double delayMs = stage.getCurrentDelayMs();
            ASSERT_GE (delayMs, 8.0 - 3.225) << n;
            ASSERT_LE (delayMs, 80.0 + 3.225) << n;
            ASSERT_LE (delayMs * 0.001 * rate, lastSafeDelay) << n;
        }
    }
}

TEST (TapeDoubleStage, TanhStaysWithinItsBoundOverTheStagesRange)
{
    // The shapers see a x + k with |x| <= 32 (40 after the interpolator's overshoot), a <= 5.8 and
    // k <= 0.035. Swept: a dense grid over the rounding range, tiny and huge arguments, the seam
    // of the two formulas at 0.55 and the approach to saturation, each lane in its own region.
    constexpr double claimedUlp = 1.5;
    std::vector<double> arguments;

    for (int i = 0; i <= 1 << 20; ++i)
        arguments.push_back (20.0 * (static_cast<double> (i) + 0.318309886) / static_cast<double> (1 << 20));

    for (int i = 0; i <= 20000; ++i)
        arguments.push_back (std::pow (10.0, -320.0 + 321.3 * static_cast<double> (i) / 20000.0)); // 1e-320 .. 20

    for (double centre : { 0.55, 0.3465735902799727, 19.06154746539849, 18.714973875118524 })
        for (int step = -3000; step <= 3000; ++step)
            arguments.push_back (centre + static_cast<double> (step) * std::abs (centre) * 1.0e-15);

    for (double x = 20.0; x <= 256.0; x += 0.37)
        arguments.push_back (x);

    arguments.insert (arguments.end(), { 0.0, std::numeric_limits<double>::denorm_min(), 1.0e-310, 5.8 * 40.0 + 0.035, 1.0e6, 1.0e300, std::numeric_limits<double>::max() });

    double worst = 0.0;
    double worstAt = 0.0;

    for (std::size_t i = 0; i < arguments.size(); ++i)
    {
        // Pair each argument with another from far away in the list, and with its own negative.
        const double x = arguments[i];
        const double other = arguments[arguments.size() - 1 - i];
        const auto mixed = dsp::tanhPair ({ x, other });
        const auto odd = dsp::tanhPair ({ x, -x });

        ASSERT_EQ (mixed.first, odd.first) << x;
        ASSERT_EQ (odd.second, -odd.first) << x;

        for (const auto& [argument, value] : { std::pair { x, mixed.first }, std::pair { other, mixed.second } })
        {
            const double error = ulpError (value, exactTanh (argument));

            if (error > worst)
            {
                worst = error;
                worstAt = argument;
            }
        }
    }

    EXPECT_LE (worst, claimedUlp + referenceSlackUlp) << "at " << worstAt;
    EXPECT_GT (worst, 0.5) << "the sweep should reach a few rounding errors";

    // Signed zero, saturation, infinities and NaN.
    EXPECT_TRUE (std::signbit (dsp::tanhPair ({ -0.0, 0.0 }).first));
    EXPECT_EQ (dsp::tanhPair ({ 19.1, -19.1 }).first, 1.0);
    EXPECT_EQ (dsp::tanhPair ({ 19.1, -19.1 }).second, -1.0);
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ (dsp::tanhPair ({ inf, -inf }).first, 1.0);
    EXPECT_EQ (dsp::tanhPair ({ inf, -inf }).second, -1.0);
    EXPECT_TRUE (std::isnan (dsp::tanhPair ({ std::nan (""), 1.0 }).first));
}

TEST (TapeDoubleStage, SineStaysWithinItsBoundOverTheLfoPhases)
{
    // The drift LFOs take phases in 0 .. 2 pi; the function promises |x| <= 16. The hard places
    // are the ends of each quarter turn and the zeros near pi and 2 pi, where the reduction must
    // not lose the small remainder.
    constexpr double claimedUlp = 2.0;
    std::vector<double> arguments;

    for (int i = 0; i <= 1 << 20; ++i)
        arguments.push_back (6.283185307179586 * (static_cast<double> (i) + 0.271828) / static_cast<double> (1 << 20));

    for (int i = 0; i <= 100000; ++i)
        arguments.push_back (-16.0 + 32.0 * static_cast<double> (i) / 100000.0);

    for (int quarter = 1; quarter <= 10; ++quarter)
    {
        double x = quarter * 1.5707963267948966;

        for (int step = 0; step < 2000; ++step)
            x = std::nextafter (x, 0.0);

        for (int step = 0; step < 4000; ++step, x = std::nextafter (x, 100.0))
            arguments.push_back (x);
    }

    for (int i = 0; i <= 2000; ++i)
        arguments.push_back (std::pow (10.0, -300.0 + 300.0 * static_cast<double> (i) / 2000.0));

    double worst = 0.0;
    double worstAt = 0.0;

    for (const double x : arguments)
    {
        const auto value = dsp::sinPair ({ x, -x });
        ASSERT_EQ (value.second, -value.first) << x;

        const double error = ulpError (value.first, exactSin (x));

        if (error > worst)
        {
            worst = error;
            worstAt = x;
        }
    }

    EXPECT_LE (worst, claimedUlp + referenceSlackUlp) << "at " << worstAt;
    EXPECT_GT (worst, 0.5) << "the sweep should reach a few rounding errors";

    // Near pi the sine is the tiny remainder itself: still good to the last bits.
    const double nearPi = 3.141592653589793;
    EXPECT_LE (ulpError (dsp::sinPair ({ nearPi, 0.0 }).first, exactSin (nearPi)), claimedUlp + referenceSlackUlp);
    EXPECT_EQ (dsp::sinPair ({ 0.0, 0.0 }).first, 0.0);

    const double inf = std::numeric_limits<double>::infinity();
    const auto broken = dsp::sinPair ({ inf, std::nan ("") });
    EXPECT_TRUE (std::isnan (broken.first));
    EXPECT_TRUE (std::isnan (broken.second));
}

TEST (TapeDoubleStage, MatchesThePlainFormulasToTheRoundingOfItsOutput)
{
    // The whole stage against a straight model of its formulas, through glides of every setting,
    // steady stretches, drift draws, wild inputs and both lane regions of the tanh. The stage's tanh
    // (1.5 ulp) and sine (2 ulp), its 1 / sqrt and its grouping of the mix differ from the model's
    // doubles by a few rounding units; through the filters (gain at most 2) and the 1.5 ms/ulp delay
    // slope into inputs of up to +-40 per sample that stays below 1e-11. So every output is the
    // model's double rounded to float, give or take that.
    TapeDoubleStage stage;
    ReferenceTapeDouble model;
    auto settings = fullSettings();
    settings.trimDb = 4.0f;
    stage.prepare (48000.0, settings);
    model.prepare (48000.0, settings);

    std::mt19937 random (7);
    std::uniform_real_distribution<float> uniform (-1.0f, 1.0f);
    double largestOutput = 0.0;

    for (int n = 0; n < 200000; ++n)
    {
        if (n % 20000 == 10000)
        {
            // Settings move, glide over the next frames, and then rest.
            settings.tapeAmount = 0.5f + 0.5f * uniform (random);
            settings.lagMs = 44.0f + 36.0f * uniform (random);
            settings.drift = 0.5f + 0.5f * uniform (random);
            settings.doubleBlend = 0.5f + 0.5f * uniform (random);
            settings.width = 0.5f + 0.5f * uniform (random);
            settings.trimDb = -9.0f + 15.0f * uniform (random);
            settings.tapeEnabled = n != 50000;
            settings.widthEnabled = n != 90000;
            stage.setTargets (settings);
            model.setTargets (settings);
        }

        // A tone with noise, louder now and then (both lanes in the far tanh region), quieter at
        // other times (both near), and now and then beyond the input clamp or broken; at the end
        // silence, into which the DC blockers decay until they flush.
        const float level = n >= 120000 ? 0.0f : ((n / 7000) % 3 == 0 ? 6.0f : ((n / 7000) % 3 == 1 ? 0.05f : 1.0f));
        StereoFrame input { level * (0.7f * std::sin (0.013f * static_cast<float> (n)) + 0.3f * uniform (random)),
                            level * (0.7f * std::sin (0.011f * static_cast<float> (n)) + 0.3f * uniform (random)) };

        if (n % 4999 == 0 && n < 120000)
            input.left = 100.0f;
        if (n % 7919 == 0 && n < 120000)
            input.right = nanValue;

        const auto got = stage.process (input);
        const auto expected = model.process (input);

        ASSERT_NEAR (got.left, expected.left, halfFloatStep (expected.left) + 1.0e-11) << n;
        ASSERT_NEAR (got.right, expected.right, halfFloatStep (expected.right) + 1.0e-11) << n;
        largestOutput = std::max (largestOutput, std::abs (expected.left));
    }

    EXPECT_GT (largestOutput, 1.0);
}

namespace
{
    std::uint32_t bitsOf (float x)
    {
        std::uint32_t bits = 0;
        std::memcpy (&bits, &x, sizeof (bits));
        return bits;
    }

    // Random settings for the block test: all ranges, both switches, now and then a value out of
    // range or NaN; keepLag leaves the lag alone so that the stage settles soon.
    TapeDoubleSettings randomSettings (std::mt19937& random, const TapeDoubleSettings& previous, bool keepLag)
    {
        std::uniform_real_distribution<float> unit (0.0f, 1.0f);
        const auto pick = [&] (float low, float high)
        {
            const auto roll = unit (random);

            if (roll < 0.03f)
                return nanValue;

            if (roll < 0.06f)
                return high * 3.0f;

            return low + (high - low) * unit (random);
        };

        TapeDoubleSettings s;
        s.tapeAmount = pick (0.0f, 1.0f);
        s.lagMs = keepLag ? previous.lagMs : pick (8.0f, 80.0f);
        s.drift = pick (0.0f, 1.0f);
        s.doubleBlend = pick (0.0f, 1.0f);
        s.width = pick (0.0f, 1.0f);
        s.trimDb = pick (-24.0f, 6.0f);
        s.tapeEnabled = unit (random) < 0.8f;
        s.widthEnabled = unit (random) < 0.8f;
        return s;
    }

    // Guitar-like noise with stretches of silence, NaN, infinities, +-100 and subnormals.
    void fillBlock (std::mt19937& random, float* left, float* right, int numFrames)
    {
        std::uniform_real_distribution<float> unit (-1.0f, 1.0f);
        std::uniform_int_distribution<int> kind (0, 19);
        const float specials[] = { nanValue, infinity, -infinity, 100.0f, -100.0f, 1.0e-40f, -0.0f, 31.99f, 32.5f };
        int mode = kind (random);

        for (int n = 0; n < numFrames; ++n)
        {
            if (n % 64 == 0)
                mode = kind (random);

            if (mode == 0)
            {
                left[n] = right[n] = 0.0f;
            }
            else if (mode == 1)
            {
                left[n] = specials[random() % std::size (specials)];
                right[n] = specials[random() % std::size (specials)];
            }
            else
            {
                const auto level = mode == 2 ? 40.0f : 1.5f;
                left[n] = level * unit (random);
                right[n] = level * unit (random);
            }
        }
    }
} // namespace

// The block forms only change the order of work across frames: every output float must carry the
// same bits as process called frame by frame, whatever the rate, settings, glides, drift, input,
// block size and channel layout, and the two stages must end in the same state.
TEST (TapeDoubleStage, BlockProcessingIsBitIdenticalToFrameByFrame)
{
    struct Case
    {
        double rate;
        bool mono;
        std::uint32_t seed;
    };

    const Case cases[] = { { 8000.0, false, 1u }, { 8000.0, true, 2u }, { 176400.0, false, 3u }, { 192000.0, true, 4u }, { 96000.0, false, 5u } };
    const int blockSizes[] = { 0, 1, 7, 31, 32, 33, 36, 37, 256, 1024, 1500, 4096 };

    for (const auto& testCase : cases)
    {
        SCOPED_TRACE (testCase.rate);
        SCOPED_TRACE (testCase.mono ? "mono" : "stereo");

        std::mt19937 random (testCase.seed);
        auto settings = fullSettings();
        settings.drift = 0.8f;

        TapeDoubleStage frameByFrame, blockWise;
        frameByFrame.prepare (testCase.rate, settings);
        blockWise.prepare (testCase.rate, settings);

        std::vector<float> left (4096), right (4096), expectedLeft (4096), expectedRight (4096);
        long long framesAtRest = 0, framesInAll = 0;
        const auto episodeFrames = static_cast<long long> (0.8 * testCase.rate);

        for (int episode = 0; episode < 10; ++episode)
        {
            // Episode 0 runs on the prepared settings; then the same settings again (a stage at rest
            // stays there), new ones with the lag kept (a short glide) or, once, all new (the slow
            // lag glide, which lasts to the end).
            if (episode > 0)
            {
                if (episode % 2 == 0)
                    settings = randomSettings (random, settings, episode != 6);

                frameByFrame.setTargets (settings);
                blockWise.setTargets (settings);
            }

            for (long long done = 0; done < episodeFrames;)
            {
                const auto size = random() % 4 == 0 ? static_cast<int> (random() % 4097) : blockSizes[random() % std::size (blockSizes)];
                const auto glidingBefore = blockWise.isGliding();
                fillBlock (random, left.data(), right.data(), size);

                for (int n = 0; n < size; ++n)
                {
                    const auto inRight = testCase.mono ? left[static_cast<std::size_t> (n)] : right[static_cast<std::size_t> (n)];
                    const auto out = frameByFrame.process ({ left[static_cast<std::size_t> (n)], inRight });
                    expectedLeft[static_cast<std::size_t> (n)] = testCase.mono ? (out.right + out.left) * 0.5f : out.left;
                    expectedRight[static_cast<std::size_t> (n)] = out.right;
                }

                if (testCase.mono)
                    blockWise.processBlockMono (left.data(), size);
                else
                    blockWise.processBlock (left.data(), right.data(), size);

                for (std::size_t n = 0; n < static_cast<std::size_t> (size); ++n)
                {
                    ASSERT_EQ (bitsOf (left[n]), bitsOf (expectedLeft[n])) << "episode " << episode << ", frame " << done + static_cast<long long> (n);

                    if (! testCase.mono)
                    {
                        ASSERT_EQ (bitsOf (right[n]), bitsOf (expectedRight[n])) << "episode " << episode << ", frame " << done + static_cast<long long> (n);
                    }
                }

                ASSERT_EQ (blockWise.getCurrentDelayMs(), frameByFrame.getCurrentDelayMs());
                ASSERT_EQ (blockWise.getCurrentLagMs(), frameByFrame.getCurrentLagMs());
                ASSERT_EQ (blockWise.getRandomTarget(), frameByFrame.getRandomTarget());
                ASSERT_EQ (blockWise.getHoldCounter(), frameByFrame.getHoldCounter());

                if (! glidingBefore)
                    framesAtRest += size;

                framesInAll += size;
                done += size;
            }
        }

        // A good share of the frames must have gone through the runs of whole frames, not only
        // through the frame-by-frame glide.
        EXPECT_GT (framesAtRest, framesInAll / 4);
    }
}

TEST (TapeDoubleStage, BlockProcessingBeforePrepareLeavesStereoAloneAndFoldsMono)
{
    TapeDoubleStage stage;
    float left[] = { 0.5f, -3.0e38f, nanValue };
    float right[] = { -0.25f, 1.0f, 2.0f };
    stage.processBlock (left, right, 3);

    EXPECT_EQ (left[0], 0.5f);
    EXPECT_EQ (left[1], -3.0e38f);
    EXPECT_TRUE (std::isnan (left[2]));
    EXPECT_EQ (right[2], 2.0f);

    // The fold of process's pass-through: (x + x) / 2 in float, which overflows for the largest.
    stage.processBlockMono (left, 3);
    EXPECT_EQ (left[0], 0.5f);
    EXPECT_EQ (left[1], -infinity);
    EXPECT_TRUE (std::isnan (left[2]));
}
