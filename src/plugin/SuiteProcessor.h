#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include "LiftStage.h"
#include "LinkHub.h"
#include "OnePoleSmoother.h"
#include "SustainCompressor.h"
#include "TapeDoubleStage.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

// The plug-in instance: owns the parameter tree, the effect stages, the 4x oversampler, the
// latency-aligned dry path and its membership in the process-wide link hub.
//
// Threads: constructed, destroyed, saved, restored and edited on the message thread; processBlock on
// the host's audio thread, where it never allocates, locks or logs. prepareToPlay and releaseResources
// run while this instance's audio is stopped. The editor reads only the parameter tree and the four
// atomics at the top of the member list.
//
// Where the member functions live:
//   src/plugin/SuiteProcessor.cpp    construction, identity, buses, programs and the editor
//   src/plugin/ParameterLayout.cpp   createParameterLayout, from the tables in ParameterTables.h
//   src/plugin/StatePersistence.cpp  getStateInformation, setStateInformation
//   src/plugin/Presets.cpp           applyPreset
//   src/dsp/AudioCallbacks.cpp       prepareToPlay, releaseResources, processBlock and its steps
//   src/link/ProcessorLink.cpp       the link exchange, placement and pair
class SuiteProcessor : public juce::AudioProcessor
{
public:
    SuiteProcessor();
    ~SuiteProcessor() override;

    const juce::String getName() const override;

    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;

    // The host's bypass (the wrapper's "Bypass" parameter): the chain keeps running and the output
    // crossfades to the dry copy, which is delayed by the reported latency, so bypassing never
    // shifts the audio in time. Settled, it is bit for bit the input delayed by that latency.
    void processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlockBypassed;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    // Writes one of the three sound presets (1 "Dunvesk Slide", 2 "Clear Slide", 3 "Open & Wide")
    // as host gestures. Message thread.
    void applyPreset (int presetNumber);

    // Link exchange: runs once in prepareToPlay and once per block on the audio thread.
    suite::LinkSnapshot exchangeLink() noexcept;
    void leaveLink() noexcept;
    bool readSlot (int pair, suite::LinkSnapshot& out) const noexcept;
    suite::LinkSnapshot readOwnSnapshot() const noexcept;

    std::int64_t getInstanceId() const noexcept { return instanceId; }
    const suite::LinkMembership& getLinkMembership() const noexcept { return linkMembership; }

    juce::AudioProcessorValueTreeState parameters;

    // Shared with the editor, lock-free.
    std::atomic<float> outputPeak { 0.0f };
    std::atomic<int> linkState { 0 };
    std::atomic<int> afterAmpCount { 0 };
    std::atomic<int> backingBusCount { 0 };

private:
    // What one block does after the link exchange: which parts run, and the output stage's targets.
    struct BlockPlan
    {
        bool frontChain = true;
        bool postLift = true;
        double gainTarget = 1.0;
        double powerTarget = 1.0;
    };

    void processChain (juce::AudioBuffer<float>& buffer, bool bypassed) noexcept;
    int routeChannels (juce::AudioBuffer<float>& buffer) const noexcept;
    BlockPlan planBlock (bool bypassed) noexcept;
    void captureDry (const juce::AudioBuffer<float>& buffer, int channels, int start, int n) noexcept;
    void runFrontChain (juce::AudioBuffer<float>& buffer, int channels, int start, int n) noexcept;
    void useDelayedInput (juce::AudioBuffer<float>& buffer, int channels, int start, int n) noexcept;
    float runOutputStage (juce::AudioBuffer<float>& buffer, int channels, int start, int n, const BlockPlan& plan) noexcept;
    void raiseOutputPeak (float peak) noexcept;
    void followTimeline (int numSamples, bool frontChain) noexcept;

    suite::Placement readPlacement() const noexcept;
    int readPair() const noexcept;

    std::shared_ptr<suite::LinkHub> linkHub;
    std::int64_t instanceId = 0;
    suite::LinkMembership linkMembership;

    int maxBlockSize = 256;
    double currentSampleRate = 48000.0;
    dsp::OnePoleSmoother<double> outputGain { 1.0 }; // the output level as a linear gain
    dsp::OnePoleSmoother<double> powerMix { 1.0 };   // the power switch's crossfade, 1 = the suite's sound
    double outputSmoothing = 0.0;                    // one-pole coefficient of outputGain, powerMix and bypassMix: 20 ms at the host rate
    dsp::OnePoleSmoother<double> bypassMix { 1.0 }; // 1 while the host runs the effect, gliding to exactly 0 when it bypasses it
    bool bypassMixPrimed = false;                   // the first block after prepareToPlay starts at the host's bypass state

    // Where the double's drift stands on the host's timeline: while the transport plays, the block
    // that starts where the last one ended needs no seek.
    bool followingTimeline = false;
    std::int64_t expectedTimelinePosition = 0;

    LiftStage driveLift;
    LiftStage postLift;
    SustainCompressor sustain;
    TapeDoubleStage tapeDouble;

    std::unique_ptr<juce::dsp::Oversampling<float>> oversampler;
    juce::AudioBuffer<float> dryBuffer;
    juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::None> dryDelay { 128 };

    // The parameter tree's raw values, looked up once so the audio thread never searches by ID.
    std::array<std::atomic<float>*, suite::numSharedValues> sharedValues {};
    std::atomic<float>* stageValue = nullptr;
    std::atomic<float>* groupValue = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SuiteProcessor)
};
