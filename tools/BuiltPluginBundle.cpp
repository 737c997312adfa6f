#include "HostedPlugin.h"

// Kept apart from HostedPlugin.cpp so that only the tests link the build tree's absolute path: the
// installed programs must not refer to the folder they were built in.
namespace hosting
{
    juce::File builtPluginBundle()
    {
        return juce::File (TORMEL_VST3_BUNDLE_PATH);
    }
} // namespace hosting
