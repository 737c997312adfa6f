#pragma once

#include <juce_core/juce_core.h>

#include <functional>

// Runs Ardour 7 headless for the DAW tests: its VST3 scanner and its Lua session tool (luasession)
// with the "None (Dummy)" backend, so no sound card and no display are needed.
//
// Everything Ardour reads or writes lives under one work folder: a private home (its config, its
// plug-in scan cache and ~/.vst3 with a copy of the freshly built bundle), the sessions and the
// renders. The user's own ~/.vst3 and Ardour settings are never touched.
//
// Ardour 7.3 now and then crashes while tearing down after an export, or hangs. Every call runs
// under a time limit and a crashed or timed-out call is run again, a bounded number of times.
class ArdourRig
{
public:
    static constexpr int attemptsPerCall = 3;

    // Empty when Debian's Ardour 7 is installed; otherwise why the DAW tests cannot run.
    static juce::String missingReason();

    explicit ArdourRig (const juce::File& workFolder);

    // Copies the built bundle into the private ~/.vst3, dated a few seconds back so that the scan
    // cache written next is newer than the module (Ardour ignores a cache that is not), and runs
    // Ardour's VST3 scanner on it. Returns an error text, empty on success.
    juce::String installAndScan();

    // The scan cache entry Ardour wrote for the bundle, or an invalid file.
    juce::File scanCacheFile() const;

    struct Result
    {
        bool succeeded = false;
        int attempts = 0;
        juce::String output; // stdout and stderr of the last attempt
    };

    // Runs one of tests/daw/lua's scripts in the session tool. An attempt succeeds when the tool
    // exits with 0 and printed doneMarker; beforeEachAttempt (optional) clears what a failed
    // attempt may have left behind. bufferSize is the engine's buffer size in samples (handed to
    // the scripts as DAW_BUFFER_SIZE), 0 for Ardour's own default.
    Result runLua (const juce::String& script,
                   const juce::StringArray& arguments,
                   const juce::String& doneMarker,
                   int timeoutSeconds,
                   const std::function<void()>& beforeEachAttempt = {},
                   int bufferSize = 0) const;

    juce::File work, home, sessions, renders;

private:
    struct Exit
    {
        int status = -1; // the shell's $?: 124 or 137 after the time limit, 128 + signal after a crash
        juce::String output;
    };

    Exit runOnce (const juce::StringArray& command, int timeoutSeconds, int bufferSize = 0) const;
    juce::StringArray environment (int bufferSize) const;
};
