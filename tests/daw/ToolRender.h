#pragma once

#include "RenderPresets.h"

#include <juce_audio_basics/juce_audio_basics.h>

// The other side of a DAW export: what tormel-render makes of the same input, in-process through
// tools/RenderSession (its blocks of 512, its transport from the timeline's start), and a preset
// written as Ardour writes it, through the plug-in's host parameters.
namespace daw
{
    // A preset's writes as render_plan.lua lines for the route's first insert: Ardour sets controls
    // by their label and a normalised value, which the hosted plug-in itself gives for each plain
    // value. Empty when the built plug-in cannot be loaded or lacks one of the parameters.
    juce::StringArray presetPlan (const juce::String& route, const render::Preset& preset);

    // The recording through the built VST3 as tormel-render hosts it, on two channels (a mono
    // recording on both, as a stereo track plays it), at a preset (none for the defaults). On
    // failure, error says why and the buffer is empty.
    juce::AudioBuffer<float> renderToolOutput (const juce::AudioBuffer<float>& recording, const render::Preset* preset, juce::String& error);
} // namespace daw
