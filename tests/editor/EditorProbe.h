/*
 * Gives tests direct reach into a live editor and a short way to drive its processor. The probe
 * copies no controls: it returns references to the editor's own, so a change made through it acts
 * on the real widget. The two free functions write and read parameters in plain units, which keeps
 * normalised values out of the tests.
 */
#pragma once

// Test access to the editor's controls and meter state (SuiteEditor befriends this struct).

#include "SuiteEditor.h"

struct SuiteEditorProbe
{
    // Held by reference only, so the editor must outlive the probe.
    SuiteEditor& editor;

    juce::Slider& slider (int row) { return editor.sliders[static_cast<size_t> (row)]; }
    juce::Label& label (int row) { return editor.labels[static_cast<size_t> (row)]; }
    juce::Slider& liftSlider (int i) { return editor.liftSliders[static_cast<size_t> (i)]; }
    juce::Label& liftLabel (int i) { return editor.liftLabels[static_cast<size_t> (i)]; }
    DotButton& effectButton (int j) { return editor.effectButtons[static_cast<size_t> (j)]; }
    PowerButton& powerButton() { return editor.powerButton; }
    juce::TextButton& simpleButton() { return editor.simpleButton; }
    juce::TextButton& advancedButton() { return editor.advancedButton; }
    juce::TextButton& liftButton() { return editor.liftButton; }
    juce::ComboBox& presetBox() { return editor.presetBox; }
    juce::ComboBox& placementBox() { return editor.placementBox; }
    juce::ComboBox& pairBox() { return editor.pairBox; }
    juce::ComboBox& liftDestinationBox() { return editor.liftDestinationBox; }
    juce::Label& placementLabel() { return editor.placementLabel; }
    juce::Label& pairLabel() { return editor.pairLabel; }

    TextReadout& meterReadout() { return editor.meterReadout; }
    TextReadout& statusReadout() { return editor.statusReadout; }
    TextReadout& linkedPanelReadout() { return editor.linkedPanelReadout; }

    bool advancedView() const { return editor.advancedView; }
    int lastPlacement() const { return static_cast<int> (editor.lastPlacement); }
    float meterLevel() const { return editor.meterLevel; }
    int peakHoldTicks() const { return editor.peakHoldTicks; }
    // Changes the hold alone; reaching zero by ticking would move the meter level as well.
    void setPeakHoldTicks (int ticks)
    {
        editor.peakHoldTicks = ticks;
    }
};

#include "SuiteProcessor.h"

// Sets a parameter from its plain value (a number in its unit, 0/1, a choice index) the way a host's
// automation does.
inline void setPlainValue (SuiteProcessor& processor, const char* id, float value)
{
    auto* parameter = processor.parameters.getParameter (id);
    // The host-facing setter takes 0 to 1, so the parameter's own range maps the plain value
    // first.
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

inline float plainValue (SuiteProcessor& processor, const char* id)
{
    // The raw value is an atomic already in plain units, so no conversion back is needed.
    return processor.parameters.getRawParameterValue (id)->load();
}
