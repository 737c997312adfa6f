// tormel-render: the plug-in's main job from the command line. Renders a WAV file (or a built-in
// slide-guitar demo) through the built VST3, hosted as a DAW hosts it, with presets and parameter
// settings, in one instance or split around an amplifier stand-in; compensates the latency and
// writes the result with a picture of the waveforms and spectra. See usage() for the options.

#include "DemoPhrase.h"
#include "HostedPlugin.h"
#include "RenderAudioFiles.h"
#include "RenderLevels.h"
#include "RenderOptions.h"
#include "RenderSession.h"
#include "WaveformPicture.h"

#include <cmath>
#include <cstdio>
#include <iostream>

#if JUCE_WINDOWS
#include <io.h>
#else
#include <unistd.h>
#endif

namespace
{
    // The process's exit status. wrongCommandLine marks a request the user has to retype, such as
    // an unknown preset or a --set value out of range; failed marks one that was understood but
    // could not be carried out.
    enum ExitCode
    {
        done = 0,
        failed = 1,
        wrongCommandLine = 2
    };

    // Files shorter than this render too quickly for a progress bar to be worth drawing.
    constexpr double progressBarSeconds = 20.0;

    int fail (const juce::String& message, ExitCode code)
    {
        std::cerr << "error: " << message << std::endl;
        return code;
    }

    bool stdoutIsTerminal()
    {
#if JUCE_WINDOWS
        return _isatty (_fileno (stdout)) != 0;
#else
        return isatty (STDOUT_FILENO) != 0;
#endif
    }

    void line (const juce::String& label, const juce::String& text)
    {
        std::cout << "  " << label.paddedRight (' ', 13) << text << '\n';
    }

    juce::String channelsText (int channels)
    {
        return channels == 1 ? "mono" : "stereo";
    }

    // Signed decibels, "+3.00 dB", "-4.50 dB", "0.00 dB" (no sign on what rounds to zero).
    juce::String dB (double value, int decimals = 2)
    {
        const auto scale = std::pow (10.0, decimals);
        const auto rounded = std::round (value * scale) / scale;
        // With two decimals -0.004 rounds to -0.0, which equals zero yet can still print a minus
        // sign. Replacing it with a plain 0.0 gives "0.00 dB"; the sign of other negative values
        // comes from juce::String itself.
        const auto shown = juce::exactlyEqual (rounded, 0.0) ? 0.0 : rounded;
        return (shown > 0.0 ? "+" : "") + juce::String (shown, decimals) + " dB";
    }

    // Joins two sources for each parameter: the plain value from the plug-in's saved state, looked
    // up by ID, and the text the host parameter gives for its current setting. The controller flag
    // only changes the heading.
    void printParameters (const render::ParameterCatalogue& catalogue, juce::AudioPluginInstance& instance, bool controller)
    {
        const auto state = render::readPluginState (instance);
        std::cout << "Parameters" << (controller ? " of the controller" : "")
                  << " (ID, value in the plug-in, as the host shows it, range, name):\n";

        for (const auto& info : catalogue.all())
        {
            const auto found = state.find (info.id);
            const auto value = found != state.end() ? render::formatValue (found->second) : juce::String ("?");
            auto shown = info.parameter->getText (info.parameter->getValue(), 64);

            if (info.unit.isNotEmpty())
                shown << " " << info.unit;

            // describeRange spells out the choices of a discrete parameter, far too long for this
            // column, so a choice shows its bounds alone: "0 to 3" for four choices.
            const auto range = info.discrete ? render::formatValue (info.minimum) + " to " + render::formatValue (info.maximum)
                                             : render::ParameterCatalogue::describeRange (info);

            std::cout << "  " << info.id.paddedRight (' ', 16) << ' ' << value.paddedRight (' ', 8) << ' ' << shown.paddedRight (' ', 24) << ' '
                      << range.paddedRight (' ', 17) << ' ' << info.name << '\n';
        }
    }

    class ProgressBar
    {
    public:
        explicit ProgressBar (bool shown)
            : visible (shown)
        {
        }

