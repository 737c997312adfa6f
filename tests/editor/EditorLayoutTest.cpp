// The window's controls: where they sit, when they show, what they are bound to.

#include "EditorPalette.h"
#include "EditorProbe.h"
#include "ParameterTables.h"
#include "SuiteLook.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace
{
    using Bounds = juce::Rectangle<int>;

    // One row of a layout table. simpleView() and advancedView() build the rows from the probe's
    // controls after open(), and expectLayout() compares each row with the live component. The
    // pointers belong to the editor of that open(), so a table must be built again after the
    // window is reopened.
    struct Expected
    {
        // Only printed when a check fails; it need not match the component's own name.
        std::string name;
        juce::Component* component;
        // Relative to the parent. expectLayout() also requires the parent to be the editor, so
        // these are window coordinates.
        Bounds bounds;
        // The component's own visibility flag, which can be read although the editor is never put
        // on the desktop here.
        bool visible;
    };

    // Opening is a separate step rather than part of SetUp(), so that a test can set parameters
    // first and can close and reopen the window over the same processor. No test here pumps
    // messages, so a timer tick is a direct call to timerCallback().
    class EditorLayout : public testing::Test
    {
    protected:
        // The probe is built from *editor, so the editor has to exist first. Call TearDown()
        // before opening a second time: otherwise the old editor is destroyed while the old probe
        // still refers to it.
        void open()
        {
            editor = std::make_unique<SuiteEditor> (processor);
            probe = std::make_unique<SuiteEditorProbe> (SuiteEditorProbe { *editor });
        }

        // The probe refers to the editor and therefore goes first. Some tests call this by hand
        // and the framework calls it again afterwards; resetting an empty pointer does nothing, so
        // the second run is harmless.
        void TearDown() override
        {
            probe.reset();
            editor.reset();
        }

        // Every control of the window, with the bounds and visibility of the chosen view. Controls the
        // view does not use are listed hidden; their bounds are only checked where the view sets them.
        std::vector<Expected> simpleView()
        {
            // Needs open() to have run, since the probe is null before that.
            auto& p = *probe;
            // Bounds are x, y, width, height. The three effect strips repeat every 321 px: dots
            // and sliders start at 32, 353 and 674, with the captions 20 px further right at 52,
            // 373 and 694. The hidden placement, pair, Attack and Tape trim rows carry the same
            // bounds as in the advanced view, so those controls must be in place before they are
            // first shown.
            return {
                { "preset", &p.presetBox(), { 575, 28, 330, 43 }, true },
                { "power", &p.powerButton(), { 945, 24, 50, 50 }, true },
                { "Feel caption", &p.label (0), { 90, 103, 330, 35 }, true },
                { "Feel", &p.slider (0), { 90, 136, 330, 324 }, true },
                { "Sustain dot", &p.effectButton (0), { 32, 504, 22, 24 }, true },
                { "Tape dot", &p.effectButton (1), { 353, 504, 22, 24 }, true },
                { "Width dot", &p.effectButton (2), { 674, 504, 22, 24 }, true },
                { "Sustain caption", &p.label (1), { 52, 500, 157, 31 }, true },
                { "Tape caption", &p.label (2), { 373, 500, 157, 31 }, true },
                { "Width caption", &p.label (3), { 694, 500, 157, 31 }, true },
                { "Sustain", &p.slider (1), { 32, 536, 296, 34 }, true },
                { "Tape", &p.slider (2), { 353, 536, 296, 34 }, true },
                { "Width", &p.slider (3), { 674, 536, 296, 34 }, true },
                { "Simple", &p.simpleButton(), { 32, 624, 125, 34 }, true },
                { "Advanced", &p.advancedButton(), { 157, 624, 130, 34 }, true },
                { "Output caption", &p.label (6), { 510, 628, 83, 26 }, true },
                { "Output", &p.slider (6), { 601, 610, 162, 57 }, true },
                { "placement caption", &p.placementLabel(), { 30, 105, 100, 25 }, false },
                { "placement", &p.placementBox(), { 138, 103, 286, 30 }, false },
                { "pair caption", &p.pairLabel(), { 436, 105, 55, 25 }, false },
                { "pair", &p.pairBox(), { 495, 103, 75, 30 }, false },
                { "Attack", &p.slider (7), { 40, 180, 125, 112 }, false },
                { "Tape trim", &p.slider (14), { 203, 324, 125, 112 }, false },
                { "Lift destination", &p.liftDestinationBox(), { 785, 423, 197, 32 }, true },
                { "Lift", &p.liftButton(), { 858, 139, 126, 34 }, true },
                { "Boost caption", &p.liftLabel (0), { 590, 184, 340, 25 }, true },
                { "Boost", &p.liftSlider (0), { 650, 211, 220, 203 }, true },
            };
        }

        // Controls of the simple view keep their bounds here and are just hidden, while the Lift
        // group really moves: Boost goes from 220 by 203 at (650, 211) to 120 by 88 at (695, 490).
        // A change to that group therefore has to be made in both tables.
        std::vector<Expected> advancedView()
        {
            auto& p = *probe;
            std::vector<Expected> expected {
                { "preset", &p.presetBox(), { 575, 28, 330, 43 }, true },
                { "power", &p.powerButton(), { 945, 24, 50, 50 }, true },
                { "Feel", &p.slider (0), { 90, 136, 330, 324 }, false },
                { "Feel caption", &p.label (0), { 90, 103, 330, 35 }, false },
                { "Sustain dot", &p.effectButton (0), { 32, 504, 22, 24 }, false },
                { "Width dot", &p.effectButton (2), { 674, 504, 22, 24 }, false },
                { "Sustain", &p.slider (1), { 32, 536, 296, 34 }, false },
                { "Width caption", &p.label (3), { 694, 500, 157, 31 }, false },
                { "Simple", &p.simpleButton(), { 32, 624, 125, 34 }, true },
                { "Advanced", &p.advancedButton(), { 157, 624, 130, 34 }, true },
                { "Output", &p.slider (6), { 601, 610, 162, 57 }, true },
                { "Output caption", &p.label (6), { 510, 628, 83, 26 }, true },
                { "placement caption", &p.placementLabel(), { 30, 105, 100, 25 }, true },
                { "placement", &p.placementBox(), { 138, 103, 286, 30 }, true },
                { "pair caption", &p.pairLabel(), { 436, 105, 55, 25 }, true },
                { "pair", &p.pairBox(), { 495, 103, 75, 30 }, true },
                { "Lift destination", &p.liftDestinationBox(), { 683, 575, 302, 25 }, true },
                { "Lift", &p.liftButton(), { 683, 443, 145, 25 }, true },
                { "Boost caption", &p.liftLabel (0), { 683, 470, 145, 21 }, true },
                { "Boost", &p.liftSlider (0), { 695, 490, 120, 88 }, true },
                { "Body caption", &p.liftLabel (1), { 845, 443, 145, 22 }, true },
                { "Body", &p.liftSlider (1), { 847, 466, 142, 28 }, true },
                { "JFET caption", &p.liftLabel (2), { 845, 509, 145, 22 }, true },
                { "JFET character", &p.liftSlider (2), { 847, 532, 142, 28 }, true },
            };

            // The eight-knob grid: six to a line.
            const int columns[] = { 0, 1, 2, 3, 4, 5, 0, 1 };
            // Read together with columns, both indexed by r - 7. Row 12 has index 5 and ends the
            // first line in column 5; row 13 has index 6 and starts the second line in column 0.
            const int lines[] = { 0, 0, 0, 0, 0, 0, 1, 1 };

            // Both bounds are inclusive, giving eight rows, which must match the length of the two
            // arrays above.
            for (int r = 7; r <= 14; ++r)
            {
                const auto c = columns[r - 7];
                const auto l = lines[r - 7];
                // The text comes from the parameter table, so a renamed parameter changes the
                // failure message but not the check.
                const std::string name = continuousParameters[static_cast<size_t> (r)].name;
                // Cells are 163 px apart across and 144 px down. For r = 14 the caption lands at
                // (30 + 163, 155 + 144) = (193, 299) and its knob at (203, 324), the same place
                // the simple view's table gives for Tape trim. The knob is 20 px narrower than the
                // caption and starts 10 px further right, so the two share a centre line.
                expected.push_back ({ name + " caption", &p.label (r), { 30 + 163 * c, 155 + 144 * l, 145, 25 }, true });
                expected.push_back ({ name, &p.slider (r), { 40 + 163 * c, 180 + 144 * l, 125, 112 }, true });
            }

            return expected;
        }

        // Uses EXPECT throughout, so one run reports all the controls that are out of place
        // instead of stopping at the first.
        void expectLayout (const std::vector<Expected>& expected)
        {
            for (const auto& e : expected)
            {
                EXPECT_EQ (e.component->getBounds(), e.bounds) << e.name;
                EXPECT_EQ (e.component->isVisible(), e.visible) << e.name;
                // Hidden controls must stay children of the editor as well: switching views
                // changes visibility, not parentage.
                EXPECT_EQ (e.component->getParentComponent(), editor.get()) << e.name;
            }
        }

        // Only placement and pair (and their captions) may be visible in a linked placement, and the
        // transparent readout that lets screen readers read the painted linked panel.
        void expectLinkedView()
        {
            auto& p = *probe;
            // Held as base-class pointers so that boxes, labels and the readout can be compared
            // with the editor's children by address.
            const juce::Component* linkControls[] = { &p.placementBox(), &p.pairBox(), &p.placementLabel(), &p.pairLabel(), &p.linkedPanelReadout() };

            // Walks the editor's real children instead of a fixed table, so a control added to the
            // window later is covered without being listed: it must be hidden while linked, or be
            // added to linkControls.
            for (auto* child : editor->getChildren())
            {
                const auto isLinkControl = std::find (std::begin (linkControls), std::end (linkControls), child) != std::end (linkControls);

                // The tooltip window is a child too, but JUCE shows and hides it by itself, so its
                // visibility says nothing about the view.
                if (dynamic_cast<juce::TooltipWindow*> (child) == nullptr)
                {
                    // Compares in both directions: a link control that is hidden fails just as a
                    // stray visible control does.
                    EXPECT_EQ (child->isVisible(), isLinkControl) << child->getName();
                }
            }

            EXPECT_EQ (p.placementBox().getBounds(), Bounds (138, 103, 286, 30));
            EXPECT_EQ (p.pairBox().getBounds(), Bounds (495, 103, 75, 30));
            // Hiding is not enough, the controls must be disabled too. One of each kind is
            // sampled: a main slider, the preset box, the power button and a Lift slider.
            EXPECT_FALSE (p.slider (0).isEnabled());
            EXPECT_FALSE (p.presetBox().isEnabled());
            EXPECT_FALSE (p.powerButton().isEnabled());
            EXPECT_FALSE (p.liftSlider (1).isEnabled());
        }

        // Declared before the editor, so it is constructed first and destroyed last. It also
        // survives TearDown(), which is why parameter values carry over from one open() to the
        // next within a test.
        SuiteProcessor processor;
        std::unique_ptr<SuiteEditor> editor;
        std::unique_ptr<SuiteEditorProbe> probe;
    };
} // namespace

