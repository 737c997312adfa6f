// The 37 parameters as the processor builds them: order, ranges, steps, defaults, labels, texts
// and which ones a host may automate.

#include "ParameterTables.h"
#include "SuiteProcessor.h"

#include <gtest/gtest.h>

namespace
{
    // One row per parameter, with numbers in plain units, not the normalised 0..1 form a host
    // uses. A row's position counts too, because the test compares row i with the processor's
    // parameter i.
    struct ExpectedParameter
    {
        const char* id;
        const char* name;
        float minimum;
        // For a choice this is the index of its last entry: 3 for the four placements, 7 for the
        // eight pairs.
        float maximum;
        // Zero makes no claim about the range's interval; the test then skips that comparison.
        float step;
        float defaultValue;
        const char* label;
        bool automatable;
        // The text without its unit: "40.0" for feel, whose " %" is compared separately through
        // label.
        const char* defaultText;
    };

    // kind is implied: step 0 marks a switch or a choice (checked separately below).
    const ExpectedParameter expected[] = {
        { "feel", "Feel", 0, 100, 0.1f, 40, " %", true, "40.0" },
        { "sustain", "Sustain", 0, 100, 0.1f, 78.6f, " %", true, "78.6" },
        { "tape", "Tape", 0, 100, 0.1f, 80, " %", true, "80.0" },
        { "width", "Width", 0, 100, 0.1f, 80, " %", true, "80.0" },
        { "fit", "Fit", 0, 100, 0.1f, 50, " %", false, "50.0" },
        { "space", "Space", 0, 100, 0.1f, 59.8f, " %", false, "59.8" },
        { "output", "Output", -18, 6, 0.1f, 0, " dB", true, "0.0" },
        { "attack", "Attack", 2, 60, 0.1f, 18, " ms", true, "18.0" },
        { "release", "Release", 60, 800, 0.1f, 240, " ms", true, "240.0" },
        { "sustainBlend", "Sustain blend", 0, 100, 0.1f, 85, " %", true, "85.0" },
        { "detector", "Detector low cut", 30, 200, 0.1f, 90, " Hz", true, "90.0" },
        { "lag", "Double lag", 8, 80, 0.1f, 40.7f, " ms", true, "40.7" },
        { "drift", "Double drift", 0, 100, 0.1f, 42.6f, " %", true, "42.6" },
        { "doubleBlend", "Double blend", 0, 100, 0.1f, 25, " %", true, "25.0" },
        { "tapeOutput", "Tape trim", -24, 6, 0.1f, -3, " dB", true, "-3.0" },
        { "focus", "Fit focus", 600, 3200, 1, 1600, " Hz", false, "1600" },
        { "fitWarmth", "Fit warmth", -3, 3, 0.1f, 0, " dB", false, "0.0" },
        { "bite", "Fit bite", -3, 3, 0.1f, -0.5f, " dB", false, "-0.5" },
        { "bloom", "Bloom", 0, 100, 0.1f, 65, " %", false, "65.0" },
        { "predelay", "Pre-delay", 0, 100, 0.1f, 32, " ms", false, "32.0" },
        { "decay", "Decay", 0.4f, 5, 0.1f, 1.8f, " s", false, "1.8" },
        { "warmth", "Tail warmth", 1800, 10000, 1, 4800, " Hz", false, "4800" },
        { "lowcut", "Wet low cut", 60, 400, 0.1f, 180, " Hz", false, "180.0" },
        { "sustainOn", "sustainOn", 0, 1, 0, 1, "", true, "On" },
        { "tapeOn", "tapeOn", 0, 1, 0, 1, "", true, "On" },
        { "widthOn", "widthOn", 0, 1, 0, 1, "", true, "On" },
        { "fitOn", "fitOn", 0, 1, 0, 0, "", false, "Off" },
        { "spaceOn", "spaceOn", 0, 1, 0, 0, "", false, "Off" },
        { "power", "Suite on", 0, 1, 0, 1, "", true, "On" },
        { "stage", "Placement", 0, 3, 0, 0, "", true, "Complete chain" },
        { "group", "Pair", 0, 7, 0, 0, "", true, "A" },
        { "character", "Space character", 0, 2, 0, 1, "", false, "Plate" },
        { "liftOn", "Lift on", 0, 1, 0, 0, "", true, "Off" },
        { "liftBoost", "Lift boost", 0, 12, 0.1f, 3, " dB", true, "3.0" },
        { "liftBody", "Lift body", 0, 100, 1, 0, " %", true, "0" },
        { "liftCharacter", "Lift character", 0, 100, 1, 0, " %", true, "0" },
        { "liftDestination", "Lift destination", 0, 1, 0, 0, "", true, "Amp drive" },
    };
} // namespace

