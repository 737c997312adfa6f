#include "SuiteEditor.h"

#include "EditorPalette.h"
#include "FocusOrder.h"
#include "PresetTables.h"
#include "SuiteProcessor.h"

namespace
{
    using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;
    using ButtonAttachment = juce::AudioProcessorValueTreeState::ButtonAttachment;
    using ComboBoxAttachment = juce::AudioProcessorValueTreeState::ComboBoxAttachment;

    // The knobs sweep from lower left to lower right, 270 degrees.
    constexpr float rotaryStart = 3.926991f;
    constexpr float rotaryEnd = 8.63938f;

    // Help for the Simple view's controls, by row; Fit and Space have no control.
    const char* const simpleTooltips[] = {
        "Overall feel. 40% recalls the saved sound; lower is more natural, higher adds sustain, warmth and width.",
        "Hold the note without hiding your finger attack.",
        "Tape saturation and warmth. Width is separate.",
        "Stereo double tracking. Zero removes the lag deck; 80% recalls Dunvesk's blend and spread.",
        "",
        "",
        "Final guitar level. Lower this if the meter turns red.",
    };

    constexpr int feelRow = 0;
    constexpr int outputRow = 6;
    constexpr int firstAdvancedRow = 7;
    constexpr int lastAdvancedRow = 14;

    // Every control the host may automate has a slider; the Fit and Space values have none.
    bool hasControl (int row) noexcept
    {
        return isAutomatableRow (row);
    }

    bool isStripRow (int row) noexcept
    {
        return row >= 1 && row <= 3;
    }

    struct LiftControl
    {
        const char* caption;
        const char* tooltip;
    };

    const LiftControl liftControls[] = {
        { "Boost", "Amount of clean boost at the selected destination." },
        { "Body", "Subtle low-mid fullness. Zero is flat." },
        { "JFET character", "Light asymmetric JFET-inspired colour before Tape. Zero is transparent." },
    };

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

SuiteEditor::SuiteEditor (SuiteProcessor& p)
    : juce::AudioProcessorEditor (p)
    , suiteProcessor (p)
    , meterReadout (
          "Output meter",
          [this]
          { return describeMeter (meterLevel, peakHoldTicks > 0); },
          []
          { return juce::String ("Segments of output level against full scale; red for 1.8 s after a full-scale peak."); })
    , statusReadout (
          "Status line",
          [this]
          { return currentStatus().text.replace ("  |  ", ", "); },
          nullptr)
    , linkedPanelReadout (
          "Linked panel",
          [this]
          { return describeLink (static_cast<suite::LinkState> (suiteProcessor.linkState.load()), pairBox.getText()); },
          [this]
          { return juce::String (placementNames[readPlacement() == 3 ? 3 : 2])
                   + ". Edit everything from the Before amp instance. Match the pair letter to the front instance."; })
{
    setLookAndFeel (&look);
    setTitle ("Tormel Calvane");
    // Tab stays inside the window and follows readingOrder(); a click on the background takes the
    // focus away from the controls, so keys then move nothing.
    setFocusContainerType (juce::Component::FocusContainerType::keyboardFocusContainer);
    setWantsKeyboardFocus (true);

    auto& tree = suiteProcessor.parameters;

    for (int r = 0; r < numContinuousParameters; ++r)
    {
        if (! hasControl (r))
            continue;

        const auto& row = continuousParameters[index (r)];
        auto& slider = sliders[index (r)];

        slider.setName (row.name);
        slider.setSliderStyle (isStripRow (r) ? juce::Slider::LinearHorizontal
                                              : juce::Slider::RotaryHorizontalVerticalDrag);
        slider.setRotaryParameters (rotaryStart, rotaryEnd, true);

        if (isStripRow (r))
            slider.setTextBoxStyle (juce::Slider::TextBoxRight, false, 62, 24);
        else if (r == feelRow)
            slider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 120, 34);
        else
            slider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 62, 24);

