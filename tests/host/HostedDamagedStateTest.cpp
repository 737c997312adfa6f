// Damaged project files through the built VST3's own state interface (IComponent::setState), as a
// host hands a project's chunk to the plug-in: the plug-in's block and the wrapper's trailer behind
// it. Whatever the bytes, the host must survive, the instance must keep processing, and it must hold
// either the state it had, the state that was saved, or a state that differs from the saved one
// only where the damage hit.

#include "ChangedParameters.h"
#include "SmallStack.h"
#include "HostedPlugin.h"
#include "RawVst3.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <iostream>
#include <functional>
#include <map>
#include <memory>
#include <string>

using namespace Steinberg;

namespace
{
    using Values = std::map<juce::String, juce::String>;

    // The saved PARAM values of a component state (the plug-in's block leads it; the trailer after
    // it is ignored by the block's own length).
    Values valuesIn (const juce::MemoryBlock& state)
    {
        Values values;

        if (auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), static_cast<int> (state.getSize())))
            for (const auto* entry : xml->getChildIterator())
                values[entry->getStringAttribute ("id")] = entry->getStringAttribute ("value");

        return values;
    }

    int differences (const Values& a, const Values& b)
    {
        int count = 0;

        for (const auto& [id, value] : a)
            count += b.count (id) == 0 || b.at (id) != value ? 1 : 0;

        return count;
    }

    bool processesToFiniteOutput (rawvst3::Instance& instance)
    {
        std::vector<float> signal (rawvst3::Instance::block);

        for (size_t i = 0; i < signal.size(); ++i)
            signal[i] = 0.3f * std::sin (0.05f * static_cast<float> (i));

        const auto out = instance.run ({ signal, signal }, 2);

        if (out.size() != 2)
            return false;

        for (const auto& channel : out)
            for (const auto sample : channel)
                if (! std::isfinite (sample))
                    return false;

        return true;
    }


    class HostedDamagedState : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            module = std::make_unique<rawvst3::Module> (hosting::builtPluginBundle());
            ASSERT_NE (module->getFactory(), nullptr);
            instance = std::make_unique<rawvst3::Instance> (*module->getFactory(), Vst::SpeakerArr::kStereo, Vst::SpeakerArr::kStereo);
            ASSERT_TRUE (instance->ready);

            fresh = instance->getState();
            ASSERT_EQ (valuesIn (fresh).size(), 37u);

            // A real save of an instance with every parameter changed, made through JUCE's hosting
            // of the same module and restored here, so that the raw instance saves it with its trailer.
            juce::String error;
            auto hosted = hosting::load (hosting::builtPluginBundle(), 48000.0, 256, error);
            ASSERT_NE (hosted, nullptr) << error;

            for (const auto& s : everyParameterChanged())
                ASSERT_TRUE (hosting::setPlainValue (*hosted, s.id, s.value)) << s.id;

            ASSERT_EQ (instance->setState (fresh.getData(), fresh.getSize()), kResultTrue);
            saved = saveOf (*hosted);
            ASSERT_EQ (differences (valuesIn (saved), valuesIn (fresh)), 37);
        }

        // The component state of a hosted instance: the same bytes a raw host stores.
        juce::MemoryBlock saveOf (juce::AudioPluginInstance& hosted)
        {
            juce::MemoryBlock plugin;
            hosted.getStateInformation (plugin);
            // JUCE's hosting wraps the component's state in XML of its own: take it back out.
            const auto xml = juce::AudioProcessor::getXmlFromBinary (plugin.getData(), static_cast<int> (plugin.getSize()));
            juce::MemoryBlock component;

            if (xml != nullptr)
                if (auto* data = xml->getChildByName ("IComponent"))
                    component.fromBase64Encoding (data->getAllSubText());

            if (component.getSize() == 0)
                ADD_FAILURE() << "no component state in the hosted save";

            instance->setState (component.getData(), component.getSize());
            return instance->getState();
        }

        std::unique_ptr<rawvst3::Module> module;
        std::unique_ptr<rawvst3::Instance> instance;
        juce::MemoryBlock fresh, saved;
    };

    std::string nestedState (int depth)
    {
        std::string text = "<TormelSuiteState><PARAM id=\"feel\" value=\"5\"/>";

        for (int i = 0; i < depth; ++i)
            text += "<a>";

        const auto length = static_cast<juce::uint32> (text.size());
        std::string block = "VC2!";

        for (int shift = 0; shift < 32; shift += 8)
            block += static_cast<char> ((length >> shift) & 0xff);

        return block + text + '\0';
    }
} // namespace

TEST_F (HostedDamagedState, DeeplyNestedStatesChangeNothingEvenOnASmallStack)
{
    for (const auto depth : { 4000, 30000, 100000 })
    {
        SCOPED_TRACE (depth);
        const auto blob = nestedState (depth);

        ASSERT_EQ (instance->setState (saved.getData(), saved.getSize()), kResultTrue);
        instance->setState (blob.data(), blob.size());
        EXPECT_EQ (differences (valuesIn (instance->getState()), valuesIn (saved)), 0);

        onSmallStack ([&] { instance->setState (blob.data(), blob.size()); });
        EXPECT_EQ (differences (valuesIn (instance->getState()), valuesIn (saved)), 0);
        EXPECT_TRUE (processesToFiniteOutput (*instance));
    }
}

