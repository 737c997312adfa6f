// libFuzzer target for a project's chunk as a host hands it to the built VST3: the bytes go to the
// module's own IComponent::setState, so the framework wrapper's parsing of its trailer runs before
// the plug-in's. Whatever the bytes, the instance must then save a complete state (37 entries, each
// a finite number) and process a block to finite output. Any violation traps.
//
// The run's first corpus folder is seeded with real saves of the module being fuzzed (fresh, every
// parameter changed, bypassed by the host), trailers included, before libFuzzer reads it.

#include "ChangedParameters.h"
#include "HostedPlugin.h"
#include "RawVst3.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

using namespace Steinberg;

namespace
{
    void require (bool condition)
    {
        if (! condition)
            __builtin_trap();
    }

    struct Harness
    {
        juce::ScopedJuceInitialiser_GUI juceRuntime;
        rawvst3::Module module { hosting::builtPluginBundle() };
        std::unique_ptr<rawvst3::Instance> instance;
    };

    Harness* harness = nullptr;

    juce::MemoryBlock everyParameterChangedBlock()
    {
        juce::XmlElement state ("TormelSuiteState");

        for (const auto& s : everyParameterChanged())
        {
            auto* entry = state.createNewChildElement ("PARAM");
            entry->setAttribute ("id", s.id);
            entry->setAttribute ("value", static_cast<double> (s.value));
        }

        juce::MemoryBlock block;
        juce::AudioProcessor::copyXmlToBinary (state, block);
        return block;
    }

    // The wrapper writes its bypass flag as a var: 3 for false, 2 for true.
    juce::MemoryBlock bypassedCopyOf (juce::MemoryBlock save)
    {
        auto* bytes = static_cast<std::uint8_t*> (save.getData());
        const std::string bypass ("Bypass\0\x01\x01\x03", 10);
        const auto at = std::search (bytes, bytes + save.getSize(), bypass.begin(), bypass.end());

        if (at != bytes + save.getSize())
            at[bypass.size() - 1] = 2;

        return save;
    }

    void writeSeeds (const juce::File& folder)
    {
        auto& instance = *harness->instance;
        const auto fresh = instance.getState();
        const auto changedBlock = everyParameterChangedBlock();
        instance.setState (changedBlock.getData(), changedBlock.getSize());
        const auto changed = instance.getState();
        instance.setState (fresh.getData(), fresh.getSize());

        folder.createDirectory();
        folder.getChildFile ("save-fresh").replaceWithData (fresh.getData(), fresh.getSize());
        folder.getChildFile ("save-every-parameter-changed").replaceWithData (changed.getData(), changed.getSize());
        const auto bypassed = bypassedCopyOf (changed);
        folder.getChildFile ("save-bypassed").replaceWithData (bypassed.getData(), bypassed.getSize());
    }

    void requireCleanSave (rawvst3::Instance& instance)
    {
        const auto state = instance.getState();
        const auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), static_cast<int> (state.getSize()));
        require (xml != nullptr && xml->getTagName() == "TormelSuiteState");
        require (xml->getNumChildElements() == 37);

        for (const auto* entry : xml->getChildIterator())
            require (std::isfinite (entry->getDoubleAttribute ("value", std::numeric_limits<double>::quiet_NaN())));
    }

    void requireFiniteAudio (rawvst3::Instance& instance)
    {
        std::vector<float> signal (64);

        for (size_t i = 0; i < signal.size(); ++i)
            signal[i] = 0.5f * std::sin (0.2f * static_cast<float> (i));

        const auto out = instance.run ({ signal, signal }, 2);
        require (out.size() == 2);

        for (const auto& channel : out)
            for (const auto sample : channel)
                require (std::isfinite (sample));
    }
} // namespace

// The entry points libFuzzer looks for.
extern "C" int LLVMFuzzerInitialize (int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size);

extern "C" int LLVMFuzzerInitialize (int* argc, char*** argv)
{
    // One module and one instance for the whole run, as in a host. Kept on purpose.
    harness = new Harness();
    require (harness->module.getFactory() != nullptr);
    harness->instance = std::make_unique<rawvst3::Instance> (*harness->module.getFactory(), Vst::SpeakerArr::kStereo, Vst::SpeakerArr::kStereo);
    require (harness->instance->ready);

    // The first argument that is not an option is the corpus folder libFuzzer writes to.
    for (int i = 1; i < *argc; ++i)
    {
        if ((*argv)[i][0] != '-')
        {
            writeSeeds (juce::File ((*argv)[i]));
            break;
        }
    }

    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    auto& instance = *harness->instance;
    instance.setState (data, size);
    requireCleanSave (instance);
    requireFiniteAudio (instance);
    return 0;
}
