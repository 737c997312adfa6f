// One instance at its defaults on each kind of route a guitar meets in Ardour, and the host's
// bypass and automation on the stereo track. One session and one run of Ardour give every render.

#include "DawSession.h"
#include "RenderAnalysis.h"

#include <gtest/gtest.h>

namespace
{
    // Bypass and power switch moments, in seconds of the phrase: in a held note and in a slide.
    constexpr double switchOff = 1.5, switchOn = 2.9;

    const double feelValues[] = { 0.0, 40.0, 70.0, 100.0 };

    juce::String feelRender (double feel)
    {
        return "feel-" + juce::String (juce::roundToInt (feel));
    }

    juce::StringArray plan()
    {
        // a switch lane: `between` from switchOff to switchOn, `outside` before and after
        const auto switching = [] (double outside, double between)
        {
            return daw::point (0.0, outside) + "," + daw::point (switchOff, between) + "," + daw::point (switchOn, outside);
        };

        juce::StringArray lines {
            "only|Mono strict",
            "export|mono-strict",
            "only|Mono flexible",
            "export|mono-flexible",
            "only|Stereo",
            "export|stereo",
            "only|Bus feed,Stereo bus",
            "export|stereo-bus",
            "only|Stereo",
            "dump|STEREO",
            // Ardour's bypass button on the insert
            "bypass|Stereo|1|1",
            "export|bypassed",
            "bypass|Stereo|1|0",
            "set|Stereo|1|Suite on|0",
            "export|power-off",
            "set|Stereo|1|Suite on|1",
            // the same switches, automated: the power switch and the host's bypass control
            "automate|Stereo|1|Suite on|" + switching (1.0, 0.0),
            "export|power-switched",
            "manual|Stereo|1|Suite on",
            "set|Stereo|1|Suite on|1",
            "automate|Stereo|1|Bypass|" + switching (0.0, 1.0),
            "export|bypass-switched",
            "manual|Stereo|1|Bypass",
            "bypass|Stereo|1|0",
        };

        for (const auto feel : feelValues)
            lines.addArray ({ "set|Stereo|1|Feel|" + daw::normalised (feel, 0.0, 100.0), "export|" + feelRender (feel) });

        // Feel swept up, down and back across the phrase
        lines.add ("automate|Stereo|1|Feel|"
                   + juce::StringArray { daw::point (0.0, 0.4), daw::point (0.8, 0.4), daw::point (1.8, 1.0), daw::point (2.8, 0.0), daw::point (3.9, 0.7) }
                         .joinIntoString (","));
        lines.add ("export|feel-automated");
        return lines;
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
            auto result = daw::runPlan (rig, "kinds", plan());
            error = result.error;
            renders = std::move (result.renders);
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
        ASSERT_EQ (out.getNumSamples(), dry.getNumSamples());
        ASSERT_TRUE (render::allFinite (out));
        ASSERT_GT (render::peak (out), 0.05f) << "silent render";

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

        EXPECT_LE (bypassStep, powerStep * 1.05f);
    }
}

TEST_F (DawTrackKinds, AutomatedFeelStaysFiniteAndStepsNoMoreThanFixedFeel)
{
    const auto& automated = rendered ("feel-automated");
    ASSERT_TRUE (render::allFinite (automated));

    float fixedStep = 0.0f;

    for (const auto feel : feelValues)
    {
        const auto& fixed = rendered (feelRender (feel));
        ASSERT_TRUE (render::allFinite (fixed));
        const auto step = render::largestStep (fixed, 0, fixed.getNumSamples());
        std::cout << "Feel " << feel << ": largest step " << step << "\n";
        fixedStep = std::max (fixedStep, step);
    }

    const auto automatedStep = render::largestStep (automated, 0, automated.getNumSamples());
    std::cout << "Feel automated: largest step " << automatedStep << "\n";
    EXPECT_GT (render::peak (automated), 0.05f);
    EXPECT_LE (automatedStep, fixedStep);
}
