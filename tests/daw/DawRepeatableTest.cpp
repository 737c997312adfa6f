// Repeatable bounces in Ardour: one saved session exported again and again, after the session sat
// open for different times, gives the same file to the bit, and so does an export right after its
// values were set on the stopped transport; and that file is what tormel-render makes of the same
// input, to the bit (the render tool plays the plug-in a transport from the timeline's start, as
// Ardour's export does).

#include "DawSession.h"
#include "RenderAnalysis.h"
#include "ToolRender.h"

#include <gtest/gtest.h>

namespace
{
    // The stereo track at the plug-in's defaults ("Dunvesk Slide" is the defaults' sound) and at the
    // other two presets, each exported after the session sat open for these many milliseconds with
    // the transport stopped.
    const int idleTimes[] = { 0, 2300, 5100 };
    const char* const presetsBesideDefaults[] = { "Clear Slide", "Open & Wide" };

    juce::String exportName (const juce::String& sound, int idle)
    {
        return sound.removeCharacters (" &").toLowerCase() + "-idle-" + juce::String (idle);
    }

    // One saved session per sound: a first run sets the preset and saves, then every export loads
    // the saved session afresh, as a reopened project does.
    std::vector<daw::RenderJob> jobsFor (const juce::String& sound)
    {
        std::vector<daw::RenderJob> list;

        if (sound != "defaults")
        {
            auto plan = daw::presetPlan ("Stereo", *render::findPreset (sound));
            plan.insert (0, "only|Stereo");
            plan.add ("save");
            list.push_back ({ exportName (sound, 0).replace ("-idle-0", "-setup"), plan });
        }

        for (const auto idle : idleTimes)
            list.push_back ({ exportName (sound, idle), { "only|Stereo", "idle|" + juce::String (idle) } });

        return list;
    }
} // namespace

class DawRepeatable : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        skipReason = ArdourRig::missingReason();

        if (skipReason.isNotEmpty())
            return;

        ArdourRig rig (daw::workFolderFor ("DawRepeatable"));
        error = rig.installAndScan();

        for (const juce::String sound : { "defaults", "Clear Slide", "Open & Wide" })
        {
            const auto session = "repeat-" + exportName (sound, 0).upToFirstOccurrenceOf ("-", false, false);

            if (error.isEmpty())
                error = daw::buildSession (rig, session, "kinds");

            if (error.isEmpty())
            {
                auto result = daw::renderEach (rig, session, jobsFor (sound));
                error = result.error;

                for (auto& [name, audio] : result.audio)
                    renders[name] = std::move (audio);
            }
        }
    }

    void SetUp() override
    {
        if (skipReason.isNotEmpty())
            GTEST_SKIP() << skipReason.toStdString();

        ASSERT_TRUE (error.isEmpty()) << error;
    }

    static inline juce::String skipReason, error;
    static inline std::map<juce::String, juce::AudioBuffer<float>> renders;
};

TEST_F (DawRepeatable, ExportsAfterDifferentIdleTimesAreBitIdenticalAtEveryPreset)
{
    for (const juce::String sound : { "defaults", "Clear Slide", "Open & Wide" })
    {
        SCOPED_TRACE (sound);
        const auto& first = renders.at (exportName (sound, idleTimes[0]));
        ASSERT_GT (render::peak (first), 0.05f);

        for (const auto idle : idleTimes)
        {
            SCOPED_TRACE (idle);
            const auto& again = renders.at (exportName (sound, idle));
            ASSERT_EQ (again.getNumSamples(), first.getNumSamples());
            EXPECT_TRUE (render::identical (first, again)) << "largest difference " << render::largestDifference (first, again, 0, 1.0f);
        }
    }

    // The export right after the preset's values were set, on the stopped transport of a session
    // opened at the defaults, is the export of the session saved with them and opened again.
    for (const auto* sound : presetsBesideDefaults)
    {
        SCOPED_TRACE (sound);
        const auto& setUp = renders.at (exportName (sound, 0).replace ("-idle-0", "-setup"));
        const auto& reopened = renders.at (exportName (sound, 0));
        EXPECT_TRUE (render::identical (setUp, reopened)) << "largest difference " << render::largestDifference (setUp, reopened, 0, 1.0f);
    }

    // The presets sound different from the defaults, so the comparisons above compare real renders.
    EXPECT_GT (render::largestDifference (renders.at (exportName ("defaults", 0)), renders.at (exportName ("Clear Slide", 0)), 0, 1.0f), 1.0e-3f);
}

// Ardour's export is what tormel-render makes of the same input, to the bit: both report a block's
// position as where its output lands on the timeline, after the plug-in's latency, and both hand the
// plug-in its values before it is prepared (Ardour restores the saved session).
TEST_F (DawRepeatable, TheExportMatchesTheRenderToolAtEveryPreset)
{
    for (const juce::String sound : { "defaults", "Clear Slide", "Open & Wide" })
    {
        SCOPED_TRACE (sound);
        juce::String renderError;
        const auto tool = daw::renderToolOutput (daw::guitarPhrase(), render::findPreset (sound), renderError);
        ASSERT_TRUE (renderError.isEmpty()) << renderError;

        const auto& exported = renders.at (exportName (sound, idleTimes[0]));
        ASSERT_EQ (tool.getNumSamples(), exported.getNumSamples());
        const auto difference = render::largestDifference (tool, exported, 0, 1.0f);
        std::cout << "[ ardour ] export against tormel-render, " << sound << ": largest difference " << difference << " ("
                  << juce::Decibels::gainToDecibels (difference, -300.0f) << " dBFS)\n";
        EXPECT_EQ (difference, 0.0f);
    }
}
