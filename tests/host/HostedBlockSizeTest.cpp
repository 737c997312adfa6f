// The same file at any buffer size: a guitar riff whose notes die into silence (made by fluidsynth,
// see tests/support/guitar_riff.py) bounced through the built VST3 as a latency-compensating DAW
// bounces it, at block sizes from 1 to 16384 and with a random size every block. Every bounce must
// be the same bits: the output is a function of the input, the settings and the song position alone.

#include "HostTransport.h"
#include "HostedPlugin.h"
#include "PresetTables.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <iostream>
#include <vector>

namespace
{
    constexpr double rate = 48000.0;

    // The riff as the fixture left it (TORMEL_GUITAR_RIFF), read once for all tests.
    const juce::AudioBuffer<float>& riff()
    {
        static const auto audio = []
        {
            juce::AudioBuffer<float> buffer;
            juce::WavAudioFormat wav;
            std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (juce::File (TORMEL_GUITAR_RIFF).createInputStream().release(), true));

            if (reader != nullptr && reader->numChannels == 2 && reader->sampleRate == rate)
            {
                buffer.setSize (2, static_cast<int> (reader->lengthInSamples));
                reader->read (&buffer, 0, buffer.getNumSamples(), 0, true, true);
            }

            return buffer;
        }();

        return audio;
    }

    // The sizes of the blocks a host hands over, in turn, until the bounce is done.
    using Partition = std::function<int (int blockIndex)>;

    Partition fixedBlocks (int size)
    {
        return [size] (int)
        { return size; };
    }

    // 1 .. largest samples per block, drawn anew every block from a fixed seed.
    Partition randomBlocks (int largest, juce::int64 seed)
    {
        auto random = std::make_shared<juce::Random> (seed);
        return [random, largest] (int)
        { return 1 + random->nextInt (largest); };
    }

    // What one bounce does: the settings, the blocks, where on the riff and the timeline it starts.
    struct Take
    {
        int preset = 0; // 0: the defaults
        std::vector<PresetWrite> writes {};
        int largest = 1024; // the block size the plug-in is prepared for
        Partition partition = fixedBlocks (1024);
        int from = 0;      // the riff's first sample played, at song position `from`
        int leadIn = 0;    // samples of silence before it
        bool mono = false; // the riff's left channel alone, on a mono in, stereo out track
    };

    std::unique_ptr<juce::AudioPluginInstance> loadFor (const Take& take)
    {
        juce::String error;
        auto instance = hosting::load (hosting::builtPluginBundle(), rate, take.largest, error);

        if (instance == nullptr)
        {
            ADD_FAILURE() << error;
            return {};
        }

        auto writes = take.preset > 0 ? presetWrites (take.preset) : std::vector<PresetWrite> {};
        writes.insert (writes.end(), take.writes.begin(), take.writes.end());

        for (const auto& write : writes)
            EXPECT_TRUE (hosting::setPlainValue (*instance, write.id, write.value)) << write.id;

        if (take.mono)
        {
            juce::AudioProcessor::BusesLayout layout;
            layout.inputBuses.add (juce::AudioChannelSet::mono());
            layout.outputBuses.add (juce::AudioChannelSet::stereo());
            EXPECT_TRUE (instance->setBusesLayout (layout));
        }

        // The values are the plug-in's before it is prepared, as when a DAW opens a saved session.
        hosting::establishValues (*instance);
        return instance;
    }

    // A bounce: the input (the riff from `from` on, after the lead-in), then silence while the
    // chain's latency plays out, the output lined up with the input as the host's latency
    // compensation lines it up.
    juce::AudioBuffer<float> bounce (const Take& take)
    {
        auto instance = loadFor (take);

        if (instance == nullptr)
            return {};

        HostTransport transport;
        transport.playing = true;
        instance->setPlayHead (&transport);
        instance->prepareToPlay (rate, take.largest);

        const auto inputs = take.mono ? 1 : 2;
        juce::AudioBuffer<float> input (inputs, take.leadIn + riff().getNumSamples() - take.from);
        input.clear();

        for (int c = 0; c < inputs; ++c)
            input.copyFrom (c, take.leadIn, riff(), c, take.from, riff().getNumSamples() - take.from);

        const auto latency = instance->getLatencySamples();
        const auto length = input.getNumSamples();
        juce::AudioBuffer<float> out (2, length + latency);
        out.clear();
        juce::MidiBuffer midi;

        for (int start = 0, index = 0; start < out.getNumSamples(); ++index)
        {
            const auto n = std::min (std::clamp (take.partition (index), 1, take.largest), out.getNumSamples() - start);
            juce::AudioBuffer<float> view (out.getArrayOfWritePointers(), 2, start, n);

            for (int c = 0; c < inputs && start < length; ++c)
                view.copyFrom (c, 0, input, c, start, std::min (n, length - start));

            transport.position = take.from + start - latency;
            instance->processBlock (view, midi);
            start += n;
        }

        instance->releaseResources();
        juce::AudioBuffer<float> aligned (2, length);

        for (int c = 0; c < 2; ++c)
            aligned.copyFrom (c, 0, out, c, latency, length);

        return aligned;
    }

    // How two bounces differ: in how many samples, from which one, by how much at most.
    struct Difference
    {
        int samples = 0;
        int first = -1;
        float largest = 0.0f;
    };

    Difference compare (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int offsetInB = 0)
    {
        Difference d;

        for (int i = 0; i < a.getNumSamples(); ++i)
        {
            for (int c = 0; c < 2; ++c)
            {
                const auto x = a.getSample (c, i);
                const auto y = b.getSample (c, i + offsetInB);

                if (std::memcmp (&x, &y, sizeof (x)) != 0)
                {
                    d.first = d.first < 0 ? i : d.first;
                    ++d.samples;
                    d.largest = std::max (d.largest, std::abs (x - y));
                }
            }
        }

        return d;
    }

    std::ostream& operator<< (std::ostream& out, const Difference& d)
    {
        return out << d.samples << " samples differ, the first at " << d.first / rate << " s, by up to " << d.largest;
    }

    class HostedBlockSize : public testing::Test
    {
    protected:
        void SetUp() override
        {
            // The fixture skips without fluidsynth or a soundfont (scripts/setup.sh installs both).
            if (! juce::File (TORMEL_GUITAR_RIFF).existsAsFile())
                GTEST_SKIP() << "no guitar riff at " << TORMEL_GUITAR_RIFF << " (fluidsynth and a GM soundfont make it)";

            ASSERT_GT (riff().getNumSamples(), static_cast<int> (10.0 * rate)) << "the riff at " << TORMEL_GUITAR_RIFF << " is not 48 kHz stereo";
        }
    };
} // namespace

