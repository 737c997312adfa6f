/*
 * Prepares and runs the Ardour work behind the DAW tests. A recording is synthesised once,
 * buildSession has a Lua script save a session and then puts the recording on its tracks, and
 * renderEach or carryOut loads that saved session, so it must be built first. Both go through
 * runPlan, which writes the plan to a text file and starts Ardour on it. Errors come back as text,
 * where empty means success, and the printed output is kept so that dumpedControls can parse it
 * afterwards.
 */
#include "DawSession.h"

#include "DemoPhrase.h"
#include "SessionAudio.h"

namespace daw
{
    int samplesAt (double seconds)
    {
        // Rounds, because a product landing a hair under a whole number would lose a sample if
        // truncated.
        return static_cast<int> (std::lround (seconds * sampleRate));
    }

    const juce::AudioBuffer<float>& guitarPhrase()
    {
        // Rendered on the first call only; the returned reference stays valid for the rest of the
        // program.
        static const auto phrase = []
        {
            const auto notes = DemoPhrase::render (sampleRate);
            const auto leadIn = samplesAt (leadInSeconds), length = samplesAt (phraseSeconds), fade = samplesAt (0.05);
            // 12000 samples of lead-in plus 192000 of phrase make 204000. JUCE leaves a new
            // buffer's memory unset, so without the clear the lead-in would hold garbage.
            juce::AudioBuffer<float> buffer (1, leadIn + length);
            buffer.clear();

            // The index is unchecked: the rendered notes must hold at least phraseSeconds worth of
            // samples.
            for (int n = 0; n < length; ++n)
                buffer.setSample (0, leadIn + n, notes[static_cast<size_t> (n)]);

            // The last 2400 samples ramp down, so the cut at the end of the phrase makes no click.
            buffer.applyGainRamp (0, leadIn + length - fade, fade, 1.0f, 0.0f);
            return buffer;
        }();

        return phrase;
    }

    juce::File workFolderFor (const char* suite)
    {
        return juce::File (TORMEL_DAW_WORK_DIR).getChildFile (suite);
    }

    juce::File sessionFile (const ArdourRig& rig, const juce::String& name, const juce::String& snapshot)
    {
        // With session "split", no snapshot gives split/split.ardour and "resaved" gives
        // split/resaved.ardour.
        return rig.sessions.getChildFile (name).getChildFile ((snapshot.isEmpty() ? name : snapshot) + ".ardour");
    }

    juce::String buildSession (const ArdourRig& rig, const juce::String& name, const juce::String& kind, const juce::AudioBuffer<float>& recording)
    {
        const auto folder = rig.sessions.getChildFile (name);
        // The callback empties the session folder, so an attempt doesn't build on what an earlier
        // one left.
        const auto built = rig.runLua ("build_session.lua", { folder.getFullPathName(), name, kind }, "SAVED", 60, [&folder]
                                       { folder.deleteRecursively(); });

        if (! built.succeeded)
            return "building the " + kind + " session failed:\n" + built.output;

        return putOnEveryTrack (sessionFile (rig, name), recording, sampleRate);
    }

    namespace
    {
        // Carries out plan lines on a snapshot of the saved session (its own when empty) in a run of
        // Ardour of its own, the plan file kept beside the renders for a look after a failure.
        ArdourRig::Result runPlan (const ArdourRig& rig,
                                   const juce::String& session,
                                   const juce::String& snapshot,
                                   const juce::String& planName,
                                   const juce::StringArray& plan,
                                   int bufferSize,
                                   const std::function<void()>& beforeEachAttempt)
        {
            // Named after session and plan, as in split-full-plan.txt; a later run with the same
            // two names replaces it.
            const auto planFile = rig.work.getChildFile (session + "-" + planName + "-plan.txt");
            // JUCE would end lines with \r\n by default; the explicit "\n" keeps a stray \r out of
            // the last field of a plan line.
            planFile.replaceWithText (plan.joinIntoString ("\n") + "\n", false, false, "\n");
            const auto outFolder = rig.renders.getChildFile (session);
            outFolder.createDirectory();

            return rig.runLua ("render_plan.lua",
                               { rig.sessions.getChildFile (session).getFullPathName(),
                                 snapshot.isEmpty() ? session : snapshot,
                                 outFolder.getFullPathName(),
                                 planFile.getFullPathName() },
                               "PLAN DONE",
                               60,
                               beforeEachAttempt,
                               bufferSize);
        }
    } // namespace

