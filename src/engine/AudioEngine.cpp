#include "AudioEngine.h"

#include "BlockSettings.h"
#include "DspMath.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>

namespace
{
    // The first one or two channels as stereo frames.
    StereoChannels channelsOf (float* const* channels, int count) noexcept
    {
        const auto stereo = count > 1;
        return { channels[0], stereo ? channels[1] : channels[0], stereo };
    }

    StereoChannels channelsOf (juce::dsp::AudioBlock<float>& block, int count) noexcept
    {
        const auto stereo = count > 1;
        return { block.getChannelPointer (0), block.getChannelPointer (stereo ? 1 : 0), stereo };
    }

    // The sample handed to the host: always finite. An output sample that overflows the float
    // range, or is not a number, becomes silence.
    float finiteOrSilence (double y) noexcept
    {
        const auto out = static_cast<float> (y);
        return std::isfinite (out) ? out : 0.0f;
    }
} // namespace

int AudioEngine::prepare (double sampleRate, int samplesPerBlock, int numChannels, const suite::LinkSnapshot& s, suite::Placement placement)
{
    maxBlockSize = std::max (samplesPerBlock, 1);
    const auto latency = prepareDryAndOversampling (sampleRate, std::max (numChannels, 1));

    // Every stage and glide starts where the first block's values put it, as if they had always
    // been these: a render that starts right after preparing sounds its settings from the first
    // sample, as the same session does after sitting open.
    const auto initial = deriveBlockSettings (s, placement);
    driveLift.prepare (sampleRate, initial.driveLift);
    postLift.prepare (sampleRate, initial.postLift);
    sustain.prepare (sampleRate, initial.sustain);
    tapeDouble.prepare (sampleRate * 4.0, initial.tapeDouble);
    prepareOutputGlides (sampleRate, planOutput (s, placement));
    return latency;
}

// The oversampler and the dry path delayed by exactly its latency, in whole samples.
int AudioEngine::prepareDryAndOversampling (double sampleRate, int channels)
{
    // Two 2x half-band stages: 4x the host rate, with a latency of whole samples so the dry path
    // can be aligned exactly.
    oversampler = std::make_unique<juce::dsp::Oversampling<float>> (static_cast<size_t> (channels),
                                                                    2,
                                                                    juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR,
                                                                    true,
                                                                    true);
    oversampler->initProcessing (static_cast<size_t> (maxBlockSize));
    oversampler->reset();

    const auto latency = static_cast<int> (std::lround (oversampler->getLatencyInSamples()));

    if (dryBuffer.getNumChannels() != channels || dryBuffer.getNumSamples() != maxBlockSize)
        dryBuffer.setSize (channels, maxBlockSize);

    dryDelay.prepare ({ sampleRate, static_cast<juce::uint32> (maxBlockSize), static_cast<juce::uint32> (channels) });
    dryDelay.setDelay (static_cast<float> (latency));
    dryDelay.reset();
    return latency;
}

// The output gain, the power crossfade and the host's bypass glide over 20 ms at the host rate;
// the first two start at the plan's targets.
void AudioEngine::prepareOutputGlides (double sampleRate, const BlockPlan& plan) noexcept
{
    const auto outputSmoothing = dsp::onePoleCoefficient (0.02, sampleRate);

    // The output gain and the power crossfade land on their targets once within a billionth of them
    // (-180 dB), so a level set while audio runs ends up exactly where a fresh instance starts.
    for (auto* glide : { &outputGain, &powerMix })
    {
        glide->setCoefficient (outputSmoothing);
        glide->setSnapDistance (1.0e-9);
    }

    outputGain.setTarget (plan.gainTarget);
    outputGain.jumpToTarget();
    powerMix.setTarget (plan.powerTarget);
    powerMix.jumpToTarget();

    // The host's bypass switch glides like the power switch (the same 20 ms one-pole), and lands on
    // exactly 0 or 1 once it is within a millionth of it (a -120 dB step), so a settled bypass is
    // bit for bit the dry copy and a settled return bit for bit the processed sound.
    bypassMix.setCoefficient (outputSmoothing);
    bypassMix.setSnapDistance (1.0e-6);
    bypassMix.setTarget (1.0);
    bypassMix.jumpToTarget();
    bypassMixPrimed = false;
}

void AudioEngine::release() noexcept
{
    oversampler.reset();
}

// One host block, as the chain sounds: the dry copy, the front chain (or the delayed input in the
// linked placements), the output stage; in sub-blocks no longer than the oversampler was prepared for.
float AudioEngine::process (juce::AudioBuffer<float>& buffer, int channels, const Block& block) noexcept
{
    if (oversampler == nullptr || buffer.getNumSamples() == 0 || channels <= 0)
        return 0.0f;

    const auto plan = planBlock (block);
    followTimeline (block.timelinePosition, plan.frontChain);
    float peak = 0.0f;

    for (int start = 0; start < buffer.getNumSamples(); start += maxBlockSize)
    {
        const auto n = std::min (buffer.getNumSamples() - start, maxBlockSize);
        captureDry (buffer, channels, start, n);

        if (plan.frontChain)
            runFrontChain (buffer, channels, start, n);
        else
            useDelayedInput (buffer, channels, start, n);

        peak = std::max (peak, runOutputStage (buffer, channels, start, n, plan));
    }

    return peak;
}

