#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

// Loads a built VST3 bundle through JUCE's VST3 hosting, as a DAW does. Message thread only.
namespace hosting
{
    // The path of the plug-in this build produced (for the tests, which must host exactly that one;
    // the tools themselves never carry the build tree's path).
    juce::File builtPluginBundle();

    // Where a program looks for the plug-in when it is not told, in this order: under its own
    // install prefix (<prefix>/lib/vst3 beside <prefix>/bin, so /usr/bin/tormel-render finds
    // /usr/lib/vst3 and a copy in ~/.local/bin finds ~/.local/lib/vst3), in the build tree it was
    // built in (found from the program's own place, so no absolute path is compiled in), then the
    // folders DAWs scan: on Linux the user's ~/.vst3 and the system's /usr/lib/vst3 and
    // /usr/local/lib/vst3.
    juce::Array<juce::File> pluginSearchPath (const juce::File& program);

    // The first bundle of that search that exists, or the first place searched when none does.
    juce::File findPluginBundle (const juce::File& program);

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

    // Makes the values written so far the plug-in's own before it is prepared, as a DAW that opens
    // a saved session restores the plug-in's state before it plays: the first block then sounds
    // them, where JUCE's hosting would hand them over with that block and the plug-in would glide
    // there from its defaults. Call it before prepareToPlay.
    void establishValues (juce::AudioPluginInstance& instance);
} // namespace hosting
