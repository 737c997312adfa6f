/*
 * Exposes painted text to screen readers by pulling it through two callbacks. The accessibility
 * handler keeps no copy and asks the component on every query, while refresh compares the current
 * title with the last one it saw and notifies only on a change.
 */
#include "TextReadout.h"

namespace
{
    class ReadoutHandler : public juce::AccessibilityHandler
    {
    public:
        explicit ReadoutHandler (TextReadout& readoutToRead)
            : juce::AccessibilityHandler (readoutToRead, juce::AccessibilityRole::staticText)
            , readout (readoutToRead)
        {
        }

        juce::String getTitle() const override
        {
            return readout.getReadoutText();
        }

        juce::String getDescription() const override
        {
            return readout.getReadoutDescription();
        }

    private:
        TextReadout& readout;
    };
} // namespace

TextReadout::TextReadout (const juce::String& readoutName, Describe title, Describe description)
    : juce::Component (readoutName)
    , describeTitle (std::move (title))
    , describeDescription (std::move (description))
{
    setInterceptsMouseClicks (false, false);
    setOpaque (false);
}

juce::String TextReadout::getReadoutText() const
{
    // Calling an empty std::function would throw, so a missing callback reads as empty text.
    return describeTitle != nullptr ? describeTitle() : juce::String();
}

juce::String TextReadout::getReadoutDescription() const
{
    return describeDescription != nullptr ? describeDescription() : juce::String();
}

void TextReadout::refresh()
{
    const auto text = getReadoutText();

    if (text == lastAnnounced)
        return;

    // Stored before the handler is looked up, so a change that finds no handler still counts as
    // seen and is not announced later.
    lastAnnounced = text;

    if (auto* handler = getAccessibilityHandler())
        handler->notifyAccessibilityEvent (juce::AccessibilityEvent::titleChanged);
}

std::unique_ptr<juce::AccessibilityHandler> TextReadout::createAccessibilityHandler()
{
    return std::make_unique<ReadoutHandler> (*this);
}
