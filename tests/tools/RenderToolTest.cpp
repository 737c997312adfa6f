// tormel-render run as a user runs it, on WAV files written here, plus its amplifier stand-in and
// demo phrase on their own.

#include "AmpStandIn.h"
#include "DemoPhrase.h"
#include "RenderAudioFiles.h"

#include <gtest/gtest.h>
#include <juce_graphics/juce_graphics.h>

#include <cmath>

namespace
{
    struct Result
    {
        // Stays -1 when the tool could not be started or did not finish in time, so a check for 0,
        // 1 or 2 fails in both cases.
        int exitCode = -1;
        juce::String out;
        juce::String err;
    };

    // A plucked-string-like test signal: decaying harmonics and a little noise, different per channel.
    juce::AudioBuffer<float> testSignal (int channels, int length, double rate)
    {
        // The fixed seed makes repeated calls give identical samples. Channel 0 has its low tone
        // at 110 Hz and channel 1 at 165 Hz, and both share 330 Hz. The tones fall to about 37 %
        // after half a second, while the noise stays within 0.005 of zero throughout.
        juce::AudioBuffer<float> audio (channels, length);
        juce::Random random (1234);

        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < length; ++i)
            {
                const auto t = i / rate;
                const auto tone = 0.3 * std::sin (2.0 * juce::MathConstants<double>::pi * (110.0 + 55.0 * c) * t)
                                  + 0.15 * std::sin (2.0 * juce::MathConstants<double>::pi * 330.0 * t);
                audio.setSample (c, i, static_cast<float> (tone * std::exp (-2.0 * t) + 0.01 * (random.nextDouble() - 0.5)));
            }

