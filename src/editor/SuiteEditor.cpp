#include "SuiteEditor.h"

#include "EditorPalette.h"
#include "FocusOrder.h"
#include "SuiteProcessor.h"

namespace
{
    using Components = std::initializer_list<juce::Component*>;

    size_t index (int i) noexcept
    {
        return static_cast<size_t> (i);
    }

    // Parameter rows; the three strips are rows 1 to 3, right after Feel.
    constexpr int feelRow = 0;
    constexpr int outputRow = 6;
    constexpr int firstAdvancedRow = 7;
    constexpr int lastAdvancedRow = 14;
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
          { return linkedPanelDescription(); })
{
    setLookAndFeel (&look);
    setTitle ("Tormel Calvane");
    // Tab stays inside the window and follows readingOrder(); a click on the background takes the
    // focus away from the controls, so keys then move nothing.
    setFocusContainerType (juce::Component::FocusContainerType::keyboardFocusContainer);
    setWantsKeyboardFocus (true);

    // In stacking order: the main sliders, the strip switches, the header, the view buttons, the link
    // selectors, then Lift.
    addSliders (false);
    addEffectSwitches();
    addHeaderControls();
    addViewButtons();
    addLinkSelectors();
    addLiftControls();

    addChildComponent (meterReadout);
    addChildComponent (statusReadout);
    addChildComponent (linkedPanelReadout);

    // Any click anywhere in the window hides the keyboard focus outline again.
    addMouseListener (this, true);

    setSize (geometry::windowWidth, geometry::windowHeight);
    setAdvancedView (false);
    startTimerHz (25);
}

SuiteEditor::~SuiteEditor()
{
    stopTimer();
    setLookAndFeel (nullptr);
}

suite::Placement SuiteEditor::readPlacement() const
{
    return suite::placementFromRaw (suiteProcessor.parameters.getRawParameterValue ("stage")->load());
}

juce::String SuiteEditor::linkedPanelDescription() const
{
    // Only read while linked: After amp, or Backing bus.
    const auto shown = readPlacement() == suite::Placement::backingBus ? suite::Placement::backingBus : suite::Placement::afterAmp;
    return juce::String (placementNames[static_cast<size_t> (shown)])
           + ". Edit everything from the Before amp instance. Match the pair letter to the front instance.";
}

bool SuiteEditor::isLinkedPlacement (suite::Placement placement) noexcept
{
    return placement == suite::Placement::afterAmp || placement == suite::Placement::backingBus;
}

void SuiteEditor::updateVisibility()
{
    lastPlacement = readPlacement();

    // Linked placements take their sound from the controller: nothing to edit here but where the
    // instance sits and which pair it follows.
    const auto editable = ! isLinkedPlacement (lastPlacement);

    for (const auto& control : sliderControls)
    {
        const auto visible = editable && isShownIn (control.view, advancedView);
        sliderFor (control).setVisible (visible);
        sliderFor (control).setEnabled (editable);
        captionFor (control).setVisible (visible);
    }

    for (auto& button : effectButtons)
    {
        button.setVisible (editable && ! advancedView);
        button.setEnabled (editable);
    }

    for (auto* c : Components { &powerButton, &presetBox, &liftDestinationBox, &liftButton })
    {
        c->setVisible (editable);
        c->setEnabled (editable);
    }

    simpleButton.setVisible (editable);
    advancedButton.setVisible (editable);

    const auto showLinkControls = ! editable || advancedView;

    for (auto* c : Components { &placementBox, &pairBox, &placementLabel, &pairLabel })
        c->setVisible (showLinkControls);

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
    presetBox.setBounds (geometry::presetBox);
    powerButton.setBounds (geometry::powerButton);
    placementLabel.setBounds (geometry::placementCaption);
    placementBox.setBounds (geometry::placementBox);
    pairLabel.setBounds (geometry::pairCaption);
    pairBox.setBounds (geometry::pairBox);

    labels[feelRow].setBounds (geometry::feelCaption);
    sliders[feelRow].setBounds (geometry::feelKnob);

    for (int k = 0; k < numSoundToggles; ++k)
    {
        const auto strip = geometry::strip (k);
        effectButtons[index (k)].setBounds (strip.dot);
        labels[index (k + 1)].setBounds (strip.caption);
        sliders[index (k + 1)].setBounds (strip.slider);
    }

    for (int r = firstAdvancedRow; r <= lastAdvancedRow; ++r)
    {
        labels[index (r)].setBounds (geometry::gridCaption (r - firstAdvancedRow));
        sliders[index (r)].setBounds (geometry::gridKnob (r - firstAdvancedRow));
    }

    placeLiftGroup (advancedView ? geometry::advancedLift : geometry::simpleLift);

    simpleButton.setBounds (geometry::simpleButton);
    advancedButton.setBounds (geometry::advancedButton);
    labels[outputRow].setBounds (geometry::outputCaption);
    sliders[outputRow].setBounds (geometry::outputKnob);

    // The readouts lie over what they read: the meter, the status line, the linked panel's texts.
    meterReadout.setBounds (geometry::meter);
    statusReadout.setBounds (geometry::statusLine);
    linkedPanelReadout.setBounds (geometry::linkedPanel());
}

void SuiteEditor::placeLiftGroup (const geometry::LiftGroup& group)
{
    liftButton.setBounds (group.button);
    liftLabels[0].setBounds (group.boostCaption);
    liftSliders[0].setBounds (group.boost);
    liftDestinationBox.setBounds (group.destination);

    // Body and JFET character, shown in the Advanced view only.
    for (size_t i = 0; i < geometry::liftDetails.size(); ++i)
    {
        liftLabels[i + 1].setBounds (geometry::liftDetailCaptions[i]);
        liftSliders[i + 1].setBounds (geometry::liftDetails[i]);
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

        for (auto* c : Components { &liftButton, &liftSliders[1], &liftSliders[0], &liftSliders[2], &liftDestinationBox, &simpleButton, &advancedButton, &sliders[outputRow], &meterReadout })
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

        for (auto* c : Components { &liftButton, &liftSliders[0], &liftDestinationBox, &sliders[outputRow], &meterReadout, &simpleButton, &advancedButton })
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
