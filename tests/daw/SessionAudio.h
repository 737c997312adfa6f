#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <map>

// Puts a mono or stereo recording on every audio track of a saved Ardour 7 session, as the GUI's
// "Import to existing tracks" does (Ardour's Lua session tool has no import call): the samples become
// float WAV sources in the session's interchange folder, each track's playlist gets a region at time
// 0 (the first channel for a mono track; both channels for a stereo track, a mono recording twice),
// region fades are switched off so that the audio reaches the plug-ins untouched, and the session
// range becomes the recording's length.
//
// Returns an error text, empty on success.
juce::String putOnEveryTrack (const juce::File& sessionFile, const juce::AudioBuffer<float>& recording, double sampleRate);

// One exported render (float WAV) and its rate; an empty buffer when the file cannot be read.
struct Render
{
    juce::AudioBuffer<float> audio;
    double sampleRate = 0.0;
};

Render readRender (const juce::File& wav);

// The saved state of every VST3 insert in a session file, keyed "Route #n", as Ardour stored it
// (the plug-in's state block, base64).
std::map<juce::String, juce::String> savedPluginStates (const juce::File& sessionFile);
