// Repeatable bounces through the built VST3: a DAW prepares the plug-in once when a session opens
// and then feeds it silence while the transport stands, for as long as the project sits open. The
// double's wander follows the song position, so an export from the start gives the same file however
// long that was, and playback started anywhere converges on the full render.

#include "HostedPlugin.h"
#include "PresetTables.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iostream>

namespace
{
    constexpr double rate = 48000.0;
    constexpr int block = 512;

    // The host's transport as a DAW reports it: stopped, or playing at a sample position.
    struct Transport : juce::AudioPlayHead
    {
        juce::Optional<PositionInfo> getPosition() const override
        {
            PositionInfo info;
            info.setIsPlaying (playing);
            info.setTimeInSamples (position);
            return info;
        }

        bool playing = false;
        juce::int64 position = 0;
    };

    juce::AudioBuffer<float> guitar (int samples)
    {
        juce::AudioBuffer<float> buffer (2, samples);
        const double notes[] = { 110.0, 146.83, 130.81, 196.0 };
        const auto noteLength = static_cast<int> (rate * 0.7);

        for (int i = 0; i < samples; ++i)
        {
            const auto t = static_cast<double> (i % noteLength) / rate;
            const auto note = notes[(i / noteLength) % 4] * (1.0 + 0.05 * t);
            double v = 0.0;

            for (int partial = 1; partial <= 6; ++partial)
                v += std::sin (juce::MathConstants<double>::twoPi * note * partial * t) * std::exp (-t * (1.5 + partial)) / partial;

            buffer.setSample (0, i, static_cast<float> (0.3 * v));
            buffer.setSample (1, i, static_cast<float> (0.28 * v));
        }

        return buffer;
    }

    // One hosted instance at a preset (0: the defaults), prepared as a session opens.
    struct Session
    {
        explicit Session (int preset)
        {
            juce::String error;
            instance = hosting::load (hosting::builtPluginBundle(), rate, block, error);

            if (instance == nullptr)
            {
                ADD_FAILURE() << error;
                return;
            }

            for (const auto& write : preset > 0 ? presetWrites (preset) : std::vector<PresetWrite> {})
                EXPECT_TRUE (hosting::setPlainValue (*instance, write.id, write.value)) << write.id;

            // JUCE's hosting hands parameter changes over with the blocks that follow, while a DAW
            // restores a session's state before it prepares the plug-in: half a second of blocks
            // delivers them, and the second prepare starts from them as a session load does.
            instance->setPlayHead (&transport);
            instance->prepareToPlay (rate, block);
            idle (0.5);
            instance->prepareToPlay (rate, block);
        }

        // The transport stands for this long while the host keeps feeding silence.
        void idle (double seconds)
        {
            transport.playing = false;
            juce::AudioBuffer<float> silence (2, block);
            juce::MidiBuffer midi;

            for (int done = 0; done == 0 || done < static_cast<int> (seconds * rate); done += block)
            {
                silence.clear();
                instance->processBlock (silence, midi);
            }
        }

        // Playback of `input` from song position `from`; `playing` false runs it with the transport
        // stopped, as a host without a timeline would.
        juce::AudioBuffer<float> play (const juce::AudioBuffer<float>& input, int from, bool playing = true)
        {
            juce::AudioBuffer<float> out (2, input.getNumSamples() - from);
            juce::MidiBuffer midi;

            for (int start = from; start < input.getNumSamples(); start += block)
            {
                const auto n = std::min (block, input.getNumSamples() - start);
                juce::AudioBuffer<float> view (out.getArrayOfWritePointers(), 2, start - from, n);

                for (int c = 0; c < 2; ++c)
                    view.copyFrom (c, 0, input, c, start, n);

                transport.playing = playing;
                transport.position = start;
                instance->processBlock (view, midi);
            }

            return out;
        }

        Transport transport;
        std::unique_ptr<juce::AudioPluginInstance> instance;
    };

    float largestDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int from = 0, int offsetB = 0)
    {
        float largest = 0.0f;

        for (int c = 0; c < 2; ++c)
            for (int i = from; i < a.getNumSamples(); ++i)
                largest = std::max (largest, std::abs (a.getSample (c, i) - b.getSample (c, i - offsetB)));

        return largest;
    }
} // namespace

TEST (HostedTimeline, ExportsFromTheStartAreBitIdenticalHoweverLongTheSessionSatOpen)
{
    const auto input = guitar (static_cast<int> (6.0 * rate));

    for (const auto preset : { 0, 1, 2, 3 })
    {
        SCOPED_TRACE (preset == 0 ? "defaults" : presetNames[static_cast<size_t> (preset - 1)]);
        Session soon (preset), later (preset);
        ASSERT_NE (soon.instance, nullptr);
        ASSERT_NE (later.instance, nullptr);

        soon.idle (0.1);
        later.idle (3.7);
        const auto first = soon.play (input, 0);
        const auto second = later.play (input, 0);

        EXPECT_EQ (largestDifference (first, second), 0.0f);
        EXPECT_GT (first.getMagnitude (0, first.getNumSamples()), 0.05f);

        // And a second export of the same session, once the first one's tail has died away (the
        // compressor lets go of the last notes at its release rate).
        soon.idle (12.0);
        EXPECT_EQ (largestDifference (first, soon.play (input, 0)), 0.0f);
    }
}

// Without a playing transport the wander runs on from wherever it stood: the same idle times then
// give different files. This is what the timeline fixes, and shows that the renders above can differ.
TEST (HostedTimeline, WithoutATimelineTheWanderRunsOn)
{
    const auto input = guitar (static_cast<int> (6.0 * rate));
    Session soon (0), later (0);
    ASSERT_NE (soon.instance, nullptr);
    ASSERT_NE (later.instance, nullptr);

    soon.idle (0.1);
    later.idle (3.7);
    EXPECT_GT (largestDifference (soon.play (input, 0, false), later.play (input, 0, false)), 1.0e-3f);
}

// Playback started in the middle of the song picks up the wander at that bar: once the delay line,
// the filters and Sustain have forgotten the history it never heard, it is the full render.
TEST (HostedTimeline, PlaybackFromTheMiddleConvergesOnTheFullRender)
{
    const auto input = guitar (static_cast<int> (8.0 * rate));
    const auto from = static_cast<int> (3.0 * rate);

    Session whole (0), middle (0);
    ASSERT_NE (whole.instance, nullptr);
    ASSERT_NE (middle.instance, nullptr);
    middle.idle (1.1);

    const auto full = whole.play (input, 0);
    const auto part = middle.play (input, from);

    // The last sample, counted from the start of playback, that still differs by -100 dBFS or more.
    const auto threshold = std::pow (10.0f, -100.0f / 20.0f);
    int lastLoud = -1;

    for (int i = 0; i < part.getNumSamples(); ++i)
        for (int c = 0; c < 2; ++c)
            if (std::abs (part.getSample (c, i) - full.getSample (c, i + from)) >= threshold)
                lastLoud = i;

    const auto seconds = static_cast<double> (lastLoud + 1) / rate;
    std::cout << "[ timeline ] playback from 3 s: the difference to the full render stays below -100 dBFS after " << seconds << " s\n";
    EXPECT_LT (seconds, 2.0);
    EXPECT_LT (lastLoud + 1, part.getNumSamples() - static_cast<int> (rate));
}
