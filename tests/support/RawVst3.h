#pragma once

// The built VST3 module driven through the raw VST3 interfaces, as a minimal host drives it: the
// module's entry, its factory, and instances of its audio effect (component and audio processor)
// set up for a bus arrangement. It shows what JUCE's own hosting would smooth over: the buffers a
// host really hands over, and the state blocks it really stores, trailers and all.

#include <juce_audio_processors/juce_audio_processors.h>

#define JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY 1
#include <juce_audio_processors/format_types/juce_VST3Headers.h>
#undef JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY

#include <vector>

namespace rawvst3
{
    // The module of a bundle, entered for as long as this object lives.
    class Module
    {
    public:
        explicit Module (const juce::File& bundle);
        ~Module();

        // Null when the module could not be opened or entered.
        Steinberg::IPluginFactory* getFactory() const noexcept { return factory; }

    private:
        juce::DynamicLibrary library;
        bool entered = false;
        Steinberg::IPluginFactory* factory = nullptr;

        JUCE_DECLARE_NON_COPYABLE (Module)
    };

    // One instance of the module's audio effect, initialised, arranged, active and processing.
    class Instance
    {
    public:
        static constexpr double rate = 48000.0;
        static constexpr int block = 256;

        Instance (Steinberg::IPluginFactory& factory, Steinberg::Vst::SpeakerArrangement in, Steinberg::Vst::SpeakerArrangement out);
        ~Instance();

        // Runs `input` (the host's input channels) through the plug-in with an output bus of
        // `outputChannels` host buffers; returns those buffers.
        std::vector<std::vector<float>> run (const std::vector<std::vector<float>>& input, int outputChannels);

        // The state block as the host stores it in a project (IComponent::getState), and a restore
        // from such a block (IComponent::setState) with the result the plug-in gave.
        juce::MemoryBlock getState();
        Steinberg::tresult setState (const void* data, size_t size);

        bool arranged = false;
        bool ready = false;

    private:
        Steinberg::Vst::IComponent* component = nullptr;
        Steinberg::Vst::IAudioProcessor* processor = nullptr;

        JUCE_DECLARE_NON_COPYABLE (Instance)
    };

    // The file inside a bundle that holds the module's code.
    juce::File moduleBinary (const juce::File& bundle);
} // namespace rawvst3