        void show (double fraction)
        {
            if (! visible)
                return;

            constexpr int width = 40;
            // A fraction of 0.5 fills 20 of the 40 cells. The clamp keeps both counts between 0
            // and 40; a negative one would turn into a huge length when cast to size_t.
            const auto filled = juce::jlimit (0, width, static_cast<int> (fraction * width));
            std::cout << "\rrendering [" << std::string (static_cast<size_t> (filled), '#')
                      << std::string (static_cast<size_t> (width - filled), '.') << "] "
                      << juce::String (juce::roundToInt (fraction * 100.0)).paddedLeft (' ', 3) << " %" << std::flush;
        }

        void clear()
        {
            // The bar takes 58 columns: 11 for "rendering [", 40 cells, 2 for the bracket and
            // space, 3 for the number and 2 for " %". The 60 spaces have to grow along with it.
            if (visible)
                std::cout << '\r' << std::string (60, ' ') << '\r' << std::flush;
        }

    private:
        bool visible;
    };

    // Turns the verdict of LinkCheck::judge into a sentence. With the controller's gain at +3 dB,
    // configure picks -18 dB as the decoy, so a measured +3.00 dB reads as linked and -18.00 dB as
    // not linked.
    juce::String linkSummary (const render::SessionReport& report)
    {
        const auto controllerGain = dB (report.expectedLinkedGainDb);
        const auto decoy = dB (report.decoyOutputDb, 1);

        switch (report.verdict)
        {
            case render::LinkVerdict::linked:
                return "linked (inferred: the After amp instance applied " + dB (report.measuredGainDb)
                       + ", the gain the controller sets; its own \"Output\" is " + decoy + ")";
            case render::LinkVerdict::ownSettings:
                return "NOT linked: the After amp instance applied its own \"Output\" (" + dB (report.measuredGainDb)
                       + "), not the controller's " + controllerGain;
            case render::LinkVerdict::undetermined:
                // Without a measurement judge leaves measuredGainDb at its initial 0.0, which
                // printed would pass for a real 0.00 dB, so gainMeasured is tested first.
                return report.gainMeasured
                           ? "unknown: the After amp instance applied " + dB (report.measuredGainDb) + ", neither the controller's "
                                 + controllerGain + " nor its own " + decoy
                           : juce::String ("unknown: no signal reached the After amp instance");
            case render::LinkVerdict::notSplit:
                break;
        }

        return {};
    }

    // "feel=60" for each --set, as typed.
    juce::StringArray settingTexts (const render::RenderOptions& options)
    {
        juce::StringArray texts;
        for (const auto& set : options.sets)
            texts.add (set.id + "=" + set.valueText);

        return texts;
    }

    juce::String outputFormatText (int bits)
    {
        return bits == 32 ? juce::String ("32-bit float") : juce::String (bits) + "-bit";
    }

    // One render, step by step. A step that fails prints why and keeps the exit status.
    class RenderJob
    {
    public:
        explicit RenderJob (const render::RenderOptions& opts)
            : options (opts)
        {
        }

        int getExitCode() const noexcept { return exitCode; }
        bool isRendering() const { return options.output != juce::File(); }

        // Mistakes on the command line that only a look at the presets and the files reveals.
        bool checkRequest()
        {
            // The pointer leads into the static table behind presets(), so it stays valid for the
            // rest of the run; nullptr stands for "no preset asked for" once the check below has
            // passed.
            preset = options.preset.isNotEmpty() ? render::findPreset (options.preset) : nullptr;

            if (options.preset.isNotEmpty() && preset == nullptr)
                return stop ("unknown preset " + options.preset.quoted() + " (choose " + render::presetNameList() + ")", wrongCommandLine);

            // One file on the line is the output of a demo render. When it already exists it is far more
            // likely a recording meant as the input, so it is never overwritten that way.
            if (isRendering() && options.input == juce::File() && options.output.exists())
                return stop (options.output.getFullPathName().quoted() + " already exists: to render it, name an output file after it;"
                                                                         " to write the demo there, remove it first",
                             wrongCommandLine);

            return true;
        }

