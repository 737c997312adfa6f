// The status line, the linked panel, the output meter and its peak hold.

#include "EditorPalette.h"
#include "EditorProbe.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
    // Baseline for the table rows: each variant copies it and changes only the fields its rule
    // depends on.
    StatusInputs controller()
    {
        StatusInputs in;
        in.placement = suite::Placement::beforeAmp;
        in.pairText = "C";
        in.afterAmpCount = 2;
        in.backingBusCount = 0;
        in.linkState = suite::LinkState::controller;
        return in;
    }

    class EditorStatus : public testing::Test
    {
    protected:
        void tick (int times = 1)
        {
            // Calls the timer's handler directly, so a test counts exact ticks and no real time
            // has to pass.
            for (int i = 0; i < times; ++i)
                editor->timerCallback();
        }

        juce::Colour pixel (int x, int y)
        {
            // Paints the whole editor afresh on each call, so the result reflects the current
            // state. Scale 1.0 keeps x and y equal to editor coordinates.
            return editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f).getPixelAt (x, y);
        }

        // Declaration order matters: the editor is built from the processor and the probe from the
        // editor, and destruction runs in reverse, so neither reference is left dangling.
        SuiteProcessor processor;
        std::unique_ptr<SuiteEditor> editor = std::make_unique<SuiteEditor> (processor);
        SuiteEditorProbe probe { *editor };
    };

    // Centre of meter segment i.
    juce::Point<int> segmentCentre (int i)
    {
        // Segments repeat every 10 px, so segment 17 is sampled at x = 796 + 170 + 3 = 969, y =
        // 639.
        return { 796 + 10 * i + 3, 631 + 8 };
    }
} // namespace

// Checks the precedence of the status rules by stacking conditions: a row that meets several of
// them must show the text of the latest rule. From weakest to strongest these are the counts, the
// missing rear instance, the pair conflict and the held peak.
TEST (StatusRules, LaterRulesReplaceEarlierOnes)
{
    const juce::Colour muted = palette::muted;

    struct Case
    {
        const char* what;
        StatusInputs inputs;
        const char* text;
        bool red;
    };

    auto complete = StatusInputs {};
    auto controllerOnly = controller();
    auto postAmpLift = controller();
    postAmpLift.afterAmpCount = 0;
    postAmpLift.liftOn = true;
    postAmpLift.postAmpLift = true;
    // A single rear instance is enough to bring the ordinary counts back.
    auto postAmpWithRearInstance = postAmpLift;
    postAmpWithRearInstance.afterAmpCount = 1;
    auto ampDriveLift = postAmpLift;
    ampDriveLift.postAmpLift = false;
    // Still has the unmatched post-amp lift, so the row proves that the conflict replaces that
    // message.
    auto conflict = postAmpLift;
    conflict.linkState = suite::LinkState::pairTaken;
    auto peakOverAll = conflict;
    peakOverAll.peakHeld = true;
    auto completePeak = complete;
    completePeak.peakHeld = true;
    // Keeps the lift settings and the count of zero, showing that the lift message does not apply
    // to a complete chain.
    auto postAmpInCompleteChain = postAmpLift;
    postAmpInCompleteChain.placement = suite::Placement::completeChain;
    auto backingBus = controller();
    backingBus.afterAmpCount = 0;
    backingBus.backingBusCount = 3;
    backingBus.pairText = "H";

    const Case cases[] = {
        { "complete chain", complete, "Complete chain - use with an amp or an already amplified guitar.", false },
        { "controller counts", controllerOnly, "Pair C  |  2 after amp  |  0 backing bus", false },
        { "backing bus counts", backingBus, "Pair H  |  0 after amp  |  3 backing bus", false },
        { "post-amp lift alone", postAmpLift, "Post-amp Lift needs a matching After amp instance.", false },
        { "post-amp lift with a rear instance", postAmpWithRearInstance, "Pair C  |  1 after amp  |  0 backing bus", false },
        { "amp-drive lift", ampDriveLift, "Pair C  |  0 after amp  |  0 backing bus", false },
        { "post-amp lift in complete chain", postAmpInCompleteChain, "Complete chain - use with an amp or an already amplified guitar.", false },
        { "pair conflict", conflict, "Pair already has a controller. Choose a different pair.", false },
        { "peak over everything", peakOverAll, "Amp feed peak - lower Lift on the Before amp controller.", true },
        { "peak in complete chain", completePeak, "Output peak - lower Lift or Output.", true },
    };

    for (const auto& c : cases)
    {
        const auto status = SuiteEditor::describeStatus (c.inputs);
        EXPECT_EQ (status.text, c.text) << c.what;
        // Red is reserved for the two peak rows; even the conflict stays muted.
        EXPECT_EQ (status.colour, c.red ? palette::warningRed : muted) << c.what;
    }
}

