// The built VST3 processing audio as a host runs it: latency reported to the host, a few seconds of a
// plucked-string signal through preset-like settings, the host's bypass, and input that is not a number.

#include "HostedPlugin.h"

#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

#include <limits>

namespace
{
    // Fills both channels with the same run of decaying notes, each samples / 8 long, cycling
    // through the four pitches. Any remainder starts one more note: 132300 samples give notes of
    // 16537, and the last 4 samples begin a ninth. Fewer than 8 samples would make noteLength zero
    // and the modulo below invalid.
    juce::AudioBuffer<float> plucked (int samples, double rate)
    {
        juce::AudioBuffer<float> buffer (2, samples);
        const double notes[] = { 82.41, 110.0, 146.83, 196.0 };
        const auto noteLength = samples / 8;

        for (int i = 0; i < samples; ++i)
        {
            // Time restarts at zero with each note, so every partial begins at sin(0) and the
            // decay starts afresh.
            const auto t = static_cast<double> (i % noteLength) / rate;
            // The factor sits inside the phase, so pitch climbs at twice this rate: 0.375 s into a
            // note the factor is 1.0225, but the sounding frequency is about 4.5 % up.
            const auto note = notes[(i / noteLength) % 4] * (1.0 + 0.06 * t); // a little slide
            double v = 0.0;

            // Higher partials start quieter and die sooner: the first decays as exp(-2t), the
            // eighth as exp(-9t) from an eighth of the level.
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

        // The second argument is an exponent, so this is 4x oversampling. The last flag asks for a
        // whole-sample latency. Equality below means that another delay added to the reported
        // latency, or a different filter setting here, breaks the test.
        juce::dsp::Oversampling<float> reference (2, 2, juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, true, true);
        reference.initProcessing (512);
        EXPECT_EQ (instance->getLatencySamples(), static_cast<int> (std::lround (reference.getLatencyInSamples())));
        EXPECT_GT (instance->getLatencySamples(), 0);
    }
}

TEST (HostedAudio, PresetLikeSettingsGiveFiniteOutputAtASensibleLevel)
{
    // Parameter ids with values in each parameter's own units. An empty list leaves the instance
    // at its defaults.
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
            // The view points into output's own memory, so the block is processed in place. The
            // last one is shorter: 132300 samples leave 204 after 516 full blocks.
            juce::AudioBuffer<float> view (output.getArrayOfWritePointers(), 2, start, std::min (256, output.getNumSamples() - start));
            instance->processBlock (view, midi);
        }

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < output.getNumSamples(); ++i)
                ASSERT_TRUE (std::isfinite (output.getSample (c, i)));

        // Within a sensible range of the input: compression and make-up, not silence or a blast.
        const auto ratioDb = juce::Decibels::gainToDecibels (output.getRMSLevel (0, 0, output.getNumSamples()) / inputRms);
        // Relative to the input's RMS, these bounds allow roughly a quarter of the level up to
        // eight times it. Only the left channel is measured here, while the peak check below
        // covers both.
        EXPECT_GT (ratioDb, -12.0f);
        EXPECT_LT (ratioDb, 18.0f);
        EXPECT_LT (output.getMagnitude (0, output.getNumSamples()), 4.0f);
    }
}

namespace
{
    // Works on a copy, leaving the caller's input intact for comparison. No extra silence is fed
    // at the end, so the output stays delayed and the input's last latency samples never come out.
    juce::AudioBuffer<float> runHosted (juce::AudioPluginInstance& instance, const juce::AudioBuffer<float>& input, int block)
    {
        juce::AudioBuffer<float> output (input);
        juce::MidiBuffer midi;

        for (int start = 0; start < output.getNumSamples(); start += block)
        {
            juce::AudioBuffer<float> view (output.getArrayOfWritePointers(), output.getNumChannels(), start, std::min (block, output.getNumSamples() - start));
            instance.processBlock (view, midi);
        }

        return output;
    }

    // Returns null when loading fails. A fatal ASSERT cannot be used in a function that returns a
    // value, so callers must check the pointer themselves.
    std::unique_ptr<juce::AudioPluginInstance> preparedInstance (double rate, int block)
    {
        juce::String error;
        auto instance = hosting::load (hosting::builtPluginBundle(), rate, block, error);
        EXPECT_NE (instance, nullptr) << error;

        if (instance != nullptr)
        {
            instance->setPlayConfigDetails (2, 2, rate, block);
            instance->prepareToPlay (rate, block);
        }

        return instance;
    }
} // namespace

TEST (HostedAudio, TheHostsBypassKeepsTheLatency)
{
    constexpr double rate = 48000.0;
    auto instance = preparedInstance (rate, 256);
    ASSERT_NE (instance, nullptr);
    auto* bypass = instance->getBypassParameter();
    ASSERT_NE (bypass, nullptr);
    EXPECT_EQ (bypass->getName (100), "Bypass");
    // Set after prepareToPlay and before the first block, so bypass has to hold from the first
    // sample without preparing again.
    bypass->setValueNotifyingHost (1.0f);

    const auto input = plucked (48000, rate);
    const auto output = runHosted (*instance, input, 256);
    const auto latency = instance->getLatencySamples();
    ASSERT_GT (latency, 0);

    // Bypassed output must be the input delayed by exactly the reported latency, bit for bit:
    // output[latency] equals input[0]. The samples before that are not checked.
    for (int c = 0; c < 2; ++c)
        for (int i = latency; i < output.getNumSamples(); ++i)
            ASSERT_EQ (output.getSample (c, i), input.getSample (c, i - latency)) << "channel " << c << " sample " << i;
}

TEST (HostedAudio, NaNAndInfinityInTheInputNeverReachTheHost)
{
    constexpr double rate = 48000.0;
    // The two 1.0e30 values are finite, but squaring them overflows a float to infinity, so
    // checking the input for finiteness alone would not catch them.
    const float bad[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(), 1.0e30f, -1.0e30f };

    auto input = plucked (48000, rate);

    // The burst covers samples 12000 to 12099, which straddles the block boundary at 12032.
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 100; ++i)
            input.setSample (c, 12000 + i, bad[i % 5]);

    struct Case
    {
        const char* name;
        const char* id;
        float value;
    };

    // A null id selects the host's bypass parameter instead of one of the plug-in's own.
    for (const auto& setting : { Case { "suite on", "power", 1.0f }, Case { "suite off", "power", 0.0f }, Case { "After amp", "stage", 2.0f }, Case { "Backing bus", "stage", 3.0f }, Case { "bypassed", nullptr, 1.0f } })
    {
        SCOPED_TRACE (setting.name);
        auto instance = preparedInstance (rate, 256);
        ASSERT_NE (instance, nullptr);

        if (setting.id != nullptr)
            ASSERT_TRUE (hosting::setPlainValue (*instance, setting.id, setting.value));
        else
            instance->getBypassParameter()->setValueNotifyingHost (1.0f);

        const auto output = runHosted (*instance, input, 256);
        // Counted rather than asserted per sample, so a failure reports its extent once and the
        // remaining cases still run.
        int nonFinite = 0;

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < output.getNumSamples(); ++i)
                nonFinite += std::isfinite (output.getSample (c, i)) ? 0 : 1;

        EXPECT_EQ (nonFinite, 0);
        // The window starts about half a second after the burst. Output stuck at zero would pass
        // the finite check, but fails here.
        EXPECT_GT (output.getMagnitude (36000, 12000), 1.0e-3f); // still sounding afterwards
    }
}
