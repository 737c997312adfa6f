#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "AudioEngine.h"
#include "LinkHub.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>

// The plug-in instance: owns the parameter tree, the block engine (the effect stages, the 4x
// oversampler and the latency-aligned dry path, see AudioEngine.h) and its membership in the
// process-wide link hub.
//
// Threads: constructed, destroyed, saved, restored and edited on the message thread; processBlock on
// the host's audio thread, where it never allocates, locks or logs. prepareToPlay and releaseResources
// run while this instance's audio is stopped. The editor reads only the parameter tree and the four
// atomics at the top of the member list.
//
// Where the member functions live (all in src/plugin):
//   SuiteProcessor.cpp    construction, identity, buses, programs and the editor
//   ProcessorAudio.cpp    prepareToPlay, releaseResources, processBlock: short calls into the engine
//   ParameterLayout.cpp   createParameterLayout, from the tables in ParameterTables.h
//   StatePersistence.cpp  getStateInformation, setStateInformation
//   Presets.cpp           applyPreset
//   ProcessorLink.cpp     the link exchange, placement and pair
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
    void processChain (juce::AudioBuffer<float>& buffer, bool bypassed) noexcept;
    int routeChannels (juce::AudioBuffer<float>& buffer) const noexcept;
    std::optional<std::int64_t> timelinePosition() const noexcept;
    void raiseOutputPeak (float peak) noexcept;

    suite::Placement readPlacement() const noexcept;
    int readPair() const noexcept;

    std::shared_ptr<suite::LinkHub> linkHub;
    std::int64_t instanceId = 0;
    suite::LinkMembership linkMembership;

    AudioEngine engine;

    // The parameter tree's raw values, looked up once so the audio thread never searches by ID.
    std::array<std::atomic<float>*, suite::numSharedValues> sharedValues {};
    std::atomic<float>* stageValue = nullptr;
    std::atomic<float>* groupValue = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SuiteProcessor)
};