        slider.setTextValueSuffix (row.unit);
        slider.setDoubleClickReturnValue (true, row.defaultValue, juce::ModifierKeys::altModifier);
        slider.setTooltip (r <= outputRow ? juce::String (simpleTooltips[r]) : juce::String (row.name));
        slider.setTitle (row.name);
        slider.setDescription (slider.getTooltip());
        slider.setWantsKeyboardFocus (true);
        slider.addKeyListener (&controlKeys);
        addAndMakeVisible (slider);
        slider.setColour (juce::Slider::textBoxTextColourId, palette::ink);
        slider.setColour (juce::Slider::textBoxOutlineColourId, juce::Colour (0x00000000));

        setUpLabel (labels[index (r)], row.name, r == feelRow ? 21.0f : 13.0f);
        sliderAttachments[index (r)] = std::make_unique<SliderAttachment> (tree, row.id, slider);
    }

    for (int j = 0; j < 3; ++j)
    {
        auto& button = effectButtons[index (j)];
        button.setName (juce::String (continuousParameters[index (j + 1)].name) + " enabled");
        button.setTooltip ("Enable or bypass this effect");
        button.setTitle (button.getName());
        button.setDescription (button.getTooltip());
        button.addKeyListener (&controlKeys);
        addAndMakeVisible (button);
        buttonAttachments[index (j)] = std::make_unique<ButtonAttachment> (tree, moduleToggleIds[index (j)], button);
    }

    powerButton.setName ("Suite power");
    powerButton.setTooltip ("Bypass the whole linked guitar suite");
    addAndMakeVisible (powerButton);
    buttonAttachments[4] = std::make_unique<ButtonAttachment> (tree, "power", powerButton);

    for (int i = 0; i < numPresets; ++i)
        presetBox.addItem (presetNames[index (i)], i + 1);

    presetBox.setSelectedId (1, juce::dontSendNotification);
    presetBox.setName ("Sound preset");
    presetBox.setTooltip ("Dunvesk Slide recalls your saved settings. Presets keep placement and pair unchanged.");
    presetBox.onChange = [this]
    { suiteProcessor.applyPreset (presetBox.getSelectedId()); };
    addAndMakeVisible (presetBox);

    simpleButton.setName ("Simple view");
    advancedButton.setName ("Advanced view");
    addAndMakeVisible (simpleButton);
    addAndMakeVisible (advancedButton);
    simpleButton.onClick = [this]
    { setAdvancedView (false); };
    advancedButton.onClick = [this]
    { setAdvancedView (true); };

    placementBox.addItemList (choicesOf (tree, "stage"), 1);
    pairBox.addItemList (choicesOf (tree, "group"), 1);

    placementBox.setName ("Placement");
    placementBox.setTooltip ("Keep your external amp between Before amp and After amp instances. Edit everything from the Before amp controller.");
    pairBox.setName ("Pair");
    pairBox.setTooltip ("Match pair letters for this guitar. Use another letter for a second guitar.");
    addAndMakeVisible (placementBox);
    addAndMakeVisible (pairBox);
    setUpLabel (placementLabel, "PLACEMENT", 13.0f);
    setUpLabel (pairLabel, "PAIR", 13.0f);
    placementAttachment = std::make_unique<ComboBoxAttachment> (tree, "stage", placementBox);
    pairAttachment = std::make_unique<ComboBoxAttachment> (tree, "group", pairBox);

    liftButton.setClickingTogglesState (true);
    liftButton.setName ("Lift enable");
    liftButton.setTooltip ("Toggle Lift. Select Amp drive for more amp push or Post-amp level for more output.");
    addAndMakeVisible (liftButton);
    liftButtonAttachment = std::make_unique<ButtonAttachment> (tree, "liftOn", liftButton);

    liftDestinationBox.addItem ("Amp drive", 1);
    liftDestinationBox.addItem ("Post-amp level", 2);
    liftDestinationBox.setName ("Lift destination");
    liftDestinationBox.setTooltip ("Amp drive raises the level before Tone 3000. Post-amp level raises the output of a matching After amp instance; it needs a linked rear instance.");
    addAndMakeVisible (liftDestinationBox);
    liftDestinationAttachment = std::make_unique<ComboBoxAttachment> (tree, "liftDestination", liftDestinationBox);

    for (int i = 0; i < 3; ++i)
    {
        auto& slider = liftSliders[index (i)];
        const auto& control = liftControls[i];

        slider.setName (control.caption);
        slider.setSliderStyle (i == 0 ? juce::Slider::RotaryHorizontalVerticalDrag : juce::Slider::LinearHorizontal);
        slider.setRotaryParameters (rotaryStart, rotaryEnd, true);

        if (i == 0)
            slider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 76, 22);
        else
            slider.setTextBoxStyle (juce::Slider::TextBoxRight, false, 44, 22);

        slider.setTextValueSuffix (i == 0 ? " dB" : " %");
        slider.setDoubleClickReturnValue (true, liftDefaults[index (i + 1)], juce::ModifierKeys::altModifier);
        slider.setTooltip (control.tooltip);
        slider.setTitle (control.caption);
        slider.setDescription (control.tooltip);
        slider.setWantsKeyboardFocus (true);
        slider.addKeyListener (&controlKeys);
        addAndMakeVisible (slider);
        // Its value box was made before the slider sat in the window, in the default colours (white
        // text); remake it in the window's look so the value reads in ink like every other box.
        slider.sendLookAndFeelChange();
        setUpLabel (liftLabels[index (i)], control.caption, 13.0f);
        liftSliderAttachments[index (i)] = std::make_unique<SliderAttachment> (tree, liftParameterIds[index (i + 1)], slider);
    }

    // Buttons and boxes: title from the name, description from the tooltip; the framework reads their
    // value (On/Off, the selected item). The view buttons have no tooltip, so they are described here.
    for (juce::Component* c : { static_cast<juce::Component*> (&powerButton),
                                static_cast<juce::Component*> (&presetBox),
                                static_cast<juce::Component*> (&simpleButton),
                                static_cast<juce::Component*> (&advancedButton),
                                static_cast<juce::Component*> (&placementBox),
                                static_cast<juce::Component*> (&pairBox),
                                static_cast<juce::Component*> (&liftButton),
                                static_cast<juce::Component*> (&liftDestinationBox) })
    {
        c->setTitle (c->getName());

        if (auto* client = dynamic_cast<juce::SettableTooltipClient*> (c))
            c->setDescription (client->getTooltip());

        c->addKeyListener (&controlKeys);
    }

    // The view buttons mark the view shown by their toggle state: let screen readers hear it as On/Off.
    simpleButton.setToggleable (true);
    advancedButton.setToggleable (true);
    simpleButton.setDescription ("Feel, the Sustain, Tape and Width strips, Lift and Output.");
    advancedButton.setDescription ("Placement and pair, the eight detail knobs and the compact Lift group.");

    addChildComponent (meterReadout);
    addChildComponent (statusReadout);
    addChildComponent (linkedPanelReadout);

    // Any click anywhere in the window hides the keyboard focus outline again.
    addMouseListener (this, true);

    setSize (1020, 700);

    advancedView = false;
    simpleButton.setToggleState (true, juce::dontSendNotification);
    advancedButton.setToggleState (false, juce::dontSendNotification);

    updateVisibility();
    resized();
    repaint();

    startTimerHz (25);
}