        return audio;
    }

    // Measures stereo width as the energy of left minus right over that of left plus right. Equal
    // channels give 0; a constant 1.0 against 0.5 gives 0.25 / 2.25, about 0.11. It needs two
    // channels whose sum is not silent, or the division has no finite result.
    double sideToMidEnergy (const juce::AudioBuffer<float>& stereo)
    {
        double mid = 0.0, side = 0.0;

        for (int i = 0; i < stereo.getNumSamples(); ++i)
        {
            const auto l = static_cast<double> (stereo.getSample (0, i));
            const auto r = static_cast<double> (stereo.getSample (1, i));
            mid += (l + r) * (l + r);
            side += (l - r) * (l - r);
        }

        return side / mid;
    }

    class RenderTool : public testing::Test
    {
    protected:
        void SetUp() override
        {
            // This picks an unused name but creates nothing, so the folder is made in the next
            // step. Each test gets its own, and the counts of files in it are not disturbed by
            // other tests.
            folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                         .getNonexistentChildFile ("tormel-render-test", "", false);
            ASSERT_TRUE (folder.createDirectory());
        }

        void TearDown() override
        {
            folder.deleteRecursively();
        }

        // Builds the path only; the file need not exist, which the tests of missing inputs rely
        // on.
        juce::File file (const juce::String& name) const
        {
            return folder.getChildFile (name);
        }

        // Writes at 32 bits because some tests compare to 1e-6, finer than a 16-bit step of about
        // 3e-5. A failed write is reported with EXPECT, since an ASSERT cannot be used in a
        // function that returns a value.
        juce::File writeInput (const juce::String& name, const juce::AudioBuffer<float>& audio, double rate = 48000.0) const
        {
            juce::String error;
            const auto target = file (name);
            EXPECT_TRUE (render::writeWav (target, audio, rate, 32, error)) << error;
            return target;
        }

        // Pass a pointer for the rate when the test checks it; otherwise it is dropped. A failed
        // read is reported, but the test goes on with whatever the buffer holds, so callers check
        // sizes before they index.
        static juce::AudioBuffer<float> read (const juce::File& wav, double* rate = nullptr)
        {
            juce::AudioBuffer<float> audio;
            double fileRate = 0.0;
            juce::String error;
            EXPECT_TRUE (render::readWav (wav, audio, fileRate, error)) << error;

            if (rate != nullptr)
                *rate = fileRate;

            return audio;
        }

        // Runs the tool as a user does, with no shell in between. `out` is everything it printed;
        // `err` the same, or with Stream::errorsOnly what it wrote to its error stream alone.
        enum class Stream
        {
            both,
            errorsOnly
        };

        // Starts the tool, gathers its output, then waits for its exit code. A failed start marks
        // the test as failed and returns at once.
        static Result run (const juce::StringArray& arguments, Stream stream = Stream::both)
        {
            juce::StringArray command { TORMEL_RENDER_EXECUTABLE };
            command.addArray (arguments);

            juce::ChildProcess process;
            // With both streams the two arrive mixed in one text, so a test that must tell errors
            // from normal output asks for errorsOnly.
            const auto streams = stream == Stream::both ? juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr
                                                        : juce::ChildProcess::wantStdErr;
            Result result;

            if (! process.start (command, streams))
            {
                ADD_FAILURE() << "could not start " << TORMEL_RENDER_EXECUTABLE;
                return result;
            }

            // Reading comes before waiting: a tool that fills the pipe would block on its next
            // write, and waiting first could then run into the time limit.
            result.out = process.readAllProcessOutput();

            // The limit is two minutes. A tool still running then is killed, and its exit code
            // stays at -1.
            if (process.waitForProcessToFinish (120000))
                result.exitCode = static_cast<int> (process.getExitCode());
            else
                process.kill();

            // With errorsOnly this is the error stream alone, as nothing else was captured.
            result.err = result.out;
            return result;
        }

        // The plain value the plug-in holds for a parameter, from --print-parameters.
        static float printedValue (const juce::String& listing, const juce::String& id)
        {
            // Splits each line at white space and looks for one whose first word is exactly the
            // ID, so "lift" would not match "liftOn". The second word is the value; a line
            // beginning "sustain 12" gives 12.
            for (const auto& line : juce::StringArray::fromLines (listing))
            {
                auto tokens = juce::StringArray::fromTokens (line, false);
                // Columns padded with several spaces give empty tokens, which would otherwise push
                // the value out of second place.
                tokens.removeEmptyStrings();

                if (tokens.size() >= 2 && tokens[0] == id)
                    return tokens[1].getFloatValue();
            }

            ADD_FAILURE() << "no line for " << id << " in:\n"
                          << listing;
            // NaN is near no number, so the caller's comparison fails as well.
            return std::nanf ("");
        }

        juce::File folder;
    };
} // namespace

TEST_F (RenderTool, PowerOffPassesTheInputThroughLinedUp)
{
    struct Case
    {
        int channels;
        int block;
        bool tail;
    };

    // Odd lengths and block sizes, so that the last block is partial and the latency straddles blocks.
    for (const auto& c : { Case { 2, 512, false }, Case { 1, 64, false }, Case { 2, 1000, true }, Case { 1, 7, false } })
    {
        SCOPED_TRACE (juce::String (c.channels) + " channels, block " + juce::String (c.block) + (c.tail ? ", tail" : ""));
        // 12345 samples leave a remainder for each block size: 57 after blocks of 512 or 64, 345
        // after blocks of 1000 and 4 after blocks of 7.
        const auto input = testSignal (c.channels, 12345, 48000.0);
        const auto in = writeInput ("in.wav", input);
        const auto out = file ("out.wav");

        juce::StringArray arguments { "--set", "power=0", "--block", juce::String (c.block) };
        if (c.tail)
            arguments.add ("--tail");
        arguments.addArray ({ in.getFullPathName(), out.getFullPathName() });

        const auto result = run (arguments);
        ASSERT_EQ (result.exitCode, 0) << result.err;
        EXPECT_TRUE (result.out.contains ("compensated")) << result.out;

        const auto output = read (out);
        // A mono input also gives a stereo file, and both of its channels are then compared with
        // input channel 0.
        ASSERT_EQ (output.getNumChannels(), 2);
        // The tail adds half a second, 24000 samples at 48 kHz, making 36345 in all. Without it
        // the output is exactly as long as the input, so the latency must not show in the length.
        ASSERT_EQ (output.getNumSamples(), input.getNumSamples() + (c.tail ? 24000 : 0));

        auto worst = 0.0f;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < output.getNumSamples(); ++i)
            {
                // Past the end of the input the tail has to be silent. Before it, a shift by even
                // one sample would exceed the tolerance by far.
                const auto expected = i < input.getNumSamples() ? input.getSample (c.channels == 1 ? 0 : ch, i) : 0.0f;
                worst = std::max (worst, std::abs (output.getSample (ch, i) - expected));
            }

        EXPECT_LE (worst, 1.0e-6f);
        // The picture takes the audio file's name with .png in place of .wav.
        EXPECT_TRUE (file ("out.png").existsAsFile());
    }
}

