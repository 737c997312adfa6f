// Repeatable bounces through the built VST3: a DAW prepares the plug-in once when a session opens
// and then feeds it silence while the transport stands, for as long as the project sits open. The
// double's wander is a function of the song position alone, so an export from the start gives the
// same file however long that was, playback started anywhere becomes the full render to the bit, and
// no position a host can send (pre-roll, far off, the ends of the range, a jump every block) stalls it.

#include "HostTransport.h"
#include "HostedPlugin.h"
#include "PresetTables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <iostream>
#include <limits>
#include <vector>

namespace
{
    constexpr double rate = 48000.0;
    constexpr int block = 512;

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

            // The values are the plug-in's before it is prepared, as when a DAW opens a saved session.
            hosting::establishValues (*instance);
            instance->setPlayHead (&transport);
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
            return play (input, from, playing, from);
        }

        // The same, with the input's sample `from` at song position `position`.
        juce::AudioBuffer<float> play (const juce::AudioBuffer<float>& input, int from, bool playing, juce::int64 position)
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
                transport.position = position + (start - from);
                instance->processBlock (view, midi);
            }

            return out;
        }

        HostTransport transport;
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

    // Where `part` (which began at sample `from` of `full`) becomes `full` to the bit and stays so.
    int firstOfTheSameEnd (const juce::AudioBuffer<float>& part, const juce::AudioBuffer<float>& full, int from)
    {
        int same = part.getNumSamples();

        while (same > 0 && part.getSample (0, same - 1) == full.getSample (0, same - 1 + from)
               && part.getSample (1, same - 1) == full.getSample (1, same - 1 + from))
            --same;

        return same;
    }

    // The processor time spent so far, in seconds: std::clock is that on POSIX. Windows' clock()
    // counts wall time in whole milliseconds, longer than a block takes, so there the
    // high-resolution clock stands in (the best of three attempts keeps other programs' time out).
    double processorSeconds()
    {
#if JUCE_WINDOWS
        return juce::Time::getMillisecondCounterHiRes() / 1000.0;
#else
        return static_cast<double> (std::clock()) / CLOCKS_PER_SEC;
#endif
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
// the filters and Sustain have forgotten the history it never heard, it is the full render, to the bit.
TEST (HostedTimeline, PlaybackFromTheMiddleBecomesTheFullRender)
{
    const auto input = guitar (static_cast<int> (8.0 * rate));
    const auto from = static_cast<int> (3.0 * rate);

    Session whole (0), middle (0);
    ASSERT_NE (whole.instance, nullptr);
    ASSERT_NE (middle.instance, nullptr);
    middle.idle (1.1);

    const auto full = whole.play (input, 0);
    const auto part = middle.play (input, from);
    const auto same = firstOfTheSameEnd (part, full, from);

    // Sustain and the filters forget exponentially; the last differences fall below a float's
    // rounding about 3 s in (on silence it happens at once, as the next test shows).
    std::cout << "[ timeline ] playback from 3 s equals the full render to the bit after " << same / rate << " s\n";
    EXPECT_LT (same, static_cast<int> (4.0 * rate));
}

// The same music at the same song position sounds the same to the bit, whatever came before, as
// long as what came before has died away: here one instance played the song elsewhere, stopped,
// jumped, sat idle and looped, the other was only just opened.
TEST (HostedTimeline, TheSameMusicAtTheSamePositionAfterAnyHistoryIsBitIdentical)
{
    const auto song = guitar (static_cast<int> (4.0 * rate));
    juce::AudioBuffer<float> gap (2, static_cast<int> (20.0 * rate));
    gap.clear();
    const auto from = static_cast<int> (41.3 * rate);

    Session travelled (2), fresh (2);
    ASSERT_NE (travelled.instance, nullptr);
    ASSERT_NE (fresh.instance, nullptr);

    travelled.play (song, 0, true, 123456);
    travelled.idle (2.3);
    travelled.play (song, 0, true, -96000); // pre-roll into the song's start
    travelled.play (gap, 0, true, static_cast<juce::int64> (1) << 40);
    travelled.idle (0.7);
    travelled.play (gap, 0, true, from - gap.getNumSamples() + 1000); // a loop that ends just past `from`
    fresh.idle (0.1);

    const auto a = travelled.play (song, 0, true, from);
    const auto b = fresh.play (song, 0, true, from);
    EXPECT_EQ (largestDifference (a, b), 0.0f);
    EXPECT_GT (a.getMagnitude (0, a.getNumSamples()), 0.05f);
}

// Whatever number a host hands over as the song position, the audio goes on: every block comes out
// finite and well inside its real-time budget (a stall would be a dropout), the double still doubles.
TEST (HostedTimeline, AnySongPositionKeepsTheAudioRunning)
{
    struct Case
    {
        const char* name;
        juce::int64 start;
        bool jumpEveryBlock;
    };

    constexpr auto top = std::numeric_limits<juce::int64>::max();
    constexpr auto bottom = std::numeric_limits<juce::int64>::min();
    const Case cases[] = { { "pre-roll", -static_cast<juce::int64> (2.0 * rate), false },
                           { "start", 0, false },
                           { "2^40", static_cast<juce::int64> (1) << 40, false },
                           { "2^53", static_cast<juce::int64> (1) << 53, false },
                           { "int64 top, running over it", top - 8 * block, false },
                           { "int64 bottom", bottom, false },
                           { "a random jump every block", 0, true } };

    const auto music = guitar (static_cast<int> (1.5 * rate));
    Session session (0);
    ASSERT_NE (session.instance, nullptr);
    juce::Random random (2718);

    // Each case three times over: a block's cost is the least of its three, in processor time where
    // the platform's clock counts it (std::clock; wall time on Windows), so that moments the machine
    // spends elsewhere do not count, while a stall in the plug-in shows every time.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto blocks = music.getNumSamples() / block;
        std::vector<double> seconds (static_cast<size_t> (blocks), 1.0e9);
        double energy = 0.0;

        for (int attempt = 0; attempt < 3; ++attempt)
        {
            juce::MidiBuffer midi;
            juce::AudioBuffer<float> buffer (2, block);

            for (int b = 0; b < blocks; ++b)
            {
                for (int ch = 0; ch < 2; ++ch)
                    buffer.copyFrom (ch, 0, music, ch, b * block, block);

                // Wrapping arithmetic, as a host's own counter past the top would wrap.
                session.transport.playing = true;
                session.transport.position = c.jumpEveryBlock ? static_cast<juce::int64> ((static_cast<juce::uint64> (random.nextInt64()) << 1) ^ static_cast<juce::uint64> (random.nextInt64()))
                                                              : static_cast<juce::int64> (static_cast<juce::uint64> (c.start) + static_cast<juce::uint64> (b * block));
                const auto began = processorSeconds();
                session.instance->processBlock (buffer, midi);
                const auto took = processorSeconds() - began;
                seconds[static_cast<size_t> (b)] = std::min (seconds[static_cast<size_t> (b)], took);

                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < block; ++i)
                    {
                        ASSERT_TRUE (std::isfinite (buffer.getSample (ch, i))) << b * block + i;
                        energy += static_cast<double> (buffer.getSample (ch, i)) * buffer.getSample (ch, i);
                    }
            }
        }

        const auto worst = *std::max_element (seconds.begin(), seconds.end());
        std::nth_element (seconds.begin(), seconds.begin() + static_cast<std::ptrdiff_t> (seconds.size() / 2), seconds.end());
        const auto median = seconds[seconds.size() / 2];
        std::cout << "[ timeline ] " << c.name << ": slowest block " << worst * 1000.0 << " ms, " << worst / median << " x the median\n";
        EXPECT_LT (worst, std::max (10.0 * median, 1.0e-3)) << "a block took ten times the usual";
        EXPECT_LT (worst, 0.25 * block / rate) << "a block took more than a quarter of the time it plays";
        EXPECT_GT (energy, 1.0);
    }
}