SuiteEditor::~SuiteEditor()
{
    stopTimer();
    setLookAndFeel (nullptr);
}

void SuiteEditor::setUpLabel (juce::Label& label, const juce::String& text, float fontHeight)
{
    label.setText (text, juce::dontSendNotification);
    label.setFont (juce::Font (juce::FontOptions (fontHeight).withStyle ("Bold")));
    label.setJustificationType (juce::Justification::centred);
    addAndMakeVisible (label);
}

int SuiteEditor::readPlacement() const
{
    return juce::roundToInt (suiteProcessor.parameters.getRawParameterValue ("stage")->load());
}

void SuiteEditor::updateVisibility()
{
    const auto placement = readPlacement();
    lastPlacement = placement;

    // Linked placements take their sound from the controller: nothing to edit here but where the
    // instance sits and which pair it follows.
    const auto editable = static_cast<unsigned int> (placement) <= 1u;

    for (int r = 0; r < numContinuousParameters; ++r)
    {
        const auto inView = r == outputRow || (advancedView ? r >= firstAdvancedRow : r <= 5);
        const auto visible = editable && hasControl (r) && inView;
        sliders[index (r)].setVisible (visible);
        labels[index (r)].setVisible (visible);
        sliders[index (r)].setEnabled (editable);
    }

    for (auto& button : effectButtons)
    {
        button.setVisible (editable && ! advancedView);
        button.setEnabled (editable);
    }

    for (juce::Component* c : { static_cast<juce::Component*> (&powerButton),
                                static_cast<juce::Component*> (&presetBox),
                                static_cast<juce::Component*> (&liftDestinationBox),
                                static_cast<juce::Component*> (&liftButton),
                                static_cast<juce::Component*> (&liftSliders[0]) })
    {
        c->setVisible (editable);
        c->setEnabled (editable);
    }

    liftLabels[0].setVisible (editable);
    simpleButton.setVisible (editable);
    advancedButton.setVisible (editable);

    for (size_t i = 1; i < 3; ++i)
    {
        liftSliders[i].setVisible (editable && advancedView);
        liftLabels[i].setVisible (editable && advancedView);
        liftSliders[i].setEnabled (editable);
    }

    const auto showLinkControls = ! editable || advancedView;
    placementBox.setVisible (showLinkControls);
    pairBox.setVisible (showLinkControls);
    placementLabel.setVisible (showLinkControls);
    pairLabel.setVisible (showLinkControls);

    meterReadout.setVisible (editable);
    statusReadout.setVisible (editable);
    linkedPanelReadout.setVisible (! editable);
}

