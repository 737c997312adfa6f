// What a screen reader gets from the window: titles, descriptions and values of the controls, the
// meter, status line and linked panel as text, all in reading order. The handlers exist only for
// components in a window, so the editor is put on the (Xvfb) desktop.

#include "EditorProbe.h"
#include "EditorWindow.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace
{
    // JUCE's plain const char* constructor expects ASCII, so these bytes go in through
    // CharPointer_UTF8. Expected texts for levels below 0 dB are joined with this string, and a
    // typed hyphen would not compare equal.
    const juce::String minus (juce::CharPointer_UTF8 ("\xe2\x88\x92"));

    // The processor exists from the fixture's construction, but the editor only from open(). A
    // test can therefore set parameters and link state first and have the window built on them.
    // Every test gets a new fixture, so nothing set in one carries over to the next.
    class EditorAccessibility : public testing::Test
    {
    protected:
        // Needed before probe or handler() is used. It returns void because gtest's ASSERT macros
        // can only leave a function that returns nothing.
        void open()
        {
            // Before the first window of the process exists (see BareXServer.h).
            ASSERT_TRUE (bareXServer::createWindowManagerAtoms());
            editor = std::make_unique<SuiteEditor> (processor);
            // The probe is made from *editor, so it must come after the editor and go before it.
            probe = std::make_unique<SuiteEditorProbe> (SuiteEditorProbe { *editor });
            // This creates the native window that the accessibility handlers depend on. The style
            // flags are 0, so no title bar or other decoration is asked for.
            editor->addToDesktop (0);
            editor->setVisible (true);
        }

        void TearDown() override
        {
            // gtest also runs TearDown after a failed or throwing test body, so the editor may be
            // null if open() was not reached or stopped early.
            if (editor != nullptr)
                editor->removeFromDesktop();

            // Released in the reverse order of open(): the probe refers to the editor, and the
            // editor was built on the processor, which lives on until the fixture itself is
            // destroyed.
            probe.reset();
            editor.reset();
        }

        // A missing handler fails the test by the control's name, before anything reads through it.
        juce::AccessibilityHandler& handler (juce::Component& c)
        {
            if (auto* h = c.getAccessibilityHandler())
                return *h;

            // The function returns a reference, so an ASSERT cannot be used here. gtest catches
            // the exception, reports its text and ends this test's body.
            throw std::runtime_error ("no accessibility handler for \"" + c.getName().toStdString() + "\"");
        }

        // What a screen reader says for a control: its title, then its value.
        juce::String spoken (juce::Component& c)
        {
            auto& h = handler (c);
            auto* value = h.getValueInterface();
            // A handler without a value interface gives its title alone. With one, title "Release"
            // and value "240.0 ms" become "Release, 240.0 ms".
            return value != nullptr ? h.getTitle() + ", " + value->getCurrentValueAsString() : h.getTitle();
        }

        // The titles of the window's accessible children, in the order a screen reader walks them.
        std::vector<std::string> readingOrder()
        {
            std::vector<std::string> titles;

            // Only components that the editor's handler currently counts as accessible children
            // appear, so hidden controls drop out and the list changes with the view.
            for (auto* child : handler (*editor).getChildren())
                titles.push_back (child->getTitle().toStdString());

            return titles;
        }

        // Declared before the editor and the probe, so it is destroyed after them even without
        // TearDown.
        SuiteProcessor processor;
        std::unique_ptr<SuiteEditor> editor;
        std::unique_ptr<SuiteEditorProbe> probe;
    };
} // namespace

