/*
 * Puts a copy of the built plug-in bundle in a private home, lets Ardour's scanner cache it, and
 * runs Lua scripts in the session tool. The scan and the scripts both go through runOnce, which
 * starts the command with a prepared environment under a time limit and reads its exit status back
 * out of the printed text; both callers repeat a failed run up to attemptsPerCall times. The
 * folders set up by the constructor are the shared state, and every child process is pointed at
 * them. Constructing a rig empties its work folder, so installAndScan has to come before any
 * script that needs the plug-in.
 */
#include "ArdourRig.h"

namespace
{
    const juce::File ardourLibraries { "/usr/lib/ardour7" };
    const juce::File sessionTool { "/usr/lib/ardour7/luasession" };
    const juce::File vst3Scanner { "/usr/lib/ardour7/ardour-vst3-scanner" };

    const juce::File dawData { TORMEL_DAW_DATA_DIR };
    const juce::File builtBundle { TORMEL_DAW_VST3_BUNDLE };

    // Leaves the module's date behind the scan cache's by a margin a coarse file-system clock keeps.
    void dateBack (const juce::File& root, juce::Time when)
    {
        // The iterator yields only what lies below root, so the bundle folder's own date is set
        // separately.
        root.setLastModificationTime (when);

        for (const auto& entry : juce::RangedDirectoryIterator (root, true, "*", juce::File::findFilesAndDirectories))
            entry.getFile().setLastModificationTime (when);
    }
} // namespace

juce::String ArdourRig::missingReason()
{
#if JUCE_WINDOWS
    // Under Wine these paths reach the Linux Ardour through the Z: drive, which cannot load a Windows
    // plug-in: the tests would measure nothing.
    return "Ardour here is Debian's Linux DAW, which cannot host the Windows plug-in";
#endif

    for (const auto& file : { sessionTool, vst3Scanner })
        if (! file.existsAsFile())
            return "Ardour 7 is not installed (no " + file.getFullPathName() + "); scripts/setup.sh installs Debian's ardour package";

    // runOnce puts every command under timeout; without it each run would end with the shell's
    // "not found" status instead of a result.
    if (! juce::File ("/usr/bin/timeout").existsAsFile())
        return "coreutils' timeout is missing";

    return {};
}

ArdourRig::ArdourRig (const juce::File& workFolder)
    : work (workFolder)
    , home (workFolder.getChildFile ("home"))
    , sessions (workFolder.getChildFile ("sessions"))
    , renders (workFolder.getChildFile ("renders"))
{
    // The deletion comes first because home, sessions and renders all lie inside work.
    work.deleteRecursively();

    for (const auto& folder : { home, sessions, renders })
        folder.createDirectory();
}

// These are assignments for env, which adds them to the inherited environment: a variable not
// listed here still reaches the child from the caller.
juce::StringArray ArdourRig::environment (int bufferSize) const
{
    // What /usr/bin/ardour7-lua sets up, with this folder's data (the amp stand-in, the float WAV
    // export format) and the private home. VST3_PATH keeps the scan to the private ~/.vst3.
    // DAW_BUFFER_SIZE is always set, empty for the default, so that the caller's own never leaks in.
    return { "HOME=" + home.getFullPathName(),
             "XDG_CONFIG_HOME=" + home.getChildFile (".config").getFullPathName(),
             "XDG_CACHE_HOME=" + home.getChildFile (".cache").getFullPathName(),
             "XDG_DATA_HOME=" + home.getChildFile (".local/share").getFullPathName(),
             "VST3_PATH=" + home.getChildFile (".vst3").getFullPathName(),
             "LD_LIBRARY_PATH=" + ardourLibraries.getFullPathName(),
             "ARDOUR_DATA_PATH=" + dawData.getChildFile ("ardata").getFullPathName() + ":/usr/share/ardour7",
             "ARDOUR_CONFIG_PATH=/etc/ardour7",
             "ARDOUR_DLL_PATH=" + ardourLibraries.getFullPathName(),
             "VAMP_PATH=/usr/lib/ardour7/vamp",
             "ARDOUR_EXPORT_FORMATS_PATH=" + dawData.getChildFile ("ardata/export").getFullPathName(),
             "DAW_LUA=" + dawData.getChildFile ("lua").getFullPathName(),
             "DAW_BUFFER_SIZE=" + (bufferSize > 0 ? juce::String (bufferSize) : juce::String()) };
}

