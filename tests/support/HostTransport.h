#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// The host's transport as a DAW reports it to a plug-in: stopped, or playing at a sample position
// (before the song's start too, as a latency-compensating host plays the first block).
struct HostTransport : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setIsPlaying (playing);
        info.setTimeInSamples (position);
        return info;
    }

    bool playing = false;
    juce::int64 position = 0;
};
