#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

// Keyboard and screen-reader order for the editor: an explicit list in reading order, in place of the
// framework's guess from positions. Only the members that are visible (and, for keyboard focus,
// enabled) take part, so a hidden control is never reached; a component inside a member (a slider's
// value box while it is being typed into) counts as that member.
// Holds plain pointers to components the editor owns; built afresh for every traversal. Message
// thread only.
class FocusOrder : public juce::ComponentTraverser
{
public:
    enum class Purpose
    {
        keyboard,     // visible, enabled and wanting keyboard focus
        accessibility // visible
    };

    FocusOrder (std::vector<juce::Component*> readingOrder, Purpose purpose);

    juce::Component* getDefaultComponent (juce::Component* parentComponent) override;
    juce::Component* getNextComponent (juce::Component* current) override;
    juce::Component* getPreviousComponent (juce::Component* current) override;
    std::vector<juce::Component*> getAllComponents (juce::Component* parentComponent) override;

    // The members that take part, in order.
    const std::vector<juce::Component*>& members() const noexcept { return order; }

    // The member that is or contains a component, or nullptr.
    juce::Component* memberHolding (const juce::Component* component) const;

    // The member after (or before) the one holding a component, going round at the ends; the first
    // (or last) member when the component is not in the list.
    juce::Component* neighbour (const juce::Component* component, bool forward) const;

private:
    int indexOf (const juce::Component* component) const;

    std::vector<juce::Component*> order;
};