TEST_F (RenderTool, PresetsAndSettingsReachThePlugin)
{
    struct Case
    {
        juce::StringArray arguments;
        // Lists the values worth checking, not the full set of parameters.
        std::vector<std::pair<const char*, float>> expected;
    };

    // The first row expects "tape" at 80 although nothing sets it, which shows that settings leave
    // other parameters alone. In the last row "tape" ends at 55, not at the preset's 30, while
    // "sustain" keeps the preset's 45.
    const Case cases[] = {
        { { "--set", "sustain=12", "--set", "stage=2", "--set", "fitOn=1" },
          { { "sustain", 12.0f }, { "stage", 2.0f }, { "fitOn", 1.0f }, { "tape", 80.0f } } },
        { { "--preset", "Clear Slide" },
          { { "sustain", 45.0f }, { "tape", 30.0f }, { "width", 40.0f }, { "lag", 23.0f }, { "drift", 25.0f }, { "feel", 40.0f } } },
        { { "--preset", "Open & Wide", "--set", "group=3", "--set", "liftDestination=1" },
          { { "width", 100.0f }, { "sustain", 78.6f }, { "group", 3.0f }, { "liftDestination", 1.0f } } },
        // Settings come after the preset, whatever their order on the line.
        { { "--set", "tape=55", "--preset", "Clear Slide", "--set", "output=-4.5" },
          { { "tape", 55.0f }, { "output", -4.5f }, { "sustain", 45.0f } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.arguments.joinIntoString (" "));
        auto arguments = c.arguments;
        // With the listing asked for, no file names are needed.
        arguments.add ("--print-parameters");
        const auto result = run (arguments);
        ASSERT_EQ (result.exitCode, 0) << result.err;

        for (const auto& [id, value] : c.expected)
            EXPECT_NEAR (printedValue (result.out, id), value, 1.0e-4f) << id;
    }
}

TEST_F (RenderTool, PresetsAndSettingsShapeTheSound)
{
    // The input is mono, so any difference between left and right in the output comes from the
    // processing.
    const auto in = writeInput ("in.wav", testSignal (1, 24000, 48000.0));
    // Takes the arguments by value because the file names are appended to them. Each render has
    // its own output name, so the results can be compared afterwards.
    const auto render = [&] (const juce::String& name, juce::StringArray arguments)
    {
        arguments.addArray ({ in.getFullPathName(), file (name).getFullPathName() });
        const auto result = run (arguments);
        EXPECT_EQ (result.exitCode, 0) << result.err;
        return read (file (name));
    };

    const auto plain = render ("plain.wav", {});
    const auto dunvesk = render ("dunvesk.wav", { "--preset", "Dunvesk Slide" });
    const auto wide = render ("wide.wav", { "--preset", "Open & Wide" });
    const auto quieter = render ("quieter.wav", { "--set", "output=-6" });
    // The loop further down indexes both buffers by the length of the plain one, so a mismatch has
    // to stop the test first.
    ASSERT_EQ (quieter.getNumSamples(), plain.getNumSamples());

    // "Dunvesk Slide" is the default sound, so it renders the same samples.
    auto largestDifference = 0.0f;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < plain.getNumSamples(); ++i)
            largestDifference = std::max (largestDifference, std::abs (dunvesk.getSample (ch, i) - plain.getSample (ch, i)));
    EXPECT_EQ (largestDifference, 0.0f);

    // "Open & Wide" spreads the doubled voice further.
    EXPECT_GT (sideToMidEnergy (wide), 1.2 * sideToMidEnergy (plain));

    // The output level is the last stage: -6 dB scales every sample and changes nothing else.
    const auto gain = static_cast<float> (std::pow (10.0, -6.0 / 20.0));
    // The factor for -6 dB is about 0.501, so a plain sample of 0.4 should come out near 0.2005.
    auto worst = 0.0f;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < plain.getNumSamples(); ++i)
            worst = std::max (worst, std::abs (quieter.getSample (ch, i) - gain * plain.getSample (ch, i)));
    EXPECT_LE (worst, 1.0e-6f);
    // Silent renders would pass the comparisons of samples above without proving anything.
    EXPECT_GT (plain.getMagnitude (0, plain.getNumSamples()), 0.05f);
}

