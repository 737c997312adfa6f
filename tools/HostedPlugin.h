#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

// Loads a built VST3 bundle through JUCE's VST3 hosting, as a DAW does. Message thread only.
namespace hosting
{
    // The path of the plug-in this build produced.
    juce::File builtPluginBundle();

    // The first audio-effect class in the bundle, or an empty description and an error message.
    bool describe (const juce::File& bundle, juce::PluginDescription& description, juce::String& error);

    std::unique_ptr<juce::AudioPluginInstance> load (const juce::File& bundle,
                                                     double sampleRate,
                                                     int blockSize,
                                                     juce::String& error);

    // Parameter by the ID the plug-in gave it ("feel"), or by its numeric VST3 id: the host only
    // sees the latter, which a JUCE plug-in derives from the former by hashing.
    juce::AudioProcessorParameter* findParameter (juce::AudioPluginInstance& instance, const juce::String& id);

    // Sets a parameter from its plain value (in its unit, the index of a choice, 0/1 for a switch).
    bool setPlainValue (juce::AudioPluginInstance& instance, const juce::String& id, float plainValue);
} // namespace hosting
