/*
 * Turns the argument list into a RenderOptions, or into the reason why it is wrong. A cursor hands
 * out the arguments; each one sets a switch, feeds its value to a reader function, or is collected
 * as a file name. Files are placed and combinations checked only after the whole line is read, so
 * options may come in any order. Fields are filled in along the way, so after a failure the
 * options may be half set and should not be used.
 */
#include "RenderOptions.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <utility>

namespace render
{
    namespace
    {
        // Shared by the check and the message in readBlock; usage() spells the same limit out in
        // its text.
        constexpr int maxBlockSize = 16384;

        bool isWholeNumber (const juce::String& text)
        {
            // Digits only: a sign, a space or a decimal point makes the text fail, so "-5" and
            // "512.0" are both refused.
            return text.isNotEmpty() && text.containsOnly ("0123456789");
        }

        // The whole text must be a number; anything else (including "nan") reads as NaN.
        float parseValue (const juce::String& text)
        {
            // Kept in a local string because the end pointer below is compared with this same
            // buffer.
            const auto trimmed = text.trim().toStdString();

            // strtod reads nothing from an empty text and returns 0, and its end pointer would
            // then match the end of the text, so "" would pass as zero.
            if (trimmed.empty())
                return std::numeric_limits<float>::quiet_NaN();

            char* end = nullptr;
            const auto value = std::strtod (trimmed.c_str(), &end);

            // strtod stops at the first character it cannot use: "12abc" ends at "a" and becomes
            // NaN, while "1e3" is read whole as 1000. It also accepts "inf", so callers still have
            // to check the range.
            if (end != trimmed.c_str() + trimmed.size())
                return std::numeric_limits<float>::quiet_NaN();

            return static_cast<float> (value);
        }

        // Walks the arguments one at a time. --name=value reads as --name value.
        class ArgumentCursor
        {
        public:
            // Keeps a reference, not a copy: the array must outlive the cursor.
            explicit ArgumentCursor (const juce::StringArray& all)
                : arguments (all)
            {
            }

            // Moves to the next argument; false after the last.
            bool next()
            {
                if (++index >= arguments.size())
                    return false;

                name = arguments[index];
                attached = {};
                hasAttached = false;

                // Only names with two dashes are split, so a file called "a=b.wav" stays whole.
                // The cut is at the first equals sign: "--set=mix=50" gives the name "--set" and
                // the value "mix=50".
                if (name.startsWith ("--") && name.containsChar ('='))
                {
                    // Must come before the next line, which cuts the value off the name.
                    attached = name.fromFirstOccurrenceOf ("=", false, false);
                    name = name.upToFirstOccurrenceOf ("=", false, false);
                    hasAttached = true;
                }

                return true;
            }

            const juce::String& getName() const noexcept { return name; }

            // The option's value: the attached one, or else the next argument.
            bool takeValue (juce::String& value, juce::String& error)
            {
                // Goes by the flag and not by the text, so "--preset=" yields an empty value
                // instead of swallowing the next argument.
                if (hasAttached)
                {
                    value = attached;
                    return true;
                }

                if (index + 1 >= arguments.size())
                {
                    error = name + " needs a value";
                    return false;
                }

                // Takes the next argument as it stands, even if it starts with a dash, and steps
                // past it so that next() does not see it again. "--set --split" thus tries
                // "--split" as the value, which readSet refuses for want of an equals sign.
                value = arguments[++index];
                return true;
            }

            // A switch: set by its name alone.
            bool takeFlag (bool& target, juce::String& error) const
            {
                // A value attached to a switch, as in "--split=1", is an error rather than being
                // ignored.
                if (hasAttached)
                {
                    error = name + " takes no value";
                    return false;
                }

                target = true;
                return true;
            }

        private:
            const juce::StringArray& arguments;
            // One before the first argument, because next() steps forward before it reads.
            int index = -1;
            juce::String name, attached;
            bool hasAttached = false;
        };

        bool readPreset (const juce::String& value, RenderOptions& options, juce::String& error)
        {
            // A filled preset marks the option as already seen. Whether a preset of that name
            // exists is not checked here.
            if (options.preset.isNotEmpty())
            {
                error = "--preset given twice";
                return false;
            }

            options.preset = value;
            return true;
        }

        bool readSet (const juce::String& value, RenderOptions& options, juce::String& error)
        {
            // The ID must not be blank, so "=3" fails. The value may be: "mix=" passes with an
            // empty text and a NaN value.
            if (! value.containsChar ('=') || value.upToFirstOccurrenceOf ("=", false, false).trim().isEmpty())
            {
                error = "--set needs ID=VALUE, not " + value.quoted();
                return false;
            }

            SetOption set;
            set.id = value.upToFirstOccurrenceOf ("=", false, false).trim();
            set.valueText = value.fromFirstOccurrenceOf ("=", false, false).trim();
            // A text that is no number is not refused here. It is stored as NaN beside the typed
            // text, and ParameterCatalogue::check builds the message, which can then include the
            // parameter's range.
            set.value = parseValue (set.valueText);
            // Kept in the order typed, and an ID given twice is stored twice.
            options.sets.push_back (set);
            return true;
        }