// The values are the plug-in's before the first block, as when a DAW loads a saved session, so a
// render sounds its settings from the first sample: the music alone and the same music after a
// second of silence come out the same to the bit (drift 0, so the wander plays no part).
TEST_F (RenderTool, SettingsSoundFromTheFirstSample)
{
    const auto music = testSignal (2, 24000, 48000.0);
    // One second of silence and half a second of music: 72000 samples. A new buffer holds
    // undefined samples, so it is cleared before the music is copied in.
    juce::AudioBuffer<float> later (2, 48000 + music.getNumSamples());
    later.clear();
    for (int ch = 0; ch < 2; ++ch)
        later.copyFrom (ch, 48000, music, ch, 0, music.getNumSamples());

    for (const auto* preset : { "Clear Slide", "Open & Wide" })
    {
        SCOPED_TRACE (preset);
        const auto render = [&] (const juce::String& name, const juce::AudioBuffer<float>& audio)
        {
            const auto in = writeInput (name + "-in.wav", audio);
            const auto result = run ({ "--preset", preset, "--set", "drift=0", in.getFullPathName(), file (name + ".wav").getFullPathName() });
            EXPECT_EQ (result.exitCode, 0) << result.err;
            return read (file (name + ".wav"));
        };

        // Keeping just the letters C and O turns "Clear Slide" into "C" and "Open & Wide" into
        // "O", which gives plain file names such as "Cnow.wav".
        const auto now = render (juce::String (preset).retainCharacters ("CO") + "now", music);
        const auto afterSilence = render (juce::String (preset).retainCharacters ("CO") + "later", later);
        ASSERT_EQ (afterSilence.getNumSamples(), now.getNumSamples() + 48000);

        auto largest = 0.0f;
        // Sample i of the short render belongs with sample i + 48000 of the long one.
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < now.getNumSamples(); ++i)
                largest = std::max (largest, std::abs (now.getSample (ch, i) - afterSilence.getSample (ch, i + 48000)));

        // Exact equality is the point: a glide from the default values to the preset's would have
        // the silent second to finish in the long render, but would be heard at the start of the
        // short one.
        EXPECT_EQ (largest, 0.0f);
        // Two silent renders would be equal too, so the level is checked as well.
        EXPECT_GT (now.getMagnitude (0, now.getNumSamples()), 0.05f);
    }
}

