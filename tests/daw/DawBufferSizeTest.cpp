// A bounce is a function of the input, the settings and the song position alone, in a real DAW: a
// guitar riff whose notes die into silence (made by fluidsynth, see tests/support/guitar_riff.py) on
// a stereo track in Ardour, exported from one saved session with the engine at buffer sizes of 64,
// 256 and 1024 samples, gives the same file to the bit; that file is what tormel-render makes of the
// riff, from the first sample, at the defaults and at each preset; and a range export from the middle
// of a phrase, off any block boundary, becomes the full export to the bit once the chain has let go
// of the audio before the range.
//
// Every export is a run of Ardour of its own (a session load, a few seconds), so the suite keeps
// them few: three sizes at the defaults, one per preset (each at another size, so that a preset's
// stages are bounced in small blocks too, from a snapshot a first run saved) and one range export.

#include "DawSession.h"
#include "RenderAnalysis.h"
#include "SessionAudio.h"
#include "ToolRender.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iostream>

namespace
{
    const int bufferSizes[] = { 64, 256, 1024 };

    // The size the other exports are compared with, and the one the range export runs at.
    constexpr int referenceSize = 1024;

    // Where the range export starts: in the riff's silent gap just before the overdriven phrase, on
    // no block boundary of any size above. The full export's chain still holds the clean chords
    // there (Sustain's detector, the filters' fading states); the range export's does not.
    const int rangeStart = daw::samplesAt (5.3) + 77;

    // A range export lacks the audio before it; once Sustain's detector, the Double's delay line and
    // the filters have let go of that, it must be the full export.
    constexpr double convergenceBound = 4.0;

    juce::String defaultsAt (int size)
    {
        return "defaults-" + juce::String (size);
    }

    juce::String presetRender (const render::Preset& preset)
    {
        return "preset-" + juce::String (preset.name).removeCharacters (" &").toLowerCase();
    }

    // Each preset at the next of the buffer sizes, in turn.
    int presetBufferSize (size_t index)
    {
        return bufferSizes[index % std::size (bufferSizes)];
    }

    // The riff as the host group's GuitarRiff fixture left it (48 kHz stereo float), read once; empty
    // when it is missing or not what the fixture writes.
    const juce::AudioBuffer<float>& riff()
    {
        static const auto audio = []
        {
            const auto file = juce::File (TORMEL_GUITAR_RIFF);
            auto read = readRender (file);
            return read.sampleRate == daw::sampleRate && read.audio.getNumChannels() == 2 ? read.audio : juce::AudioBuffer<float>();
        }();

        return audio;
    }

    // The first sample from which on `part` is `full` (read from `offset` on) to the bit, to its end.
    int convergence (const juce::AudioBuffer<float>& part, const juce::AudioBuffer<float>& full, int offset)
    {
        const auto equalAt = [&] (int n)
        {
            for (int c = 0; c < part.getNumChannels(); ++c)
            {
                const auto x = part.getSample (c, n), y = full.getSample (c, offset + n);

                if (std::memcmp (&x, &y, sizeof (x)) != 0)
                    return false;
            }

            return true;
        };

        auto same = part.getNumSamples();

        while (same > 0 && equalAt (same - 1))
            --same;

        return same;
    }

    // Each preset written on the defaults' session and saved as a snapshot of its own, in one run.
    // Every preset writes the whole core sound, so the presets written before it leave no trace.
    // An export right after the writes would start while the Double's lag still glides (for seconds,
    // on the stopped transport in real time), so the preset's file would depend on the wall clock:
    // the exports load the snapshots, as a reopened song does.
    juce::StringArray presetSnapshotsPlan()
    {
        juce::StringArray plan;

        for (const auto& preset : render::presets())
        {
            const auto writes = daw::presetPlan ("Stereo", preset);

            if (writes.isEmpty())
                return {};

            plan.addArray (writes);
            plan.add ("snapshot|" + presetRender (preset));
        }

        return plan;
    }

    std::vector<daw::RenderJob> jobs()
    {
        std::vector<daw::RenderJob> list;

        for (const auto size : bufferSizes)
            list.push_back ({ defaultsAt (size), {}, size });

        for (size_t i = 0; i < render::presets().size(); ++i)
        {
            const auto name = presetRender (render::presets()[i]);
            list.push_back ({ name, {}, presetBufferSize (i), name });
        }

        list.push_back ({ "range", { "range|" + juce::String (rangeStart) }, referenceSize });
        return list;
    }
} // namespace

