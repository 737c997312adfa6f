// The same file at any buffer size: a guitar riff whose notes die into silence (made by fluidsynth,
// see tests/support/guitar_riff.py) bounced through the built VST3 as a latency-compensating DAW
// bounces it, at block sizes from 1 to 16384 and with a random size every block. Every bounce must
// be the same bits: the output is a function of the input, the settings and the song position alone.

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

    struct Transport : juce::AudioPlayHead
    {
        juce::Optional<PositionInfo> getPosition() const override
        {
            PositionInfo info;
            info.setIsPlaying (true);
            info.setTimeInSamples (position);
            info.setTimeInSeconds (static_cast<double> (position) / rate);
            return info;
        }

        juce::int64 position = 0;
    };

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

    // A bounce of the riff from song position `from`, prepared for blocks of up to `largest`: the
    // input from `from` on, then silence while the chain's latency plays out; the output lines up
    // with the input, as the host's latency compensation lines it up.
    juce::AudioBuffer<float> bounce (int preset, int largest, const Partition& partition, int from = 0, const std::vector<PresetWrite>& extra = {}, int leadIn = 0)
    {
        juce::String error;
        auto instance = hosting::load (hosting::builtPluginBundle(), rate, largest, error);

        if (instance == nullptr)
        {
            ADD_FAILURE() << error;
            return {};
        }

        auto writes = preset > 0 ? presetWrites (preset) : std::vector<PresetWrite> {};
        writes.insert (writes.end(), extra.begin(), extra.end());

        for (const auto& write : writes)
            EXPECT_TRUE (hosting::setPlainValue (*instance, write.id, write.value)) << write.id;

        hosting::establishValues (*instance);
        Transport transport;
        instance->setPlayHead (&transport);
        instance->prepareToPlay (rate, largest);

        // The riff from `from` on, after `leadIn` samples of silence.
        juce::AudioBuffer<float> input (2, leadIn + riff().getNumSamples() - from);
        input.clear();

        for (int c = 0; c < 2; ++c)
            input.copyFrom (c, leadIn, riff(), c, from, riff().getNumSamples() - from);

        const auto latency = instance->getLatencySamples();
        const auto length = input.getNumSamples();
        juce::AudioBuffer<float> out (2, length + latency);
        out.clear();
        juce::MidiBuffer midi;

        for (int start = 0, index = 0; start < out.getNumSamples(); ++index)
        {
            const auto n = std::min (std::clamp (partition (index), 1, largest), out.getNumSamples() - start);
            juce::AudioBuffer<float> view (out.getArrayOfWritePointers(), 2, start, n);

            for (int c = 0; c < 2; ++c)
                if (start < length)
                    view.copyFrom (c, 0, input, c, start, std::min (n, length - start));

            transport.position = from + start - latency;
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
    const auto reference = bounce (0, 1024, fixedBlocks (1024));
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
        const auto d = compare (reference, bounce (0, c.largest, c.partition));
        EXPECT_EQ (d.samples, 0) << "blocks of " << c.name << ": " << d;
    }
}

// Each preset exercises other stages (Lift's character, a wider double, more drift): the same holds.
TEST_F (HostedBlockSize, EachPresetBouncesTheSameBitsInRandomBlocks)
{
    for (const auto preset : { 1, 2, 3 })
    {
        SCOPED_TRACE (presetNames[static_cast<size_t> (preset - 1)]);
        const auto d = compare (bounce (preset, 1024, fixedBlocks (1024)), bounce (preset, 3000, randomBlocks (3000, preset)));
        EXPECT_EQ (d.samples, 0) << d;
    }
}

// A range bounce from the middle of a phrase, off any block boundary, lacks only the audio before
// it: once Sustain's detector, the double's delay line and the filters have let go of it, it is the
// full bounce to the bit, and stays so.
TEST_F (HostedBlockSize, ARangeBounceBecomesTheFullBounce)
{
    const auto from = static_cast<int> (5.3 * rate) + 77;
    const auto full = bounce (0, 512, fixedBlocks (512));
    const auto part = bounce (0, 512, fixedBlocks (512), from);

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
    const std::vector<PresetWrite> noDrift { { "drift", 0.0f } };
    const auto leadIn = static_cast<int> (rate);
    const auto atStart = bounce (0, 512, fixedBlocks (512), 0, noDrift);
    const auto later = bounce (0, 512, fixedBlocks (512), 0, noDrift, leadIn);

    EXPECT_EQ (later.getMagnitude (0, leadIn), 0.0f);
    const auto d = compare (atStart, later, leadIn);
    EXPECT_EQ (d.samples, 0) << d;
}