// Parameters are left at their defaults, so this fixes what a fresh instance shows before any
// timer tick.
TEST_F (EditorLayout, OpensFixedSizeInTheSimpleView)
{
    open();
    EXPECT_EQ (editor->getWidth(), 1020);
    EXPECT_EQ (editor->getHeight(), 700);
    EXPECT_FALSE (editor->isResizable());
    EXPECT_FALSE (probe->advancedView());
    EXPECT_TRUE (probe->simpleButton().getToggleState());
    EXPECT_FALSE (probe->advancedButton().getToggleState());
    EXPECT_EQ (probe->presetBox().getText(), "Dunvesk Slide");
    // Already set by the time the constructor returns; later ticks change it when the placement
    // parameter moves.
    EXPECT_EQ (probe->lastPlacement(), 0);
    expectLayout (simpleView());

    // Fit and Space have sliders in the table but no control in the window.
    for (int r : { 4, 5, 15, 16, 17, 18, 19, 20, 21, 22 })
    {
        // These ten indices and the thirteen walked by the double-click test cover 0 to 22 once
        // each, so a row that gains a control has to move from this list to that one.
        EXPECT_FALSE (probe->slider (r).isVisible()) << r;
        EXPECT_EQ (probe->slider (r).getParentComponent(), nullptr) << r;
        EXPECT_EQ (probe->label (r).getParentComponent(), nullptr) << r;
    }
}

