// The audio engine's contracts: latency-aligned dry path, routing by placement, sub-blocks, bus
// layouts, Feel scaling, Lift destinations and the output peak.

#include "BlockSettings.h"
#include "ProcessorHarness.h"

#include <gtest/gtest.h>

namespace
{
    // Renders short test signals through SuiteProcessor and compares the result with a prediction:
    // the input delayed by the reported latency, a known gain, or a second render that must agree.
    // Most tests set parameters before preparing the processor, so the settings are in place when
    // the first block arrives. Where a value glides after that, the comparison starts late enough
    // for the glide to be over. Tests of routing and scaling rules skip the audio at first and
    // feed a snapshot straight to deriveBlockSettings, then confirm the rule with a render. Exact
    // equality is used where the samples must not change at all, tolerances where rounding is
    // expected.
    constexpr double rate = 48000.0;
    namespace ix = suite::snapshotIndex;

    // Expects out == in delayed by `latency` samples, exactly, from sample `from` on.
    void expectDelayedCopy (const juce::AudioBuffer<float>& in, const juce::AudioBuffer<float>& out, int latency, int from)
    {
        // Starting at the larger of `from` and `latency` keeps i - latency from going below zero.
        // The first `latency` samples are therefore not checked here.
        for (int c = 0; c < out.getNumChannels(); ++c)
            for (int i = std::max (from, latency); i < out.getNumSamples(); ++i)
                ASSERT_EQ (out.getSample (c, i), in.getSample (c, i - latency)) << "channel " << c << " sample " << i;
    }

    // Expects two renders to be the same, bit for bit.
    void expectIdentical (const juce::AudioBuffer<float>& expected, const juce::AudioBuffer<float>& actual)
    {
        // The sizes are asserted first because the sample loop takes its bounds from `actual` and
        // would otherwise index outside a smaller `expected`. NaN never equals NaN, so a NaN in
        // both renders still fails.
        ASSERT_EQ (actual.getNumChannels(), expected.getNumChannels());
        ASSERT_EQ (actual.getNumSamples(), expected.getNumSamples());
        expectDelayedCopy (expected, actual, 0, 0);
    }

    // Reads the snapshot of a processor whose parameters nobody has touched. Tests overwrite just
    // the fields they are about, so their expected numbers also rest on the parameter defaults.
    suite::LinkSnapshot defaultSnapshot()
    {
        SuiteProcessor processor;
        return processor.readOwnSnapshot();
    }
} // namespace

TEST (AudioChain, ReportsTheOversamplersWholeSampleLatency)
{
    SuiteProcessor processor;
    harness::prepare (processor, rate, 256);

    // The factor is an exponent: 2 means 2^2 = 4 times oversampling. The last two arguments ask
    // for maximum quality and a whole-sample latency, and all of these settings must match the
    // processor's own oversampler for the latencies to agree.
    juce::dsp::Oversampling<float> reference (2, 2, juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, true, true);
    reference.initProcessing (256);
    EXPECT_EQ (processor.getLatencySamples(), static_cast<int> (std::lround (reference.getLatencyInSamples())));
    EXPECT_GT (processor.getLatencySamples(), 0);
}

TEST (AudioChain, PowerOffGivesTheInputDelayedByTheLatencyInEveryPlacement)
{
    for (int stage = 0; stage < 4; ++stage)
    {
        SCOPED_TRACE (stage);
        SuiteProcessor processor;
        // Lift and a +6 dB output are set on purpose: if either leaked into the dry path, the
        // exact comparison would fail. Power is already off before preparing, so no fade from the
        // processed sound is allowed at the start.
        harness::set (processor, "stage", static_cast<float> (stage));
        harness::set (processor, "group", 6.0f);
        harness::set (processor, "power", 0.0f);
        harness::set (processor, "liftOn", 1.0f);
        harness::set (processor, "output", 6.0f);
        harness::prepare (processor, rate, 256);

        // 4800 samples are 18 blocks of 256 and a last one of 192, so a short block is covered
        // too.
        const auto in = harness::noiseSignal (2, 4800);
        const auto out = harness::run (processor, in, 256);
        expectDelayedCopy (in, out, processor.getLatencySamples(), 0);
    }
}

