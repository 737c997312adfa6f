// The built VST3 driven through the raw VST3 interfaces, the way a host hands over its buffers.
// Some hosts (Ardour 7 on a mono track with strict I/O) settle on mono in and mono out and still
// pass two-channel buffers in every block. The plug-in must then give the processed mono signal
// on the negotiated channel and silence on the extra one, and a host whose buffers match the
// negotiated layout must get exactly what it always got.

#include "HostedPlugin.h"

#define JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY 1
#include <juce_audio_processors/format_types/juce_VST3Headers.h>
#undef JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace Steinberg;

namespace
{
    constexpr double rate = 48000.0;
    constexpr int block = 256;

    juce::File moduleBinary (const juce::File& bundle)
    {
        const auto name = bundle.getFileNameWithoutExtension();
#if JUCE_LINUX
        return bundle.getChildFile ("Contents/x86_64-linux/" + name + ".so");
#elif JUCE_WINDOWS
        return bundle.getChildFile ("Contents/x86_64-win/" + name + ".vst3");
#else
        return bundle.getChildFile ("Contents/MacOS/" + name);
#endif
    }

    // One plug-in instance as a minimal host sees it: component and audio processor, set up for
    // the given bus arrangement and processing.
    class RawInstance
    {
    public:
        RawInstance (IPluginFactory& factory, Vst::SpeakerArrangement in, Vst::SpeakerArrangement out)
        {
            for (int32 i = 0; i < factory.countClasses(); ++i)
            {
                PClassInfo info;

                if (factory.getClassInfo (i, &info) == kResultOk && std::strcmp (info.category, kVstAudioEffectClass) == 0)
                {
                    void* object = nullptr;

                    if (factory.createInstance (info.cid, Vst::IComponent::iid, &object) == kResultOk)
                        component = static_cast<Vst::IComponent*> (object);

                    break;
                }
            }

            if (component == nullptr || component->initialize (nullptr) != kResultOk)
                return;

            void* object = nullptr;

            if (component->queryInterface (Vst::IAudioProcessor::iid, &object) != kResultOk)
                return;

            processor = static_cast<Vst::IAudioProcessor*> (object);
            arranged = processor->setBusArrangements (&in, 1, &out, 1) == kResultTrue
                       && component->activateBus (Vst::kAudio, Vst::kInput, 0, true) == kResultOk
                       && component->activateBus (Vst::kAudio, Vst::kOutput, 0, true) == kResultOk;

            Vst::ProcessSetup setup { Vst::kRealtime, Vst::kSample32, block, rate };
            ready = arranged && processor->setupProcessing (setup) == kResultOk && component->setActive (true) == kResultOk;

            if (ready)
                processor->setProcessing (true);
        }

        ~RawInstance()
        {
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

        // Runs `input` (the host's input channels) through the plug-in with an output bus of
        // `outputChannels` host buffers; returns those buffers.
        std::vector<std::vector<float>> run (const std::vector<std::vector<float>>& input, int outputChannels)
        {
            const auto length = input.front().size();
            auto inCopy = input;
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
                data.numSamples = static_cast<int32> (std::min<size_t> (block, length - start));
                data.numInputs = 1;
                data.numOutputs = 1;
                data.inputs = &inBus;
                data.outputs = &outBus;

                if (processor->process (data) != kResultOk)
                    ADD_FAILURE() << "process failed at " << start;
            }

            return output;
        }

        bool arranged = false;
        bool ready = false;

    private:
        Vst::IComponent* component = nullptr;
        Vst::IAudioProcessor* processor = nullptr;
    };

