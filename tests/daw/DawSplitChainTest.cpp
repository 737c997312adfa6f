// The chain split around an amplifier in Ardour: "Guitar" (Before amp, pair A) feeds the bus "Amp"
// (a Lua amp stand-in, then After amp, pair A), and "Backing" carries a Backing bus instance on
// pair A. The controller's settings must reach the After amp's output, the Backing bus must pass
// its input on in time, and the whole session must come back the same after saving and reopening.

#include "DawSession.h"
#include "RenderAnalysis.h"
#include "SessionAudio.h"

#include <gtest/gtest.h>

namespace
{
    // The controller's output control is -18 to +6 dB.
    const auto outputMinus6Db = daw::normalised (-6.0, -18.0, 6.0);

    // The double's wander runs from the moment Ardour activates the plug-in, and Ardour idles for a
    // varying time between loading a session and exporting it: with drift, two runs of one session
    // differ. Renders compared across runs therefore play the double without drift.
    const juce::String noDrift = "set|Guitar|1|Double drift|0";

    std::vector<daw::RenderJob> firstRenders()
    {
        return { { "amp-0dB", { "only|Guitar,Amp", noDrift } },
                 { "amp-minus-6dB", { "only|Guitar,Amp", noDrift, "set|Guitar|1|Output|" + outputMinus6Db } },
                 { "backing", { "only|Backing" } },
                 // the whole session with a sound of its own, saved as it is rendered
                 { "full",
                   { noDrift,
                     "set|Guitar|1|Output|" + outputMinus6Db,
                     "set|Guitar|1|Feel|" + daw::normalised (70.0, 0.0, 100.0),
                     "set|Guitar|1|Tape|" + daw::normalised (55.0, 0.0, 100.0),
                     "set|Guitar|1|Double blend|" + daw::normalised (40.0, 0.0, 100.0),
                     "save",
                     "dump|SAVED" } } };
    }

    // Reopened in a fresh process: what came back, saved again as a snapshot, rendered.
    const std::vector<daw::RenderJob> reopenedRender { { "full", { "dump|RESTORED", "snapshot|resaved" } } };

    // A linked instance saves its controller's values in place of its own, keeping only its
    // placement and pair (and the host's bypass): reopened, it shows the values it followed.
    daw::Controls followed (const daw::Controls& own, const daw::Controls& controller)
    {
        auto expected = controller;

        for (const auto* label : { "Placement", "Pair", "Bypass" })
            expected[label] = own.at (label);

        return expected;
    }
} // namespace

class DawSplitChain : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        skipReason = ArdourRig::missingReason();

        if (skipReason.isNotEmpty())
            return;

        rig = std::make_unique<ArdourRig> (daw::workFolderFor ("DawSplitChain"));
        error = rig->installAndScan();

        if (error.isEmpty())
            error = daw::buildSession (*rig, "split", "split");

        if (error.isEmpty())
        {
            first = daw::renderEach (*rig, "split", firstRenders());
            error = first.error;
        }
    }

    static void TearDownTestSuite()
    {
        rig.reset();
    }

    void SetUp() override
    {
        if (skipReason.isNotEmpty())
            GTEST_SKIP() << skipReason.toStdString();

        ASSERT_TRUE (error.isEmpty()) << error;
    }

    static inline juce::String skipReason, error;
    static inline std::unique_ptr<ArdourRig> rig;
    static inline daw::Renders first;
};

TEST_F (DawSplitChain, TheControllersOutputReachesTheAfterAmpOutput)
{
    const auto& at0 = first.audio.at ("amp-0dB");
    const auto& atMinus6 = first.audio.at ("amp-minus-6dB");
    ASSERT_TRUE (render::allFinite (at0));
    ASSERT_TRUE (render::allFinite (atMinus6));
    ASSERT_GT (render::peak (at0), 0.05f);

    // After the lead-in, where the output gain has long settled
    const auto from = daw::samplesAt (daw::leadInSeconds);
    const auto gainDb = render::fittedGainDb (at0, atMinus6, from);
    juce::AudioBuffer<float> scaled (at0);
    scaled.applyGain (juce::Decibels::decibelsToGain (-6.0f));
    const auto misfit = render::largestDifference (scaled, atMinus6, 0, 1.0f);
    std::cout << "controller output -6 dB: After amp output changes by " << juce::String (gainDb, 4) << " dB (largest misfit "
              << misfit << " of peak " << render::peak (atMinus6) << ")\n";

    EXPECT_NEAR (gainDb, -6.0, 0.01);
}

TEST_F (DawSplitChain, TheBackingBusPassesItsInputOnInTime)
{
    const auto& dry = daw::guitarPhrase();
    const auto& backing = first.audio.at ("backing");
    const auto difference = render::largestDifference (dry, backing, 0, 1.0f);
    const auto alignment = render::align (dry, backing, 32);
    std::cout << "Backing bus: lag " << alignment.lag << ", largest difference from its input " << difference << "\n";

    EXPECT_GT (render::peak (backing), 0.05f);
    EXPECT_EQ (alignment.lag, 0);
    EXPECT_LE (difference, 1.0e-6f);
}

TEST_F (DawSplitChain, SavingClosingAndReopeningRestoresEveryInstanceAndTheRender)
{
    const auto reopened = daw::renderEach (*rig, "split", reopenedRender);
    ASSERT_TRUE (reopened.error.isEmpty()) << reopened.error;

    const auto saved = daw::dumpedControls (first.output, "SAVED");
    const auto restored = daw::dumpedControls (reopened.output, "RESTORED");
    ASSERT_EQ (saved.size(), 3u) << first.output;
    ASSERT_EQ (restored.size(), 3u) << reopened.output;

    const auto& controller = saved.at ("Guitar #1");
    EXPECT_EQ (restored.at ("Guitar #1"), controller);
    EXPECT_EQ (restored.at ("Amp #2"), followed (saved.at ("Amp #2"), controller));
    EXPECT_EQ (restored.at ("Backing #1"), followed (saved.at ("Backing #1"), controller));

    const auto savedStates = savedPluginStates (daw::sessionFile (*rig, "split"));
    const auto resavedStates = savedPluginStates (daw::sessionFile (*rig, "split", "resaved"));
    ASSERT_EQ (savedStates.size(), 3u);
    EXPECT_EQ (resavedStates, savedStates);

    const auto& before = first.audio.at ("full");
    const auto& after = reopened.audio.at ("full");
    EXPECT_GT (render::peak (before), 0.05f);
    EXPECT_TRUE (render::identical (before, after)) << "largest difference " << render::largestDifference (before, after, 0, 1.0f);
}