TEST (AudioChain, PowerSwitchCrossfadesWithA20msTimeConstant)
{
    // After amp without a controller: the wet path is the delayed input times the output gain, so
    // the crossfade position p can be read back from y = dry * (1 - p + p * g).
    SuiteProcessor processor;
    harness::set (processor, "stage", 2.0f);
    harness::set (processor, "group", 6.0f);
    harness::set (processor, "output", -18.0f);
    harness::set (processor, "power", 0.0f);
    // 960 samples are 20 ms at 48 kHz, so one render lasts exactly one time constant.
    harness::prepare (processor, rate, 960);

    juce::AudioBuffer<float> dc (2, 960);
    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::fill (dc.getWritePointer (c), 0.5f, 960);

    // This first render also fills the delay with 0.5. In the next one the dry signal is constant
    // from sample 0, and the latency drops out of the calculation.
    auto out = harness::run (processor, dc, 960);
    EXPECT_EQ (out.getSample (0, 959), 0.5f); // off: the dry signal alone

    harness::set (processor, "power", 1.0f);
    out = harness::run (processor, dc, 960);

    // g is about 0.126. Solving the formula above for p gives (1 - y / 0.5) / (1 - g): an output
    // of 0.5 reads as p = 0, and 0.063 as p = 1.
    const auto g = std::pow (10.0, -18.0 * 0.05);
    auto positionAt = [&] (int i)
    { return (1.0 - out.getSample (0, i) / 0.5) / (1.0 - g); };
    // The one-pole step per sample is 1 - exp(-1/960), about 0.00104. Sample 0 must already have
    // taken one step, and sample 959 is the 960th, which gives 1 - 1/e, about 0.632.
    const auto alpha = 1.0 - std::exp (-1.0 / (rate * 0.02));

    EXPECT_NEAR (positionAt (0), alpha, 1.0e-6);
    EXPECT_NEAR (positionAt (959), 1.0 - std::exp (-1.0), 1.0e-5); // 20 ms after the switch
    EXPECT_NEAR (out.getSample (1, 959), out.getSample (0, 959), 1.0e-7f);
}

TEST (AudioChain, BackingBusPassesTheDelayedInputWhateverItFollows)
{
    // The controller carries settings that would be plain to hear, +6 dB output and a 12 dB boost,
    // so any of them reaching the backing bus breaks the comparison.
    auto controller = std::make_unique<SuiteProcessor>();
    harness::set (*controller, "stage", 1.0f);
    harness::set (*controller, "group", 7.0f);
    harness::set (*controller, "output", 6.0f);
    harness::set (*controller, "liftOn", 1.0f);
    harness::set (*controller, "liftDestination", 1.0f);
    harness::set (*controller, "liftBoost", 12.0f);
    harness::prepare (*controller, rate, 256);

    SuiteProcessor backing;
    harness::set (backing, "stage", 3.0f);
    harness::set (backing, "group", 7.0f);
    harness::set (backing, "output", -18.0f);
    harness::set (backing, "feel", 100.0f);
    harness::prepare (backing, rate, 256);
    // Without the link the followed values would not be in play and the rest would prove nothing
    // about following.
    ASSERT_EQ (backing.linkState.load(), static_cast<int> (suite::LinkState::linked));

    // The output gain starts at the followed "output" value and glides to unity within a second.
    const auto in = harness::noiseSignal (2, 96000);
    const auto out = harness::run (backing, in, 256);
    // The first second is left to the glide. Equality is exact after it, so the gain has to land
    // on unity and not merely come close.
    expectDelayedCopy (in, out, backing.getLatencySamples(), 48000);
}