TEST_F (EditorLayout, ViewButtonsSwitchBetweenSimpleAndAdvanced)
{
    open();
    // Calls the handler directly instead of sending a click, so it runs before the next line. No
    // click means no automatic toggling either: the toggle states checked below come from the
    // handler.
    probe->advancedButton().onClick();
    EXPECT_TRUE (probe->advancedView());
    EXPECT_TRUE (probe->advancedButton().getToggleState());
    EXPECT_FALSE (probe->simpleButton().getToggleState());
    expectLayout (advancedView());

    // Pressing the view already shown changes nothing.
    probe->advancedButton().onClick();
    // A handler that flipped the view instead of selecting it would pass the first call and fail
    // here.
    expectLayout (advancedView());

    probe->simpleButton().onClick();
    EXPECT_FALSE (probe->advancedView());
    expectLayout (simpleView());
    // The strip captions read from the left.
    EXPECT_EQ (probe->label (2).getJustificationType(), juce::Justification (juce::Justification::centredLeft));
    // Paired with the strip caption above: only the strips are left-aligned, so one justification
    // for all captions would fail one of the two checks.
    EXPECT_EQ (probe->label (0).getJustificationType(), juce::Justification (juce::Justification::centred));
}

TEST_F (EditorLayout, LinkedPlacementShowsOnlyPlacementAndPair)
{
    for (float placement : { 2.0f, 3.0f })
    {
        // Set before open(), so the window has to come up linked straight from its constructor,
        // without waiting for a tick.
        setPlainValue (processor, "stage", placement);
        open();
        EXPECT_EQ (probe->lastPlacement(), static_cast<int> (placement));
        expectLinkedView();

        // The view choice makes no difference while linked.
        editor->setAdvancedView (true);
        expectLinkedView();
        // Closes the window so that the next pass opens a new one with the other linked value; the
        // processor is kept.
        TearDown();
    }
}

