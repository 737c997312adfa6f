#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The on/off dot in front of an effect strip (22 x 24 px in the editor): gold when the effect runs,
// the rule colour when it is bypassed, with a teal ring under the mouse. An ordinary toggle button
// otherwise: a click flips the state and its parameter attachment carries it to the parameter.
// Draws no text, holds no data of its own. Message thread only.
class DotButton : public juce::ToggleButton
{
public:
    DotButton() = default;

    void paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DotButton)
};

// The suite power switch (50 x 50 px in the editor): the power symbol, a ring open at the top with a
// bar through the gap, gold while the suite runs and muted when it is off. Hover and press change
// nothing. Draws no text, holds no data of its own. Message thread only.
class PowerButton : public juce::ToggleButton
{
public:
    PowerButton() = default;

    void paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PowerButton)
};
