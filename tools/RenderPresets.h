#pragma once

#include <juce_core/juce_core.h>

#include <vector>

// The plug-in's three sound presets, as a host applies them: plain parameter values written through
// the host parameters. Presets are not host programs (the plug-in reports a single program), so the
// tool writes the plug-in's own preset table (PresetTables.h) through the host parameters.
namespace render
{
    struct ParameterWrite
    {
        juce::String id;
        float value = 0.0f;
    };

    struct Preset
    {
        const char* name;
        std::vector<ParameterWrite> writes; // in the order they are written
    };

    const std::vector<Preset>& presets();

    // The preset with exactly this name, or nullptr.
    const Preset* findPreset (const juce::String& name);

    // "Dunvesk Slide", "Clear Slide" or "Open & Wide", for messages.
    juce::String presetNameList();
} // namespace render