TEST_F (RenderTool, SplitChainReportsTheAfterAmpInstanceLinked)
{
    const auto in = writeInput ("in.wav", testSignal (2, 24000, 48000.0));

    struct Case
    {
        juce::StringArray settings;
        const char* pair;
        const char* appliedGain;
    };

    // Group numbers count from 0, so 5 is pair F and the unset group is pair A. In the second case
    // the lift adds its 6 dB to the output's 2 dB, giving +8.00 dB. With the power off the applied
    // gain is 0.00 dB, whatever the output setting.
    for (const auto& c : { Case { { "--set", "output=-4.5" }, "pair A", "-4.50 dB" },
                           Case { { "--set", "output=2", "--set", "group=5", "--set", "liftOn=1", "--set", "liftDestination=1", "--set", "liftBoost=6" },
                                  "pair F",
                                  "+8.00 dB" },
                           Case { { "--set", "power=0", "--set", "output=-12" }, "pair A", "0.00 dB" } })
    {
        SCOPED_TRACE (c.settings.joinIntoString (" "));
        auto arguments = c.settings;
        arguments.addArray ({ "--split", in.getFullPathName(), file ("out.wav").getFullPathName() });
        const auto result = run (arguments);
        ASSERT_EQ (result.exitCode, 0) << result.err;

        EXPECT_TRUE (result.out.contains (c.pair)) << result.out;
        // The gain is searched for together with the words before it, so "0.00 dB" cannot match
        // the end of "-10.00 dB".
        EXPECT_TRUE (result.out.contains ("link state   linked (inferred: the After amp instance applied " + juce::String (c.appliedGain)))
            << result.out;
        // Two plug-in instances in a row still leave the length of the input unchanged.
        EXPECT_EQ (read (file ("out.wav")).getNumSamples(), 24000);
    }
}

TEST_F (RenderTool, BadInputFailsWithOneLineAndNoOutput)
{
    const auto in = writeInput ("in.wav", testSignal (2, 4800, 48000.0));
    file ("text.wav").replaceWithText ("this is no audio\n");
    // A folder whose name ends in .wav gets past a check of the ending, so it must be refused when
    // it is opened.
    file ("a folder.wav").createDirectory();
    const auto out = file ("out.wav").getFullPathName();
    const auto wav = in.getFullPathName();

    struct Case
    {
        juce::StringArray arguments;
        // 1 is for files and plug-ins that cannot be used, 2 for a command line or a setting that
        // is wrong.
        int exitCode;
        juce::String message;
    };

    // A value like "lag=slow" is accepted by the parser and refused once the parameter's range is
    // known, hence the range in the message. In the last row the single file counts as the output;
    // as it exists, the tool refuses to overwrite it.
    const Case cases[] = {
        { { file ("missing.wav").getFullPathName(), out }, 1, "no such file" },
        { { file ("text.wav").getFullPathName(), out }, 1, "is not a WAV file" },
        { { file ("a folder.wav").getFullPathName(), out }, 1, "it is a folder" },
        { { wav, file ("no such folder/out.wav").getFullPathName() }, 1, "does not exist" },
        { { "--plugin", file ("none.vst3").getFullPathName(), wav, out }, 1, "cannot load the plug-in" },
        { { "--set", "feel=150", wav, out }, 2, "error: feel=150 is out of range (0 to 100 %)" },
        { { "--set", "output=-30", wav, out }, 2, "error: output=-30 is out of range (-18 to 6 dB)" },
        { { "--set", "stage=4", wav, out }, 2, "error: stage=4 is out of range (0 to 3: 0 = Complete chain, 1 = Before amp (controller)" },
        { { "--set", "power=0.5", wav, out }, 2, "error: power=0.5 is not a whole number (0 to 1" },
        { { "--set", "lag=slow", wav, out }, 2, "error: lag=slow is not a number (8 to 80 ms)" },
        { { "--set", "fooo=1", wav, out }, 2, "error: unknown parameter \"fooo\"" },
        { { "--set", "feel", wav, out }, 2, "--set needs ID=VALUE" },
        { { "--preset", "Heavy", wav, out }, 2, "error: unknown preset \"Heavy\" (choose \"Dunvesk Slide\", \"Clear Slide\" or \"Open & Wide\")" },
        { { "--split", "--set", "stage=0", wav, out }, 2, "leave out --set stage" },
        { { "--rate", "44100", wav, out }, 2, "--rate sets the demo's rate" },
        { { "--block", "0", wav, out }, 2, "--block 0 is not a block size" },
        { { "--loud", wav, out }, 2, "unknown option --loud" },
        { { wav, file ("out.mp3").getFullPathName() }, 2, "must be a .wav file" },
        { {}, 2, "no output file given" },
        { { wav }, 2, "already exists: to render it, name an output file after it" },
    };

    // The input's contents are kept for comparison because the last row names this very file as
    // the output.
    const auto inputBefore = in.loadFileAsString();

    // Counted after the inputs are in place: in.wav, text.wav and the folder. The cases run in one
    // folder, so something left by one would also fail those after it.
    const auto filesBefore = folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*", juce::File::FollowSymlinks::no).size();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.arguments.joinIntoString (" "));
        // With the error stream alone, normal output cannot add to the count of lines.
        const auto result = run (c.arguments, Stream::errorsOnly);
        EXPECT_EQ (result.exitCode, c.exitCode);
        EXPECT_TRUE (result.err.startsWith ("error: ")) << result.err;
        EXPECT_TRUE (result.err.contains (c.message)) << result.err;
        // The closing line break is trimmed first, as it would count as a second, empty line.
        EXPECT_EQ (juce::StringArray::fromLines (result.err.trimEnd()).size(), 1) << result.err;
        EXPECT_FALSE (file ("out.wav").exists());
        EXPECT_FALSE (file ("out.png").exists());

        // No temporary file is left behind either.
        EXPECT_EQ (folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*", juce::File::FollowSymlinks::no).size(), filesBefore);
        EXPECT_EQ (in.loadFileAsString(), inputBefore);
    }
}