// The advanced view is chosen while the linked panel hides it, and has to be remembered until the
// placement changes.
TEST_F (EditorLayout, PlacementBoxBringsBackTheSelectedViewWithinOneTick)
{
    setPlainValue (processor, "stage", 2.0f);
    open();
    editor->setAdvancedView (true);
    expectLinkedView();

    // Item 2 is "Before amp (controller)".
    probe->placementBox().setSelectedId (2, juce::sendNotificationSync);
    // Ids start at 1 and choice values at 0, so id 2 writes 1. The synchronous notification means
    // the parameter is already written here.
    EXPECT_FLOAT_EQ (plainValue (processor, "stage"), 1.0f);
    // The parameter has changed but the layout has not yet been checked against it; this tick is
    // what has to bring the window up to date.
    editor->timerCallback();
    EXPECT_EQ (probe->lastPlacement(), 1);
    expectLayout (advancedView());
    // The linked view disables the controls, so making them visible again without enabling them
    // would leave them dead.
    EXPECT_TRUE (probe->slider (7).isEnabled());
}

// Here the parameter is changed from outside the window, in contrast to the test that goes through
// the placement box.
TEST_F (EditorLayout, AutomatedPlacementSwitchesTheViewAtTheNextTick)
{
    open();
    setPlainValue (processor, "stage", 3.0f);

    // Nothing moves until the timer sees the change.
    EXPECT_TRUE (probe->slider (0).isVisible());
    // The box follows its parameter at once, value 3 being id 4, while the layout is still the old
    // one.
    EXPECT_EQ (probe->placementBox().getSelectedId(), 4);

    editor->timerCallback();
    EXPECT_EQ (probe->lastPlacement(), 3);
    expectLinkedView();

    setPlainValue (processor, "stage", 0.0f);
    editor->timerCallback();
    // No view was ever chosen in this test, so returning from the linked placement gives the
    // simple one.
    expectLayout (simpleView());
    EXPECT_TRUE (probe->slider (0).isEnabled());
}