// Walks the processor's list and the expected table side by side, so inserting, removing or moving
// a parameter needs the same change in the table, at the same row.
TEST (ParameterLayout, ListsThe37ParametersInOrderWithTheirAttributes)
{
    SuiteProcessor processor;
    const auto& parameters = processor.getParameters();
    // Must stop the test on a mismatch: the loop below is bounded by the processor's count, and a
    // 38th parameter would read past the last row of expected.
    ASSERT_EQ (parameters.size(), 37);

    for (int i = 0; i < parameters.size(); ++i)
    {
        const auto& e = expected[i];
        // Adds the id to each failure message in this pass; otherwise a failed comparison would
        // not tell which row it belongs to.
        SCOPED_TRACE (e.id);
        // The processor hands out base-class pointers, while the range and its conversions belong
        // to the ranged class. The assertion after it stops a null pointer from being used further
        // down.
        auto* withId = dynamic_cast<juce::RangedAudioParameter*> (parameters[i]);
        ASSERT_NE (withId, nullptr);

        EXPECT_EQ (withId->getParameterID(), e.id);
        // 100 is the longest text accepted, well above the longest name here, so nothing is cut
        // off before the comparison.
        EXPECT_EQ (withId->getName (100), e.name);
        EXPECT_EQ (withId->getLabel(), e.label);
        EXPECT_EQ (withId->isAutomatable(), e.automatable);
        EXPECT_EQ (withId->getVersionHint(), 1);
        EXPECT_FALSE (withId->isMetaParameter());
        EXPECT_FALSE (withId->isOrientationInverted());
        EXPECT_EQ (withId->getCategory(), juce::AudioProcessorParameter::genericParameter);

        const auto& range = withId->getNormalisableRange();
        EXPECT_FLOAT_EQ (range.start, e.minimum);
        EXPECT_FLOAT_EQ (range.end, e.maximum);
        // A skew of 1 without symmetry means a linear mapping: halfway along output's -18 to 6 is
        // -6 dB.
        EXPECT_FLOAT_EQ (range.skew, 1.0f);
        EXPECT_FALSE (range.symmetricSkew);

        if (e.step > 0)
        {
            EXPECT_FLOAT_EQ (range.interval, e.step);
        }

        // Defaults are single-precision values; the framework snaps them onto the step grid (within an ulp).
        EXPECT_FLOAT_EQ (range.convertFrom0to1 (withId->getDefaultValue()), e.defaultValue);
        // Reads the same default by a second route. The line above converts the normalised default
        // to plain units; this one takes the plain value the parameter tree holds, so the two must
        // agree.
        EXPECT_FLOAT_EQ (*processor.parameters.getRawParameterValue (e.id), e.defaultValue);
        // getText expects the normalised value, so the default goes in unconverted. For output, 0
        // dB is (0 + 18) / 24 = 0.75, and the text must be "0.0".
        EXPECT_EQ (withId->getText (withId->getDefaultValue(), 100), e.defaultText);
    }
}