TEST (AudioChain, OutputParameterAppliesAfterTheAmpOnly)
{
    // Renders one processor beside a controller and returns the output and input RMS levels. The
    // controller is declared first, so it is destroyed last and outlives the processor that may
    // follow it.
    auto levelOf = [] (int stage, float output, float controllerOutput)
    {
        auto controller = std::make_unique<SuiteProcessor>();
        harness::set (*controller, "stage", 1.0f);
        harness::set (*controller, "group", 5.0f);
        harness::set (*controller, "output", controllerOutput);
        harness::prepare (*controller, rate, 256);

        SuiteProcessor processor;
        harness::set (processor, "stage", static_cast<float> (stage));
        // A stage 1 processor goes into group 4, away from the stage 1 controller in group 5. The
        // other stage joins group 5 in order to follow it.
        harness::set (processor, "group", stage == 1 ? 4.0f : 5.0f);
        harness::set (processor, "output", output);
        harness::prepare (processor, rate, 256);

        const auto in = harness::pluckedSignal (2, 96000, rate);
        const auto out = harness::run (processor, in, 256);
        // The output is measured over the second half, after settling. The input window starts one
        // latency earlier, so both levels cover the same stretch of the phrase.
        return std::pair<float, float> { out.getRMSLevel (0, 48000, 48000), in.getRMSLevel (0, 48000 - processor.getLatencySamples(), 48000) };
    };

    // Before amp: once settled, "output" changes nothing.
    const auto [beforeLoud, _1] = levelOf (1, 6.0f, 0.0f);
    const auto [beforeQuiet, _2] = levelOf (1, -18.0f, 0.0f);
    EXPECT_NEAR (beforeLoud, beforeQuiet, 1.0e-7f);
    // Two silent renders would also be equal, so the level must be audible.
    EXPECT_GT (beforeLoud, 0.01f);

    // After amp: the controller's value applies, its own does not.
    const auto [afterLevel, inputLevel] = levelOf (2, 6.0f, -12.0f);
    // Following the controller gives -12 dB, a ratio of about 0.251. Using its own value would
    // read +6 dB, and adding both would read -6 dB.
    EXPECT_NEAR (juce::Decibels::gainToDecibels (afterLevel / inputLevel), -12.0f, 0.01f);
}

TEST (AudioChain, FitAndSpaceParametersNeverReachTheSound)
{
    auto render = [] (bool changeFitAndSpace)
    {
        SuiteProcessor processor;

        if (changeFitAndSpace)
        {
            for (const auto* id : { "fit", "space", "focus", "fitWarmth", "bite", "bloom", "predelay", "decay", "warmth", "lowcut" })
            {
                // setValueNotifyingHost takes a normalised value from 0 to 1, so 0.83 fits every
                // id here whatever its range. getParameter returns null for an unknown id, so the
                // names must match the parameter layout exactly.
                auto* parameter = processor.parameters.getParameter (id);
                parameter->setValueNotifyingHost (0.83f);
            }

            harness::set (processor, "fitOn", 1.0f);
            harness::set (processor, "spaceOn", 1.0f);
            harness::set (processor, "character", 2.0f);
        }

        harness::prepare (processor, rate, 256);
        return harness::run (processor, harness::pluckedSignal (2, 24000, rate), 256);
    };

    const auto plain = render (false);
    const auto changed = render (true);

    expectIdentical (plain, changed);
}

TEST (AudioChain, LongHostBlocksRunInPreparedSubBlocks)
{
    auto render = [] (int hostBlock)
    {
        SuiteProcessor processor;
        harness::set (processor, "liftOn", 1.0f);
        harness::set (processor, "liftBody", 60.0f);
        harness::set (processor, "liftCharacter", 40.0f);
        harness::prepare (processor, rate, 256);

        // One host block of 1000 against the same samples in 256 + 256 + 256 + 232.
        return harness::run (processor, harness::pluckedSignal (2, 1000, rate), hostBlock);
    };

    // The host block of 1000 is longer than the prepared 256. Any work done once per sub-block
    // must fall on the same sample positions in both renders, or they drift apart. Lift is on so
    // that it takes part in the comparison.
    const auto whole = render (1000);
    const auto split = render (256);

    expectIdentical (whole, split);
}