        bool readBlock (const juce::String& value, RenderOptions& options, juce::String& error)
        {
            // The order of the tests matters: digits only, then at most six of them, so
            // getIntValue sees no more than 999999 and cannot overflow. Leading zeros are fine
            // within that length: "0512" is 512.
            if (! isWholeNumber (value) || value.length() > 6 || value.getIntValue() < 1 || value.getIntValue() > maxBlockSize)
            {
                error = "--block " + value + " is not a block size from 1 to " + juce::String (maxBlockSize);
                return false;
            }

            options.blockSize = value.getIntValue();
            return true;
        }

        bool readRate (const juce::String& value, RenderOptions& options, juce::String& error)
        {
            const auto rate = parseValue (value);

            // Negated so that NaN, the result for a text that is no number, fails along with rates
            // outside the range.
            if (! (rate >= 8000.0f && rate <= 384000.0f))
            {
                error = "--rate " + value + " is not a sample rate from 8000 to 384000 Hz";
                return false;
            }

            options.demoRate = static_cast<double> (rate);
            // Recorded separately because "--rate 48000" leaves demoRate at its default;
            // checkCombinations needs to know that the option was typed.
            options.rateGiven = true;
            return true;
        }

        bool readBits (const juce::String& value, RenderOptions& options, juce::String& error)
        {
            // Compares the text itself, so "16.0" and "016" are refused.
            if (value != "16" && value != "24" && value != "32")
            {
                error = "--bits " + value + " is not 16, 24 or 32";
                return false;
            }

            options.bits = value.getIntValue();
            return true;
        }

        bool readPlugin (const juce::String& value, RenderOptions& options, juce::String&)
        {
            // getChildFile returns an absolute path unchanged and resolves a relative one against
            // the working folder. The unnamed error parameter is there to match ValueReader; this
            // reader cannot fail.
            options.plugin = juce::File::getCurrentWorkingDirectory().getChildFile (value);
            return true;
        }

        // Returns a pointer into options, for takeFlag to set, or null when the name is no switch.
        bool* findFlag (const juce::String& name, RenderOptions& options)
        {
            if (name == "-h" || name == "--help")
                return &options.help;

            if (name == "--split")
                return &options.split;

            if (name == "--tail")
                return &options.appendTail;

            if (name == "--print-parameters")
                return &options.printParameters;

            return nullptr;
        }

        using ValueReader = bool (*) (const juce::String& value, RenderOptions& options, juce::String& error);

        ValueReader findValueReader (const juce::String& name)
        {
            // A new option with a value needs a reader function of this signature and a row here;
            // usage() is kept by hand. Names must match exactly, including case.
            static const std::pair<const char*, ValueReader> readers[] = {
                { "--preset", readPreset },
                { "--set", readSet },
                { "--block", readBlock },
                { "--rate", readRate },
                { "--bits", readBits },
                { "--plugin", readPlugin },
            };

            for (const auto& [option, reader] : readers)
                if (name == option)
                    return reader;

            return nullptr;
        }

        // One argument: a switch, an option and its value, or a file.
        bool readArgument (ArgumentCursor& cursor, RenderOptions& options, juce::StringArray& files, juce::String& error)
        {
            // A reference into the cursor. It holds through takeValue, which moves the index but
            // leaves the name alone; the next call to next() overwrites it.
            const auto& name = cursor.getName();

            if (auto* flag = findFlag (name, options))
                return cursor.takeFlag (*flag, error);

            if (const auto reader = findValueReader (name))
            {
                juce::String value;
                // The reader runs only once a value was found; otherwise the message from
                // takeValue stands.
                return cursor.takeValue (value, error) && reader (value, options, error);
            }

            // Catches mistyped options before they can pass for file names. A lone "-" counts as a
            // file, and a file whose name starts with a dash can be given as "./-name.wav".
            if (name.startsWith ("-") && name.length() > 1)
            {
                error = "unknown option " + name + " (--help lists the options)";
                return false;
            }

            files.add (name);
            return true;
        }

