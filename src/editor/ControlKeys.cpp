/*
 * Turns key presses on sliders and buttons into value changes and clicks. keyPressed reports the
 * key, filters it, then treats buttons and sliders separately; for a slider, targetFor proposes a
 * value from stepOf's step, which may lie outside the range until keyPressed clamps it. Returning
 * true consumes the key, while false lets it travel on.
 */
#include "ControlKeys.h"

#include <cmath>

ControlKeys::ControlKeys (std::function<void()> onAnyKey)
    : keyPressedHere (std::move (onAnyKey))
{
}

double ControlKeys::stepOf (const juce::Slider& slider)
{
    const auto hundredth = slider.getRange().getLength() / 100.0;
    const auto resolution = slider.getInterval();

    // An interval of zero means a continuous slider, which has no grid to round to and would make
    // the division below fail.
    if (resolution <= 0.0)
        return hundredth;

    // Counts whole intervals, at least one: a range of 30 with interval 0.1 gives round (3) x 0.1
    // = 0.3, while a range of 10 with interval 0.5 gives round (0.2) = 0, raised to 1, so 0.5.
    return juce::jmax (1.0, std::round (hundredth / resolution)) * resolution;
}

std::optional<double> ControlKeys::targetFor (const juce::Slider& slider, const juce::KeyPress& key)
{
    const auto value = slider.getValue();
    const auto step = stepOf (slider);
    const auto code = key.getKeyCode();

    if (code == juce::KeyPress::upKey || code == juce::KeyPress::rightKey)
        return value + step;

    if (code == juce::KeyPress::downKey || code == juce::KeyPress::leftKey)
        return value - step;

    if (code == juce::KeyPress::pageUpKey)
        return value + step * pageSteps;

    if (code == juce::KeyPress::pageDownKey)
        return value - step * pageSteps;

    if (code == juce::KeyPress::homeKey)
        return slider.getMinimum();

    if (code == juce::KeyPress::endKey)
        return slider.getMaximum();

    // Without a double-click value the current one comes back, so the key is consumed but changes
    // nothing.
    if (code == juce::KeyPress::deleteKey || code == juce::KeyPress::backspaceKey)
        return slider.isDoubleClickReturnEnabled() ? slider.getDoubleClickReturnValue() : value;

    return std::nullopt;
}

bool ControlKeys::keyPressed (const juce::KeyPress& key, juce::Component* originatingComponent)
{
    if (keyPressedHere != nullptr)
        keyPressedHere();

    // Modified keys belong to the host (shortcuts) or to the editor (Shift+Tab).
    if (originatingComponent == nullptr || ! originatingComponent->isEnabled() || key.getModifiers().isAnyModifierKeyDown())
        return false;

    if (auto* button = dynamic_cast<juce::Button*> (originatingComponent))
    {
        if (! key.isKeyCode (juce::KeyPress::spaceKey))
            return false;

        button->triggerClick();
        return true;
    }

    auto* slider = dynamic_cast<juce::Slider*> (originatingComponent);

    if (slider == nullptr)
        return false;

    if (key.isKeyCode (juce::KeyPress::returnKey))
    {
        slider->showTextBox();
        return true;
    }

    const auto wanted = targetFor (*slider, key);

    if (! wanted.has_value())
        return false;

    const auto before = slider->getValue();
    const auto target = juce::jlimit (slider->getMinimum(), slider->getMaximum(), *wanted);

    // Less than half an interval counts as no change; the 1e-9 floor does that for a continuous
    // slider, whose interval is 0.
    if (std::abs (target - before) >= juce::jmax (slider->getInterval() * 0.5, 1.0e-9))
    {
        // Opened before setValue, with a synchronous notification, so listeners get the change
        // between drag start and drag end.
        const juce::Slider::ScopedDragNotification gesture (*slider);
        slider->setValue (target, juce::sendNotificationSync);
    }

    return true;
}