TEST (AudioChain, MonoLayoutsFollowTheStereoChain)
{
    const auto mono = harness::pluckedSignal (1, 24000, rate);
    juce::AudioBuffer<float> dualMono (2, 24000);
    dualMono.copyFrom (0, 0, mono, 0, 0, 24000);
    dualMono.copyFrom (1, 0, mono, 0, 0, 24000);

    SuiteProcessor stereo;
    harness::prepare (stereo, rate, 256, 2, 2);
    const auto stereoOut = harness::run (stereo, dualMono, 256);

    // Mono in, stereo out: the input is copied to both channels and processed as stereo.
    SuiteProcessor monoToStereo;
    harness::prepare (monoToStereo, rate, 256, 1, 2);
    // The buffer has two channels because the output does. The right one is cleared, so reading it
    // as input instead of copying the left would show up as a difference.
    juce::AudioBuffer<float> monoInStereoBuffer (2, 24000);
    monoInStereoBuffer.clear();
    monoInStereoBuffer.copyFrom (0, 0, mono, 0, 0, 24000);
    const auto monoToStereoOut = harness::run (monoToStereo, monoInStereoBuffer, 256);

    expectIdentical (stereoOut, monoToStereoOut);

    // The doubled voice makes a real stereo image out of the mono input.
    EXPECT_GT (std::abs (stereoOut.getSample (0, 20000) - stereoOut.getSample (1, 20000)), 1.0e-5f);

    // Mono to mono: the stereo result folded to one channel, within float rounding of the fold.
    SuiteProcessor monoToMono;
    harness::prepare (monoToMono, rate, 256, 1, 1);
    const auto monoOut = harness::run (monoToMono, mono, 256);
    float worst = 0.0f;

    for (int i = 0; i < 24000; ++i)
    {
        // The fold is the average of both channels, so identical channels keep their level: 0.4
        // and 0.4 give 0.4.
        const auto folded = 0.5f * (stereoOut.getSample (0, i) + stereoOut.getSample (1, i));
        worst = std::max (worst, std::abs (monoOut.getSample (0, i) - folded));
    }

    EXPECT_LT (worst, 1.0e-5f);
    // Rules out a silent result that is merely close to a quiet fold.
    EXPECT_GT (monoOut.getRMSLevel (0, 0, 24000), 0.01f);
}

TEST (AudioChain, FeelScalesSustainTapeAndWidthTogether)
{
    auto snapshot = defaultSnapshot();

    struct Case
    {
        float feel;
        float sustainAmount;
        float tapeAmount;
        float width;
        float doubleBlend;
        float trimDb;
    };

    // Feel 40 is the reference row. Feel 20 halves the amounts; Feel 100 multiplies them by 1.5,
    // not 2.5. Width would then be 0.8 * 1.5 = 1.2 but stops at 1.0, and the double's blend
    // follows the limited width: 0.25 * 1.0 / 0.8 = 0.3125. The trim does not scale: it is -3 dB
    // in the rows above zero and 0 dB at Feel 0.
    const Case cases[] = {
        { 40.0f, 78.6f, 0.8f, 0.8f, 0.25f, -3.0f },
        { 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f },
        { 100.0f, 78.6f * 1.5f, 1.2f, 1.0f, 0.25f * 1.25f, -3.0f },
        { 20.0f, 39.3f, 0.4f, 0.4f, 0.125f, -3.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.feel);
        snapshot[ix::feel] = c.feel;
        const auto settings = deriveBlockSettings (snapshot, suite::Placement::completeChain);
        EXPECT_NEAR (settings.sustain.amount, c.sustainAmount, 1.0e-4f);
        EXPECT_NEAR (settings.tapeDouble.tapeAmount, c.tapeAmount, 1.0e-6f);
        EXPECT_NEAR (settings.tapeDouble.width, c.width, 1.0e-6f);
        EXPECT_NEAR (settings.tapeDouble.doubleBlend, c.doubleBlend, 1.0e-6f);
        EXPECT_EQ (settings.tapeDouble.trimDb, c.trimDb);
        // Nothing else depends on Feel.
        EXPECT_EQ (settings.sustain.attackMs, 18.0f);
        EXPECT_EQ (settings.tapeDouble.lagMs, 40.7f);
        EXPECT_NEAR (settings.tapeDouble.drift, 0.426f, 1.0e-6f);
    }

    // At Feel 0 the chain sounds like a chain whose Sustain, Tape and Width are at zero, once the
    // double's blend and width have glided away from their prepared values (20 ms smoothing).
    auto render = [] (float feel, float amounts)
    {
        SuiteProcessor processor;
        harness::set (processor, "feel", feel);
        harness::set (processor, "sustain", amounts);
        harness::set (processor, "tape", amounts);
        harness::set (processor, "width", amounts);
        harness::prepare (processor, rate, 256);
        return harness::run (processor, harness::pluckedSignal (2, 12000, rate), 256);
    };

    // The two renders reach zero by different routes: high amounts scaled away by Feel 0, and
    // amounts that are zero themselves at Feel 40.
    const auto feelZero = render (0.0f, 80.0f);
    const auto amountsZero = render (40.0f, 0.0f);

    // Sample 9600 is 200 ms in, ten times the smoothing time, so little of the prepared values is
    // left.
    for (int c = 0; c < 2; ++c)
        for (int i = 9600; i < 12000; ++i)
            ASSERT_NEAR (feelZero.getSample (c, i), amountsZero.getSample (c, i), 1.0e-6f) << i;
}