        // The files named on the line: an input and an output, or the output alone.
        bool placeFiles (const juce::StringArray& files, RenderOptions& options, juce::String& error)
        {
            const auto cwd = juce::File::getCurrentWorkingDirectory();

            if (files.size() > 2)
            {
                error = "too many files: give at most an input and an output";
                return false;
            }

            if (files.size() == 2)
                options.input = cwd.getChildFile (files[0]);

            // The last name is the output in both cases. With one name the input stays unset,
            // which means the demo.
            if (files.size() >= 1)
                options.output = cwd.getChildFile (files[files.size() - 1]);

            if (files.isEmpty() && ! options.printParameters)
            {
                error = "no output file given (--help shows the usage)";
                return false;
            }

            // The test ignores case, so "OUT.WAV" passes. It also keeps the picture apart from the
            // audio, since pictureFileFor changes only the extension. The output is unset here
            // only when parameters are to be listed.
            if (options.output != juce::File() && ! options.output.hasFileExtension (".wav"))
            {
                error = "the output " + options.output.getFullPathName().quoted() + " must be a .wav file";
                return false;
            }

            return true;
        }

        // Options that each make sense alone but not together.
        bool checkCombinations (const RenderOptions& options, juce::String& error)
        {
            // Relies on placeFiles having filled in the input. With an output alone the rate is
            // allowed.
            if (options.rateGiven && options.input != juce::File())
            {
                error = "--rate sets the demo's rate; a file renders at its own rate";
                return false;
            }

            if (options.split)
            {
                for (const auto& set : options.sets)
                {
                    // readSet has trimmed the ID, so " stage = 1" is caught as well.
                    if (set.id == "stage")
                    {
                        error = "--split sets the placements itself; leave out --set stage";
                        return false;
                    }
                }
            }

            return true;
        }
    } // namespace

    juce::String usage()
    {
        // The limits and defaults in this text are typed out by hand: block size, rate and bits
        // repeat the checks above and the initial values in RenderOptions, so change them
        // together.
        return "usage: tormel-render [options] [input.wav] output.wav\n"
               "\n"
               "Renders a WAV file through the Tormel Calvane VST3, hosted as a DAW hosts it, and\n"
               "writes output.wav and output.png (waveforms and spectra of input and output). Without\n"
               "an input file it renders a built-in ten-second slide-guitar phrase (into an output file\n"
               "that does not exist yet, so that a recording named alone is never overwritten).\n"
               "\n"
               "options:\n"
               "  --preset NAME       \"Dunvesk Slide\", \"Clear Slide\" or \"Open & Wide\"; applied first\n"
               "  --set ID=VALUE      set a parameter by its ID to a plain value: in its unit (% dB ms Hz s),\n"
               "                      0 or 1 for a switch, the index of a choice; repeatable, applied in order\n"
               "  --split             split chain: a \"Before amp (controller)\" instance, an amplifier\n"
               "                      stand-in and an \"After amp (linked)\" instance on the same pair;\n"
               "                      --preset and --set go to the controller (--set group=N picks the pair)\n"
               "  --block N           host block size in samples, 1 to 16384 (default 512)\n"
               "  --rate HZ           sample rate of the demo, 8000 to 384000 (default 48000);\n"
               "                      a file always renders at its own rate\n"
               "  --bits 16|24|32     output format: 16 or 24-bit integer, 32-bit float (default 32)\n"
               "  --tail              append the plug-in's tail (0.5 s per instance) so the double rings out\n"
               "  --print-parameters  list the parameters: ID, value in the plug-in, range and name;\n"
               "                      without an output file the tool only lists them\n"
               "  --plugin PATH       host this VST3 bundle; without it the tool takes the first of\n"
               "                      <prefix>/lib/vst3 (beside its own bin folder), its build tree,\n"
               "                      ~/.vst3, /usr/lib/vst3 and /usr/local/lib/vst3\n"
               "  -h, --help          show this text\n"
               "\n"
               "Mono input is processed mono in, stereo out, so the doubled voice and the width can spread:\n"
               "the output is always stereo. The plug-in's latency is compensated: the output lines up\n"
               "with the input sample for sample and is as long (plus the tail with --tail).\n"
               "The amplifier stand-in of --split is a 90 Hz high-pass, an asymmetric tanh curve with\n"
               "18 dB of drive, a 20 Hz coupling high-pass, a 12 dB/octave low-pass at 4 kHz and -6 dB\n"
               "of level.\n"
               "\n"
               "Exit status: 0 done, 1 a file or the plug-in could not be used, 2 a wrong command line.\n";
    }

    juce::File pictureFileFor (const juce::File& output)
    {
        // Only the last extension is replaced: "take.1.wav" becomes "take.1.png".
        return output.withFileExtension (".png");
    }

    bool parseArguments (const juce::StringArray& arguments, RenderOptions& options, juce::String& error)
    {
        juce::StringArray files;
        ArgumentCursor cursor (arguments);

        while (cursor.next())
            if (! readArgument (cursor, options, files, error))
                return false;

        // Help needs no files, so it skips the checks below and leaves input and output unset. The
        // loop has still read every argument, so "--help --bogus" fails on the unknown option.
        if (options.help)
            return true;

        // Files come first because checkCombinations looks at the input.
        return placeFiles (files, options, error) && checkCombinations (options, error);
    }
} // namespace render
