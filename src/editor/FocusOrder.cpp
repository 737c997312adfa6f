/*
 * Filters a reading-order list once, in the constructor, and answers traversal questions from what
 * is left. indexOf maps a component to its member, and the lookups of members, neighbours, next
 * and previous build on it; neighbour wraps round at the ends, while the next and previous
 * overrides stop there with nullptr. Visibility and focus are not read again, so a later change
 * needs a new object.
 */
#include "FocusOrder.h"

#include <algorithm>

FocusOrder::FocusOrder (std::vector<juce::Component*> readingOrder, Purpose purpose)
{
    for (auto* c : readingOrder)
    {
        if (c == nullptr || ! c->isVisible())
            continue;

        if (purpose == Purpose::keyboard && ! (c->isEnabled() && c->getWantsKeyboardFocus()))
            continue;

        order.push_back (c);
    }
}

int FocusOrder::indexOf (const juce::Component* component) const
{
    // isParentOf also matches deeper descendants; the first match wins if members are nested.
    for (size_t i = 0; i < order.size(); ++i)
        if (order[i] == component || order[i]->isParentOf (component))
            return static_cast<int> (i);

    return -1;
}

juce::Component* FocusOrder::memberHolding (const juce::Component* component) const
{
    const auto i = indexOf (component);
    return i < 0 ? nullptr : order[static_cast<size_t> (i)];
}

juce::Component* FocusOrder::neighbour (const juce::Component* component, bool forward) const
{
    if (order.empty())
        return nullptr;

    const auto n = static_cast<int> (order.size());
    const auto i = indexOf (component);

    if (i < 0)
        return forward ? order.front() : order.back();

    // Adding n - 1 steps back without a negative remainder: with n = 5 and i = 0, (0 + 4) % 5 = 4,
    // the last member.
    return order[static_cast<size_t> ((i + (forward ? 1 : n - 1)) % n)];
}

juce::Component* FocusOrder::getDefaultComponent (juce::Component* parentComponent)
{
    const auto all = getAllComponents (parentComponent);
    return all.empty() ? nullptr : all.front();
}

juce::Component* FocusOrder::getNextComponent (juce::Component* current)
{
    const auto i = indexOf (current);
    // indexOf gives -1 for a component outside the list; without the i >= 0 test, i + 1 would then
    // pick the first member.
    return i >= 0 && i + 1 < static_cast<int> (order.size()) ? order[static_cast<size_t> (i + 1)] : nullptr;
}

juce::Component* FocusOrder::getPreviousComponent (juce::Component* current)
{
    const auto i = indexOf (current);
    return i > 0 ? order[static_cast<size_t> (i - 1)] : nullptr;
}

std::vector<juce::Component*> FocusOrder::getAllComponents (juce::Component* parentComponent)
{
    std::vector<juce::Component*> inside;
    // Keeps the reading order; a null parent yields an empty list, and so no default component.
    std::copy_if (order.begin(), order.end(), std::back_inserter (inside), [parentComponent] (juce::Component* c)
                  { return parentComponent != nullptr && parentComponent->isParentOf (c); });
    return inside;
}