TEST (AudioChain, LiftDestinationChoosesWhereTheBoostGoes)
{
    auto snapshot = defaultSnapshot();
    snapshot[ix::liftOn] = 1.0f;
    snapshot[ix::liftBoost] = 9.0f;
    snapshot[ix::liftBody] = 30.0f;
    snapshot[ix::liftCharacter] = 20.0f;

    struct Case
    {
        suite::Placement placement;
        float destination;
        bool driveEnabled;
        float driveBoost;
        bool postEnabled;
    };

    using P = suite::Placement;
    // With destination 0 the 9 dB goes to the drive lift, with 1 to the post lift. Before the amp,
    // destination 1 leaves the boost out altogether while the drive lift stays on for body and
    // character. After the amp with destination 0, the drive lift still holds 9 dB although it is
    // disabled, so `enabled` must be read before the boost means anything.
    const Case cases[] = {
        { P::completeChain, 0.0f, true, 9.0f, false },
        { P::completeChain, 1.0f, true, 0.0f, true },
        { P::beforeAmp, 1.0f, true, 0.0f, false },
        { P::afterAmp, 1.0f, false, 0.0f, true },
        { P::afterAmp, 0.0f, false, 9.0f, false },
        { P::backingBus, 1.0f, false, 0.0f, false },
    };

    for (const auto& c : cases)
    {
        // Packs both inputs into one number for the failure message: placement value 2 with
        // destination 1 shows as 21.
        SCOPED_TRACE (static_cast<int> (c.placement) * 10 + static_cast<int> (c.destination));
        snapshot[ix::liftDestination] = c.destination;
        const auto settings = deriveBlockSettings (snapshot, c.placement);
        EXPECT_EQ (settings.driveLift.enabled, c.driveEnabled);
        EXPECT_EQ (settings.driveLift.boostDb, c.driveBoost);
        EXPECT_EQ (settings.driveLift.body, 30.0f);
        EXPECT_EQ (settings.driveLift.character, 20.0f);
        // The post lift is a pure level change. Its boost is filled in for every row, enabled or
        // not, while body and character stay with the drive lift.
        EXPECT_EQ (settings.postLift.enabled, c.postEnabled);
        EXPECT_EQ (settings.postLift.boostDb, 9.0f);
        EXPECT_EQ (settings.postLift.body, 0.0f);
        EXPECT_EQ (settings.postLift.character, 0.0f);
    }

    // In Complete chain with "Post-amp level", the boost lands at the very end of the chain.
    auto render = [] (bool boosted)
    {
        SuiteProcessor processor;
        // The renders differ only in the Lift switch. Switching it on also enables the drive lift
        // at 0 dB, so the match needs that stage to leave the sound as it was.
        harness::set (processor, "liftOn", boosted ? 1.0f : 0.0f);
        harness::set (processor, "liftBoost", 12.0f);
        harness::set (processor, "liftDestination", 1.0f);
        harness::prepare (processor, rate, 256);
        return harness::run (processor, harness::pluckedSignal (2, 24000, rate), 256);
    };

    const auto plain = render (false);
    const auto boosted = render (true);
    // 12 dB is a factor of 10^0.6, about 3.98. A plain multiple fits only if nothing nonlinear
    // comes after the boost.
    const auto gain = std::pow (10.0f, 12.0f * 0.05f);

    for (int i = 12000; i < 24000; i += 7)
        ASSERT_NEAR (boosted.getSample (0, i), plain.getSample (0, i) * gain, 2.0e-6f + std::abs (plain.getSample (0, i)) * 1.0e-5f) << i;
}

