#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include "LiftStage.h"
#include "LinkHub.h"
#include "OnePoleSmoother.h"
#include "SustainCompressor.h"
#include "TapeDoubleStage.h"

#include <cstdint>
#include <memory>
#include <optional>

/*  The block engine: the chain as the guitarist hears it, one host block at a time.
    Sustain -> 4x up -> Lift body/character -> Tape and double -> 4x down -> Lift boost, then the
    output stage: post-amp Lift, output gain, and the power and host-bypass crossfades against the
    dry copy, which is delayed by exactly the oversampler's latency.

    Contract:
    - prepare allocates everything the audio thread needs (oversampler, dry path, the tape stage's
      delay lines) and gives the latency in whole samples; release frees the oversampler, after
      which the engine is unprepared and process does nothing. Every stage and glide starts at the
      settings the given values and placement ask for, so nothing glides into the first block.
    - process never allocates, locks, logs or makes a system call. It works in place on the first
      `channels` channels, in sub-blocks of at most the prepared block size, and gives the block's
      largest absolute output sample. Nothing non-finite leaves it.
    - Its output depends only on the audio, the block's values and the song position it is handed,
      never on how long it ran before: the double's wander follows the timeline while the host plays.
    - Not thread-safe: prepare, process and release must not overlap. */
class AudioEngine
{
public:
    // What one block asks of the engine besides its audio.
    struct Block
    {
        const suite::LinkSnapshot& values; // the effective values (own or the controller's)
        suite::Placement placement = suite::Placement::completeChain;
        bool bypassed = false;                        // the host's bypass
        std::optional<std::int64_t> timelinePosition; // while the host's transport plays
    };

    int prepare (double sampleRate, int samplesPerBlock, int channels, const suite::LinkSnapshot& initial, suite::Placement placement);
    void release() noexcept;
    float process (juce::AudioBuffer<float>& buffer, int channels, const Block& block) noexcept;

    bool isPrepared() const noexcept { return oversampler != nullptr; }
    int getNumChannels() const noexcept { return dryBuffer.getNumChannels(); }

private:
    // What one block does: which parts run, and the output stage's targets.
    struct BlockPlan
    {
        bool frontChain = true;
        bool postLift = true;
        double gainTarget = 1.0;
        double powerTarget = 1.0;
    };

    int prepareDryAndOversampling (double sampleRate, int channels);
    void prepareOutputGlides (double sampleRate, const BlockPlan& plan) noexcept;
    BlockPlan planBlock (const Block& block) noexcept;
    static BlockPlan planOutput (const suite::LinkSnapshot& values, suite::Placement placement) noexcept;
    void followTimeline (std::optional<std::int64_t> position, bool frontChain) noexcept;
    void captureDry (const juce::AudioBuffer<float>& buffer, int channels, int start, int n) noexcept;
    void runFrontChain (juce::AudioBuffer<float>& buffer, int channels, int start, int n) noexcept;
    void useDelayedInput (juce::AudioBuffer<float>& buffer, int channels, int start, int n) noexcept;
    float runOutputStage (juce::AudioBuffer<float>& buffer, int channels, int start, int n, const BlockPlan& plan) noexcept;
    float mixGliding (const StereoChannels& wet, const float* dryLeft, const float* dryRight, int start, int n) noexcept;
    static float mixResting (const StereoChannels& wet, const float* dryLeft, const float* dryRight, int start, int n, double wetMix, double level) noexcept;
    static float mixFrame (const StereoChannels& wet, float dryLeft, float dryRight, int i, double wetMix, double level) noexcept;

    int maxBlockSize = 256;
    dsp::OnePoleSmoother<double> outputGain { 1.0 }; // the output level as a linear gain
    dsp::OnePoleSmoother<double> powerMix { 1.0 };   // the power switch's crossfade, 1 = the suite's sound
    dsp::OnePoleSmoother<double> bypassMix { 1.0 };  // 1 while the host runs the effect, gliding to exactly 0 when it bypasses it
    bool bypassMixPrimed = false;                    // the first block after prepare starts at the host's bypass state

    LiftStage driveLift;
    LiftStage postLift;
    SustainCompressor sustain;
    TapeDoubleStage tapeDouble;

    std::unique_ptr<juce::dsp::Oversampling<float>> oversampler;
    juce::AudioBuffer<float> dryBuffer;
    juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::None> dryDelay { 128 };
};