        // The input: a file, or the demo phrase.
        bool readInput()
        {
            if (options.input == juce::File())
            {
                const auto demo = DemoPhrase::render (sampleRate);
                input.setSize (1, static_cast<int> (demo.size()));
                std::copy (demo.begin(), demo.end(), input.getWritePointer (0));
                inputText = "built-in slide-guitar demo (mono, " + juce::String (sampleRate, 0) + " Hz, "
                            + juce::String (input.getNumSamples() / sampleRate, 3) + " s)";
                return true;
            }

            if (! render::readWav (options.input, input, sampleRate, error))
                return stop (error, failed);

            inputText = options.input.getFullPathName() + " (" + channelsText (input.getNumChannels()) + ", "
                        + juce::String (sampleRate, 0) + " Hz, " + juce::String (input.getNumSamples() / sampleRate, 3) + " s)";
            return true;
        }

        // The outputs are written into temporary files beside them and renamed at the end, so a
        // failed render never leaves a half-written file. Trying the folder now fails fast.
        bool reserveOutputFiles()
        {
            if (! isRendering())
                return true;

            const auto folder = options.output.getParentDirectory();

            if (! folder.isDirectory())
                return stop ("cannot write " + options.output.getFullPathName().quoted() + ": the folder "
                                 + folder.getFullPathName().quoted() + " does not exist",
                             failed);

            for (const auto& target : { options.output, picture })
                if (target.isDirectory())
                    return stop ("cannot write " + target.getFullPathName().quoted() + ": it is a folder", failed);

            // Each TemporaryFile deletes its temporary when the job is destroyed, so a step that
            // fails later needs no cleanup. Lying beside the target, the file can be renamed
            // without copying between volumes.
            wavTemp = std::make_unique<juce::TemporaryFile> (options.output, juce::TemporaryFile::useHiddenFile);
            pngTemp = std::make_unique<juce::TemporaryFile> (picture, juce::TemporaryFile::useHiddenFile);

            if (! wavTemp->getFile().create())
                return stop ("cannot write in the folder " + folder.getFullPathName().quoted(), failed);

            return true;
        }

        // The plug-in, as a DAW loads it.
        bool loadPlugin()
        {
            settings.bundle = options.plugin != juce::File() ? options.plugin
                                                             : hosting::findPluginBundle (juce::File::getSpecialLocation (juce::File::currentExecutableFile));
            // The rate and channel count come from the input, so readInput has to run first. In a
            // split chain the channel count applies to the controller, while the After amp
            // instance takes stereo.
            settings.sampleRate = sampleRate;
            settings.blockSize = options.blockSize;
            settings.inputChannels = input.getNumChannels();
            settings.split = options.split;
            settings.appendTail = options.appendTail;

            if (! session.load (settings, error))
                return stop (error, failed);

            return true;
        }

        // The preset's values, then the --set ones in order, each checked against the plug-in's
        // parameters before any is written.
        bool configurePlugin()
        {
            std::vector<render::ParameterWrite> writes;

            if (preset != nullptr)
            {
                for (const auto& write : preset->writes)
                {
                    // A preset value that does not fit is no mistake of the user's, so it ends
                    // with failed, while a bad --set below ends with wrongCommandLine. The preset
                    // has no typed text, hence formatValue.
                    const auto problem = session.getCatalogue().check (write.id, write.value, render::formatValue (write.value));

                    if (problem.isNotEmpty())
                        return stop ("the preset " + options.preset.quoted() + " does not fit this plug-in: " + problem, failed);

                    writes.push_back (write);
                }
            }

            // configure writes in list order, so a --set overrides the preset: if the preset
            // writes feel as 40 and the user gives feel=60, both writes are made and 60 remains.
            for (const auto& set : options.sets)
            {
                const auto problem = session.getCatalogue().check (set.id, set.value, set.valueText);

                if (problem.isNotEmpty())
                    return stop (problem, wrongCommandLine);

                writes.push_back ({ set.id, set.value });
            }

            // configure has to precede prepare, which starts the instances and reads their latency
            // with the chosen settings in place. If configure fails, || skips prepare, and error
            // holds the text of the step that failed.
            if (! session.configure (writes, error) || ! session.prepare (error))
                return stop (error, failed);

            return true;
        }

        void listParameters() const
        {
            printParameters (session.getCatalogue(), session.getMainInstance(), options.split);
        }