    class HostBuffers : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            const auto binary = moduleBinary (hosting::builtPluginBundle());
            ASSERT_TRUE (binary.existsAsFile()) << binary.getFullPathName();
            ASSERT_TRUE (library.open (binary.getFullPathName()));

#if JUCE_LINUX
            using Entry = bool (*) (void*);
            auto* entry = reinterpret_cast<Entry> (library.getFunction ("ModuleEntry"));
            ASSERT_NE (entry, nullptr);
            ASSERT_TRUE (entry (library.getNativeHandle()));
#elif JUCE_WINDOWS
            using Entry = bool (*)();
            if (auto* entry = reinterpret_cast<Entry> (library.getFunction ("InitDll")))
                ASSERT_TRUE (entry());
#endif
            entered = true;
            using GetFactory = IPluginFactory*(PLUGIN_API*) ();
            auto* getFactory = reinterpret_cast<GetFactory> (library.getFunction ("GetPluginFactory"));
            ASSERT_NE (getFactory, nullptr);
            factory = getFactory();
            ASSERT_NE (factory, nullptr);
        }

        void TearDown() override
        {
            if (factory != nullptr)
                factory->release();

#if JUCE_LINUX
            if (entered)
                if (auto* exit = reinterpret_cast<bool (*)()> (library.getFunction ("ModuleExit")))
                    exit();
#elif JUCE_WINDOWS
            if (entered)
                if (auto* exit = reinterpret_cast<bool (*)()> (library.getFunction ("ExitDll")))
                    exit();
#endif
        }

        static std::vector<float> plucked()
        {
            std::vector<float> signal (static_cast<size_t> (rate));

            for (size_t i = 0; i < signal.size(); ++i)
            {
                const auto t = static_cast<double> (i % 12000) / rate;
                signal[i] = static_cast<float> (0.3 * std::sin (juce::MathConstants<double>::twoPi * 110.0 * t) * std::exp (-3.0 * t));
            }

            return signal;
        }

        juce::DynamicLibrary library;
        bool entered = false;
        IPluginFactory* factory = nullptr;
    };
} // namespace

TEST_F (HostBuffers, MonoLayoutWithStereoHostBuffersGivesTheProcessedSignalAndSilence)
{
    const auto guitar = plucked();

    // A host whose buffers match: mono in, mono out.
    RawInstance matching (*factory, Vst::SpeakerArr::kMono, Vst::SpeakerArr::kMono);
    ASSERT_TRUE (matching.ready);
    const auto expected = matching.run ({ guitar }, 1);

    // The same layout, with two-channel buffers in and out as Ardour hands them over.
    RawInstance wide (*factory, Vst::SpeakerArr::kMono, Vst::SpeakerArr::kMono);
    ASSERT_TRUE (wide.ready);
    const auto actual = wide.run ({ guitar, guitar }, 2);

    // Processed, not the input and not silence.
    double energy = 0.0, difference = 0.0;

    for (size_t i = 0; i < guitar.size(); ++i)
    {
        energy += expected[0][i] * expected[0][i];
        difference += std::abs (expected[0][i] - guitar[i]);
    }

    EXPECT_GT (energy, 10.0);
    EXPECT_GT (difference, 1.0);

    for (size_t i = 0; i < guitar.size(); ++i)
    {
        ASSERT_EQ (actual[0][i], expected[0][i]) << "sample " << i;
        ASSERT_EQ (actual[1][i], 0.0f) << "sample " << i;
    }
}

TEST_F (HostBuffers, MatchingStereoBuffersGiveWhatJucesOwnHostingGives)
{
    const auto guitar = plucked();
    RawInstance raw (*factory, Vst::SpeakerArr::kStereo, Vst::SpeakerArr::kStereo);
    ASSERT_TRUE (raw.ready);
    const auto actual = raw.run ({ guitar, guitar }, 2);

    juce::String error;
    auto hosted = hosting::load (hosting::builtPluginBundle(), rate, block, error);
    ASSERT_NE (hosted, nullptr) << error;
    hosted->setPlayConfigDetails (2, 2, rate, block);
    hosted->prepareToPlay (rate, block);

    juce::AudioBuffer<float> expected (2, static_cast<int> (guitar.size()));
    juce::MidiBuffer midi;

    for (int c = 0; c < 2; ++c)
        expected.copyFrom (c, 0, guitar.data(), expected.getNumSamples());

    for (int start = 0; start < expected.getNumSamples(); start += block)
    {
        juce::AudioBuffer<float> view (expected.getArrayOfWritePointers(), 2, start, std::min (block, expected.getNumSamples() - start));
        hosted->processBlock (view, midi);
    }

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < expected.getNumSamples(); ++i)
            ASSERT_EQ (actual[static_cast<size_t> (c)][static_cast<size_t> (i)], expected.getSample (c, i)) << "channel " << c << " sample " << i;

    EXPECT_GT (expected.getMagnitude (1, 0, expected.getNumSamples()), 0.05f);
}