// The block's effective values (own or the controller's) become the stages' targets and the output
// stage's targets.
AudioEngine::BlockPlan AudioEngine::planBlock (const Block& block) noexcept
{
    const auto settings = deriveBlockSettings (block.values, block.placement);
    driveLift.setTargets (settings.driveLift);
    postLift.setTargets (settings.postLift);
    sustain.setTargets (settings.sustain);
    tapeDouble.setTargets (settings.tapeDouble);

    const auto plan = planOutput (block.values, block.placement);
    bypassMix.setTarget (block.bypassed ? 0.0 : 1.0);

    // Right after preparation there is no earlier output to glide from.
    if (! bypassMixPrimed)
    {
        bypassMix.jumpToTarget();
        bypassMixPrimed = true;
    }

    return plan;
}

// Which parts run, and where the output stage's level and power glide to.
AudioEngine::BlockPlan AudioEngine::planOutput (const suite::LinkSnapshot& s, suite::Placement placement) noexcept
{
    namespace ix = suite::snapshotIndex;

    BlockPlan plan;
    plan.frontChain = runsFrontChain (placement);
    plan.postLift = runsPostAmpStage (placement);
    plan.gainTarget = plan.postLift ? dsp::decibelsToGain (s[ix::output]) : 1.0;
    plan.powerTarget = s[ix::power];
    return plan;
}

// The dry copy of the sub-block, delayed by exactly the oversampler's latency. It reaches the output
// directly, so a NaN or infinity from the host must not: it becomes silence here, as it does at the
// entry of every stage.
void AudioEngine::captureDry (const juce::AudioBuffer<float>& buffer, int channels, int start, int n) noexcept
{
    for (int c = 0; c < channels; ++c)
    {
        const auto* in = buffer.getReadPointer (c, start);
        auto* dry = dryBuffer.getWritePointer (c);

        for (int k = 0; k < n; ++k)
        {
            dryDelay.pushSample (c, std::isfinite (in[k]) ? in[k] : 0.0f);
            dry[k] = dryDelay.popSample (c);
        }
    }
}

// Sustain at the host rate, Lift body and character and the tape and double stage at four times
// the rate, then the Lift boost: in place over the sub-block.
void AudioEngine::runFrontChain (juce::AudioBuffer<float>& buffer, int channels, int start, int n) noexcept
{
    // In mono both pointers are the one channel: both sides see the same sample and give the same
    // result, so the one channel holds it.
    const auto host = channelsOf (buffer.getArrayOfWritePointers(), channels);
    sustain.processBlock (host.left + start, host.right + start, n);

    juce::dsp::AudioBlock<float> subBlock (buffer.getArrayOfWritePointers(), static_cast<size_t> (channels), static_cast<size_t> (start), static_cast<size_t> (n));
    auto upsampled = oversampler->processSamplesUp (subBlock);
    const auto up = channelsOf (upsampled, channels);
    const auto upFrames = static_cast<int> (upsampled.getNumSamples());

    // The character shaping feeds the tape stage and takes nothing back from it, so it can run over
    // the whole block first.
    driveLift.processCharacterBlock (up.left, up.right, upFrames);

    if (up.stereo)
        tapeDouble.processBlock (up.left, up.right, upFrames);
    else
        tapeDouble.processBlockMono (up.left, upFrames);

    oversampler->processSamplesDown (subBlock);
    driveLift.gainBlock (host.left + start, host.right + start, n);
}

// After the amp and on the backing bus the chain's place is taken by the delayed input.
void AudioEngine::useDelayedInput (juce::AudioBuffer<float>& buffer, int channels, int start, int n) noexcept
{
    for (int c = 0; c < channels; ++c)
        buffer.copyFrom (c, start, dryBuffer, c, 0, n);
}

// Post-amp Lift, output gain, and the power and bypass crossfades against the dry copy, in double
// precision. Returns the sub-block's largest output sample.
float AudioEngine::runOutputStage (juce::AudioBuffer<float>& buffer, int channels, int start, int n, const BlockPlan& plan) noexcept
{
    const auto wet = channelsOf (buffer.getArrayOfWritePointers(), channels);
    const auto* dryLeft = dryBuffer.getReadPointer (0);
    const auto* dryRight = dryBuffer.getReadPointer (wet.stereo ? 1 : 0);
    outputGain.setTarget (plan.gainTarget);
    powerMix.setTarget (plan.powerTarget);

    // The post-amp boost takes nothing from the glides below, so it can run over the sub-block first.
    if (plan.postLift)
        postLift.gainBlock (wet.left + start, wet.right + start, n);

    // Nearly always every glide rests, and the mix is the same arithmetic with fixed weights: a loop
    // without steps, which the compiler can vectorise.
    if (bypassMix.isSettled() && outputGain.isSettled() && powerMix.isSettled())
    {
        const auto wetMix = powerMix.getCurrent() * bypassMix.getCurrent();
        return mixResting (wet, dryLeft, dryRight, start, n, wetMix, outputGain.getCurrent());
    }

    return mixGliding (wet, dryLeft, dryRight, start, n);
}

