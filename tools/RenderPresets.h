#pragma once

#include <juce_core/juce_core.h>

#include <vector>

// The plug-in's three sound presets, as a host applies them: plain parameter values written through
// the host parameters. Presets are not host programs (the plug-in reports a single program), so the
// render tool keeps the table itself. Every preset first puts the core sound back to its defaults,
// then changes a few values; none touches placement, pair, the Lift destination or the Fit and
// Space values.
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