TEST (StatusRules, LinkedPanelFollowsTheLinkState)
{
    EXPECT_EQ (SuiteEditor::linkedPanelMessage (suite::LinkState::linked), "Linked - following your front controls");

    for (auto state : { suite::LinkState::waiting, suite::LinkState::none, suite::LinkState::pairTaken })
        EXPECT_EQ (SuiteEditor::linkedPanelMessage (state), "Waiting for Before amp controller - using saved sound");
}

// Sets the link counters by hand in place of other running instances, then checks that the status
// is built from live values: several steps change a parameter or counter and read the new text
// without a tick.
TEST_F (EditorStatus, ControllerStatusReadsTheWindowAndTheProcessor)
{
    setPlainValue (processor, "stage", 1.0f);
    // Choice indexes count from zero, so 2 selects pair C.
    setPlainValue (processor, "group", 2.0f);
    processor.afterAmpCount = 2;
    processor.backingBusCount = 0;
    processor.linkState = static_cast<int> (suite::LinkState::controller);
    tick();
    EXPECT_EQ (editor->currentStatus().text, "Pair C  |  2 after amp  |  0 backing bus");

    processor.afterAmpCount = 0;
    setPlainValue (processor, "liftOn", 1.0f);
    setPlainValue (processor, "liftDestination", 1.0f);
    EXPECT_EQ (editor->currentStatus().text, "Post-amp Lift needs a matching After amp instance.");

    processor.linkState = static_cast<int> (suite::LinkState::pairTaken);
    EXPECT_EQ (editor->currentStatus().text, "Pair already has a controller. Choose a different pair.");

    processor.outputPeak = 1.0f;
    // A peak does need a tick, because the timer is what takes it from the processor and starts
    // the hold.
    tick();
    const auto status = editor->currentStatus();
    EXPECT_EQ (status.text, "Amp feed peak - lower Lift on the Before amp controller.");
    EXPECT_EQ (status.colour, palette::warningRed);

    // The peak is still held here; only the placement changes, and with it the advice.
    setPlainValue (processor, "stage", 0.0f);
    EXPECT_EQ (editor->currentStatus().text, "Output peak - lower Lift or Output.");
}

TEST_F (EditorStatus, FullScalePeakHoldsRedFor45Ticks)
{
    // Just under full scale moves the meter but must not start the hold.
    processor.outputPeak = 0.999f;
    tick();
    EXPECT_EQ (probe.peakHoldTicks(), 0);
    EXPECT_FLOAT_EQ (probe.meterLevel(), 0.999f);

    processor.outputPeak = 1.0f;
    tick();
    EXPECT_FLOAT_EQ (processor.outputPeak.load(), 0.0f); // taken, not just read
    EXPECT_EQ (probe.peakHoldTicks(), SuiteEditor::peakHoldLength);
    EXPECT_EQ (pixel (segmentCentre (17).x, segmentCentre (17).y), palette::warningRed);
    // The first segment is red too: during a hold the colour applies to the lit bar, not just its
    // top.
    EXPECT_EQ (pixel (segmentCentre (0).x, segmentCentre (0).y), palette::warningRed);

    // A new full-scale peak restarts the hold.
    tick (10);
    // Ten ticks have brought the hold from 45 to 35, so reading 45 again proves a restart.
    processor.outputPeak = 1.5f;
    tick();
    EXPECT_EQ (probe.peakHoldTicks(), 45);
    EXPECT_FLOAT_EQ (probe.meterLevel(), 1.0f); // never above full scale

    tick (44);
    EXPECT_EQ (probe.peakHoldTicks(), 1);
    EXPECT_EQ (editor->currentStatus().colour, palette::warningRed);
    tick();
    EXPECT_EQ (probe.peakHoldTicks(), 0);
    EXPECT_EQ (editor->currentStatus().colour, palette::muted);
    EXPECT_EQ (editor->currentStatus().text, "Complete chain - use with an amp or an already amplified guitar.");
    // One tick past the end checks that the counter stops at zero.
    tick();
    EXPECT_EQ (probe.peakHoldTicks(), 0);
}

