#include "RenderOptions.h"

#include <cmath>
#include <cstdlib>
#include <limits>

namespace render
{
    namespace
    {
        constexpr int maxBlockSize = 16384;

        bool isWholeNumber (const juce::String& text)
        {
            return text.isNotEmpty() && text.containsOnly ("0123456789");
        }

        // The whole text must be a number; anything else (including "nan") reads as NaN.
        float parseValue (const juce::String& text)
        {
            const auto trimmed = text.trim().toStdString();

            if (trimmed.empty())
                return std::numeric_limits<float>::quiet_NaN();

            char* end = nullptr;
            const auto value = std::strtod (trimmed.c_str(), &end);

            if (end != trimmed.c_str() + trimmed.size())
                return std::numeric_limits<float>::quiet_NaN();

            return static_cast<float> (value);
        }
    } // namespace

    juce::String usage()
    {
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
        return output.withFileExtension (".png");
    }

    bool parseArguments (const juce::StringArray& arguments, RenderOptions& options, juce::String& error)
    {
        juce::StringArray positional;
        const auto cwd = juce::File::getCurrentWorkingDirectory();

        for (int i = 0; i < arguments.size(); ++i)
        {
            auto argument = arguments[i];
            juce::String attached;
            auto hasAttached = false;

            // --name=value is the same as --name value.
            if (argument.startsWith ("--") && argument.containsChar ('='))
            {
                attached = argument.fromFirstOccurrenceOf ("=", false, false);
                argument = argument.upToFirstOccurrenceOf ("=", false, false);
                hasAttached = true;
            }

            const auto takeValue = [&] (juce::String& value)
            {
                if (hasAttached)
                {
                    value = attached;
                    return true;
                }

                if (i + 1 >= arguments.size())
                {
                    error = argument + " needs a value";
                    return false;
                }

                value = arguments[++i];
                return true;
            };

            const auto flag = [&] (bool& target)
            {
                if (hasAttached)
                {
                    error = argument + " takes no value";
                    return false;
                }

                target = true;
                return true;
            };

            juce::String value;

            if (argument == "-h" || argument == "--help")
            {
                if (! flag (options.help))
                    return false;
            }
            else if (argument == "--split")
            {
                if (! flag (options.split))
                    return false;
            }
            else if (argument == "--tail")
            {
                if (! flag (options.appendTail))
                    return false;
            }
            else if (argument == "--print-parameters")
            {
                if (! flag (options.printParameters))
                    return false;
            }
            else if (argument == "--preset")
            {
                if (! takeValue (value))
                    return false;

                if (options.preset.isNotEmpty())
                {
                    error = "--preset given twice";
                    return false;
                }

                options.preset = value;
            }
            else if (argument == "--set")
            {
                if (! takeValue (value))
                    return false;

                if (! value.containsChar ('=') || value.upToFirstOccurrenceOf ("=", false, false).trim().isEmpty())
                {
                    error = "--set needs ID=VALUE, not " + value.quoted();
                    return false;
                }

                SetOption set;
                set.id = value.upToFirstOccurrenceOf ("=", false, false).trim();
                set.valueText = value.fromFirstOccurrenceOf ("=", false, false).trim();
                set.value = parseValue (set.valueText);
                options.sets.push_back (set);
            }
            else if (argument == "--block")
            {
                if (! takeValue (value))
                    return false;

                if (! isWholeNumber (value) || value.length() > 6 || value.getIntValue() < 1 || value.getIntValue() > maxBlockSize)
                {
                    error = "--block " + value + " is not a block size from 1 to " + juce::String (maxBlockSize);
                    return false;
                }

                options.blockSize = value.getIntValue();
            }
            else if (argument == "--rate")
            {
                if (! takeValue (value))
                    return false;

                const auto rate = parseValue (value);

                if (! (rate >= 8000.0f && rate <= 384000.0f))
                {
                    error = "--rate " + value + " is not a sample rate from 8000 to 384000 Hz";
                    return false;
                }

                options.demoRate = static_cast<double> (rate);
                options.rateGiven = true;
            }
            else if (argument == "--bits")
            {
                if (! takeValue (value))
                    return false;

                if (value != "16" && value != "24" && value != "32")
                {
                    error = "--bits " + value + " is not 16, 24 or 32";
                    return false;
                }

                options.bits = value.getIntValue();
            }
            else if (argument == "--plugin")
            {
                if (! takeValue (value))
                    return false;

                options.plugin = cwd.getChildFile (value);
            }
            else if (argument.startsWith ("-") && argument.length() > 1)
            {
                error = "unknown option " + argument + " (--help lists the options)";
                return false;
            }
            else
            {
                positional.add (argument);
            }
        }

        if (options.help)
            return true;

        if (positional.size() > 2)
        {
            error = "too many files: give at most an input and an output";
            return false;
        }

        if (positional.size() == 2)
            options.input = cwd.getChildFile (positional[0]);

        if (positional.size() >= 1)
            options.output = cwd.getChildFile (positional[positional.size() - 1]);

        if (positional.isEmpty() && ! options.printParameters)
        {
            error = "no output file given (--help shows the usage)";
            return false;
        }

        if (options.output != juce::File() && ! options.output.hasFileExtension (".wav"))
        {
            error = "the output " + options.output.getFullPathName().quoted() + " must be a .wav file";
            return false;
        }

        if (options.rateGiven && options.input != juce::File())
        {
            error = "--rate sets the demo's rate; a file renders at its own rate";
            return false;
        }

        if (options.split)
        {
            for (const auto& set : options.sets)
            {
                if (set.id == "stage")
                {
                    error = "--split sets the placements itself; leave out --set stage";
                    return false;
                }
            }
        }

        return true;
    }
} // namespace render
