// The chain against the open plug-ins a guitarist would use instead, hosted side by side as a DAW
// hosts them: the built VST3 at its defaults, Calf's "Tape Simulator" LV2 alone, and the peer chain
// of four LV2s (LSP's stereo compressor, Calf's tape simulator, multi chorus and stereo tools), all
// at their defaults. Every round feeds each contestant the same blocks of plucked-string audio in
// turn and sums each one's thread CPU time, so all see the same machine and the same load; the
// figures are the medians of the rounds' real-time factors and ratios. A report, never a test.

#include "TestSignals.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>
#include <vector>

namespace
{
    constexpr double rate = 48000.0;
    constexpr int block = 256;
    constexpr int rounds = 5;
    constexpr double secondsPerRound = 20.0;

    const char* const tapeUri = "http://calf.sourceforge.net/plugins/TapeSimulator";
    const char* const peerChainUris[] = { "http://lsp-plug.in/plugins/lv2/compressor_stereo",
                                          tapeUri,
                                          "http://calf.sourceforge.net/plugins/MultiChorus",
                                          "http://calf.sourceforge.net/plugins/StereoTools" };

    double threadSeconds()
    {
        timespec now {};
        clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
        return static_cast<double> (now.tv_sec) + 1.0e-9 * static_cast<double> (now.tv_nsec);
    }

    // Plug-ins in series, each prepared for stereo at the benchmark's rate and block size.
    struct Contestant
    {
        juce::String name;
        std::vector<std::unique_ptr<juce::AudioPluginInstance>> chain;
        juce::AudioBuffer<float> buffer;
        juce::MidiBuffer midi;
        double cpuSeconds = 0.0;

        void prepare()
        {
            int channels = 2;

            for (auto& plugin : chain)
            {
                plugin->enableAllBuses();
                plugin->prepareToPlay (rate, block);
                channels = std::max ({ channels, plugin->getTotalNumInputChannels(), plugin->getTotalNumOutputChannels() });
            }

            buffer.setSize (channels, block);
        }

        void process (const juce::AudioBuffer<float>& source, int position)
        {
            const auto start = threadSeconds();

            buffer.clear();
            buffer.copyFrom (0, 0, source, 0, position, block);
            buffer.copyFrom (1, 0, source, 1, position, block);

            for (auto& plugin : chain)
                plugin->processBlock (buffer, midi);

            cpuSeconds += threadSeconds() - start;
        }
    };

    std::unique_ptr<juce::AudioPluginInstance> loadPlugin (juce::AudioPluginFormat& format, const juce::String& identifier, juce::String& error)
    {
        juce::OwnedArray<juce::PluginDescription> found;
        format.findAllTypesForFile (found, identifier);

        if (found.isEmpty())
        {
            error = identifier + " is not installed";
            return {};
        }

        return format.createInstanceFromDescription (*found[0], rate, block, error);
    }

    double median (std::vector<double> values)
    {
        std::sort (values.begin(), values.end());
        return values[values.size() / 2];
    }
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    const juce::File bundle (argc > 1 ? juce::String (argv[1]) : juce::String (TORMEL_VST3_BUNDLE_PATH));
    juce::VST3PluginFormat vst3;
    juce::LV2PluginFormat lv2;
    juce::String error;

    std::vector<Contestant> contestants (3);
    contestants[0].name = "Tormel Calvane, defaults";
    contestants[1].name = "Calf Tape Simulator alone";
    contestants[2].name = "peer chain (LSP compressor, Calf tape, chorus, stereo tools)";

    const auto add = [&] (Contestant& c, std::unique_ptr<juce::AudioPluginInstance> plugin)
    {
        if (plugin != nullptr)
            c.chain.push_back (std::move (plugin));
        return error.isEmpty();
    };

    bool loaded = add (contestants[0], loadPlugin (vst3, bundle.getFullPathName(), error)) && add (contestants[1], loadPlugin (lv2, tapeUri, error));

    for (const auto* uri : peerChainUris)
        loaded = loaded && add (contestants[2], loadPlugin (lv2, uri, error));

    if (! loaded)
    {
        std::printf ("peer benchmark: skipped, %s (scripts/setup.sh installs calf-plugins and lsp-plugins-lv2)\n", error.toRawUTF8());
        return 0;
    }

    for (auto& c : contestants)
        c.prepare();

    const auto source = harness::pluckedSignal (2, block * 750, rate);
    const auto blocksPerRound = static_cast<int> (secondsPerRound * rate / block);
    std::vector<double> realtime[3], overTape, overChain;
    int position = 0;

    // The first round warms caches and lets every plug-in settle; it is not counted.
    for (int round = 0; round <= rounds; ++round)
    {
        for (auto& c : contestants)
            c.cpuSeconds = 0.0;

        for (int b = 0; b < blocksPerRound; ++b, position = (position + block) % (source.getNumSamples() - block))
            for (auto& c : contestants)
                c.process (source, position);

        if (round == 0)
            continue;

        for (size_t i = 0; i < contestants.size(); ++i)
            realtime[i].push_back (secondsPerRound / contestants[i].cpuSeconds);

        overTape.push_back (contestants[1].cpuSeconds / contestants[0].cpuSeconds);
        overChain.push_back (contestants[2].cpuSeconds / contestants[0].cpuSeconds);
    }

    std::printf ("peer benchmark: %.0f Hz, %d-sample blocks, medians of %d rounds of %.0f s of audio, each block to every contestant in turn\n", rate, block, rounds, secondsPerRound);

    for (size_t i = 0; i < contestants.size(); ++i)
        std::printf ("  %-64s %8.1f x realtime\n", contestants[i].name.toRawUTF8(), median (realtime[i]));

    std::printf ("  Tormel Calvane runs %.2f x as fast as the tape simulator alone, %.2f x as fast as the peer chain\n", median (overTape), median (overChain));
    return 0;
}
