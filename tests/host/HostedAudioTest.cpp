// The built VST3 processing audio as a host runs it: latency reported to the host, and a few
// seconds of a plucked-string signal through preset-like settings give finite, sensible output.

#include "HostedPlugin.h"

#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

namespace
{
    juce::AudioBuffer<float> plucked (int samples, double rate)
    {
        juce::AudioBuffer<float> buffer (2, samples);
        const double notes[] = { 82.41, 110.0, 146.83, 196.0 };
        const auto noteLength = samples / 8;

        for (int i = 0; i < samples; ++i)
        {
            const auto t = static_cast<double> (i % noteLength) / rate;
            const auto note = notes[(i / noteLength) % 4] * (1.0 + 0.06 * t); // a little slide
            double v = 0.0;

            for (int partial = 1; partial <= 8; ++partial)
                v += std::sin (juce::MathConstants<double>::twoPi * note * partial * t) * std::exp (-t * (1.0 + partial)) / partial;

            buffer.setSample (0, i, static_cast<float> (0.3 * v));
            buffer.setSample (1, i, static_cast<float> (0.3 * v));
        }

        return buffer;
    }
} // namespace

TEST (HostedAudio, TheHostSeesTheOversamplersLatency)
{
    for (const auto rate : { 44100.0, 48000.0, 96000.0 })
    {
        juce::String error;
        auto instance = hosting::load (hosting::builtPluginBundle(), rate, 512, error);
        ASSERT_NE (instance, nullptr) << error;
        instance->setPlayConfigDetails (2, 2, rate, 512);
        instance->prepareToPlay (rate, 512);

        juce::dsp::Oversampling<float> reference (2, 2, juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, true, true);
        reference.initProcessing (512);
        EXPECT_EQ (instance->getLatencySamples(), static_cast<int> (std::lround (reference.getLatencyInSamples())));
        EXPECT_GT (instance->getLatencySamples(), 0);
    }
}

TEST (HostedAudio, PresetLikeSettingsGiveFiniteOutputAtASensibleLevel)
{
    struct Setting
    {
        const char* name;
        std::vector<std::pair<const char*, float>> values;
    };

    const Setting settings[] = {
        { "Dunvesk Slide (defaults)", {} },
        { "Clear Slide", { { "sustain", 45.0f }, { "tape", 30.0f }, { "width", 40.0f }, { "lag", 23.0f }, { "drift", 25.0f } } },
        { "Open & Wide", { { "width", 100.0f } } },
        { "Full Feel with Lift", { { "feel", 100.0f }, { "liftOn", 1.0f }, { "liftBoost", 12.0f }, { "liftBody", 100.0f }, { "liftCharacter", 100.0f } } },
    };

    constexpr double rate = 44100.0;
    const auto input = plucked (static_cast<int> (rate * 3), rate);
    const auto inputRms = input.getRMSLevel (0, 0, input.getNumSamples());

    for (const auto& setting : settings)
    {
        SCOPED_TRACE (setting.name);
        juce::String error;
        auto instance = hosting::load (hosting::builtPluginBundle(), rate, 256, error);
        ASSERT_NE (instance, nullptr) << error;

        for (const auto& [id, value] : setting.values)
            ASSERT_TRUE (hosting::setPlainValue (*instance, id, value)) << id;

        instance->setPlayConfigDetails (2, 2, rate, 256);
        instance->prepareToPlay (rate, 256);

        juce::AudioBuffer<float> output (input);
        juce::MidiBuffer midi;

        for (int start = 0; start < output.getNumSamples(); start += 256)
        {
            juce::AudioBuffer<float> view (output.getArrayOfWritePointers(), 2, start, std::min (256, output.getNumSamples() - start));
            instance->processBlock (view, midi);
        }

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < output.getNumSamples(); ++i)
                ASSERT_TRUE (std::isfinite (output.getSample (c, i)));

        // Within a sensible range of the input: compression and make-up, not silence or a blast.
        const auto ratioDb = juce::Decibels::gainToDecibels (output.getRMSLevel (0, 0, output.getNumSamples()) / inputRms);
        EXPECT_GT (ratioDb, -12.0f);
        EXPECT_LT (ratioDb, 18.0f);
        EXPECT_LT (output.getMagnitude (0, output.getNumSamples()), 4.0f);
    }
}
