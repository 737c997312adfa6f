// The processor's audio callbacks: short calls into the block engine (src/engine), with what only
// the processor knows: its buses, its link to other instances, the host's transport and the meter.

#include "SuiteProcessor.h"

#include <algorithm>

void SuiteProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    const auto channels = std::max (getTotalNumOutputChannels(), 1);
    setLatencySamples (engine.prepare (sampleRate, samplesPerBlock, channels, exchangeLink(), readPlacement()));
    outputPeak.store (0.0f);
}

void SuiteProcessor::releaseResources()
{
    leaveLink();
    engine.release();
}

void SuiteProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    processChain (buffer, false);
}

void SuiteProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    processChain (buffer, true);
}

// One host block: route the channels, exchange the link, run the engine, raise the meter's peak.
void SuiteProcessor::processChain (juce::AudioBuffer<float>& buffer, bool bypassed) noexcept
{
    juce::ScopedNoDenormals noDenormals;

    if (! engine.isPrepared() || buffer.getNumSamples() == 0)
        return;

    const auto channels = routeChannels (buffer);

    if (channels <= 0)
        return;

    const auto values = exchangeLink();
    raiseOutputPeak (engine.process (buffer, channels, { values, readPlacement(), bypassed, timelinePosition() }));
}

// A mono input on a stereo output feeds both sides; channels beyond the outputs are cleared. Gives
// the channels to process: never more than the oversampler and the dry path were prepared for.
int SuiteProcessor::routeChannels (juce::AudioBuffer<float>& buffer) const noexcept
{
    const auto numSamples = buffer.getNumSamples();
    const auto totalOutputs = getTotalNumOutputChannels();

    if (getTotalNumInputChannels() == 1 && totalOutputs == 2 && buffer.getNumChannels() >= 2)
        buffer.copyFrom (1, 0, buffer, 0, 0, numSamples);

    for (int c = totalOutputs; c < buffer.getNumChannels(); ++c)
        buffer.clear (c, 0, numSamples);

    return std::min ({ totalOutputs, buffer.getNumChannels(), engine.getNumChannels() });
}

// The host's song position while its transport plays; nothing when it stands or gives none (the
// standalone app, some hosts).
std::optional<std::int64_t> SuiteProcessor::timelinePosition() const noexcept
{
    if (auto* head = getPlayHead())
        if (const auto info = head->getPosition())
            if (info->getIsPlaying())
                if (const auto samples = info->getTimeInSamples())
                    return *samples;

    return std::nullopt;
}

// Only ever raise the peak the editor has not taken yet; a NaN never compares greater.
void SuiteProcessor::raiseOutputPeak (float peak) noexcept
{
    auto stored = outputPeak.load();

    while (peak > stored && ! outputPeak.compare_exchange_weak (stored, peak))
    {
    }
}