// At the defaults: every block size a host may use, and a random size every block, give the file
// a bounce in blocks of 1024 gives, to the bit.
TEST_F (HostedBlockSize, EveryBlockSizeBouncesTheSameBits)
{
    const auto reference = bounce ({});
    ASSERT_EQ (reference.getNumSamples(), riff().getNumSamples());
    EXPECT_GT (reference.getMagnitude (0, reference.getNumSamples()), 0.1f);

    struct Case
    {
        const char* name;
        int largest;
        Partition partition;
    };

    const Case cases[] = { { "1", 1, fixedBlocks (1) },
                           { "37", 37, fixedBlocks (37) },
                           { "64", 64, fixedBlocks (64) },
                           { "512", 512, fixedBlocks (512) },
                           { "2048", 2048, fixedBlocks (2048) },
                           { "2049", 2049, fixedBlocks (2049) },
                           { "4096", 4096, fixedBlocks (4096) },
                           { "16384", 16384, fixedBlocks (16384) },
                           { "random 1 .. 4096", 4096, randomBlocks (4096, 20261218) },
                           { "random 1 .. 64 in blocks prepared for 8192", 8192, randomBlocks (64, 7) } };

    for (const auto& c : cases)
    {
        Take take;
        take.largest = c.largest;
        take.partition = c.partition;
        const auto d = compare (reference, bounce (take));
        EXPECT_EQ (d.samples, 0) << "blocks of " << c.name << ": " << d;
    }
}

// Each preset exercises other stages (Lift's character, a wider double, more drift), and a mono
// track feeds one channel to a stereo output: the same holds.
TEST_F (HostedBlockSize, EachPresetAndAMonoTrackBounceTheSameBitsInRandomBlocks)
{
    for (const auto preset : { 1, 2, 3, 0 })
    {
        const auto mono = preset == 0;
        SCOPED_TRACE (mono ? "a mono track" : presetNames[static_cast<size_t> (preset - 1)]);
        Take inBlocks, inRandomBlocks;
        inBlocks.preset = inRandomBlocks.preset = preset;
        inBlocks.mono = inRandomBlocks.mono = mono;
        inRandomBlocks.largest = 3000;
        inRandomBlocks.partition = randomBlocks (3000, preset);

        const auto reference = bounce (inBlocks);
        EXPECT_GT (reference.getMagnitude (1, 0, reference.getNumSamples()), 0.1f) << "the right side sounds too";
        const auto d = compare (reference, bounce (inRandomBlocks));
        EXPECT_EQ (d.samples, 0) << d;
    }
}

// A range bounce from the middle of a phrase, off any block boundary, lacks only the audio before
// it: once Sustain's detector, the double's delay line and the filters have let go of it, it is the
// full bounce to the bit, and stays so.
TEST_F (HostedBlockSize, ARangeBounceBecomesTheFullBounce)
{
    const auto from = static_cast<int> (5.3 * rate) + 77;
    Take whole, range;
    whole.largest = range.largest = 512;
    whole.partition = range.partition = fixedBlocks (512);
    range.from = from;
    const auto full = bounce (whole);
    const auto part = bounce (range);

    // Where the range bounce becomes the full one, counted back from its end.
    auto same = part.getNumSamples();

    while (same > 0 && part.getSample (0, same - 1) == full.getSample (0, from + same - 1)
           && part.getSample (1, same - 1) == full.getSample (1, from + same - 1))
        --same;

    std::cout << "[ blocks ] a bounce from " << from / rate << " s equals the full bounce to the bit after " << same / rate << " s\n";
    EXPECT_LT (same, static_cast<int> (4.0 * rate));
    EXPECT_GT (same, 0) << "the range bounce cannot know the notes still ringing when it starts";
}

// Without drift nothing in the chain follows the song position, so the riff sounds the same to the
// bit wherever it starts: after a second of silence (and so 256 samples off the block grid it had),
// it is the same riff, from its first sample.
TEST_F (HostedBlockSize, WithoutDriftTheRiffSoundsTheSameWhereverItStarts)
{
    const auto leadIn = static_cast<int> (rate);
    Take atStartTake, laterTake;
    atStartTake.writes = laterTake.writes = { { "drift", 0.0f } };
    atStartTake.largest = laterTake.largest = 512;
    atStartTake.partition = laterTake.partition = fixedBlocks (512);
    laterTake.leadIn = leadIn;
    const auto atStart = bounce (atStartTake);
    const auto later = bounce (laterTake);

    EXPECT_EQ (later.getMagnitude (0, leadIn), 0.0f);
    const auto d = compare (atStart, later, leadIn);
    EXPECT_EQ (d.samples, 0) << d;
}