TEST_F (EditorLayout, PresetBoxAppliesThePresetAndKeepsPlacementAndPair)
{
    // Stage and group get values other than zero so that a preset resetting them would be noticed.
    // Lift is switched on for the opposite reason: the preset has to switch it off.
    setPlainValue (processor, "stage", 1.0f);
    setPlainValue (processor, "group", 2.0f);
    setPlainValue (processor, "liftOn", 1.0f);
    open();

    probe->presetBox().setSelectedId (2, juce::sendNotificationSync); // "Clear Slide"
    EXPECT_NEAR (plainValue (processor, "sustain"), 45.0f, 1.0e-4f);
    EXPECT_NEAR (plainValue (processor, "tape"), 30.0f, 1.0e-4f);
    EXPECT_NEAR (plainValue (processor, "width"), 40.0f, 1.0e-4f);
    EXPECT_NEAR (plainValue (processor, "lag"), 23.0f, 1.0e-4f);
    EXPECT_FLOAT_EQ (plainValue (processor, "liftOn"), 0.0f);
    EXPECT_FLOAT_EQ (plainValue (processor, "stage"), 1.0f);
    EXPECT_FLOAT_EQ (plainValue (processor, "group"), 2.0f);
    // The attachments follow the preset's writes.
    EXPECT_NEAR (probe->slider (1).getValue(), 45.0, 1.0e-4);
    // The button state follows the parameter without a timer tick.
    EXPECT_FALSE (probe->liftButton().getToggleState());

    // Choosing the entry already shown does nothing.
    setPlainValue (processor, "sustain", 10.0f);
    // A ComboBox sends no change when the id is already selected, so the preset is not applied
    // again and the 10 set by hand stays.
    probe->presetBox().setSelectedId (2, juce::sendNotificationSync);
    EXPECT_NEAR (plainValue (processor, "sustain"), 10.0f, 1.0e-4f);

    probe->presetBox().setSelectedId (3, juce::sendNotificationSync); // "Open & Wide"
    EXPECT_NEAR (plainValue (processor, "width"), 100.0f, 1.0e-4f);
    // Sustain was at 10 just before, so this shows that a newly chosen preset overwrites manual
    // edits.
    EXPECT_NEAR (plainValue (processor, "sustain"), 78.6f, 1.0e-4f);

    // A new window shows "Dunvesk Slide" again, whatever was chosen last.
    TearDown();
    open();
    // The last choice was id 3, and the processor is still the same object, so the selection is
    // not carried over to a new editor.
    EXPECT_EQ (probe->presetBox().getSelectedId(), 1);
    EXPECT_EQ (probe->presetBox().getNumItems(), 3);
    // getItemText() counts from 0, so index 2 is the entry with id 3.
    EXPECT_EQ (probe->presetBox().getItemText (2), "Open & Wide");
}

TEST_F (EditorLayout, DoubleClickReturnsEverySliderToItsDefault)
{
    open();

    // The rows that have a control in the window; 4, 5 and 15 to 22 have none.
    for (int r : { 0, 1, 2, 3, 6, 7, 8, 9, 10, 11, 12, 13, 14 })
    {
        auto& slider = probe->slider (r);
        const auto& row = continuousParameters[static_cast<size_t> (r)];
        EXPECT_TRUE (slider.isDoubleClickReturnEnabled()) << row.id;
        // The default goes through the parameter's normalised range once, so it holds to float precision.
        EXPECT_NEAR (slider.getDoubleClickReturnValue(), row.defaultValue, 1.0e-4) << row.id;
        // The unit is the slider's suffix rather than part of the parameter's text, so a parameter
        // whose text included it would show it twice.
        EXPECT_EQ (slider.getTextValueSuffix(), row.unit) << row.id;
    }

    // Defaults of Boost, Body and JFET character, in the order of liftSlider().
    const double liftExpected[] = { 3.0, 0.0, 0.0 };

    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR (probe->liftSlider (i).getDoubleClickReturnValue(), liftExpected[i], 1.0e-6) << i;

    // The parameter's own text plus the suffix.
    EXPECT_EQ (probe->slider (0).getTextFromValue (40.0), "40.0 %");
    // Body shows no decimals where Feel shows one: the number format comes from each parameter,
    // not from a common slider setting.
    EXPECT_EQ (probe->liftSlider (1).getTextFromValue (12.0), "12 %");
}

