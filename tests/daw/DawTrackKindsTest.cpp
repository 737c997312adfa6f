// One instance at its defaults on each kind of route a guitar meets in Ardour, and the host's
// bypass and automation on the stereo track. One session, built once, gives every render.

#include "DawSession.h"
#include "RenderAnalysis.h"

#include <gtest/gtest.h>

namespace
{
    // Bypass and power switch moments, in seconds of the phrase: in a held note and in a slide.
    constexpr double switchOff = 1.5, switchOn = 2.9;

    // Feel at fixed values besides the default (40 %, the "stereo" render)
    const double feelValues[] = { 0.0, 70.0, 100.0 };

    juce::String feelRender (double feel)
    {
        return "feel-" + juce::String (juce::roundToInt (feel));
    }

    std::vector<daw::RenderJob> jobs()
    {
        // a switch lane: `between` from switchOff to switchOn, `outside` before and after
        const auto switching = [] (double outside, double between)
        {
            return daw::point (0.0, outside) + "," + daw::point (switchOff, between) + "," + daw::point (switchOn, outside);
        };

        std::vector<daw::RenderJob> list {
            { "mono-strict", { "only|Mono strict" } },
            { "mono-flexible", { "only|Mono flexible" } },
            { "stereo", { "only|Stereo" } },
            { "stereo-bus", { "only|Bus feed,Stereo bus" } },
            // Ardour's bypass button on the insert, and the plug-in's own power switch
            { "bypassed", { "only|Stereo", "bypass|Stereo|1|1", "dump|BYPASSED" } },
            { "power-off", { "only|Stereo", "set|Stereo|1|Suite on|0" } },
            // the same two switches automated: off at switchOff, on again at switchOn
            { "power-switched", { "only|Stereo", "automate|Stereo|1|Suite on|" + switching (1.0, 0.0) } },
            { "bypass-switched", { "only|Stereo", "automate|Stereo|1|Bypass|" + switching (0.0, 1.0) } },
            // Feel swept up, down and back across the phrase
            { "feel-automated",
              { "only|Stereo",
                "automate|Stereo|1|Feel|"
                    + juce::StringArray { daw::point (0.0, 0.4), daw::point (0.8, 0.4), daw::point (1.8, 1.0), daw::point (2.8, 0.0), daw::point (3.9, 0.7) }
                          .joinIntoString (",") } },
        };

        for (const auto feel : feelValues)
            list.push_back ({ feelRender (feel), { "only|Stereo", "set|Stereo|1|Feel|" + daw::normalised (feel, 0.0, 100.0) } });

        return list;
    }
} // namespace

class DawTrackKinds : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        skipReason = ArdourRig::missingReason();

        if (skipReason.isNotEmpty())
            return;

        ArdourRig rig (daw::workFolderFor ("DawTrackKinds"));
        error = rig.installAndScan();

        if (error.isEmpty())
            error = daw::buildSession (rig, "kinds", "kinds");

        if (error.isEmpty())
        {
            auto result = daw::renderEach (rig, "kinds", jobs());
            error = result.error;
            renders = std::move (result.audio);
            output = result.output;
        }
    }

    void SetUp() override
    {
        if (skipReason.isNotEmpty())
            GTEST_SKIP() << skipReason.toStdString();

        ASSERT_TRUE (error.isEmpty()) << error;
    }

    static const juce::AudioBuffer<float>& rendered (const juce::String& name)
    {
        return renders.at (name);
    }

    static inline juce::String skipReason, error, output;
    static inline std::map<juce::String, juce::AudioBuffer<float>> renders;
};

TEST_F (DawTrackKinds, EveryRouteKindGivesTheProcessedGuitarInTime)
{
    const auto& dry = daw::guitarPhrase();
    const auto dryOnset = render::onset (dry, 0.05f);

    for (const auto* kind : { "mono-strict", "mono-flexible", "stereo", "stereo-bus" })
    {
        SCOPED_TRACE (kind);
        const auto& out = rendered (kind);
        EXPECT_EQ (out.getNumSamples(), dry.getNumSamples());

        if (! render::allFinite (out) || render::peak (out) < 0.05f)
        {
            ADD_FAILURE() << "silent or not finite: peak " << render::peak (out);
            continue;
        }

        const auto alignment = render::align (dry, out, 32);
        const auto unexplained = render::unexplainedDb (dry, out, 0);
        std::cout << kind << ": peak " << render::peak (out) << ", lag " << alignment.lag << " (" << alignment.refinedLag
                  << ", correlation " << alignment.correlation << "), onset lag " << render::onset (out, 0.05f) - dryOnset
                  << " samples, unexplained by the dry signal " << unexplained << " dB\n";

        EXPECT_LE (std::abs (alignment.refinedLag), 1.0);
        EXPECT_GT (alignment.correlation, 0.5);
        EXPECT_GT (unexplained, -20.0) << "hardly processed";

        for (int c = 1; c < out.getNumChannels(); ++c)
            EXPECT_GT (render::unexplainedDb (dry, out, c), -20.0) << "channel " << c;
    }
}