TEST_F (RenderTool, DemoRendersTenSecondsOfSlideGuitarAndAPicture)
{
    const auto out = file ("demo.wav");
    // A single file name and no input selects the demo, and the rate given applies to it: 10 s at
    // 44100 Hz are 441000 samples.
    const auto result = run ({ "--rate", "44100", out.getFullPathName() });
    ASSERT_EQ (result.exitCode, 0) << result.err;
    EXPECT_TRUE (result.out.contains ("built-in slide-guitar demo (mono, 44100 Hz, 10.000 s)")) << result.out;
    EXPECT_TRUE (result.out.contains ("real-time factor")) << result.out;

    double rate = 0.0;
    const auto output = read (out, &rate);
    EXPECT_EQ (rate, 44100.0);
    EXPECT_EQ (output.getNumSamples(), 441000);
    // The length alone would also fit a silent file.
    EXPECT_GT (output.getRMSLevel (0, 0, output.getNumSamples()), 0.01f);

    const auto picture = juce::ImageFileFormat::loadFrom (file ("demo.png"));
    ASSERT_TRUE (picture.isValid());
    EXPECT_EQ (picture.getWidth(), 1200);
    EXPECT_EQ (picture.getHeight(), 900);
}

TEST (AmpStandIn, IsSilentAtRestAndSaturatesBelowItsCeiling)
{
    AmpStandIn amp;
    amp.prepare (48000.0, {});
    // The curve minus its resting value stays within 1 + tanh (bias). The coupling high-pass can
    // at most double that when the signal jumps from one extreme to the other, and the two
    // low-pass stages only average. The last factor is the level of -6 dB, about 0.501.
    const auto ceiling = 2.0f * (1.0f + std::tanh (AmpStandIn::bias)) * std::pow (10.0f, -6.0f / 20.0f);
    auto loudest = 0.0f;

    // Silence must give exact zeros: the curve's value at rest is subtracted, so the bias leaves
    // no offset and no thump at the start.
    for (int i = 0; i < 4800; ++i)
    {
        auto left = 0.0f, right = 0.0f;
        amp.process (left, right);
        ASSERT_EQ (left, 0.0f);
        ASSERT_EQ (right, 0.0f);
    }

    // A square wave far above full scale, and an infinity: the curve holds the level.
    for (int i = 0; i < 48000; ++i)
    {
        // The sign flips every 100 samples, which makes a 240 Hz square wave at 48 kHz.
        auto left = (i / 100) % 2 == 0 ? 50.0f : -50.0f;
        // One infinite sample in the right channel only. It is treated as 0 before it reaches the
        // filters; stored there, it would spoil the samples that follow.
        auto right = i == 1000 ? INFINITY : left;
        amp.process (left, right);
        ASSERT_TRUE (std::isfinite (right));
        loudest = std::max ({ loudest, std::abs (left), std::abs (right) });
    }

    EXPECT_LE (loudest, ceiling * (1.0f + 1.0e-6f)); // float rounding of a bound the curve approaches
    // The lower bound keeps a nearly silent amplifier from passing.
    EXPECT_GT (loudest, 0.25f * ceiling);
}

