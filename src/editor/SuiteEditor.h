#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "ControlKeys.h"
#include "EditorButtons.h"
#include "EditorGeometry.h"
#include "LinkHub.h"
#include "ParameterTables.h"
#include "SliderControls.h"
#include "SuiteLook.h"
#include "TextReadout.h"

#include <array>
#include <memory>
#include <vector>

class SuiteProcessor;

// What the status line at the bottom of the window says, and in which colour.
struct StatusLine
{
    juce::String text;
    juce::Colour colour;
};

// Everything the status line depends on, as the timer last saw it.
struct StatusInputs
{
    suite::Placement placement = suite::Placement::completeChain;
    juce::String pairText;   // the letter shown in the pair box
    int afterAmpCount = 0;   // linked instances on the selected pair
    int backingBusCount = 0; //
    bool liftOn = false;
    bool postAmpLift = false; // "Post-amp level" selected as the Lift destination
    suite::LinkState linkState = suite::LinkState::none;
    bool peakHeld = false; // the output reached full scale within the last 1.8 s
};

// The plug-in window: 1020 x 700 px, fixed size, Simple and Advanced views, and a reduced view for the
// linked placements (After amp, Backing bus) that only offers placement and pair, because such an
// instance takes its sound from its Before amp controller.
//
// Every control is bound to its parameter by an attachment, so the window holds no values of its own.
// A 25 Hz timer takes the output peak from the processor (atomic exchange), drives the 18-segment meter
// with its 45-tick red peak hold, follows placement changes made by automation and repaints.
//
// Keyboard: Tab and Shift+Tab visit the controls that are shown, in reading order (header, then the
// view's controls, then the bottom row), going round at the ends; a focused slider answers the keys of
// ControlKeys, each change one host gesture. After a key press the focused control gets an outline in
// the accent colour; a mouse click hides it again, so the window looks exactly as before to anyone
// not using the keyboard.
// Screen readers: every control's title is its caption or name, its description its tooltip, and its
// value the text its box shows (with the unit) or On/Off; the meter, the status line and the linked
// panel read as text through TextReadout components laid over them, in the same reading order.
//
// Message thread only. Reads the processor's parameter tree and its four editor atomics; never locks,
// never touches the audio path. Sets its look-and-feel on itself (never process-wide) and clears it
// again in the destructor; the look-and-feel member outlives every control.
class SuiteEditor : public juce::AudioProcessorEditor, public juce::Timer
{
public:
    explicit SuiteEditor (SuiteProcessor& p);
    ~SuiteEditor() override;

    void paint (juce::Graphics& g) override;
    void paintOverChildren (juce::Graphics& g) override;
    void resized() override;
    void timerCallback() override;
    bool keyPressed (const juce::KeyPress& key) override;
    void mouseDown (const juce::MouseEvent& event) override;
    std::unique_ptr<juce::ComponentTraverser> createKeyboardFocusTraverser() override;
    std::unique_ptr<juce::ComponentTraverser> createFocusTraverser() override;

    // Shows, hides, enables and disables the controls for the current placement and view.
    void updateVisibility();
    void setAdvancedView (bool advanced);

    // The status line decided by its rules in order, each later rule that applies replacing the text.
    static StatusLine describeStatus (const StatusInputs& inputs);
    // The status line for the processor's current state and this window's controls.
    StatusLine currentStatus() const;
    // The message of the linked panel for a link state.
    static juce::String linkedPanelMessage (suite::LinkState state);
    // Whether meter segment 0..17 is lit at a level of 0..1.
    static bool isMeterSegmentLit (float level, int segment) noexcept;

    // What a screen reader reads for the meter: "Output level −12 dB", ", peak held" while it is red.
    static juce::String describeMeter (float level, bool peakHeld);
    // What a screen reader reads for the linked panel: "Linked to pair A controller" or the wait.
    static juce::String describeLink (suite::LinkState state, const juce::String& pairText);
    // After amp and Backing bus take their sound from the controller: their window only offers
    // placement and pair.
    static bool isLinkedPlacement (suite::Placement placement) noexcept;

    // The control that shows the keyboard focus outline, or nullptr while there is none (no control
    // focused, or the mouse was used since the last key).
    juce::Component* focusOutlineTarget();

    static constexpr int meterSegments = geometry::meterSegments;
    static constexpr int peakHoldLength = 45; // ticks of red after a full-scale peak: 1.8 s at 25 Hz
    static constexpr float meterFallPerTick = 0.88f;

private:
    friend struct SuiteEditorProbe; // test access to the controls and the meter state

    // Building the controls (SuiteEditorControls.cpp), in the order they are stacked in the window.
    void addSliders (bool lift);
    void addSlider (const SliderControl& control, juce::Slider& slider, juce::Label& caption);
    void addEffectSwitches();
    void addHeaderControls();
    void addViewButtons();
    void addLinkSelectors();
    void addLiftControls();
    void addControl (juce::Component& control, const juce::String& name, const juce::String& tooltip);
    void setUpLabel (juce::Label& label, const juce::String& text, float fontHeight);
    juce::Slider& sliderFor (const SliderControl& control);
    juce::Label& captionFor (const SliderControl& control);

    suite::Placement readPlacement() const;
    juce::String linkedPanelDescription() const;
    bool postAmpLiftSelected() const;
    void placeLiftGroup (const geometry::LiftGroup& group);
    void paintLogo (juce::Graphics& g);
    void paintHeader (juce::Graphics& g);
    void paintLinkedPanel (juce::Graphics& g, suite::Placement placement, suite::LinkState state);
    void paintSimpleSections (juce::Graphics& g);
    void paintMeter (juce::Graphics& g);

    // Every control and readout of both views in reading order; FocusOrder keeps the shown ones.
    std::vector<juce::Component*> readingOrder();
    void moveKeyboardFocus (bool forward);
    void showFocusOutline();

    SuiteProcessor& suiteProcessor;
    SuiteLook look;
    ControlKeys controlKeys { [this]
                              { showFocusOutline(); } };

    // Indexed by parameter row; the rows without a control (Fit, Space) stay out of the window.
    std::array<juce::Slider, numContinuousParameters> sliders;
    std::array<juce::Label, numContinuousParameters> labels;

    std::array<DotButton, numSoundToggles> effectButtons;
    PowerButton powerButton;
    std::array<std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment>, numSoundToggles> effectAttachments;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> powerAttachment;

    juce::TextButton simpleButton { "Simple" };
    juce::TextButton advancedButton { "Advanced" };
    juce::ComboBox presetBox;
    juce::ComboBox placementBox;
    juce::ComboBox pairBox;
    juce::ComboBox liftDestinationBox;
    juce::Label placementLabel;
    juce::Label pairLabel;

    juce::TextButton liftButton { "Lift off" };
    std::array<juce::Slider, 3> liftSliders;
    std::array<juce::Label, 3> liftLabels;
    // One for each row of sliderControls; declared after every slider, so destroyed before them.
    std::array<std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment>, numSliderControls> sliderAttachments;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> liftButtonAttachment;

    std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> placementAttachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> pairAttachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> liftDestinationAttachment;

    juce::TooltipWindow tooltipWindow { this, 500 };

    TextReadout meterReadout;
    TextReadout statusReadout;
    TextReadout linkedPanelReadout;

    bool advancedView = false;
    suite::Placement lastPlacement = suite::Placement::completeChain;
    float meterLevel = 0.0f;
    int peakHoldTicks = 0;
    bool focusOutlineShown = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SuiteEditor)
};