        // The method shares its name with the namespace; render::writeWav and the like still
        // compile here because a name before :: is looked up among namespaces and types only.
        void render()
        {
            // At 48000 Hz the bar appears from 960000 samples on. The callback may hold bar by
            // reference because session.render calls it only while it is running.
            ProgressBar bar (stdoutIsTerminal() && input.getNumSamples() >= progressBarSeconds * sampleRate);
            session.render (input, output, report, [&bar] (double fraction)
                            { bar.show (fraction); });
            bar.clear();
        }

        // The picture, then both files into place.
        bool writeFiles()
        {
            // Both files are finished as temporaries before either is moved, so a failed picture
            // also leaves an earlier output file as it was.
            if (! render::writeWav (wavTemp->getFile(), output, sampleRate, options.bits, error))
                return stop (error, failed);

            if (! writePicture())
                return false;

            // The recording moves first and the picture only if that worked, so a new picture
            // never lands beside an old recording.
            if (! wavTemp->overwriteTargetFileWithTemporary() || ! pngTemp->overwriteTargetFileWithTemporary())
                return stop ("cannot move the finished files to " + options.output.getFullPathName().quoted(), failed);

            return true;
        }

        void printSummary() const
        {
            std::cout << "Rendered through " << settings.bundle.getFullPathName() << '\n';
            printFilesAndSettings();
            printChain();
            printLevelsAndSpeed();
            std::cout << std::flush;
        }

    private:
        // Records the exit status and returns false, so a step can print its reason, keep its
        // status and end in one statement. The message is printed here, and run() adds nothing to
        // it.
        bool stop (const juce::String& message, ExitCode code)
        {
            exitCode = fail (message, code);
            return false;
        }

        // The content points at the job's own buffers instead of copying them, so it must not
        // outlive the job; writePicture draws it at once.
        WaveformPicture::Content pictureContent() const
        {
            const auto settingList = settingTexts (options);

            WaveformPicture::Content content;
            content.title = "Tormel Calvane" + (options.split ? juce::String (" - split chain") : juce::String())
                            + (options.preset.isNotEmpty() ? " - " + options.preset : juce::String());
            content.subtitle = "Input: " + (options.input != juce::File() ? options.input.getFileName() : juce::String ("built-in demo"))
                               + "   Output: " + options.output.getFileName() + "   " + juce::String (sampleRate, 0) + " Hz"
                               + (settingList.isEmpty() ? juce::String() : "   Settings: " + settingList.joinIntoString (", "))
                               + "\nLatency of " + juce::String (report.compensatedLatency) + " samples compensated: input and output line up.";
            content.sampleRate = sampleRate;
            content.input = &input;
            content.output = &output;
            return content;
        }

        bool writePicture()
        {
            // The stream closes when this method returns, and that has to happen before writeFiles
            // renames the file: Windows can refuse to move a file that is still open for writing.
            juce::FileOutputStream stream (pngTemp->getFile());

            if (stream.failedToOpen())
                return stop ("cannot write " + picture.getFullPathName().quoted() + ": " + stream.getStatus().getErrorMessage(), failed);

            if (! WaveformPicture::writePng (WaveformPicture::draw (pictureContent()), stream, error))
                return stop ("cannot write " + picture.getFullPathName().quoted() + ": " + error, failed);

            return true;
        }

        void printFilesAndSettings() const
        {
            const auto settingList = settingTexts (options);

            line ("input", inputText);
            // The length is that of the output buffer, tail included: 48000 input samples plus a
            // tail of 24000 at 48000 Hz print as 1.500 s. Latency does not add to it.
            line ("output", options.output.getFullPathName() + " (stereo, " + outputFormatText (options.bits) + ", " + juce::String (output.getNumSamples() / sampleRate, 3) + " s)");
            line ("picture", picture.getFullPathName());

            if (options.preset.isNotEmpty())
                line ("preset", options.preset);

            if (! settingList.isEmpty())
                line ("set", settingList.joinIntoString (", "));

            if (input.getNumChannels() == 1)
                line ("channels", "mono in, stereo out");

            line ("block", juce::String (options.blockSize) + " samples, offline");
        }