void SuiteEditor::setAdvancedView (bool advanced)
{
    advancedView = advanced;
    simpleButton.setToggleState (! advanced, juce::dontSendNotification);
    advancedButton.setToggleState (advanced, juce::dontSendNotification);
    updateVisibility();
    resized();
    repaint();
}

void SuiteEditor::resized()
{
    presetBox.setBounds (575, 28, 330, 43);
    powerButton.setBounds (945, 24, 50, 50);

    labels[feelRow].setBounds (90, 103, 330, 35);
    sliders[feelRow].setBounds (90, 136, 330, 324);

    // Three effect strips across the window: dot, caption, horizontal slider.
    for (int k = 1; k <= 3; ++k)
    {
        const auto x = 321 * k - 289;
        effectButtons[index (k - 1)].setBounds (x, 504, 22, 24);
        labels[index (k)].setBounds (x + 20, 500, 157, 31);
        labels[index (k)].setJustificationType (juce::Justification::centredLeft);
        sliders[index (k)].setBounds (x, 536, 296, 34);
    }

    // The readouts lie over what they read: the meter, the status line, the linked panel's texts.
    meterReadout.setBounds (796, 631, 176, 17);
    statusReadout.setBounds (32, 672, 960, 20);
    linkedPanelReadout.setBounds (32, 242, 956, 213);

    simpleButton.setBounds (32, 624, 125, 34);
    advancedButton.setBounds (157, 624, 130, 34);

    labels[outputRow].setBounds (510, 628, 83, 26);
    sliders[outputRow].setBounds (601, 610, 162, 57);
    sliders[outputRow].setTextBoxStyle (juce::Slider::TextBoxLeft, false, 80, 26);

    placementLabel.setBounds (30, 105, 100, 25);
    placementBox.setBounds (138, 103, 286, 30);
    pairLabel.setBounds (436, 105, 55, 25);
    pairBox.setBounds (495, 103, 75, 30);

    // The Advanced grid: six knobs to a line.
    for (int r = firstAdvancedRow; r <= lastAdvancedRow; ++r)
    {
        const auto n = r - firstAdvancedRow;
        const auto column = n % 6;
        const auto line = n / 6;
        labels[index (r)].setBounds (30 + 163 * column, 155 + 144 * line, 145, 25);
        sliders[index (r)].setBounds (40 + 163 * column, 180 + 144 * line, 125, 112);
    }

    if (advancedView)
    {
        liftDestinationBox.setBounds (683, 575, 302, 25);
        liftButton.setBounds (683, 443, 145, 25);
        liftLabels[0].setBounds (683, 470, 145, 21);
        liftSliders[0].setBounds (695, 490, 120, 88);
        liftLabels[1].setBounds (845, 443, 145, 22);
        liftSliders[1].setBounds (847, 466, 142, 28);
        liftLabels[2].setBounds (845, 509, 145, 22);
        liftSliders[2].setBounds (847, 532, 142, 28);
    }
    else
    {
        liftDestinationBox.setBounds (785, 423, 197, 32);
        liftButton.setBounds (858, 139, 126, 34);
        liftLabels[0].setBounds (590, 184, 340, 25);
        liftSliders[0].setBounds (650, 211, 220, 203);
    }
}