TEST_F (EditorLayout, ControlsCarryTheirNamesStylesAndHelp)
{
    open();
    auto& p = *probe;

    struct Named
    {
        juce::Component* component;
        const char* name;
        const char* tooltip;
    };

    // Rows 9 and 14 use their own name as the tooltip, and the two view buttons must have an empty
    // one. The texts are compared exactly, so a change of wording in the window has to be repeated
    // here.
    const Named named[] = {
        { &p.slider (0), "Feel", "Overall feel. 40% recalls the saved sound; lower is more natural, higher adds sustain, warmth and width." },
        { &p.slider (1), "Sustain", "Hold the note without hiding your finger attack." },
        { &p.slider (2), "Tape", "Tape saturation and warmth. Width is separate." },
        { &p.slider (3), "Width", "Stereo double tracking. Zero removes the lag deck; 80% recalls Dunvesk's blend and spread." },
        { &p.slider (6), "Output", "Final guitar level. Lower this if the meter turns red." },
        { &p.slider (9), "Sustain blend", "Sustain blend" },
        { &p.slider (14), "Tape trim", "Tape trim" },
        { &p.effectButton (0), "Sustain enabled", "Enable or bypass this effect" },
        { &p.effectButton (2), "Width enabled", "Enable or bypass this effect" },
        { &p.powerButton(), "Suite power", "Bypass the whole linked guitar suite" },
        { &p.simpleButton(), "Simple view", "" },
        { &p.advancedButton(), "Advanced view", "" },
        { &p.presetBox(), "Sound preset", "Dunvesk Slide recalls your saved settings. Presets keep placement and pair unchanged." },
        { &p.placementBox(), "Placement", "Keep your external amp between Before amp and After amp instances. Edit everything from the Before amp controller." },
        { &p.pairBox(), "Pair", "Match pair letters for this guitar. Use another letter for a second guitar." },
        { &p.liftButton(), "Lift enable", "Toggle Lift. Select Amp drive for more amp push or Post-amp level for more output." },
        { &p.liftDestinationBox(), "Lift destination", "Amp drive raises the level before Tone 3000. Post-amp level raises the output of a matching After amp instance; it needs a linked rear instance." },
        { &p.liftSlider (0), "Boost", "Amount of clean boost at the selected destination." },
        { &p.liftSlider (1), "Body", "Subtle low-mid fullness. Zero is flat." },
        { &p.liftSlider (2), "JFET character", "Light asymmetric JFET-inspired colour before Tape. Zero is transparent." },
    };

    for (const auto& n : named)
    {
        EXPECT_EQ (n.component->getName(), n.name);
        // The tooltip interface is a base class separate from Component, so it has to be reached
        // by a cast across the class hierarchy.
        auto* client = dynamic_cast<juce::SettableTooltipClient*> (n.component);
        // Must be an ASSERT, because the next line uses the pointer.
        ASSERT_NE (client, nullptr) << n.name;
        EXPECT_EQ (client->getTooltip(), n.tooltip) << n.name;
    }

    EXPECT_EQ (p.slider (0).getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag);
    EXPECT_EQ (p.slider (2).getSliderStyle(), juce::Slider::LinearHorizontal);
    EXPECT_EQ (p.slider (2).getTextBoxPosition(), juce::Slider::TextBoxRight);
    EXPECT_EQ (p.slider (6).getTextBoxPosition(), juce::Slider::TextBoxLeft);
    EXPECT_EQ (p.slider (6).getTextBoxWidth(), 80);
    EXPECT_EQ (p.slider (0).getTextBoxWidth(), 120);
    EXPECT_EQ (p.liftSlider (0).getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag);
    EXPECT_EQ (p.liftSlider (1).getSliderStyle(), juce::Slider::LinearHorizontal);

    const auto rotary = p.slider (8).getRotaryParameters();
    // The angles are 1.25 pi and 2.75 pi, measured clockwise from the top: the knob turns through
    // 1.5 pi, or 270 degrees, from lower left over the top to lower right.
    EXPECT_FLOAT_EQ (rotary.startAngleRadians, 3.926991f);
    EXPECT_FLOAT_EQ (rotary.endAngleRadians, 8.63938f);
    // A drag past either end stops there instead of jumping to the other end of the range.
    EXPECT_TRUE (rotary.stopAtEnd);

    EXPECT_EQ (p.label (0).getText(), "Feel");
    EXPECT_FLOAT_EQ (p.label (0).getFont().getHeight(), 21.0f);
    EXPECT_TRUE (p.label (9).getFont().isBold());
    EXPECT_FLOAT_EQ (p.label (9).getFont().getHeight(), 13.0f);
    EXPECT_EQ (p.placementLabel().getText(), "PLACEMENT");
    EXPECT_EQ (p.pairLabel().getText(), "PAIR");
    EXPECT_EQ (p.liftLabel (2).getText(), "JFET character");

    // Choice boxes list exactly their parameter's choices, ids from 1.
    EXPECT_EQ (p.placementBox().getNumItems(), 4);
    EXPECT_EQ (p.placementBox().getItemText (1), "Before amp (controller)");
    EXPECT_EQ (p.pairBox().getNumItems(), 8);
    EXPECT_EQ (p.pairBox().getItemText (7), "H");
    // The second item, index 1, has id 2. This offset of one is what lets a selected id map to a
    // choice value by subtracting 1.
    EXPECT_EQ (p.liftDestinationBox().getItemId (1), 2);
    EXPECT_EQ (p.liftDestinationBox().getItemText (1), "Post-amp level");
}