// The wrapper's trailer: the private data, its size as 8 bytes, then "JUCEPrivateData" (15 bytes).
// A size field that does not fit the block is damage: the plug-in's own block still restores whole.
TEST_F (HostedDamagedState, ADamagedTrailerSizeRestoresThePluginsBlockAndNeverReadsOutside)
{
    const auto sizeField = saved.getSize() - 15 - 8;

    struct Case
    {
        const char* name;
        std::function<void (juce::uint8*)> damage;
    };

    const Case cases[] = {
        { "bit 0 of byte size - 20 (adds 2^24)", [&] (juce::uint8* b) { b[saved.getSize() - 20] ^= 1; } },
        { "size 0x7fff0000", [&] (juce::uint8* b) { std::memcpy (b + sizeField, "\x00\x00\xff\x7f\x00\x00\x00\x00", 8); } },
        { "size 2^64 - 1", [&] (juce::uint8* b) { std::memset (b + sizeField, 0xff, 8); } },
        { "size one byte too large", [&] (juce::uint8* b) { b[sizeField] = static_cast<juce::uint8> (b[sizeField] + 1); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ASSERT_EQ (instance->setState (fresh.getData(), fresh.getSize()), kResultTrue);

        auto damaged = saved;
        c.damage (static_cast<juce::uint8*> (damaged.getData()));
        instance->setState (damaged.getData(), damaged.getSize());

        EXPECT_EQ (differences (valuesIn (instance->getState()), valuesIn (saved)), 0);
        EXPECT_TRUE (processesToFiniteOutput (*instance));
    }
}

// Private data the wrapper never writes: counts that would have the general tree reader allocate
// gigabytes or loop for billions of steps. The bypass is left alone and the plug-in's block restores.
TEST_F (HostedDamagedState, PrivateDataOfAnyOtherShapeLeavesTheBypassAlone)
{
    const auto trailerOf = [] (const std::string& privateData)
    {
        juce::MemoryOutputStream out;
        out.writeInt64 (0);
        out.write (privateData.data(), privateData.size());
        out.writeInt64 (static_cast<juce::int64> (privateData.size()));
        out << "JUCEPrivateData";
        return out.getMemoryBlock();
    };

    const std::string prefix ("JUCEPrivateData\0\x01\x01" "Bypass\0", 25);
    const std::string bombs[] = {
        prefix + std::string ("\x01\x01\x07\x04\xff\xff\xff\x7f", 8),            // an array of 2^31 - 1 items
        std::string ("JUCEPrivateData\0\x04\xff\xff\xff\x7f", 21),                // 2^31 - 1 properties
        prefix + std::string ("\x01\x01\x02\x04\xff\xff\xff\x7f", 8),            // true, then 2^31 - 1 children
        prefix + std::string ("\x04\x00\x00\x00\x40\x08", 6),                     // a 1 GB binary value
    };

    for (const auto& bomb : bombs)
    {
        // The plug-in's block of the changed save, without its own trailer, then the bomb.
        juce::MemoryBlock plugin;
        const auto* bytes = static_cast<const juce::uint8*> (saved.getData());
        plugin.append (bytes, 8 + juce::ByteOrder::littleEndianInt (bytes + 4) + 1);
        plugin.append (trailerOf (bomb).getData(), trailerOf (bomb).getSize());

        ASSERT_EQ (instance->setState (fresh.getData(), fresh.getSize()), kResultTrue);
        instance->setState (plugin.getData(), plugin.getSize());
        EXPECT_EQ (differences (valuesIn (instance->getState()), valuesIn (saved)), 0);
        EXPECT_TRUE (processesToFiniteOutput (*instance));
    }
}

// Every single-bit flip of a real save (about 11,600 blocks), each restored over the fresh state.
TEST_F (HostedDamagedState, EverySingleBitFlipOfARealSaveLeavesADefinedStateAndKeepsProcessing)
{
    const auto savedValues = valuesIn (saved);
    const auto freshValues = valuesIn (fresh);
    int keptOld = 0, restoredWhole = 0, restoredButOne = 0;

    for (size_t bit = 0; bit < saved.getSize() * 8; ++bit)
    {
        ASSERT_EQ (instance->setState (fresh.getData(), fresh.getSize()), kResultTrue);

        auto damaged = saved;
        static_cast<juce::uint8*> (damaged.getData())[bit / 8] ^= static_cast<juce::uint8> (1u << (bit % 8));
        instance->setState (damaged.getData(), damaged.getSize());

        const auto now = valuesIn (instance->getState());
        ASSERT_EQ (now.size(), 37u) << "bit " << bit;

        const auto fromSaved = differences (now, savedValues);
        keptOld += differences (now, freshValues) == 0 ? 1 : 0;
        restoredWhole += fromSaved == 0 ? 1 : 0;
        restoredButOne += fromSaved == 1 ? 1 : 0;
        ASSERT_TRUE (differences (now, freshValues) == 0 || fromSaved <= 1) << "bit " << bit << ": " << fromSaved << " values off the save";

        if (bit % 64 == 0)
        {
            ASSERT_TRUE (processesToFiniteOutput (*instance)) << "bit " << bit;
        }
    }

    // The XML text is most of the block; most of its flips spoil a tag or a value. Trailer flips restore it whole.
    EXPECT_GT (keptOld, 0);
    EXPECT_GT (restoredWhole, 8 * 23);
    EXPECT_GT (restoredButOne, 0);
    std::cout << "[ flips ] kept the old state " << keptOld << ", restored the save " << restoredWhole << ", the save but one value "
              << restoredButOne << ", of " << saved.getSize() * 8 << '\n';
}
