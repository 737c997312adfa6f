// Making the window's controls: names, help, styles and parameter bindings. Where they sit is
// resized()'s business (EditorGeometry.h), when they show updateVisibility()'s.

#include "EditorPalette.h"
#include "PresetTables.h"
#include "SuiteEditor.h"
#include "SuiteProcessor.h"

namespace
{
    using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;
    using ButtonAttachment = juce::AudioProcessorValueTreeState::ButtonAttachment;
    using ComboBoxAttachment = juce::AudioProcessorValueTreeState::ComboBoxAttachment;

    // The knobs sweep from lower left to lower right, 270 degrees.
    constexpr float rotaryStart = 3.926991f;
    constexpr float rotaryEnd = 8.63938f;

    // The texts of a choice parameter, as the host shows them.
    const juce::StringArray& choicesOf (juce::AudioProcessorValueTreeState& tree, const char* id)
    {
        static const juce::StringArray none;
        const auto* choice = dynamic_cast<const juce::AudioParameterChoice*> (tree.getParameter (id));
        return choice != nullptr ? choice->choices : none;
    }

    size_t index (int i) noexcept
    {
        return static_cast<size_t> (i);
    }
} // namespace

juce::Slider& SuiteEditor::sliderFor (const SliderControl& control)
{
    return factsOf (control.style).lift ? liftSliders[index (control.row - 1)] : sliders[index (control.row)];
}

juce::Label& SuiteEditor::captionFor (const SliderControl& control)
{
    return factsOf (control.style).lift ? liftLabels[index (control.row - 1)] : labels[index (control.row)];
}

void SuiteEditor::addSliders (bool lift)
{
    for (size_t i = 0; i < sliderControls.size(); ++i)
    {
        const auto& control = sliderControls[i];

        if (factsOf (control.style).lift != lift)
            continue;

        addSlider (control, sliderFor (control), captionFor (control));
        sliderAttachments[i] = std::make_unique<SliderAttachment> (suiteProcessor.parameters, parameterIdOf (control), sliderFor (control));
    }
}

void SuiteEditor::addSlider (const SliderControl& control, juce::Slider& slider, juce::Label& caption)
{
    const auto facts = factsOf (control.style);

    slider.setSliderStyle (facts.kind);
    slider.setRotaryParameters (rotaryStart, rotaryEnd, true);
    slider.setTextBoxStyle (facts.valueBox, false, facts.valueBoxWidth, facts.valueBoxHeight);
    slider.setTextValueSuffix (unitOf (control));
    slider.setDoubleClickReturnValue (true, defaultOf (control), juce::ModifierKeys::altModifier);
    slider.setWantsKeyboardFocus (true);
    addControl (slider, captionOf (control), tooltipOf (control));
    // Its value box was made before the slider sat in the window, in the default colours (white
    // text); remake it in the window's look so the value reads in ink like every other box.
    slider.sendLookAndFeelChange();

    setUpLabel (caption, captionOf (control), facts.captionHeight);
    caption.setJustificationType (facts.captionJustification);
}

// Title from the name, description from the tooltip; Tab and the control keys reach it.
void SuiteEditor::addControl (juce::Component& control, const juce::String& name, const juce::String& tooltip)
{
    control.setName (name);
    control.setTitle (name);

    if (auto* client = dynamic_cast<juce::SettableTooltipClient*> (&control))
        client->setTooltip (tooltip);

    control.setDescription (tooltip);
    control.addKeyListener (&controlKeys);
    addAndMakeVisible (control);
}

void SuiteEditor::setUpLabel (juce::Label& label, const juce::String& text, float fontHeight)
{
    label.setText (text, juce::dontSendNotification);
    label.setFont (juce::Font (juce::FontOptions (fontHeight).withStyle ("Bold")));
    label.setJustificationType (juce::Justification::centred);
    addAndMakeVisible (label);
}

void SuiteEditor::addEffectSwitches()
{
    for (size_t j = 0; j < effectButtons.size(); ++j)
    {
        // Strip j is the parameter row after Feel.
        addControl (effectButtons[j], juce::String (continuousParameters[j + 1].name) + " enabled", "Enable or bypass this effect");
        effectAttachments[j] = std::make_unique<ButtonAttachment> (suiteProcessor.parameters, moduleToggleIds[j], effectButtons[j]);
    }
}

void SuiteEditor::addHeaderControls()
{
    addControl (powerButton, "Suite power", "Bypass the whole linked guitar suite");
    powerAttachment = std::make_unique<ButtonAttachment> (suiteProcessor.parameters, "power", powerButton);

    for (int i = 0; i < numPresets; ++i)
        presetBox.addItem (presetNames[index (i)], i + 1);

    presetBox.setSelectedId (1, juce::dontSendNotification);
    presetBox.onChange = [this]
    { suiteProcessor.applyPreset (presetBox.getSelectedId()); };
    addControl (presetBox, "Sound preset", "Dunvesk Slide recalls your saved settings. Presets keep placement and pair unchanged.");
}

void SuiteEditor::addViewButtons()
{
    // The view buttons mark the view shown by their toggle state: screen readers hear it as On/Off.
    // They have no tooltip; their description says what the view holds.
    addControl (simpleButton, "Simple view", {});
    addControl (advancedButton, "Advanced view", {});
    simpleButton.setToggleable (true);
    advancedButton.setToggleable (true);
    simpleButton.setDescription ("Feel, the Sustain, Tape and Width strips, Lift and Output.");
    advancedButton.setDescription ("Placement and pair, the eight detail knobs and the compact Lift group.");
    simpleButton.onClick = [this]
    { setAdvancedView (false); };
    advancedButton.onClick = [this]
    { setAdvancedView (true); };
}

void SuiteEditor::addLinkSelectors()
{
    auto& tree = suiteProcessor.parameters;
    placementBox.addItemList (choicesOf (tree, "stage"), 1);
    pairBox.addItemList (choicesOf (tree, "group"), 1);
    addControl (placementBox, "Placement", "Keep your external amp between Before amp and After amp instances. Edit everything from the Before amp controller.");
    addControl (pairBox, "Pair", "Match pair letters for this guitar. Use another letter for a second guitar.");
    setUpLabel (placementLabel, "PLACEMENT", 13.0f);
    setUpLabel (pairLabel, "PAIR", 13.0f);
    placementAttachment = std::make_unique<ComboBoxAttachment> (tree, "stage", placementBox);
    pairAttachment = std::make_unique<ComboBoxAttachment> (tree, "group", pairBox);
}

void SuiteEditor::addLiftControls()
{
    auto& tree = suiteProcessor.parameters;
    liftButton.setClickingTogglesState (true);
    addControl (liftButton, "Lift enable", "Toggle Lift. Select Amp drive for more amp push or Post-amp level for more output.");
    liftButtonAttachment = std::make_unique<ButtonAttachment> (tree, "liftOn", liftButton);

    for (size_t i = 0; i < liftDestinationNames.size(); ++i)
        liftDestinationBox.addItem (liftDestinationNames[i], static_cast<int> (i) + 1);

    addControl (liftDestinationBox, "Lift destination", "Amp drive raises the level before Tone 3000. Post-amp level raises the output of a matching After amp instance; it needs a linked rear instance.");
    liftDestinationAttachment = std::make_unique<ComboBoxAttachment> (tree, "liftDestination", liftDestinationBox);

    addSliders (true);
}