// A switch and a two-entry choice both have the range 0 to 1, as liftOn and liftDestination do, so
// the concrete class is what tells them apart.
TEST (ParameterLayout, KindsOfTheSwitchesAndChoices)
{
    SuiteProcessor processor;
    auto& tree = processor.parameters;

    for (const auto* id : { "sustainOn", "tapeOn", "widthOn", "fitOn", "spaceOn", "power", "liftOn" })
        EXPECT_NE (dynamic_cast<juce::AudioParameterBool*> (tree.getParameter (id)), nullptr) << id;

    // An unknown id and a parameter of another kind both end as a null pointer here, and the
    // assertion below catches either before choices is read.
    auto* stage = dynamic_cast<juce::AudioParameterChoice*> (tree.getParameter ("stage"));
    auto* group = dynamic_cast<juce::AudioParameterChoice*> (tree.getParameter ("group"));
    auto* character = dynamic_cast<juce::AudioParameterChoice*> (tree.getParameter ("character"));
    auto* destination = dynamic_cast<juce::AudioParameterChoice*> (tree.getParameter ("liftDestination"));
    ASSERT_TRUE (stage && group && character && destination);

    // The order of entries matters as much as their wording, since the parameter's value is an
    // index: the default 0 selects "Complete chain" and 3 the backing bus.
    EXPECT_EQ (stage->choices, juce::StringArray ({ "Complete chain", "Before amp (controller)", "After amp (linked)", "Backing bus (linked)" }));
    EXPECT_EQ (group->choices, juce::StringArray ({ "A", "B", "C", "D", "E", "F", "G", "H" }));
    EXPECT_EQ (character->choices, juce::StringArray ({ "Room", "Plate", "Open Air" }));
    EXPECT_EQ (destination->choices, juce::StringArray ({ "Amp drive", "Post-amp level" }));
}

// Sends values that lie between steps, as a host may, and expects the nearest step back.
TEST (ParameterLayout, HostValuesSnapToWholeSteps)
{
    SuiteProcessor processor;
    auto& tree = processor.parameters;

    struct Case
    {
        const char* id;
        float requested;
        float snapped;
    };

    // Steps are counted from the range's start. For focus, 1600.6 lies 1000.6 steps above 600,
    // which rounds to 1001 and gives 1601; for output, -17.96 lies 0.4 steps above -18 and falls
    // back to -18. No request sits exactly on a midpoint.
    const Case cases[] = { { "focus", 1600.4f, 1600.0f },
                           { "focus", 1600.6f, 1601.0f },
                           { "warmth", 4800.7f, 4801.0f },
                           { "liftBody", 33.4f, 33.0f },
                           { "liftCharacter", 66.6f, 67.0f },
                           { "feel", 40.04f, 40.0f },
                           { "output", -17.96f, -18.0f } };

    for (const auto& c : cases)
    {
        auto* parameter = tree.getParameter (c.id);
        // The host call takes a normalised value, so the plain request has to be converted first.
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (c.requested));
        // The tolerance absorbs the trip through the 0..1 form, yet is far below the smallest
        // step, so an unsnapped 40.04 would still fail.
        EXPECT_NEAR (*tree.getRawParameterValue (c.id), c.snapped, 1.0e-3f) << c.id << " " << c.requested;
    }
}

// Pins the blocks of sharedParameterIds: continuous rows from 0, module toggles from 23, power at
// 28, Lift from 29, then character and liftDestination. This is not the processor's own order:
// character is 33 here but 31 there, so indices must not be exchanged between the two.
TEST (ParameterLayout, TablesShareTheRowOrder)
{
    // Asserted first because index 22 is read directly below.
    ASSERT_EQ (continuousParameters.size(), 23u);
    EXPECT_STREQ (continuousParameters[0].id, "feel");
    EXPECT_STREQ (continuousParameters[22].id, "lowcut");

    for (size_t row = 0; row < continuousParameters.size(); ++row)
        EXPECT_STREQ (sharedParameterIds[row], continuousParameters[row].id);

    for (size_t i = 0; i < moduleToggleIds.size(); ++i)
        EXPECT_STREQ (sharedParameterIds[23 + i], moduleToggleIds[i]);

    EXPECT_STREQ (sharedParameterIds[28], "power");

    for (size_t i = 0; i < liftParameterIds.size(); ++i)
        EXPECT_STREQ (sharedParameterIds[29 + i], liftParameterIds[i]);

    EXPECT_STREQ (sharedParameterIds[33], "character");
    EXPECT_STREQ (sharedParameterIds[34], "liftDestination");
    // The same numbers as the defaults of liftOn, liftBoost, liftBody and liftCharacter in the
    // expected table.
    EXPECT_EQ (liftDefaults, (std::array<float, 4> { 0.0f, 3.0f, 0.0f, 0.0f }));
}
