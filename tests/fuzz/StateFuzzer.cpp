// libFuzzer target for restoring a saved state: whatever bytes a host (or a damaged project file)
// hands to setStateInformation, the instance must stay sound. After each input it must still save a
// complete, valid state (our root tag, one PARAM per parameter, every value a finite number inside
// its parameter's range) and process a block of audio to finite output. Any violation traps.

#include "SuiteProcessor.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <set>

namespace
{
    void require (bool condition)
    {
        if (! condition)
            __builtin_trap();
    }

    void requireCleanSave (SuiteProcessor& processor)
    {
        juce::MemoryBlock block;
        processor.getStateInformation (block);
        const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), static_cast<int> (block.getSize()));

        require (xml != nullptr);
        require (xml->getTagName() == "TormelSuiteState");
        require (xml->getNumChildElements() == 37);

        std::set<juce::String> seen;

        for (const auto* child : xml->getChildIterator())
        {
            require (child->getTagName() == "PARAM");
            const auto id = child->getStringAttribute ("id");
            const auto* parameter = processor.parameters.getParameter (id);
            require (parameter != nullptr);
            require (seen.insert (id).second);
            require (child->hasAttribute ("value"));

            const auto value = child->getDoubleAttribute ("value", std::numeric_limits<double>::quiet_NaN());
            const auto& range = parameter->getNormalisableRange();
            require (std::isfinite (value));
            require (value >= static_cast<double> (range.start) && value <= static_cast<double> (range.end));

            const auto raw = processor.parameters.getRawParameterValue (id)->load();
            require (std::isfinite (raw) && raw >= range.start && raw <= range.end);
        }
    }

    void requireFiniteAudio (SuiteProcessor& processor)
    {
        constexpr int blockSize = 64;
        processor.prepareToPlay (48000.0, blockSize);

        juce::AudioBuffer<float> buffer (2, blockSize);

        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < blockSize; ++i)
                buffer.setSample (channel, i, 0.5f * std::sin (0.2f * static_cast<float> (i + channel)));

        juce::MidiBuffer midi;
        processor.processBlock (buffer, midi);

        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < blockSize; ++i)
                require (std::isfinite (buffer.getSample (channel, i)));

        processor.releaseResources();
    }
} // namespace

// The entry points libFuzzer looks for.
extern "C" int LLVMFuzzerInitialize (int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size);

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    // JUCE's message manager and friends, for the whole run, as in a host. Kept on purpose.
    static auto* juceRuntime = new juce::ScopedJuceInitialiser_GUI();
    juce::ignoreUnused (juceRuntime);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    if (size > static_cast<std::size_t> (std::numeric_limits<int>::max()))
        return 0;

    SuiteProcessor processor;
    processor.setStateInformation (data, static_cast<int> (size));
    requireCleanSave (processor);
    requireFiniteAudio (processor);
    return 0;
}