// Each tick multiplies the level by 0.88. Segment 1 of 18 goes dark at 1/18, about 0.0556: after
// 22 ticks the level is about 0.0601 and after 23 about 0.0529.
TEST_F (EditorStatus, MeterFallsBelowTheSecondSegmentAfter23Ticks)
{
    processor.outputPeak = 0.9f;
    tick();
    EXPECT_FLOAT_EQ (probe.meterLevel(), 0.9f);
    processor.outputPeak = 1.0f;
    tick();
    // Without this, 21 ticks of hold would remain at the pixel checks below and the lit segment
    // would be red instead of accent.
    probe.setPeakHoldTicks (0);

    tick (22);
    EXPECT_TRUE (SuiteEditor::isMeterSegmentLit (probe.meterLevel(), 1));
    tick();
    EXPECT_FALSE (SuiteEditor::isMeterSegmentLit (probe.meterLevel(), 1));
    EXPECT_TRUE (SuiteEditor::isMeterSegmentLit (probe.meterLevel(), 0));
    EXPECT_NEAR (probe.meterLevel(), std::pow (0.88, 23.0), 1.0e-6);

    // A smaller peak than the falling level does not pull it down.
    const auto before = probe.meterLevel();
    processor.outputPeak = 0.01f;
    tick();
    // The level goes from about 0.0529 to 0.0465, still above the new peak of 0.01.
    EXPECT_FLOAT_EQ (probe.meterLevel(), before * 0.88f);

    EXPECT_EQ (pixel (segmentCentre (0).x, segmentCentre (0).y), palette::accent);
    EXPECT_EQ (pixel (segmentCentre (1).x, segmentCentre (1).y), palette::rule);
}

TEST_F (EditorStatus, MeterSegmentsLightStrictlyAboveTheirThreshold)
{
    // Silence must light nothing, which is why the comparison is strict even for the first
    // segment, whose threshold is 0.
    EXPECT_FALSE (SuiteEditor::isMeterSegmentLit (0.0f, 0));
    EXPECT_TRUE (SuiteEditor::isMeterSegmentLit (1.0e-6f, 0));
    EXPECT_FALSE (SuiteEditor::isMeterSegmentLit (0.5f, 9));
    EXPECT_TRUE (SuiteEditor::isMeterSegmentLit (0.51f, 9));
    EXPECT_TRUE (SuiteEditor::isMeterSegmentLit (1.0f, 17));

    // Segment 9 sits exactly at 9/18 = 0.5 and stays dark, while segment 8, at about 0.444, is
    // lit.
    processor.outputPeak = 0.5f;
    tick();
    EXPECT_EQ (pixel (segmentCentre (8).x, segmentCentre (8).y), palette::accent);
    EXPECT_EQ (pixel (segmentCentre (9).x, segmentCentre (9).y), palette::rule);
}

TEST_F (EditorStatus, LinkedInstanceDrawsThePanelInsteadOfMeterAndStatus)
{
    setPlainValue (processor, "stage", 2.0f);
    processor.outputPeak = 1.0f;
    tick();

    // The timer keeps taking the peak while linked, but nothing of the meter is drawn.
    EXPECT_EQ (probe.peakHoldTicks(), 45);
    // With the peak held, this pixel would be red if the meter were drawn.
    EXPECT_EQ (pixel (segmentCentre (0).x, segmentCentre (0).y), palette::paper);
    // The rule under the selectors, not the one above the bottom row.
    EXPECT_NE (pixel (500, 155), palette::paper);
    EXPECT_EQ (pixel (500, 605), palette::paper);
}

TEST_F (EditorStatus, SimpleViewDrawsItsSectionLines)
{
    // 1 px lines on whole coordinates: they shade the pixel rows either side.
    EXPECT_NE (pixel (500, 605), palette::paper);
    // Only a difference from the background is checked, since a line spread over two pixel rows
    // does not show its full colour in either.
    EXPECT_NE (pixel (500, 482), palette::paper);
    EXPECT_NE (pixel (482, 300), palette::paper);
    // An empty spot must match the paper colour exactly, or the inequality checks above would
    // prove nothing.
    EXPECT_EQ (pixel (10, 10), palette::paper);

    // The Advanced view keeps only the line above the bottom row.
    editor->setAdvancedView (true);
    EXPECT_NE (pixel (500, 605), palette::paper);
    EXPECT_EQ (pixel (500, 482), palette::paper);
    EXPECT_EQ (pixel (482, 300), palette::paper);
}