TEST (AmpStandIn, ToneFilterDarkensTheTop)
{
    // Returns the peak of a settled sine. The test takes the ratio of two such peaks, so gains
    // common to both frequencies cancel. The roughly 27 dB between them is a factor of about 22,
    // which leaves room above the 15 asked for.
    const auto levelAt = [] (double hz)
    {
        AmpStandIn amp;
        // The tone corner of 2000 Hz lies inside the range the settings are clamped to, so it is
        // used as given.
        amp.prepare (48000.0, { 0.0f, 2000.0f, 0.0f }); // no drive: small signals stay clean
        auto peak = 0.0f;

        for (int i = 0; i < 9600; ++i)
        {
            // An amplitude of 0.01 stays on a nearly straight piece of the curve, so the filters
            // decide the result and not the saturation.
            auto left = 0.01f * static_cast<float> (std::sin (2.0 * juce::MathConstants<double>::pi * hz * i / 48000.0));
            auto right = left;
            amp.process (left, right);
            // The first tenth of a second is left out, while the filters are still settling.
            peak = i > 4800 ? std::max (peak, std::abs (left)) : peak;
        }

        return peak;
    };

    // Two poles at 2 kHz: about -1 dB at 500 Hz, about -28 dB at 16 kHz.
    EXPECT_GT (levelAt (500.0) / levelAt (16000.0), 15.0f);
}

TEST (DemoPhrase, IsTenDeterministicSecondsAtMinusSixDbfs)
{
    const auto first = DemoPhrase::render (48000.0);
    ASSERT_EQ (first.size(), 480000u);
    // Compared sample for sample: a random source without a fixed seed, or state kept between
    // calls, would show here.
    EXPECT_EQ (first, DemoPhrase::render (48000.0));

    auto peak = 0.0f;
    for (const auto x : first)
        peak = std::max (peak, std::abs (x));
    EXPECT_NEAR (20.0 * std::log10 (peak), DemoPhrase::peakDbfs, 1.0e-4);

    // Every note sounds: no half-second stretch of the first eight is quiet.
    for (size_t start = 0; start < 8 * 48000; start += 24000)
    {
        // Summed in double, as 24000 small squares would lose accuracy in float. The square root
        // of the mean is the RMS level, which must stay above 0.01, or -40 dBFS, in each of the 16
        // stretches.
        auto energy = 0.0;
        for (size_t i = start; i < start + 24000; ++i)
            energy += static_cast<double> (first[i]) * static_cast<double> (first[i]);
        EXPECT_GT (std::sqrt (energy / 24000.0), 0.01) << "at " << start / 48000.0 << " s";
    }
}

TEST (DemoPhrase, SlidesGlideSmoothlyOntoTheirTarget)
{
    for (const auto& note : DemoPhrase::notes())
    {
        EXPECT_DOUBLE_EQ (DemoPhrase::frequencyAt (note, 0.0), note.startHz);

        // Monotonic between the two pitches while gliding, then on the target when vibrato begins.
        auto previous = note.startHz;
        // Samples the glide at 20 even steps after its delay; the last step falls exactly on its
        // end.
        for (int step = 1; step <= 20; ++step)
        {
            const auto hz = DemoPhrase::frequencyAt (note, note.glideDelaySeconds + note.glideSeconds * step / 20.0);
            // The direction depends on the note: rising or level notes must not fall, the others
            // must not rise. The small margin allows for rounding.
            EXPECT_TRUE (note.targetHz >= note.startHz ? hz >= previous - 1.0e-9 : hz <= previous + 1.0e-9);
            previous = hz;
        }

        // Here the last value is the pitch at the end of the glide. The tolerance grows with the
        // pitch, so low and high notes are held to the same relative accuracy.
        EXPECT_NEAR (previous, note.targetHz, 1.0e-9 * note.targetHz);
    }
}