TEST (AudioChain, UnpreparedAndReleasedProcessorsLeaveAudioUntouched)
{
    SuiteProcessor processor;
    // Sets the bus layout without preparing, so the first render meets a processor that has no
    // buffers set up yet.
    harness::useLayout (processor, 2, 2);
    const auto in = harness::noiseSignal (2, 512);

    auto out = harness::run (processor, in, 512);
    // The bytes must match in place, which also means no latency is applied in this state.
    EXPECT_EQ (std::memcmp (out.getReadPointer (0), in.getReadPointer (0), 512 * sizeof (float)), 0);
    EXPECT_EQ (processor.outputPeak.load(), 0.0f);

    harness::prepare (processor, rate, 512);
    harness::run (processor, in, 512);
    const auto peak = processor.outputPeak.load();
    EXPECT_GT (peak, 0.0f);

    processor.releaseResources();
    out = harness::run (processor, in, 512);
    EXPECT_EQ (std::memcmp (out.getReadPointer (1), in.getReadPointer (1), 512 * sizeof (float)), 0);
    // Releasing neither clears the peak nor lets unprocessed audio raise it.
    EXPECT_EQ (processor.outputPeak.load(), peak);
}

TEST (AudioChain, OutputPeakRisesToTheLargestOutputAndIgnoresNaN)
{
    SuiteProcessor processor;
    harness::set (processor, "stage", 3.0f); // a plain delay: easy to predict
    harness::set (processor, "group", 6.0f);
    harness::prepare (processor, rate, 64);
    EXPECT_EQ (processor.outputPeak.load(), 0.0f);

    juce::AudioBuffer<float> buffer (2, 64);
    buffer.clear();
    // A negative sample in the second channel shows that the peak uses the magnitude and looks
    // beyond the first channel.
    buffer.setSample (1, 0, -0.75f);
    harness::run (processor, buffer, 64);
    buffer.clear();
    // The block of silence pushes out the sample if the delay still holds it. The peak must
    // survive the quiet block that follows.
    auto out = harness::run (processor, buffer, 64);
    EXPECT_EQ (processor.outputPeak.load(), 0.75f);

    // NaN input leaves the delay as silence and never counts as a peak.
    for (int i = 0; i < 64; ++i)
        buffer.setSample (0, i, std::numeric_limits<float>::quiet_NaN());

    // The peak only rises during processing, so the old 0.75 has to be cleared by hand or it would
    // hide the result.
    processor.outputPeak.store (0.0f);
    harness::run (processor, buffer, 64);
    // By the end of a second NaN block, sample 63 comes from NaN input for any latency up to 127
    // samples.
    out = harness::run (processor, buffer, 64);
    EXPECT_EQ (out.getSample (0, 63), 0.0f);
    EXPECT_EQ (processor.outputPeak.load(), 0.0f);
}

TEST (AudioChain, ExtremeAndNonFiniteInputStaysFiniteThroughTheFrontChain)
{
    SuiteProcessor processor;
    harness::set (processor, "liftOn", 1.0f);
    harness::set (processor, "liftCharacter", 100.0f);
    harness::set (processor, "liftBody", 100.0f);
    harness::prepare (processor, rate, 128);

    // The bad samples at 100, 200 and 300 land in three different blocks of 128. The clean phrase
    // then runs through the same processor, so a filter or envelope left holding NaN or infinity
    // would be caught.
    auto in = harness::pluckedSignal (2, 4096, rate);
    in.setSample (0, 100, std::numeric_limits<float>::infinity());
    in.setSample (1, 200, 1.0e30f);
    in.setSample (0, 300, std::numeric_limits<float>::quiet_NaN());

    // Finite throughout, the bad samples' own moments included, and afterwards.
    for (const auto& out : { harness::run (processor, in, 128), harness::run (processor, harness::pluckedSignal (2, 9600, rate), 128) })
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < out.getNumSamples(); ++i)
                ASSERT_TRUE (std::isfinite (out.getSample (c, i))) << c << " " << i;
}
