#pragma once

#include <juce_core/juce_core.h>

#include <vector>

// The render tool's command line.
namespace render
{
    struct SetOption
    {
        juce::String id;
        juce::String valueText; // as typed, for messages
        float value = 0.0f;     // NaN when the text is no number
    };

    struct RenderOptions
    {
        juce::File input;  // none: render the built-in demo
        juce::File output; // none: only --print-parameters
        juce::String preset;
        std::vector<SetOption> sets;
        bool split = false;
        bool appendTail = false;
        bool printParameters = false;
        bool help = false;
        int blockSize = 512;
        double demoRate = 48000.0;
        bool rateGiven = false;
        int bits = 32;
        juce::File plugin; // none: the first found by hosting::findPluginBundle
    };

    juce::String usage();

    // Reads the arguments after the program name. Relative paths are taken from the working folder.
    // False and a one-line reason when the command line is wrong.
    bool parseArguments (const juce::StringArray& arguments, RenderOptions& options, juce::String& error);

    // The PNG that goes with an output WAV: the same name with .png.
    juce::File pictureFileFor (const juce::File& output);
} // namespace render