TEST_F (EditorAccessibility, ControlsReadTheirCaptionHelpAndValueWithUnit)
{
    open();
    auto& p = *probe;

    // The control is held as a plain Component so that sliders, buttons and combo boxes can share
    // one loop. The pointers belong to the open editor and are valid until TearDown.
    struct Case
    {
        juce::Component* control;
        juce::AccessibilityRole role;
        const char* spoken;
        const char* description;
    };

    // No parameter has been touched yet, so these are the default values, and changing a default
    // means changing its row. Where a control has no help text of its own, as with Release, the
    // description repeats the title.
    const Case cases[] = {
        { &p.slider (0), juce::AccessibilityRole::slider, "Feel, 40.0 %", "Overall feel. 40% recalls the saved sound; lower is more natural, higher adds sustain, warmth and width." },
        { &p.slider (1), juce::AccessibilityRole::slider, "Sustain, 78.6 %", "Hold the note without hiding your finger attack." },
        { &p.slider (6), juce::AccessibilityRole::slider, "Output, 0.0 dB", "Final guitar level. Lower this if the meter turns red." },
        { &p.slider (8), juce::AccessibilityRole::slider, "Release, 240.0 ms", "Release" },
        { &p.slider (10), juce::AccessibilityRole::slider, "Detector low cut, 90.0 Hz", "Detector low cut" },
        { &p.liftSlider (0), juce::AccessibilityRole::slider, "Boost, 3.0 dB", "Amount of clean boost at the selected destination." },
        { &p.liftSlider (2), juce::AccessibilityRole::slider, "JFET character, 0 %", "Light asymmetric JFET-inspired colour before Tape. Zero is transparent." },
        { &p.effectButton (0), juce::AccessibilityRole::toggleButton, "Sustain enabled, On", "Enable or bypass this effect" },
        { &p.powerButton(), juce::AccessibilityRole::toggleButton, "Suite power, On", "Bypass the whole linked guitar suite" },
        { &p.liftButton(), juce::AccessibilityRole::button, "Lift enable, Off", "Toggle Lift. Select Amp drive for more amp push or Post-amp level for more output." },
        { &p.simpleButton(), juce::AccessibilityRole::button, "Simple view, On", "Feel, the Sustain, Tape and Width strips, Lift and Output." },
        { &p.advancedButton(), juce::AccessibilityRole::button, "Advanced view, Off", "Placement and pair, the eight detail knobs and the compact Lift group." },
        { &p.presetBox(), juce::AccessibilityRole::comboBox, "Sound preset, Dunvesk Slide", "Dunvesk Slide recalls your saved settings. Presets keep placement and pair unchanged." },
        { &p.placementBox(), juce::AccessibilityRole::comboBox, "Placement, Complete chain", "Keep your external amp between Before amp and After amp instances. Edit everything from the Before amp controller." },
        { &p.pairBox(), juce::AccessibilityRole::comboBox, "Pair, A", "Match pair letters for this guitar. Use another letter for a second guitar." },
        { &p.liftDestinationBox(), juce::AccessibilityRole::comboBox, "Lift destination, Amp drive", "Amp drive raises the level before Tone 3000. Post-amp level raises the output of a matching After amp instance; it needs a linked rear instance." },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (spoken (*c.control), c.spoken);
        // Description and role failures would not show which control they came from, so the
        // expected spoken text is added to the message.
        EXPECT_EQ (handler (*c.control).getDescription(), c.description) << c.spoken;
        EXPECT_EQ (handler (*c.control).getRole(), c.role) << c.spoken;
    }

    // Values follow the parameters, whatever moves them.
    setPlainValue (processor, "release", 612.7f);
    setPlainValue (processor, "sustainOn", 0.0f);
    // Choices are set by their index from 0, so 2 selects pair C, and 1 below selects the second
    // lift destination.
    setPlainValue (processor, "group", 2.0f);
    setPlainValue (processor, "liftDestination", 1.0f);
    EXPECT_EQ (spoken (p.slider (8)), "Release, 612.7 ms");
    EXPECT_EQ (spoken (p.effectButton (0)), "Sustain enabled, Off");
    EXPECT_EQ (spoken (p.pairBox()), "Pair, C");
    EXPECT_EQ (spoken (p.liftDestinationBox()), "Lift destination, Post-amp level");
}

TEST_F (EditorAccessibility, AScreenReaderSettingAValueIsOneHostGesture)
{
    open();
    auto* release = processor.parameters.getParameter ("release");

    // Writes one letter per callback, so that both the number of notifications and their order can
    // be checked as one string.
    struct Gestures : juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override
        {
            // The parameter index is ignored on purpose: a change to some other parameter would
            // also add a letter and fail the comparison.
            order += "c";
        }
        // Pure virtual in the listener base, so it has to be defined even though nothing is
        // recorded.
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override
        {
        }
        void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override
        {
            order += "b";
        }
        void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int) override
        {
            order += "e";
        }
        std::string order;
    } gestures;

    // Added after open(), so notifications from building the window are not recorded, and removed
    // below because the listener is a local that dies before the processor.
    processor.addListener (&gestures);
    auto* value = handler (probe->slider (8)).getValueInterface();
    ASSERT_NE (value, nullptr);
    value->setValue (300.0);
    processor.removeListener (&gestures);

    // The parameter stores a 0 to 1 value, so it is converted back to milliseconds. The tolerance
    // covers float rounding on the way there and back.
    EXPECT_NEAR (release->convertFrom0to1 (release->getValue()), 300.0f, 1.0e-3f);
    // Exactly one begin, one change and one end. A second change would read "bcce", and a change
    // without a gesture just "c".
    EXPECT_EQ (gestures.order, "bce");
}

