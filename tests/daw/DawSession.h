#pragma once

#include "ArdourRig.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <map>

// The pieces every DAW test uses: the guitar phrase, building a session with it on its tracks, and
// carrying out a plan of settings and exports in one run of Ardour (one session load serves many
// renders; a load takes seconds, a render of the phrase well under one).
namespace daw
{
    constexpr double sampleRate = 48000.0;

    // The phrase starts after a short silence, so that an early or late output shows at its onset.
    constexpr double leadInSeconds = 0.25;
    constexpr double phraseSeconds = 4.0;

    // A few seconds of plucked slide guitar (mono, peaking at -6 dBFS), ending in a short fade.
    const juce::AudioBuffer<float>& guitarPhrase();

    int samplesAt (double seconds);

    // A work folder of its own for each test suite, in the build tree, so that suites never share a
    // home, a scan cache or sessions and their files stay there for a look after a failure.
    juce::File workFolderFor (const char* suite);

    // Builds one of build_session.lua's sessions ("kinds" or "split") and puts the phrase on every
    // track. Returns an error text, empty on success.
    juce::String buildSession (const ArdourRig& rig, const juce::String& name, const juce::String& kind);

    juce::File sessionFile (const ArdourRig& rig, const juce::String& name, const juce::String& snapshot = {});

    struct PlanResult
    {
        juce::String error; // empty on success
        juce::String output;
        std::map<juce::String, juce::AudioBuffer<float>> renders; // by export name
    };

    // Runs render_plan.lua with these plan lines on the session and reads every exported render.
    PlanResult runPlan (const ArdourRig& rig, const juce::String& session, const juce::StringArray& plan);

    // The controls that a plan's "dump|tag" printed, keyed "Route #n", as "Label=value ..." text.
    std::map<juce::String, juce::String> dumpedControls (const juce::String& output, const juce::String& tag);

    // Plan helpers: a normalised control value from a plain one, and automation points in seconds of
    // the phrase (the lead-in is added).
    juce::String normalised (double plain, double minimum, double maximum);
    juce::String point (double phraseSeconds, double normalisedValue);
} // namespace daw
