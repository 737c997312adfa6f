// tormel-render's command line read on its own, without starting the tool: the ways an argument
// can be wrong, and what a right one sets.

#include "RenderOptions.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
    struct Parsed
    {
        bool ok = false;
        render::RenderOptions options;
        juce::String error;
    };

    // Each call starts from a fresh Parsed, so nothing carries over from an earlier command line.
    // The flag, the options and the reason come back together, and a test can print the reason
    // when an unexpected refusal stops it.
    Parsed parse (const juce::StringArray& arguments)
    {
        Parsed parsed;
        parsed.ok = render::parseArguments (arguments, parsed.options, parsed.error);
        return parsed;
    }
} // namespace

TEST (RenderOptions, AWrongCommandLineGivesItsReason)
{
    struct Case
    {
        juce::StringArray arguments;
        juce::String error;
    };

    // The block sizes 0 and 16385 lie just outside the range, and +64 is refused although it reads
    // as a number. "--help=" counts as giving a value, even an empty one. Asking for help does not
    // hide an unknown option such as -x. In " =5" nothing but a space stands before the equals
    // sign, so there is no ID.
    const Case cases[] = {
        { { "--bits" }, "--bits needs a value" },
        { { "out.wav", "--set" }, "--set needs a value" },
        { { "--tail=1", "out.wav" }, "--tail takes no value" },
        { { "--help=" }, "--help takes no value" },
        { { "--loud=3", "out.wav" }, "unknown option --loud (--help lists the options)" },
        { { "--", "out.wav" }, "unknown option -- (--help lists the options)" },
        { { "--help", "-x" }, "unknown option -x (--help lists the options)" },
        { { "--preset", "a", "--preset=b", "out.wav" }, "--preset given twice" },
        { { "--set", " =5", "out.wav" }, "--set needs ID=VALUE, not \" =5\"" },
        { { "--block=0", "out.wav" }, "--block 0 is not a block size from 1 to 16384" },
        { { "--block", "16385", "out.wav" }, "--block 16385 is not a block size from 1 to 16384" },
        { { "--block", "+64", "out.wav" }, "--block +64 is not a block size from 1 to 16384" },
        { { "--rate", "7999", "out.wav" }, "--rate 7999 is not a sample rate from 8000 to 384000 Hz" },
        { { "--rate", "48k", "out.wav" }, "--rate 48k is not a sample rate from 8000 to 384000 Hz" },
        { { "--bits", "8", "out.wav" }, "--bits 8 is not 16, 24 or 32" },
        { { "a.wav", "b.wav", "c.wav" }, "too many files: give at most an input and an output" },
        { {}, "no output file given (--help shows the usage)" },
        { { "--split" }, "no output file given (--help shows the usage)" },
        // The tool names the file by its full path, as the platform writes it ("Z:\\out.flac" on Windows).
        { { "/in.wav", "/out.flac" }, "the output \"" + juce::File ("/out.flac").getFullPathName() + "\" must be a .wav file" },
        { { "--rate", "44100", "/in.wav", "/out.wav" }, "--rate sets the demo's rate; a file renders at its own rate" },
        { { "--set", "stage=1", "--split", "out.wav" }, "--split sets the placements itself; leave out --set stage" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.arguments.joinIntoString (" "));
        const auto parsed = parse (c.arguments);
        EXPECT_FALSE (parsed.ok);
        // The whole text is compared, so a change to the parser's wording has to be made in the
        // table too.
        EXPECT_EQ (parsed.error, c.error);
    }
}

TEST (RenderOptions, OptionsTakeTheirValuesAttachedOrNext)
{
    // Relative file names are resolved against the current folder, so the expected paths are built
    // from it.
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    // In "--set=lag=slow" the first equals sign ends the option name and the second parts ID from
    // value.
    const auto parsed = parse ({ "--block=256", "--bits", "24", "--preset", "--split", "--set", " feel = 60 ", "--set=lag=slow", "--plugin=x.vst3", "--tail", "--print-parameters", "in.wav", "out.wav" });

    ASSERT_TRUE (parsed.ok) << parsed.error;
    const auto& o = parsed.options;
    EXPECT_EQ (o.blockSize, 256);
    EXPECT_EQ (o.bits, 24);
    EXPECT_EQ (o.preset, "--split"); // a value is taken as it comes, even when it looks like an option
    EXPECT_FALSE (o.split);
    EXPECT_TRUE (o.appendTail);
    EXPECT_TRUE (o.printParameters);
    EXPECT_FALSE (o.help);
    EXPECT_EQ (o.plugin, cwd.getChildFile ("x.vst3"));
    EXPECT_EQ (o.input, cwd.getChildFile ("in.wav"));
    EXPECT_EQ (o.output, cwd.getChildFile ("out.wav"));

    // This has to stop the test on a wrong count, because the lines below index both entries. They
    // keep the order of the command line.
    ASSERT_EQ (o.sets.size(), 2u);
    EXPECT_EQ (o.sets[0].id, "feel");
    // The spaces around both halves of " feel = 60 " are gone.
    EXPECT_EQ (o.sets[0].valueText, "60");
    EXPECT_EQ (o.sets[0].value, 60.0f);
    EXPECT_EQ (o.sets[1].id, "lag");
    EXPECT_EQ (o.sets[1].valueText, "slow");
    // Text that is no number still parses here and is marked by NaN, which needs isnan because NaN
    // equals nothing, itself included.
    EXPECT_TRUE (std::isnan (o.sets[1].value));
}

TEST (RenderOptions, TheDemoAndTheListNeedNoInput)
{
    const auto demo = parse ({ "--rate", "44100", "-h", "demo.wav" });
    ASSERT_TRUE (demo.ok) << demo.error;
    EXPECT_TRUE (demo.options.help);
    EXPECT_EQ (demo.options.demoRate, 44100.0);
    EXPECT_TRUE (demo.options.rateGiven);
    // A single file name is the output, so the input stays empty.
    EXPECT_EQ (demo.options.input, juce::File());

    // A lone "-" is a file name, not an option.
    const auto dash = parse ({ "-" });
    EXPECT_FALSE (dash.ok);
    // The message shows that "-" got as far as the check of the output's ending.
    EXPECT_TRUE (dash.error.endsWith ("must be a .wav file")) << dash.error;

    // Listing the parameters lifts the need for an output file; "--split" alone is refused for
    // lacking one.
    const auto list = parse ({ "--print-parameters", "--split" });
    ASSERT_TRUE (list.ok) << list.error;
    EXPECT_EQ (list.options.output, juce::File());
    EXPECT_TRUE (list.options.split);
}

TEST (RenderOptions, HelpSkipsTheChecksOfTheFiles)
{
    // Three files, or an output ending in .mp3, would be refused without --help, which works here
    // even as the last argument.
    const auto parsed = parse ({ "a.wav", "b.wav", "c.mp3", "--help" });
    ASSERT_TRUE (parsed.ok) << parsed.error;
    EXPECT_TRUE (parsed.options.help);
}
