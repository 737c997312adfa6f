// Repeatable bounces in Ardour: one saved session exported again and again, after the session sat
// open for different times, gives the same file to the bit; and that file is what tormel-render
// makes of the same input (the render tool plays the plug-in a transport from the timeline's start,
// as Ardour's export does).

#include "DawSession.h"
#include "RenderAnalysis.h"
#include "RenderSession.h"

#include <gtest/gtest.h>

namespace
{
    // The stereo track at the plug-in's defaults, exported after the session sat open for these
    // many milliseconds with the transport stopped.
    const int idleTimes[] = { 0, 2300, 5100 };

    juce::String exportName (int idle)
    {
        return "defaults-idle-" + juce::String (idle);
    }

    std::vector<daw::RenderJob> jobs()
    {
        std::vector<daw::RenderJob> list;

        for (const auto idle : idleTimes)
            list.push_back ({ exportName (idle), { "only|Stereo", "idle|" + juce::String (idle) } });

        return list;
    }

    // The phrase on both channels through the built VST3, as tormel-render hosts it.
    juce::AudioBuffer<float> renderToolOutput (juce::String& error)
    {
        const auto& phrase = daw::guitarPhrase();
        juce::AudioBuffer<float> input (2, phrase.getNumSamples());
        input.copyFrom (0, 0, phrase, 0, 0, phrase.getNumSamples());
        input.copyFrom (1, 0, phrase, 0, 0, phrase.getNumSamples());

        render::SessionSettings settings;
        settings.bundle = juce::File (TORMEL_DAW_VST3_BUNDLE);
        settings.sampleRate = daw::sampleRate;
        settings.inputChannels = 2;

        render::RenderSession session;
        juce::AudioBuffer<float> output;
        render::SessionReport report;

        if (session.load (settings, error) && session.prepare (error))
            session.render (input, output, report, [] (double) {});

        return output;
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

        if (error.isEmpty())
            error = daw::buildSession (rig, "repeat", "kinds");

        if (error.isEmpty())
        {
            auto result = daw::renderEach (rig, "repeat", jobs());
            error = result.error;
            renders = std::move (result.audio);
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

TEST_F (DawRepeatable, ExportsAfterDifferentIdleTimesAreBitIdentical)
{
    const auto& first = renders.at (exportName (idleTimes[0]));
    ASSERT_GT (render::peak (first), 0.05f);

    for (const auto idle : idleTimes)
    {
        SCOPED_TRACE (idle);
        const auto& again = renders.at (exportName (idle));
        ASSERT_EQ (again.getNumSamples(), first.getNumSamples());
        EXPECT_TRUE (render::identical (first, again)) << "largest difference " << render::largestDifference (first, again, 0, 1.0f);
    }
}

// Ardour's export and tormel-render differ at most by Ardour's own float rounding on the way to the
// master bus: within 1e-6 (-120 dBFS). (Ardour 7.3 gives exactly the render: both report a block's
// position as where its output lands on the timeline, after the plug-in's latency.)
TEST_F (DawRepeatable, TheExportMatchesTheRenderToolAtDefaults)
{
    juce::String renderError;
    const auto tool = renderToolOutput (renderError);
    ASSERT_TRUE (renderError.isEmpty()) << renderError;

    const auto& exported = renders.at (exportName (idleTimes[0]));
    ASSERT_EQ (tool.getNumSamples(), exported.getNumSamples());
    const auto difference = render::largestDifference (tool, exported, 0, 1.0f);
    std::cout << "[ ardour ] export against tormel-render at defaults: largest difference " << difference << " ("
              << juce::Decibels::gainToDecibels (difference, -300.0f) << " dBFS)\n";
    EXPECT_LT (difference, 1.0e-6f);
}