ArdourRig::Exit ArdourRig::runOnce (const juce::StringArray& command, int timeoutSeconds, int bufferSize) const
{
    // The shell reports the exit status as the last line: juce::ChildProcess cannot tell a crash
    // (a signal) from a clean exit. timeout ends a hang, and kills what ignores its TERM.
    static const juce::String marker = "ardour-rig-exit-status ";
    juce::StringArray arguments { "env" };
    arguments.addArray (environment (bufferSize));
    // sh takes the first word after its script as $0 and the rest as $@, so a 60 second scan
    // becomes timeout -k 10 60 followed by the scanner and its arguments. Paths never become shell
    // text, so spaces in them do no harm. The bare echo starts a new line in case the output ended
    // without one.
    arguments.addArray ({ "/bin/sh", "-c", "timeout -k 10 \"$0\" \"$@\"; status=$?; echo; echo \"" + marker + "$status\"", juce::String (timeoutSeconds) });
    arguments.addArray (command);

    juce::ChildProcess process;
    Exit exit;

    if (! process.start (arguments))
    {
        exit.output = "could not start " + command.joinIntoString (" ");
        return exit;
    }

    // Reading until the output closes comes before the wait: a child with a full pipe would
    // otherwise block and never exit.
    exit.output = process.readAllProcessOutput();
    process.waitForProcessToFinish (20000);

    const auto at = exit.output.lastIndexOf (marker);

    // Without a marker the status stays -1, which callers count as a failed attempt.
    if (at >= 0)
        exit.status = exit.output.substring (at + marker.length()).trim().getIntValue();

    return exit;
}

juce::String ArdourRig::installAndScan()
{
    const auto vst3Folder = home.getChildFile (".vst3");
    const auto bundle = vst3Folder.getChildFile (builtBundle.getFileName());

    if (! builtBundle.isDirectory())
        return "the built bundle is missing: " + builtBundle.getFullPathName();

    vst3Folder.createDirectory();
    // A copy over an older bundle would keep files the new build no longer has.
    bundle.deleteRecursively();

    if (! builtBundle.copyDirectoryTo (bundle))
        return "could not copy the bundle to " + bundle.getFullPathName();

    dateBack (bundle, juce::Time::getCurrentTime() - juce::RelativeTime::seconds (10.0));

    juce::String log;

    for (int attempt = 1; attempt <= attemptsPerCall; ++attempt)
    {
        const auto exit = runOnce ({ vst3Scanner.getFullPathName(), "-f", bundle.getFullPathName() }, 60);
        log << "scan attempt " << attempt << ", status " << exit.status << ":\n"
            << exit.output << "\n";

        // A zero status alone is not enough: a scan that left no cache file is tried again.
        if (exit.status == 0 && scanCacheFile().existsAsFile())
            return {};
    }

    return "Ardour's VST3 scanner failed:\n" + log;
}

juce::File ArdourRig::scanCacheFile() const
{
    for (const auto& entry : juce::RangedDirectoryIterator (home.getChildFile (".cache"), true, "*.v3i"))
        return entry.getFile();

    return {};
}

ArdourRig::Result ArdourRig::runLua (const juce::String& script,
                                     const juce::StringArray& arguments,
                                     const juce::String& doneMarker,
                                     int timeoutSeconds,
                                     const std::function<void()>& beforeEachAttempt,
                                     int bufferSize) const
{
    juce::StringArray command { sessionTool.getFullPathName(),
                                dawData.getChildFile ("lua").getChildFile (script).getFullPathName() };
    command.addArray (arguments);

    Result result;
    juce::String failures;

    while (result.attempts < attemptsPerCall)
    {
        ++result.attempts;

        if (beforeEachAttempt)
            beforeEachAttempt();

        const auto exit = runOnce (command, timeoutSeconds, bufferSize);
        result.output = exit.output;

        // A script that exits with 0 but never printed doneMarker counts as failed.
        if (exit.status == 0 && exit.output.contains (doneMarker))
        {
            result.succeeded = true;
            break;
        }

        // 124 means TERM ended the run; 137 is 128 + 9, the KILL sent ten seconds later.
        failures << script << " attempt " << result.attempts << " ended with status " << exit.status
                 << (exit.status == 124 || exit.status == 137 ? " (time limit)" : "") << "\n";
    }

    // Only a failed result gets the attempt history put before its output; after a success the
    // output is the script's own text and the history goes to the log.
    if (! result.succeeded)
        result.output = failures + result.output;
    else if (failures.isNotEmpty())
        juce::Logger::writeToLog ("Retried Ardour: " + failures);

    return result;
}