TEST_F (EditorLayout, ControlsStayBoundToTheirParameters)
{
    open();
    auto& p = *probe;

    // Automation moves a hidden control, so it shows the current value when it reappears.
    setPlainValue (processor, "attack", 33.0f);
    // Attack belongs to the advanced view, so the control is hidden when its parameter moves.
    EXPECT_FALSE (p.slider (7).isVisible());
    EXPECT_NEAR (p.slider (7).getValue(), 33.0, 1.0e-4);

    // Controls write their parameters.
    p.slider (6).setValue (-6.0, juce::sendNotificationSync);
    EXPECT_NEAR (plainValue (processor, "output"), -6.0f, 1.0e-4f);
    // The synchronous notification makes the attachment write the parameter before setValue()
    // returns; an asynchronous one would still be pending at the check below.
    p.liftSlider (2).setValue (40.0, juce::sendNotificationSync);
    EXPECT_NEAR (plainValue (processor, "liftCharacter"), 40.0f, 1.0e-4f);

    p.effectButton (1).setToggleState (false, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (plainValue (processor, "tapeOn"), 0.0f);
    p.powerButton().setToggleState (false, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (plainValue (processor, "power"), 0.0f);

    p.liftButton().setToggleState (true, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (plainValue (processor, "liftOn"), 1.0f);
    // The parameter is already on, but the caption is still the old one: the text is refreshed by
    // the timer, not by the toggle.
    EXPECT_EQ (p.liftButton().getButtonText(), "Lift off");
    editor->timerCallback();
    EXPECT_EQ (p.liftButton().getButtonText(), "Lift on");
    // Without this a user's click would not flip the button, and the toggle states set by code
    // above would not show it.
    EXPECT_TRUE (p.liftButton().getClickingTogglesState());

    p.liftDestinationBox().setSelectedId (2, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (plainValue (processor, "liftDestination"), 1.0f);
    p.pairBox().setSelectedId (5, juce::sendNotificationSync);
    // Id 5 is choice 4, with the same offset of one as in the other boxes.
    EXPECT_FLOAT_EQ (plainValue (processor, "group"), 4.0f);

    setPlainValue (processor, "liftOn", 0.0f);
    // The other direction, with the change coming from the parameter: the caption again needs a
    // tick.
    editor->timerCallback();
    EXPECT_EQ (p.liftButton().getButtonText(), "Lift off");
}

TEST_F (EditorLayout, EveryValueBoxReadsInInk)
{
    open();
    // Collects the thirteen table sliders and the three Lift sliders, so that one loop applies the
    // same checks to all sixteen.
    std::vector<juce::Slider*> shown;

    for (int r : { 0, 1, 2, 3, 6, 7, 8, 9, 10, 11, 12, 13, 14 })
        shown.push_back (&probe->slider (r));

    for (int i = 0; i < 3; ++i)
        shown.push_back (&probe->liftSlider (i));

    for (auto* slider : shown)
    {
        // Slider has no accessor for its text box, so the box is found as the Label among the
        // slider's children.
        juce::Label* valueBox = nullptr;

        for (auto* child : slider->getChildren())
            if (auto* label = dynamic_cast<juce::Label*> (child))
                valueBox = label;

        ASSERT_NE (valueBox, nullptr) << slider->getName();
        // findColour() also looks in the look and feel when the label has no colour of its own, so
        // this is the colour the text is drawn with, wherever it was set.
        EXPECT_EQ (valueBox->findColour (juce::Label::textColourId), palette::ink) << slider->getName();
        // Only the transparency matters: an outline with zero alpha is not seen, whatever its
        // colour.
        EXPECT_EQ (valueBox->findColour (juce::Label::outlineColourId).getAlpha(), 0) << slider->getName();
        EXPECT_TRUE (valueBox->isEditable()) << slider->getName();
    }
}

TEST_F (EditorLayout, LookAndFeelIsTheEditorsOwnAndIsNeverMadeTheDefault)
{
    // Taken before the editor exists, so the later address comparisons can show whether opening or
    // closing it replaced the default.
    auto& defaultLook = juce::LookAndFeel::getDefaultLookAndFeel();
    open();
    EXPECT_NE (dynamic_cast<SuiteLook*> (&editor->getLookAndFeel()), nullptr);
    // A component without a look of its own takes its parent's, and finally the default. The cast
    // therefore proves that the lookup for a slider ends at the suite's look.
    EXPECT_NE (dynamic_cast<SuiteLook*> (&probe->slider (0).getLookAndFeel()), nullptr);
    EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), &defaultLook);
    EXPECT_EQ (dynamic_cast<SuiteLook*> (&defaultLook), nullptr);
    TearDown();
    // Checked after closing as well: the default is shared by the whole process, and must still be
    // the same object once the editor and its look are gone.
    EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), &defaultLook);
}

