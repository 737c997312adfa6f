#include "DawSession.h"

#include "DemoPhrase.h"
#include "SessionAudio.h"

namespace daw
{
    int samplesAt (double seconds)
    {
        return static_cast<int> (std::lround (seconds * sampleRate));
    }

    const juce::AudioBuffer<float>& guitarPhrase()
    {
        static const auto phrase = []
        {
            const auto notes = DemoPhrase::render (sampleRate);
            const auto leadIn = samplesAt (leadInSeconds), length = samplesAt (phraseSeconds), fade = samplesAt (0.05);
            juce::AudioBuffer<float> buffer (1, leadIn + length);
            buffer.clear();

            for (int n = 0; n < length; ++n)
                buffer.setSample (0, leadIn + n, notes[static_cast<size_t> (n)]);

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
        return rig.sessions.getChildFile (name).getChildFile ((snapshot.isEmpty() ? name : snapshot) + ".ardour");
    }

    juce::String buildSession (const ArdourRig& rig, const juce::String& name, const juce::String& kind)
    {
        const auto folder = rig.sessions.getChildFile (name);
        const auto built = rig.runLua ("build_session.lua", { folder.getFullPathName(), name, kind }, "SAVED", 90, [&folder]
                                       { folder.deleteRecursively(); });

        if (! built.succeeded)
            return "building the " + kind + " session failed:\n" + built.output;

        return putOnEveryTrack (sessionFile (rig, name), guitarPhrase(), sampleRate);
    }

    PlanResult runPlan (const ArdourRig& rig, const juce::String& session, const juce::StringArray& plan)
    {
        PlanResult result;
        const auto planFile = rig.work.getChildFile (session + "-plan.txt");
        const auto outFolder = rig.renders.getChildFile (session);
        planFile.replaceWithText (plan.joinIntoString ("\n") + "\n");

        juce::StringArray exports;

        for (const auto& line : plan)
            if (line.startsWith ("export|"))
                exports.add (line.fromFirstOccurrenceOf ("|", false, false));

        const auto run = rig.runLua ("render_plan.lua",
                                     { rig.sessions.getChildFile (session).getFullPathName(), session, outFolder.getFullPathName(), planFile.getFullPathName() },
                                     "PLAN DONE",
                                     60 + 15 * exports.size(),
                                     [&outFolder]
                                     {
                                         outFolder.deleteRecursively();
                                         outFolder.createDirectory();
                                     });
        result.output = run.output;

        if (! run.succeeded)
        {
            result.error = "the plan on " + session + " failed:\n" + run.output;
            return result;
        }

        for (const auto& name : exports)
        {
            auto rendered = readRender (outFolder.getChildFile (name + ".wav"));

            if (rendered.audio.getNumSamples() == 0 || rendered.sampleRate != sampleRate)
            {
                result.error = "no usable render " + name + ".wav in " + outFolder.getFullPathName();
                return result;
            }

            result.renders[name] = std::move (rendered.audio);
        }

        return result;
    }

    std::map<juce::String, juce::String> dumpedControls (const juce::String& output, const juce::String& tag)
    {
        // dump lines: tag, route, insert number, insert name, I/O and latency, controls (tab separated)
        std::map<juce::String, juce::String> controls;

        for (const auto& line : juce::StringArray::fromLines (output))
        {
            const auto fields = juce::StringArray::fromTokens (line, "\t", {});

            if (fields.size() == 6 && fields[0] == tag)
                controls[fields[1] + " #" + fields[2]] = fields[5];
        }

        return controls;
    }

    juce::String normalised (double plain, double minimum, double maximum)
    {
        return juce::String ((plain - minimum) / (maximum - minimum), 6);
    }

    juce::String point (double phraseSeconds, double normalisedValue)
    {
        return juce::String (leadInSeconds + phraseSeconds, 6) + "=" + juce::String (normalisedValue, 6);
    }
} // namespace daw