TEST_F (DawTrackKinds, HostBypassGivesTheDryGuitarInTime)
{
    const auto& dry = daw::guitarPhrase();

    for (const auto* name : { "power-off", "bypassed" })
    {
        SCOPED_TRACE (name);
        const auto& out = rendered (name);
        const auto alignment = render::align (dry, out, 32);
        const auto difference = render::largestDifference (dry, out, 0, 1.0f);
        std::cout << name << ": lag " << alignment.lag << ", largest difference from the dry input at lag 0 "
                  << difference << "\n";

        EXPECT_EQ (alignment.lag, 0);
        EXPECT_LE (difference, 1.0e-5f);
    }

    EXPECT_TRUE (render::identical (rendered ("bypassed"), rendered ("power-off")));

    // Ardour's bypass button works through the plug-in's own "Bypass" control, the one the VST3
    // wrapper marks as the bypass: the insert stays active and keeps reporting its latency.
    const auto bypassed = daw::dumpedControls (output, "BYPASSED");
    ASSERT_EQ (bypassed.count ("Stereo #1"), 1u) << output;
    EXPECT_EQ (bypassed.at ("Stereo #1").at ("Bypass"), "1");
}

TEST_F (DawTrackKinds, AnAutomatedBypassSwitchIsNoHarsherThanThePowerSwitch)
{
    const auto& bypass = rendered ("bypass-switched");
    const auto& power = rendered ("power-switched");

    for (const auto moment : { switchOff, switchOn })
    {
        SCOPED_TRACE (moment);
        const auto at = daw::samplesAt (daw::leadInSeconds + moment);
        const auto from = at - daw::samplesAt (0.02), to = at + daw::samplesAt (0.05);
        const auto bypassStep = render::largestStep (bypass, from, to);
        const auto powerStep = render::largestStep (power, from, to);
        const auto steadyStep = render::largestStep (rendered ("stereo"), from, to);
        std::cout << "switch at " << moment << " s: largest step " << bypassStep << " (bypass), " << powerStep
                  << " (power), " << steadyStep << " (no switch)\n";

        // A hard switch measures 3.2 and 1.8 times the power switch's step at these two moments.
        EXPECT_LE (bypassStep, powerStep * 1.1f);
    }
}

TEST_F (DawTrackKinds, AutomatedFeelStaysFiniteAndStepsNoMoreThanFixedFeel)
{
    // Feel at 0, 40 (default), 70 and 100 %: the automated sweep stays within that range.
    const std::vector<const juce::AudioBuffer<float>*> fixed { &rendered ("feel-0"), &rendered ("stereo"), &rendered ("feel-70"), &rendered ("feel-100") };
    const auto& automated = rendered ("feel-automated");
    ASSERT_TRUE (render::allFinite (automated));
    EXPECT_GT (render::peak (automated), 0.05f);

    for (const auto* buffer : fixed)
        ASSERT_TRUE (render::allFinite (*buffer));

    // Window by window, so that a click in a quiet passage counts as much as one at a pluck. Feel
    // between the fixed values shapes the waveform a little more steeply now and then (measured up to
    // 1.16 times the fixed renders' largest step); a click comes on top of the waveform's own steps.
    const auto window = daw::samplesAt (0.02);
    constexpr auto betweenFixedValues = 1.3f;
    float worstRatio = 0.0f, automatedLargest = 0.0f, fixedLargest = 0.0f;

    for (int from = 0; from + window <= automated.getNumSamples(); from += window)
    {
        float fixedStep = 0.0f;

        for (const auto* buffer : fixed)
            fixedStep = std::max (fixedStep, render::largestStep (*buffer, from, from + window));

        const auto automatedStep = render::largestStep (automated, from, from + window);
        automatedLargest = std::max (automatedLargest, automatedStep);
        fixedLargest = std::max (fixedLargest, fixedStep);

        if (fixedStep > 1.0e-4f)
            worstRatio = std::max (worstRatio, automatedStep / fixedStep);

        EXPECT_LE (automatedStep, std::max (fixedStep * betweenFixedValues, 1.0e-4f)) << "window at " << from / daw::sampleRate << " s";
    }

    EXPECT_LE (automatedLargest, fixedLargest);
    std::cout << "Feel automated: largest step " << automatedLargest << " (fixed Feel: " << fixedLargest
              << "); worst 20 ms window: " << worstRatio << " x the fixed renders' largest step\n";
}
