#pragma once

#include "ArdourRig.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <map>
#include <vector>

// The pieces every DAW test uses: the guitar phrase, building a session with it on its tracks, and
// rendering it with settings, mutes and automation applied (a session load takes a few seconds, the
// export of the phrase well under one).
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

    // Builds one of build_session.lua's sessions ("kinds", "stereo" or "split") and puts a recording
    // (the phrase unless told otherwise; mono or stereo) on every track. Returns an error text, empty
    // on success.
    juce::String buildSession (const ArdourRig& rig,
                               const juce::String& name,
                               const juce::String& kind,
                               const juce::AudioBuffer<float>& recording = guitarPhrase());

    juce::File sessionFile (const ArdourRig& rig, const juce::String& name, const juce::String& snapshot = {});

    // One render: plan lines for render_plan.lua (settings, mutes, automation, save...) carried out on
    // the saved session, then the export. Each render is a run of Ardour of its own: Ardour 7.3's
    // Lua export leaves the heap damaged, and a second export in the same process crashes.
    struct RenderJob
    {
        juce::String name;
        juce::StringArray plan;
        int bufferSize = 0;       // Ardour's engine buffer size for the run, in samples; 0: its default
        juce::String snapshot {}; // the snapshot of the session to load; empty: the session's own
    };

    struct Renders
    {
        juce::String error;                                     // empty on success
        juce::String output;                                    // what the runs printed, one after the other
        std::map<juce::String, juce::AudioBuffer<float>> audio; // by render name
    };

    Renders renderEach (const ArdourRig& rig, const juce::String& session, const std::vector<RenderJob>& jobs);

    // Plan lines carried out on the saved session in a run of their own, without an export: settings
    // saved as snapshots, say. Returns an error text, empty on success.
    juce::String carryOut (const ArdourRig& rig, const juce::String& session, const juce::String& name, const juce::StringArray& plan);

    // The controls of every instance of the plug-in that a plan's "dump|tag" printed, keyed
    // "Route #n", as label -> value (Ardour's normalised value, printed to 9 digits).
    using Controls = std::map<juce::String, juce::String>;
    std::map<juce::String, Controls> dumpedControls (const juce::String& output, const juce::String& tag);

    // Plan helpers: a normalised control value from a plain one, and automation points in seconds of
    // the phrase (the lead-in is added).
    juce::String normalised (double plain, double minimum, double maximum);
    juce::String point (double phraseSeconds, double normalisedValue);
} // namespace daw