TEST_F (EditorAccessibility, MeterStatusAndLinkedPanelReadAsText)
{
    // Static, so it can be checked before any window exists. The level is 20 log10 of the peak,
    // rounded: 0.25 gives -12.04 and reads as 12 below zero, 0.5 gives -6.02. A peak of 0 has no
    // finite level and gets its own word.
    EXPECT_EQ (SuiteEditor::describeMeter (0.0f, false), "Output level silent");
    EXPECT_EQ (SuiteEditor::describeMeter (1.0f, true), "Output level 0 dB, peak held");
    EXPECT_EQ (SuiteEditor::describeMeter (0.25f, false), "Output level " + minus + "12 dB");
    EXPECT_EQ (SuiteEditor::describeMeter (0.5f, true), "Output level " + minus + "6 dB, peak held");

    setPlainValue (processor, "stage", 1.0f);
    setPlainValue (processor, "group", 2.0f);
    // Set before open() so that the editor starts out as a controller with two partners, which the
    // status text below counts.
    processor.afterAmpCount = 2;
    processor.linkState = static_cast<int> (suite::LinkState::controller);
    open();
    auto& p = *probe;

    processor.outputPeak = 0.25f;
    // Called directly, so the test need not run the message loop and wait for the real timer.
    editor->timerCallback();
    EXPECT_EQ (handler (p.meterReadout()).getRole(), juce::AccessibilityRole::staticText);
    EXPECT_EQ (handler (p.meterReadout()).getTitle(), "Output level " + minus + "12 dB");
    EXPECT_EQ (handler (p.statusReadout()).getTitle(), "Pair C, 2 after amp, 0 backing bus");

    processor.outputPeak = 1.0f;
    editor->timerCallback();
    // A full-scale peak changes two texts in the same tick: the meter adds its held note, and the
    // status line gives up the pair summary for a warning.
    EXPECT_EQ (handler (p.meterReadout()).getTitle(), "Output level 0 dB, peak held");
    EXPECT_EQ (handler (p.statusReadout()).getTitle(), "Amp feed peak - lower Lift on the Before amp controller.");

    // A linked instance: the panel reads its link, the pair letter and what to do.
    setPlainValue (processor, "stage", 2.0f);
    setPlainValue (processor, "group", 0.0f);
    processor.linkState = static_cast<int> (suite::LinkState::linked);
    editor->timerCallback();
    EXPECT_EQ (handler (p.linkedPanelReadout()).getTitle(), "Linked to pair A controller");
    EXPECT_EQ (handler (p.linkedPanelReadout()).getDescription(),
               "After amp (linked). Edit everything from the Before amp instance. Match the pair letter to the front instance.");

    processor.linkState = static_cast<int> (suite::LinkState::waiting);
    // There is no timer call after the link state changed, so the title has to come from the
    // processor's state at the moment it is asked for.
    EXPECT_EQ (handler (p.linkedPanelReadout()).getTitle(), "Waiting for pair A controller - using saved sound");
}

TEST_F (EditorAccessibility, ScreenReadersWalkTheShownControlsInReadingOrder)
{
    open();
    const std::vector<std::string> simple { "Sound preset",
                                            "Suite power",
                                            "Feel",
                                            "Sustain enabled",
                                            "Sustain",
                                            "Tape enabled",
                                            "Tape",
                                            "Width enabled",
                                            "Width",
                                            "Lift enable",
                                            "Boost",
                                            "Lift destination",
                                            "Output",
                                            "Output level silent",
                                            "Simple view",
                                            "Advanced view",
                                            "Complete chain - use with an amp or an already amplified guitar." };
    // Comparing whole vectors catches a missing, extra or misplaced control. The meter reads
    // silent because no audio has been processed.
    EXPECT_EQ (readingOrder(), simple);

    editor->setAdvancedView (true);
    const std::vector<std::string> advanced { "Sound preset",
                                              "Suite power",
                                              "Placement",
                                              "Pair",
                                              "Attack",
                                              "Release",
                                              "Sustain blend",
                                              "Detector low cut",
                                              "Double lag",
                                              "Double drift",
                                              "Double blend",
                                              "Tape trim",
                                              "Lift enable",
                                              "Body",
                                              "Boost",
                                              "JFET character",
                                              "Lift destination",
                                              "Simple view",
                                              "Advanced view",
                                              "Output",
                                              "Output level silent",
                                              "Complete chain - use with an amp or an already amplified guitar." };
    // The same window is walked again after the switch. Feel and the effect strips are gone, and
    // Output with its meter now follows the view buttons instead of preceding them.
    EXPECT_EQ (readingOrder(), advanced);

    // A linked instance offers what it shows: the selectors and its panel.
    setPlainValue (processor, "stage", 3.0f);
    editor->timerCallback();
    // The extra parentheses keep the preprocessor from splitting the macro's arguments at the
    // commas inside the braces.
    EXPECT_EQ (readingOrder(), (std::vector<std::string> { "Placement", "Pair", "Waiting for pair A controller - using saved sound" }));
}