        void printChain() const
        {
            if (options.split)
            {
                // report.pair counts from 0, so 0 prints as A and 2 as C. 'A' + int is an int, and
                // charToString makes it a letter instead of the number 65.
                line ("split chain", "pair " + juce::String::charToString (static_cast<juce::juce_wchar> ('A' + report.pair)) + ": \"Before amp (controller)\" -> amplifier stand-in -> \"After amp (linked)\"");
                // One figure serves both instances because prepare refuses a chain whose instances
                // report different latencies. At 64 samples each, the chain compensates 128.
                line ("latency", juce::String (report.latencyPerInstance) + " samples per instance, " + juce::String (report.compensatedLatency) + " for the chain, compensated (output lines up with input)");
                line ("controller", "\"Output\" " + dB (report.controllerOutputDb, 1) + ", not applied before the amp");
                line ("link state", linkSummary (report));
            }
            else
            {
                line ("latency", juce::String (report.compensatedLatency) + " samples, compensated (output lines up with input)");
            }

            if (report.tailSamples > 0)
                line ("tail", juce::String (report.tailSamples) + " samples appended");
        }

        void printLevelsAndSpeed() const
        {
            const auto inputLevels = render::Levels::of (input);
            const auto outputLevels = render::Levels::of (output);
            const auto audioSeconds = static_cast<double> (input.getNumSamples()) / sampleRate;
            // 10 s of audio processed in 0.5 s give a factor of 0.0500 and "20.0x". The processing
            // time also covers the latency padding and the tail. A factor of 0 has no finite
            // reciprocal, so 0.0 is printed.
            const auto factor = report.processingSeconds / audioSeconds;

            line ("input level", "peak " + render::Levels::format (inputLevels.peakDb) + " dBFS, RMS " + render::Levels::format (inputLevels.rmsDb) + " dBFS");
            line ("output level", "peak " + render::Levels::format (outputLevels.peakDb) + " dBFS, RMS " + render::Levels::format (outputLevels.rmsDb) + " dBFS");
            line ("speed", juce::String (audioSeconds, 3) + " s of audio in " + juce::String (report.processingSeconds, 3) + " s: real-time factor " + juce::String (factor, 4) + " (" + juce::String (factor > 0.0 ? 1.0 / factor : 0.0, 1) + "x faster than real time)");
        }

        // Held by reference, so the options must outlive the job. Declared first because the
        // initialisers of sampleRate and picture below read it, and members are initialised in the
        // order of their declaration.
        const render::RenderOptions& options;
        const render::Preset* preset = nullptr;
        int exitCode = done;

        juce::AudioBuffer<float> input;
        double sampleRate = options.demoRate;
        juce::String inputText;
        juce::String error;

        const juce::File picture = render::pictureFileFor (options.output);
        std::unique_ptr<juce::TemporaryFile> wavTemp, pngTemp;

        render::SessionSettings settings;
        render::RenderSession session;
        juce::AudioBuffer<float> output;
        render::SessionReport report;
    };

    // The order matters: checkRequest finds the preset that configurePlugin writes, readInput
    // supplies the rate and channel count loadPlugin needs, and the output files are reserved
    // before the slow part begins. || stops at the first step that fails, which has already
    // printed its reason.
    int run (const render::RenderOptions& options)
    {
        RenderJob job (options);

        if (! job.checkRequest() || ! job.readInput() || ! job.reserveOutputFiles() || ! job.loadPlugin() || ! job.configurePlugin())
            return job.getExitCode();

        if (options.printParameters)
            job.listParameters();

        if (! job.isRendering())
            return done;

        job.render();

        if (! job.writeFiles())
            return job.getExitCode();

        job.printSummary();
        return done;
    }
} // namespace

int main (int argc, char* argv[])
{
    juce::StringArray arguments;

    for (int i = 1; i < argc; ++i)
        arguments.add (juce::String::fromUTF8 (argv[i]));

    render::RenderOptions options;
    juce::String error;

    if (! render::parseArguments (arguments, options, error))
        return fail (error, wrongCommandLine);

    if (options.help)
    {
        std::cout << render::usage();
        return done;
    }

    // Sets up JUCE's message manager and makes this the message thread, which hosting the plug-in
    // needs. Its scope encloses run(), so the job and its plug-in instances are gone before JUCE
    // shuts down.
    juce::ScopedJuceInitialiser_GUI juce;
    return run (options);
}
