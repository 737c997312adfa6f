// The built VST3 driven through the raw VST3 interfaces, the way a host hands over its buffers.
// Some hosts (Ardour 7 on a mono track with strict I/O) settle on mono in and mono out and still
// pass two-channel buffers in every block. The plug-in must then give the processed mono signal
// on the negotiated channel and silence on the extra one, and a host whose buffers match the
// negotiated layout must get exactly what it always got.

#include "HostedPlugin.h"
#include "RawVst3.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

using namespace Steinberg;

namespace
{
    constexpr double rate = rawvst3::Instance::rate;
    constexpr int block = rawvst3::Instance::block;
    using RawInstance = rawvst3::Instance;

    class HostBuffers : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            module = std::make_unique<rawvst3::Module> (hosting::builtPluginBundle());
            factory = module->getFactory();
            ASSERT_NE (factory, nullptr) << rawvst3::moduleBinary (hosting::builtPluginBundle()).getFullPathName();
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

        std::unique_ptr<rawvst3::Module> module;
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
    ASSERT_EQ (expected.size(), 1u) << "process failed";

    // The same layout, with two-channel buffers in and out as Ardour hands them over.
    RawInstance wide (*factory, Vst::SpeakerArr::kMono, Vst::SpeakerArr::kMono);
    ASSERT_TRUE (wide.ready);
    const auto actual = wide.run ({ guitar, guitar }, 2);
    ASSERT_EQ (actual.size(), 2u) << "process failed";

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
    ASSERT_EQ (actual.size(), 2u) << "process failed";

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
