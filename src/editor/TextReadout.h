#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// Something the editor paints that a screen reader should read as text: the output meter, the status
// line, the linked panel. An empty, transparent component over the painted area (it draws nothing
// and lets every mouse event through), whose accessibility handler reads as static text: the title
// is the text the editor describes at the moment it is asked, the description a fixed or described
// explanation. refresh() tells screen readers when the text has changed, for texts worth announcing
// (the status line); others (the meter, which moves 25 times a second) are only read when visited.
// Message thread only.
class TextReadout : public juce::Component
{
public:
    using Describe = std::function<juce::String()>;

    TextReadout (const juce::String& readoutName, Describe title, Describe description);

    juce::String getReadoutText() const;
    juce::String getReadoutDescription() const;

    // Announces the text if it differs from what the last refresh saw.
    void refresh();

    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

private:
    Describe describeTitle;
    Describe describeDescription;
    juce::String lastAnnounced;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TextReadout)
};
