// The audio engine: preparation for a rate and block size, and the per-block chain
// Sustain -> 4x up -> Lift body/character -> Tape and double -> 4x down -> Lift boost,
// then the output stage (post-amp Lift, output gain, power crossfade against the latency-aligned dry copy).

#include "BlockSettings.h"
#include "SuiteProcessor.h"

#include <cmath>

namespace
{
    double decibelsToGain (double db) noexcept
    {
        return std::pow (10.0, 0.05 * db);
    }
} // namespace

void SuiteProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    namespace ix = suite::snapshotIndex;

    currentSampleRate = sampleRate;
    maxBlockSize = std::max (samplesPerBlock, 1);
    const auto channels = std::max (getTotalNumOutputChannels(), 1);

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
    setLatencySamples (latency);

    if (dryBuffer.getNumChannels() != channels || dryBuffer.getNumSamples() != maxBlockSize)
        dryBuffer.setSize (channels, maxBlockSize);

    dryDelay.prepare ({ sampleRate, static_cast<juce::uint32> (maxBlockSize), static_cast<juce::uint32> (channels) });
    dryDelay.setDelay (static_cast<float> (latency));
    dryDelay.reset();

    // Smoothing of the output gain and the power crossfade: 20 ms at the host rate.
    outputSmoothing = 1.0 - std::exp (-1.0 / (currentSampleRate * 0.02));

    const auto s = exchangeLink();
    const auto feelScale = feelScaleOf (s);
    const auto liftOn = isOn (s[ix::liftOn]);
    const auto postAmpDestination = isOn (s[ix::liftDestination]);

    driveLift.prepare (sampleRate, { liftOn, postAmpDestination ? 0.0f : s[ix::liftBoost], s[ix::liftBody], s[ix::liftCharacter] });
    postLift.prepare (sampleRate, { liftOn && postAmpDestination, s[ix::liftBoost], 0.0f, 0.0f });

    sustain.prepare (sampleRate,
                     { static_cast<float> (s[ix::sustain] * feelScale),
                       s[ix::attack],
                       s[ix::release],
                       s[ix::sustainBlend],
                       0.0f,
                       s[ix::detector] });

    tapeDouble.prepare (sampleRate * 4.0,
                        { static_cast<float> (s[ix::tape] * feelScale * 0.01),
                          s[ix::lag],
                          static_cast<float> (s[ix::drift] * 0.01),
                          static_cast<float> (s[ix::doubleBlend] * 0.01),
                          static_cast<float> (s[ix::width] * 0.01),
                          s[ix::tapeOutput],
                          true,
                          true });

    outputGain = decibelsToGain (s[ix::output]);
    powerMix = s[ix::power];
    outputPeak.store (0.0f);
}

void SuiteProcessor::releaseResources()
{
    leaveLink();
    oversampler.reset();
}

void SuiteProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    namespace ix = suite::snapshotIndex;
    juce::ScopedNoDenormals noDenormals;

    const auto numSamples = buffer.getNumSamples();

    if (oversampler == nullptr || numSamples == 0)
        return;

    const auto totalOutputs = getTotalNumOutputChannels();

    if (getTotalNumInputChannels() == 1 && totalOutputs == 2 && buffer.getNumChannels() >= 2)
        buffer.copyFrom (1, 0, buffer, 0, 0, numSamples);

    for (int c = totalOutputs; c < buffer.getNumChannels(); ++c)
        buffer.clear (c, 0, numSamples);

    // Never more channels than the oversampler and dry path were prepared for.
    const auto channels = std::min ({ totalOutputs, buffer.getNumChannels(), dryBuffer.getNumChannels() });

    if (channels <= 0)
        return;

    const auto stereo = channels > 1;

    const auto s = exchangeLink();
    const auto placement = readPlacement();
    const auto settings = deriveBlockSettings (s, placement);
    driveLift.setTargets (settings.driveLift);
    postLift.setTargets (settings.postLift);
    sustain.setTargets (settings.sustain);
    tapeDouble.setTargets (settings.tapeDouble);

    const auto frontChain = runsFrontChain (placement);
    const auto postLiftRuns = runsPostAmpStage (placement);
    const auto gainTarget = postLiftRuns ? decibelsToGain (s[ix::output]) : 1.0;
    const double powerTarget = s[ix::power];

    auto* left = buffer.getWritePointer (0);
    auto* right = stereo ? buffer.getWritePointer (1) : left;
    juce::dsp::AudioBlock<float> wholeBlock (buffer.getArrayOfWritePointers(), static_cast<size_t> (channels), static_cast<size_t> (numSamples));

    float peak = 0.0f;

    for (int start = 0; start < numSamples; start += maxBlockSize)
    {
        const auto n = std::min (numSamples - start, maxBlockSize);

        // The dry copy, delayed by exactly the oversampler's latency.
        for (int c = 0; c < channels; ++c)
        {
            const auto* in = buffer.getReadPointer (c, start);
            auto* dry = dryBuffer.getWritePointer (c);

            for (int k = 0; k < n; ++k)
            {
                dryDelay.pushSample (c, in[k]);
                dry[k] = dryDelay.popSample (c);
            }
        }

        if (frontChain)
        {
            // In mono both pointers are the one channel: both sides see the same sample.
            sustain.processBlock (left + start, right + start, n);

            auto subBlock = wholeBlock.getSubBlock (static_cast<size_t> (start), static_cast<size_t> (n));
            auto upsampled = oversampler->processSamplesUp (subBlock);
            auto* upLeft = upsampled.getChannelPointer (0);
            auto* upRight = stereo ? upsampled.getChannelPointer (1) : upLeft;

            const auto upFrames = static_cast<int> (upsampled.getNumSamples());

            // The character shaping feeds the tape stage and takes nothing back from it, so it can
            // run over the whole block first. In mono both sides of the shaper see the same sample
            // and give the same result, so the one channel holds it.
            driveLift.processCharacterBlock (upLeft, upRight, upFrames);

            if (stereo)
                tapeDouble.processBlock (upLeft, upRight, upFrames);
            else
                tapeDouble.processBlockMono (upLeft, upFrames);

            oversampler->processSamplesDown (subBlock);

            driveLift.gainBlock (left + start, right + start, n);
        }
        else
        {
            for (int c = 0; c < channels; ++c)
                buffer.copyFrom (c, start, dryBuffer, c, 0, n);
        }

        // Output stage: post-amp Lift, output gain and the power crossfade against the dry copy.
        const auto* dryLeft = dryBuffer.getReadPointer (0);
        const auto* dryRight = dryBuffer.getReadPointer (stereo ? 1 : 0);

        for (int k = 0; k < n; ++k)
        {
            const auto i = start + k;
            StereoFrame frame { left[i], stereo ? right[i] : left[i] };

            if (postLiftRuns)
                frame = postLift.gainStep (frame);

            outputGain += (gainTarget - outputGain) * outputSmoothing;
            powerMix += (powerTarget - powerMix) * outputSmoothing;

            const auto dryGain = 1.0 - powerMix;

            if (stereo)
            {
                const auto yl = static_cast<float> (dryLeft[k] * dryGain + frame.left * powerMix * outputGain);
                const auto yr = static_cast<float> (dryRight[k] * dryGain + frame.right * powerMix * outputGain);
                left[i] = yl;
                right[i] = yr;
                peak = std::abs (yl) > peak ? std::abs (yl) : peak;
                peak = std::abs (yr) > peak ? std::abs (yr) : peak;
            }
            else
            {
                const auto wet = (frame.left + frame.right) * 0.5f;
                const auto y = static_cast<float> (dryLeft[k] * dryGain + wet * powerMix * outputGain);
                left[i] = y;
                peak = std::abs (y) > peak ? std::abs (y) : peak;
            }
        }
    }

    // Only ever raise the peak the editor has not taken yet; a NaN never compares greater.
    auto stored = outputPeak.load();
    while (peak > stored && ! outputPeak.compare_exchange_weak (stored, peak))
    {
    }
}
