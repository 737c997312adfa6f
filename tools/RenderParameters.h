#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <map>
#include <vector>

// The plug-in's parameters as the render tool addresses them: by the IDs the plug-in gave them
// ("feel", "liftDestination"), with plain values and the ranges the plug-in itself shows.
//
// A VST3 host sees numeric parameter ids and normalised values only. The catalogue learns the
// plug-in's own IDs from its saved state (which lists every parameter by ID), ties each one to its
// host parameter, and reads the range from the plug-in's text for the two ends of the normalised
// range. Message thread only.
namespace render
{
    struct ParameterInfo
    {
        juce::String id;
        juce::String name;
        juce::String unit; // "%", "dB", ... or empty
        float minimum = 0.0f;
        float maximum = 1.0f;
        bool discrete = false;     // a switch or a choice: whole numbers 0 .. choices.size() - 1
        juce::StringArray choices; // the texts of a discrete parameter's values
        juce::AudioProcessorParameter* parameter = nullptr;
    };

    // The plain values in the plug-in's saved state, by parameter ID; empty if it cannot be read.
    std::map<juce::String, float> readPluginState (juce::AudioPluginInstance& instance);

    class ParameterCatalogue
    {
    public:
        bool build (juce::AudioPluginInstance& instance, juce::String& error);

        const std::vector<ParameterInfo>& all() const noexcept { return parameters; }

        const ParameterInfo* find (const juce::String& id) const;

        // An empty string when the value can be set, otherwise the reason, e.g.
        // "feel=150 is out of range (0 to 100 %)". asTyped is the value as the user wrote it.
        juce::String check (const juce::String& id, float value, const juce::String& asTyped) const;

        // "0 to 100 %", or "0 to 3: 0 = Complete chain, 1 = ..." for a choice.
        static juce::String describeRange (const ParameterInfo& info);

        // Writes a plain value through the host parameter, as one host gesture.
        static bool apply (juce::AudioPluginInstance& instance, const ParameterInfo& info, float value);

    private:
        std::vector<ParameterInfo> parameters;
    };

    // Shortest decimal text of a plain value: 100, -18, 0.4, 78.6.
    juce::String formatValue (float value);
} // namespace render