// The mix while a glide moves: every weight steps once per sample.
float AudioEngine::mixGliding (const StereoChannels& wet, const float* dryLeft, const float* dryRight, int start, int n) noexcept
{
    const auto bypassMoves = ! bypassMix.isSettled(); // once there, it stays
    float peak = 0.0f;

    for (int k = 0; k < n; ++k)
    {
        outputGain.step();
        powerMix.step();

        if (bypassMoves)
            bypassMix.step();

        // While the host runs the effect, bypassMix is exactly 1 and wetMix is powerMix itself.
        const auto wetMix = powerMix.getCurrent() * bypassMix.getCurrent();
        peak = std::max (peak, mixFrame (wet, dryLeft[k], dryRight[k], start + k, wetMix, outputGain.getCurrent()));
    }

    return peak;
}

// The mix with fixed weights: mixFrame's arithmetic written out once per layout, which the compiler
// vectorises (called through mixFrame it did not). The peak is kept as the bit pattern of |y|: for
// finite floats of one sign the patterns order as the values do, and a maximum of integers lets the
// loop run in vectors.
float AudioEngine::mixResting (const StereoChannels& wet, const float* dryLeft, const float* dryRight, int start, int n, double wetMix, double level) noexcept
{
    const auto dryGain = 1.0 - wetMix;
    auto* left = wet.left + start;
    auto* right = wet.right + start;
    std::uint32_t peakBits = 0;

    const auto magnitudeBits = [] (float y)
    {
        std::uint32_t bits;
        std::memcpy (&bits, &y, sizeof (bits));
        return bits & 0x7fffffffu;
    };

    if (wet.stereo)
    {
        for (int k = 0; k < n; ++k)
        {
            const auto l = finiteOrSilence (dryLeft[k] * dryGain + left[k] * wetMix * level);
            const auto r = finiteOrSilence (dryRight[k] * dryGain + right[k] * wetMix * level);
            left[k] = l;
            right[k] = r;
            peakBits = std::max (peakBits, std::max (magnitudeBits (l), magnitudeBits (r)));
        }
    }
    else
    {
        for (int k = 0; k < n; ++k)
        {
            const auto mono = (left[k] + left[k]) * 0.5f;
            const auto y = finiteOrSilence (dryLeft[k] * dryGain + mono * wetMix * level);
            left[k] = y;
            peakBits = std::max (peakBits, magnitudeBits (y));
        }
    }

    float peak;
    std::memcpy (&peak, &peakBits, sizeof (peak));
    return peak;
}

// One frame of the output mix, dry x (1 - wetMix) + wet x wetMix x level, written back; returns its
// larger absolute sample.
float AudioEngine::mixFrame (const StereoChannels& wet, float dryLeft, float dryRight, int i, double wetMix, double level) noexcept
{
    const auto dryGain = 1.0 - wetMix;
    auto frame = wet.read (i);

    if (wet.stereo)
    {
        frame.left = finiteOrSilence (dryLeft * dryGain + frame.left * wetMix * level);
        frame.right = finiteOrSilence (dryRight * dryGain + frame.right * wetMix * level);
    }
    else
    {
        const auto mono = (frame.left + frame.right) * 0.5f;
        frame.left = frame.right = finiteOrSilence (dryLeft * dryGain + mono * wetMix * level);
    }

    wet.write (i, frame);
    return std::max (std::abs (frame.left), std::abs (frame.right));
}

// The double's wander follows the song position while the host plays: at host sample P it stands
// where the timeline puts it, whatever happened before, so every export, loop or playback from
// anywhere gives the same wander at the same bar, however long the project sat open. Positions
// before 0 (pre-roll) lie on the same timeline. Stopped, or without a position (the standalone
// app, some hosts), the wander simply runs on.
void AudioEngine::followTimeline (std::optional<std::int64_t> position, bool frontChain) noexcept
{
    // In the linked placements the stage does not run; it seeks again once it does.
    if (! position.has_value() || ! frontChain)
        return;

    // Four oversampled frames per host sample; the timeline ends far beyond any song, so the
    // product never overflows whatever number the host sends.
    constexpr auto limit = DriftTimeline::frameLimit / 4;
    tapeDouble.seekDrift (4 * std::clamp (*position, -limit, limit));
}