std::vector<juce::Component*> SuiteEditor::readingOrder()
{
    // Header first, then the linked instance's selectors and panel (shown only while linked or in the
    // Advanced view), then the view's own controls.
    std::vector<juce::Component*> order { &presetBox, &powerButton, &placementBox, &pairBox, &linkedPanelReadout };

    if (advancedView)
    {
        // Row by row: the two lines of the knob grid, the Lift group (Lift and Body, Boost and JFET
        // character, the destination), then the bottom row.
        for (int r = firstAdvancedRow; r <= lastAdvancedRow; ++r)
            order.push_back (&sliders[index (r)]);

        for (juce::Component* c : { static_cast<juce::Component*> (&liftButton),
                                    static_cast<juce::Component*> (&liftSliders[1]),
                                    static_cast<juce::Component*> (&liftSliders[0]),
                                    static_cast<juce::Component*> (&liftSliders[2]),
                                    static_cast<juce::Component*> (&liftDestinationBox),
                                    static_cast<juce::Component*> (&simpleButton),
                                    static_cast<juce::Component*> (&advancedButton),
                                    static_cast<juce::Component*> (&sliders[outputRow]),
                                    static_cast<juce::Component*> (&meterReadout) })
            order.push_back (c);
    }
    else
    {
        // Feel, the three strips with their switches, Lift, Output and its meter, the view buttons.
        order.push_back (&sliders[feelRow]);

        for (int k = 1; k <= 3; ++k)
        {
            order.push_back (&effectButtons[index (k - 1)]);
            order.push_back (&sliders[index (k)]);
        }

        for (juce::Component* c : { static_cast<juce::Component*> (&liftButton),
                                    static_cast<juce::Component*> (&liftSliders[0]),
                                    static_cast<juce::Component*> (&liftDestinationBox),
                                    static_cast<juce::Component*> (&sliders[outputRow]),
                                    static_cast<juce::Component*> (&meterReadout),
                                    static_cast<juce::Component*> (&simpleButton),
                                    static_cast<juce::Component*> (&advancedButton) })
            order.push_back (c);
    }

    order.push_back (&statusReadout);
    return order;
}

std::unique_ptr<juce::ComponentTraverser> SuiteEditor::createKeyboardFocusTraverser()
{
    return std::make_unique<FocusOrder> (readingOrder(), FocusOrder::Purpose::keyboard);
}

std::unique_ptr<juce::ComponentTraverser> SuiteEditor::createFocusTraverser()
{
    return std::make_unique<FocusOrder> (readingOrder(), FocusOrder::Purpose::accessibility);
}

void SuiteEditor::moveKeyboardFocus (bool forward)
{
    const FocusOrder order (readingOrder(), FocusOrder::Purpose::keyboard);

    if (auto* next = order.neighbour (getCurrentlyFocusedComponent(), forward))
        next->grabKeyboardFocus();
}

bool SuiteEditor::keyPressed (const juce::KeyPress& key)
{
    // Reached by every key that no control used, Tab included (no control uses it).
    const auto modifiers = key.getModifiers();

    if (! key.isKeyCode (juce::KeyPress::tabKey) || modifiers.isCtrlDown() || modifiers.isAltDown() || modifiers.isCommandDown())
        return false;

    showFocusOutline();
    moveKeyboardFocus (! modifiers.isShiftDown());
    return true;
}

void SuiteEditor::showFocusOutline()
{
    if (! focusOutlineShown)
    {
        focusOutlineShown = true;
        repaint();
    }
}

void SuiteEditor::mouseDown (const juce::MouseEvent&)
{
    if (focusOutlineShown)
    {
        focusOutlineShown = false;
        repaint();
    }
}

juce::Component* SuiteEditor::focusOutlineTarget()
{
    if (! focusOutlineShown)
        return nullptr;

    const FocusOrder order (readingOrder(), FocusOrder::Purpose::keyboard);
    return order.memberHolding (getCurrentlyFocusedComponent());
}
