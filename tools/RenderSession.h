#pragma once

#include "AmpStandIn.h"
#include "RenderParameters.h"
#include "RenderPresets.h"

#include <functional>
#include <memory>
#include <vector>

// Offline rendering through the built plug-in, hosted through JUCE's VST3 hosting as a DAW hosts
// it: one instance ("Complete chain" or whatever placement the settings choose), or the split chain
// of a "Before amp (controller)" instance, an amplifier stand-in and an "After amp (linked)"
// instance on the same pair, in one process so that they find each other as they would in a DAW.
//
// The render is offline (the plug-in is told so) and compensates the plug-in's reported latency:
// the input is followed by as many samples of silence as the chain delays it, and as many samples
// are dropped from the front of the output, so the output lines up with the input sample for sample.
// Mono input runs mono in, stereo out; the output always has two channels. Message thread only.
namespace render
{
    struct SessionSettings
    {
        juce::File bundle;
        double sampleRate = 48000.0;
        int blockSize = 512;
        int inputChannels = 2; // 1 or 2
        bool split = false;
        bool appendTail = false;
        AmpStandInSettings amp;
    };

    // How the After amp instance behaved, which is how its link state shows from outside: the
    // link state is no host parameter, so it is inferred from the gain the instance applied.
    enum class LinkVerdict
    {
        notSplit,
        linked,      // it applied the controller's output (and post-amp Lift and power)
        ownSettings, // it applied its own decoy output: it never received the controller's sound
        undetermined // silence, or a gain that matches neither
    };

    struct SessionReport
    {
        int latencyPerInstance = 0; // as each instance reports it
        int compensatedLatency = 0; // the whole chain's
        int tailSamples = 0;
        double processingSeconds = 0.0;

        // The split chain only.
        int pair = 0;
        float controllerOutputDb = 0.0f;
        float expectedLinkedGainDb = 0.0f; // what the After amp applies when it follows the controller
        float decoyOutputDb = 0.0f;        // the After amp instance's own "output"
        bool gainMeasured = false;
        double measuredGainDb = 0.0;
        LinkVerdict verdict = LinkVerdict::notSplit;
    };

    // The transport a render gives the plug-in: playing from the timeline's start, as a DAW exports
    // a session from its beginning, so whatever follows the song position hears the same song. Like a
    // DAW that compensates the plug-in's latency (Ardour does), it reports where a block's output
    // lands on the timeline: the input runs the latency ahead, so the first block starts before 0.
    class RenderTransport : public juce::AudioPlayHead
    {
    public:
        void prepare (double rate) noexcept { sampleRate = rate; }
        void moveTo (long long sample) noexcept { position = sample; }
        juce::Optional<PositionInfo> getPosition() const override;

    private:
        double sampleRate = 48000.0;
        long long position = 0;
    };

    // Whether the After amp instance followed its controller, told from outside: its output gain
    // against its input (least squares), compared with the controller's and its own decoy level.
    class LinkCheck
    {
    public:
        void prepare (int latency, int blockSize);
        void recordInput (long long position, const juce::AudioBuffer<float>& block);
        void measureOutput (long long position, const juce::AudioBuffer<float>& block);
        void judge (SessionReport& report) const;

    private:
        // A ring of the After amp's input, long enough to read it back at the latency.
        size_t slot (long long position) const { return static_cast<size_t> (position % length); }

        std::vector<float> input[2];
        long long length = 1;
        long long latency = 0;
        double correlation = 0.0, inputEnergy = 0.0;
    };

    class RenderSession
    {
    public:
        ~RenderSession();

        // Loads the instance(s) and reads the parameter catalogue from the first.
        bool load (const SessionSettings& settings, juce::String& error);

        const ParameterCatalogue& getCatalogue() const noexcept { return catalogue; }

        // The instance the settings go to: the only one, or the controller of the split chain.
        juce::AudioPluginInstance& getMainInstance() const { return *main; }

        // Writes the values (already checked against the catalogue) to the main instance, in order.
        // In the split chain the placements are then set, and the After amp instance gets the
        // controller's pair and a decoy "output" of its own.
        bool configure (const std::vector<ParameterWrite>& writes, juce::String& error);

        // Prepares the instances (the controller first, so that it has published its sound by the
        // time the After amp instance registers) and reads their latency.
        bool prepare (juce::String& error);

        // Processes the whole input; progress receives the finished fraction now and then.
        void render (const juce::AudioBuffer<float>& input,
                     juce::AudioBuffer<float>& output,
                     SessionReport& report,
                     const std::function<void (double)>& progress);

        int getLatencyPerInstance() const noexcept { return report.latencyPerInstance; }

    private:
        std::unique_ptr<juce::AudioPluginInstance> loadInstance (int inputChannels, juce::String& error) const;
        void runAmplifierAndAfterAmp (long long position, juce::AudioBuffer<float>& block);

        SessionSettings settings;
        ParameterCatalogue catalogue;
        std::unique_ptr<juce::AudioPluginInstance> main;
        std::unique_ptr<juce::AudioPluginInstance> afterAmp;
        AmpStandIn amp;
        LinkCheck linkCheck;
        RenderTransport transport;
        SessionReport report;
    };
} // namespace render