class DawBufferSize : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        skipReason = ArdourRig::missingReason();

        // The fixture skips without fluidsynth or a soundfont (scripts/setup.sh installs both).
        if (skipReason.isEmpty() && riff().getNumSamples() == 0)
            skipReason = "no 48 kHz stereo guitar riff at " TORMEL_GUITAR_RIFF " (fluidsynth and a GM soundfont make it)";

        if (skipReason.isNotEmpty())
            return;

        ArdourRig rig (daw::workFolderFor ("DawBufferSize"));
        error = rig.installAndScan();
        const auto snapshots = presetSnapshotsPlan();

        if (error.isEmpty() && snapshots.isEmpty())
            error = "the built plug-in gave no values for the presets";

        if (error.isEmpty())
            error = daw::buildSession (rig, "buffers", "stereo", riff());

        if (error.isEmpty())
            error = daw::carryOut (rig, "buffers", "preset-snapshots", snapshots);

        if (error.isEmpty())
        {
            auto result = daw::renderEach (rig, "buffers", jobs());
            error = result.error;
            renders = std::move (result.audio);
        }
    }

    void SetUp() override
    {
        if (skipReason.isNotEmpty())
            GTEST_SKIP() << skipReason.toStdString();

        ASSERT_TRUE (error.isEmpty()) << error;
    }

    static const juce::AudioBuffer<float>& reference()
    {
        return renders.at (defaultsAt (referenceSize));
    }

    static inline juce::String skipReason, error;
    static inline std::map<juce::String, juce::AudioBuffer<float>> renders;
};

// The engine's buffer size is how a user's audio setup cuts the song into blocks: it must not show
// in the bounce.
TEST_F (DawBufferSize, ExportsAtEveryBufferSizeAreBitIdentical)
{
    ASSERT_EQ (reference().getNumSamples(), riff().getNumSamples());
    ASSERT_GT (render::peak (reference()), 0.05f);

    for (const auto size : bufferSizes)
    {
        if (size == referenceSize)
            continue;

        const auto& other = renders.at (defaultsAt (size));
        ASSERT_EQ (other.getNumSamples(), reference().getNumSamples()) << size;
        const auto d = render::difference (reference(), other);
        std::cout << "[ ardour ] buffer size " << size << " against " << referenceSize << ": " << d.describe (daw::sampleRate) << "\n";
        EXPECT_EQ (d.samples, 0) << "buffer size " << size << " against " << referenceSize << ": " << d.describe (daw::sampleRate);
    }
}

// The export is tormel-render's file of the same riff (its blocks of 512) from the first sample on,
// at the defaults and at each preset, each preset exported at one of the buffer sizes.
TEST_F (DawBufferSize, ExportsMatchTheRenderToolAtTheDefaultsAndEveryPreset)
{
    struct Case
    {
        juce::String render;
        const render::Preset* preset;
        int bufferSize;
    };

    std::vector<Case> cases { { defaultsAt (referenceSize), nullptr, referenceSize } };

    for (size_t i = 0; i < render::presets().size(); ++i)
        cases.push_back ({ presetRender (render::presets()[i]), &render::presets()[i], presetBufferSize (i) });

    for (const auto& c : cases)
    {
        const auto what = (c.preset != nullptr ? juce::String (c.preset->name) : juce::String ("defaults")) + " at buffer size " + juce::String (c.bufferSize);
        SCOPED_TRACE (what);
        juce::String renderError;
        const auto tool = daw::renderToolOutput (riff(), c.preset, renderError);
        ASSERT_TRUE (renderError.isEmpty()) << renderError;

        const auto& exported = renders.at (c.render);
        ASSERT_EQ (tool.getNumSamples(), exported.getNumSamples());
        const auto d = render::difference (tool, exported);
        std::cout << "[ ardour ] export against tormel-render, " << what << ": " << d.describe (daw::sampleRate) << "\n";
        EXPECT_EQ (d.samples, 0) << d.describe (daw::sampleRate);
    }
}

// A range export from mid-song lacks only the audio before it: counted back from the end, it is the
// full export to the bit up to a point a few seconds into the range, and stays so.
TEST_F (DawBufferSize, ARangeExportBecomesTheFullExport)
{
    const auto& part = renders.at ("range");
    ASSERT_EQ (part.getNumSamples(), reference().getNumSamples() - rangeStart) << "the export did not start at sample " << rangeStart;

    const auto same = convergence (part, reference(), rangeStart);
    std::cout << "[ ardour ] a range export from " << rangeStart / daw::sampleRate << " s equals the full export to the bit after "
              << same / daw::sampleRate << " s (bound " << convergenceBound << " s); before that "
              << render::difference (part, reference(), rangeStart).describe (daw::sampleRate) << "\n";

    EXPECT_LT (same, daw::samplesAt (convergenceBound));
    EXPECT_GT (same, 0) << "the range export cannot hold the clean chords the full export's chain still holds at its start";

    // What it converged on is the overdriven and the last clean phrase, not a silent tail.
    EXPECT_GT (reference().getMagnitude (rangeStart + same, part.getNumSamples() - same), 0.05f);
}
