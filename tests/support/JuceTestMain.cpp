// GoogleTest entry point for suites that use JUCE: the message manager and the rest of JUCE's
// process-wide state live for the whole run, as they do in a host.

#include "WineVBlank.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);
#if defined(_WIN32)
    wineVBlank::standIn();
#endif
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