TEST_F (EditorLayout, ProcessorCreatesThisEditor)
{
    // createEditor() hands ownership to the caller. The fixture's own editor stays empty here, and
    // this one is destroyed at the end of the test body, before the processor.
    std::unique_ptr<juce::AudioProcessorEditor> created { processor.createEditor() };
    // An ASSERT, since the size check below uses the pointer.
    ASSERT_NE (dynamic_cast<SuiteEditor*> (created.get()), nullptr);
    EXPECT_EQ (created->getWidth(), 1020);
    EXPECT_TRUE (processor.hasEditor());
}

// The screen-reader readouts are laid over what the window paints: the meter's 18 segments, the
// status line, the linked panel's four lines of text.
TEST_F (EditorLayout, ReadoutsLieOverWhatTheyRead)
{
    open();
    auto& p = *probe;
    EXPECT_EQ (p.meterReadout().getBounds(), Bounds (796, 631, 176, 17));
    EXPECT_EQ (p.statusReadout().getBounds(), Bounds (32, 672, 960, 20));
    // Placement is at its default here, so the linked panel's readout must have its bounds even
    // while the panel is not shown.
    EXPECT_EQ (p.linkedPanelReadout().getBounds(), Bounds (32, 242, 956, 213));

    // Silent, so every segment is drawn unlit: the first and last lie inside the readout's ends, the
    // paper shows just past them.
    const auto picture = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
    const auto meter = p.meterReadout().getBounds();
    // One row of pixels through the middle of the meter: 631 + 17 / 2 = 639 in whole numbers.
    const auto y = meter.getCentreY();
    // The samples inside are 3 px from each end, at x = 799 and x = 969.
    EXPECT_EQ (picture.getPixelAt (meter.getX() + 3, y), palette::rule);
    EXPECT_EQ (picture.getPixelAt (meter.getRight() - 3, y), palette::rule);
    EXPECT_EQ (picture.getPixelAt (meter.getX() - 2, y), palette::paper);
    // getRight() is one past the last column, 796 + 176 = 972, so this samples x = 973. With x =
    // 794 on the left, a readout that was shifted or too short would put a sample on the wrong
    // colour.
    EXPECT_EQ (picture.getPixelAt (meter.getRight() + 1, y), palette::paper);
}
