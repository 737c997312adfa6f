#include "TapeDoubleTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

using namespace tapeTest;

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

    // The drift kept running underneath.
    EXPECT_EQ (stage.getDrift().getFrame(), 3 * glideFrames);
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

// Seeking the drift puts the wander where the timeline has it: a stage sought to a song position
// after a different history sounds, once its delay line holds the same audio, exactly like one
// that played there from the start.
TEST (TapeDoubleStage, ASoughtStageSoundsLikeOneThatPlayedThere)
{
    const auto rate = 4.0 * 48000.0;
    const auto position = static_cast<int> (rate * 7.3);
    TapeDoubleSettings settings;
    settings.drift = 1.0f;

    TapeDoubleStage played, sought;
    played.prepare (rate, settings);
    sought.prepare (rate, settings);

    const auto music = [] (int frames, int offset)
    {
        std::vector<float> x (static_cast<std::size_t> (frames));
        for (int i = 0; i < frames; ++i)
            x[static_cast<std::size_t> (i)] = 0.25f * static_cast<float> (std::sin (0.013 * (i + offset)) + 0.3 * std::sin (0.0021 * (i + offset)));
        return x;
    };

    auto left = music (position, 0), right = left;
    played.processBlock (left.data(), right.data(), position);

    // Elsewhere on the timeline first (a loop, a stop, some idle time), then the same stretch of
    // the song as the other heard last, sought to in the middle.
    left = music (position, 0), right = left;
    sought.seekDrift (999999999);
    sought.processBlock (left.data(), right.data(), position - 12345);
    sought.seekDrift (position - 12345);
    sought.processBlock (left.data() + position - 12345, right.data() + position - 12345, 12345);
    EXPECT_EQ (sought.getDrift().getFrame(), played.getDrift().getFrame());

    // The delay line, read at most 83 ms back, is the same from here on, and what the doubled
    // voice's filters still remember of the other wander fades below float rounding within a second.
    auto a = music (static_cast<int> (2.0 * rate), position), b = a, a2 = a, b2 = a;
    played.processBlock (a.data(), a2.data(), static_cast<int> (a.size()));
    sought.processBlock (b.data(), b2.data(), static_cast<int> (b.size()));

    for (std::size_t i = a.size() / 2; i < a.size(); ++i)
    {
        ASSERT_EQ (a[i], b[i]) << i;
        ASSERT_EQ (a2[i], b2[i]) << i;
    }
}

// The same music at the same song position after silent histories of different lengths: the
// delay line then holds the same samples, but in other slots of its ring, and the doubled voice must
// read them the same to the last bit (the read's fraction comes from the delay alone).
TEST (TapeDoubleStage, TheSoundAtAPositionDoesNotDependOnHowLongTheStageRan)
{
    const auto rate = 4.0 * 44100.0;
    auto settings = fullSettings();
    settings.lagMs = 37.3f;
    const auto position = static_cast<std::int64_t> (rate * 61.7);
    std::vector<float> outputs[2];
    int run = 0;

    for (const auto silence : { 1001, 57777 })
    {
        TapeDoubleStage stage;
        stage.prepare (rate, settings);
        std::vector<float> left (static_cast<std::size_t> (silence), 0.0f), right = left;
        stage.processBlock (left.data(), right.data(), silence);

        Noise noise;
        left.resize (static_cast<std::size_t> (rate));
        right.resize (left.size());
        for (std::size_t i = 0; i < left.size(); ++i)
        {
            left[i] = noise.next();
            right[i] = 0.5f * noise.next();
        }

        stage.seekDrift (position);
        stage.processBlock (left.data(), right.data(), static_cast<int> (left.size()));
        left.insert (left.end(), right.begin(), right.end());
        outputs[run++] = left;
    }

    ASSERT_EQ (outputs[0].size(), outputs[1].size());
    for (std::size_t i = 0; i < outputs[0].size(); ++i)
        ASSERT_EQ (outputs[0][i], outputs[1][i]) << i;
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

            amount = landingGlide (amount, amountTarget, amountCoefficient);
            tapeSwitch = landingGlide (tapeSwitch, switchTarget, amountCoefficient);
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
