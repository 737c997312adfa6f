#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>

// Keyboard control of the editor's controls, added as a key listener to each of them (a listener sees
// the key before the control does). On a slider:
//   Up / Right       one step up          Down / Left      one step down
//   Page Up          ten steps up         Page Down        ten steps down
//   Home / End       the minimum / the maximum
//   Delete / Backspace   the default (what a double-click gives)
//   Return           open the value box to type a value
// A step is a hundredth of the range, rounded to the parameter's own resolution (at least one unit
// of it), so every knob crosses its range in 100 presses whatever its unit.
// Each change is one drag as far as listeners know (Slider::ScopedDragNotification), so the
// parameter attachment wraps it in one host gesture and hosts record it as automation. A key that
// would not change the value (Up at the maximum) sends no gesture.
// On a button, Space clicks it as Return does. Boxes keep their own keys (Up and Down choose, Return
// opens the list). Every key pressed on a control is reported first (the editor shows its focus
// outline from then on). Message thread only.
class ControlKeys : public juce::KeyListener
{
public:
    explicit ControlKeys (std::function<void()> onAnyKey);

    bool keyPressed (const juce::KeyPress& key, juce::Component* originatingComponent) override;

    // One arrow-key step of a slider, in its own unit.
    static double stepOf (const juce::Slider& slider);
    // The value a key moves a slider to, or nothing for a key that is not a slider key.
    static std::optional<double> targetFor (const juce::Slider& slider, const juce::KeyPress& key);

    static constexpr int pageSteps = 10;

private:
    std::function<void()> keyPressedHere;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ControlKeys)
};