    juce::String carryOut (const ArdourRig& rig, const juce::String& session, const juce::String& name, const juce::StringArray& plan)
    {
        const auto run = runPlan (rig, session, {}, name, plan, 0, {});
        return run.succeeded ? juce::String() : name + " on " + session + " failed:\n" + run.output;
    }

    Renders renderEach (const ArdourRig& rig, const juce::String& session, const std::vector<RenderJob>& jobs)
    {
        Renders result;

        for (const auto& job : jobs)
        {
            // A copy, since the jobs are const. The export goes last so that it renders the state
            // left by all the other plan lines.
            auto plan = job.plan;
            plan.add ("export|" + job.name);
            const auto wav = rig.renders.getChildFile (session).getChildFile (job.name + ".wav");
            // Removing the old file first keeps a render from an earlier run from being read as
            // this one's.
            const auto run = runPlan (rig, session, job.snapshot, job.name, plan, job.bufferSize, [&wav]
                                      { wav.deleteFile(); });
            // Appended before the checks, so the output of a failing run is kept as well. Renders
            // finished before a failure also stay in the result.
            result.output << run.output;

            if (! run.succeeded)
            {
                result.error = "rendering " + job.name + " on " + session + " failed:\n" + run.output;
                return result;
            }

            // A buffer size the backend quietly replaced would make a comparison of sizes compare nothing.
            if (job.bufferSize > 0 && ! run.output.contains ("BUFFER\t" + juce::String (job.bufferSize) + "\n"))
            {
                result.error = "Ardour did not run " + job.name + " at a buffer size of " + juce::String (job.bufferSize) + "; it printed:\n" + run.output;
                return result;
            }

            auto rendered = readRender (wav);

            // Tests turn seconds into sample indices with the fixed sampleRate, so a render at
            // another rate would be measured in the wrong places.
            if (rendered.audio.getNumSamples() == 0 || rendered.sampleRate != sampleRate)
            {
                result.error = "no usable render " + wav.getFullPathName() + "; the run printed:\n" + run.output;
                return result;
            }

            result.audio[job.name] = std::move (rendered.audio);
        }

        return result;
    }

    std::map<juce::String, Controls> dumpedControls (const juce::String& output, const juce::String& tag)
    {
        // dump lines: tag, route, insert number, insert name, I/O and latency, controls (tab separated)
        std::map<juce::String, Controls> found;

        for (const auto& line : juce::StringArray::fromLines (output))
        {
            const auto fields = juce::StringArray::fromTokens (line, "\t", {});

            // Ardour's other output, other tags and other plug-ins are passed over here.
            if (fields.size() != 6 || fields[0] != tag || fields[3] != "Tormel Calvane")
                continue;

            // "Guitar" and "1" give the key "Guitar #1". If a tag was dumped more than once, the
            // entries merge and the later value wins.
            auto& controls = found[fields[1] + " #" + fields[2]];

            // Splitting at the last "=" keeps a label that contains one whole.
            for (const auto& control : juce::StringArray::fromTokens (fields[5], ";", {}))
                controls[control.upToLastOccurrenceOf ("=", false, false)] = control.fromLastOccurrenceOf ("=", false, false);
        }

        return found;
    }

    juce::String normalised (double plain, double minimum, double maximum)
    {
        // -6 in a range of -18 to 6 gives 12 / 24, printed as 0.500000. Nothing is clamped, and
        // the two limits must differ.
        return juce::String ((plain - minimum) / (maximum - minimum), 6);
    }

    juce::String point (double phraseSeconds, double normalisedValue)
    {
        // Phrase second 1.5 with value 0 becomes "1.750000=0.000000".
        return juce::String (leadInSeconds + phraseSeconds, 6) + "=" + juce::String (normalisedValue, 6);
    }
} // namespace daw
