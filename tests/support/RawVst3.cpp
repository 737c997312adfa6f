/*
 * Opens a bundle's binary, enters the module and takes its factory, from which an Instance creates
 * an audio effect and brings it step by step to processing. Each constructor returns early when a
 * step it depends on fails, and the flags and pointers it leaves tell the destructor what to undo.
 * An Instance runs the module's code, so the Module has to outlive it. Check ready before run,
 * which uses the processor without a null check.
 */
#include "RawVst3.h"

#include <algorithm>
#include <cstring>

using namespace Steinberg;

namespace rawvst3
{
    juce::File moduleBinary (const juce::File& bundle)
    {
        // The binary carries the bundle's name: Demo.vst3 holds Contents/x86_64-linux/Demo.so on
        // Linux.
        const auto name = bundle.getFileNameWithoutExtension();
#if JUCE_LINUX
        return bundle.getChildFile ("Contents/x86_64-linux/" + name + ".so");
#elif JUCE_WINDOWS
        return bundle.getChildFile ("Contents/x86_64-win/" + name + ".vst3");
#else
        return bundle.getChildFile ("Contents/MacOS/" + name);
#endif
    }

    Module::Module (const juce::File& bundle)
    {
        if (! library.open (moduleBinary (bundle).getFullPathName()))
            return;

#if JUCE_LINUX
        using Entry = bool (*) (void*);
        // ModuleEntry is required here and is given the library's native handle; without it the
        // factory stays null.
        auto* entry = reinterpret_cast<Entry> (library.getFunction ("ModuleEntry"));

        if (entry == nullptr || ! entry (library.getNativeHandle()))
            return;
#elif JUCE_WINDOWS
        using Entry = bool (*)();
        // InitDll is optional: a module without it carries on, but one whose InitDll returns false
        // is not entered.
        if (auto* entry = reinterpret_cast<Entry> (library.getFunction ("InitDll")))
            if (! entry())
                return;
#endif
        // Set only once the entry step has passed, so the destructor calls the exit function only
        // for a module that was entered.
        entered = true;
        using GetFactory = IPluginFactory*(PLUGIN_API*) ();

        if (auto* getFactory = reinterpret_cast<GetFactory> (library.getFunction ("GetPluginFactory")))
            factory = getFactory();
    }

    Module::~Module()
    {
        // The factory's code lives in the module, so it is released before the exit function runs;
        // the library member closes after this body.
        if (factory != nullptr)
            factory->release();

        if (! entered)
            return;

#if JUCE_LINUX
        if (auto* exit = reinterpret_cast<bool (*)()> (library.getFunction ("ModuleExit")))
            exit();
#elif JUCE_WINDOWS
        if (auto* exit = reinterpret_cast<bool (*)()> (library.getFunction ("ExitDll")))
            exit();
#endif
    }

    Instance::Instance (IPluginFactory& factory, Vst::SpeakerArrangement in, Vst::SpeakerArrangement out)
    {
        for (int32 i = 0; i < factory.countClasses(); ++i)
        {
            PClassInfo info;

            if (factory.getClassInfo (i, &info) == kResultOk && std::strcmp (info.category, kVstAudioEffectClass) == 0)
            {
                void* object = nullptr;

                if (factory.createInstance (info.cid, Vst::IComponent::iid, &object) == kResultOk)
                    component = static_cast<Vst::IComponent*> (object);

                // Only the first audio effect class is tried, whether or not its creation
                // succeeded.
                break;
            }
        }

        if (component == nullptr || component->initialize (nullptr) != kResultOk)
            return;

        void* object = nullptr;

        if (component->queryInterface (Vst::IAudioProcessor::iid, &object) != kResultOk)
            return;

        processor = static_cast<Vst::IAudioProcessor*> (object);
        // Buses are arranged and activated while the component is still inactive, and a refused
        // arrangement skips both activations.
        arranged = processor->setBusArrangements (&in, 1, &out, 1) == kResultTrue
                   && component->activateBus (Vst::kAudio, Vst::kInput, 0, true) == kResultOk
                   && component->activateBus (Vst::kAudio, Vst::kOutput, 0, true) == kResultOk;

        // Declares the largest block the plug-in will get; run never sends more.
        Vst::ProcessSetup setup { Vst::kRealtime, Vst::kSample32, block, rate };
        ready = arranged && processor->setupProcessing (setup) == kResultOk && component->setActive (true) == kResultOk;

        if (ready)
            processor->setProcessing (true);
    }

    Instance::~Instance()
    {
        // Undoes the constructor in reverse: processing stops before the component is deactivated,
        // and terminate comes before its last release.
        if (ready)
        {
            processor->setProcessing (false);
            component->setActive (false);
        }

        if (processor != nullptr)
            processor->release();

        if (component != nullptr)
        {
            component->terminate();
            component->release();
        }
    }

    std::vector<std::vector<float>> Instance::run (const std::vector<std::vector<float>>& input, int outputChannels)
    {
        // Needs at least one input channel, and the others must be no shorter than the first.
        const auto length = input.front().size();
        // The bus structure takes non-const sample pointers, so the plug-in is handed a copy and
        // the caller's input stays unchanged.
        auto inCopy = input;
        // Starts at 0.5 instead of silence, so a channel the plug-in never writes is told apart
        // from one it cleared.
        std::vector<std::vector<float>> output (static_cast<size_t> (outputChannels), std::vector<float> (length, 0.5f));

        for (size_t start = 0; start < length; start += block)
        {
            std::vector<float*> inPointers, outPointers;

            for (auto& channel : inCopy)
                inPointers.push_back (channel.data() + start);

            for (auto& channel : output)
                outPointers.push_back (channel.data() + start);

            Vst::AudioBusBuffers inBus, outBus;
            inBus.numChannels = static_cast<int32> (inPointers.size());
            inBus.channelBuffers32 = inPointers.data();
            outBus.numChannels = static_cast<int32> (outPointers.size());
            outBus.channelBuffers32 = outPointers.data();

            Vst::ProcessData data;
            data.processMode = Vst::kRealtime;
            data.symbolicSampleSize = Vst::kSample32;
            // The last block holds what is left: 1000 samples run as three blocks of 256 and one
            // of 232.
            data.numSamples = static_cast<int32> (std::min<size_t> (block, length - start));
            data.numInputs = 1;
            data.numOutputs = 1;
            data.inputs = &inBus;
            data.outputs = &outBus;

            // A failed block discards everything, so an empty result means failure.
            if (processor->process (data) != kResultOk)
                return {};
        }

        return output;
    }

    juce::MemoryBlock Instance::getState()
    {
        MemoryStream stream;

        if (component == nullptr || component->getState (&stream) != kResultOk)
            return {};

        // The block copies the bytes, which would otherwise go with the stream.
        return { stream.getData(), static_cast<size_t> (stream.getSize()) };
    }

    tresult Instance::setState (const void* data, size_t size)
    {
        if (component == nullptr)
            return kNotInitialized;

        // The stream a host reads a project's chunk into: it owns a copy of the bytes.
        MemoryStream stream;
        int32 written = 0;
        stream.write (const_cast<void*> (data), static_cast<int32> (size), &written);
        // Writing leaves the position at the end; without going back to 0 the plug-in would find
        // nothing to read.
        stream.seek (0, IBStream::kIBSeekSet, nullptr);
        return component->setState (&stream);
    }
} // namespace rawvst3
