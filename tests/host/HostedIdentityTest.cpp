// The built "Tormel Calvane.vst3" loaded through JUCE's VST3 hosting, as a DAW loads it.

#include "HostedPlugin.h"

#include <gtest/gtest.h>

namespace
{
    // Checks what a host learns about the built plug-in when it loads the bundle: its identity,
    // parameter list, step counts and channel layouts. A table of expected parameters is compared
    // by position with the list the loaded instance reports, so the order of the rows is tested as
    // much as their content. The fixture scans and loads the bundle again for each test, which
    // keeps one test's instance out of the next.
    struct HostedParameter
    {
        const char* name;
        const char* label;
        // The number as the plug-in formats it, without its unit: Feel is "40.0" here and "%"
        // comes from the label.
        const char* defaultText;
        bool automatable;
    };

    // Row i must describe host parameter i. The step test below also uses these positions as bare
    // numbers, for example 29 for Placement, so a row inserted or moved here shifts those indices,
    // and a change in length also affects the counts 37 and 38.
    const HostedParameter expected[] = {
        { "Feel", "%", "40.0", true },
        { "Sustain", "%", "78.6", true },
        { "Tape", "%", "80.0", true },
        { "Width", "%", "80.0", true },
        { "Fit", "%", "50.0", false },
        { "Space", "%", "59.8", false },
        { "Output", "dB", "0.0", true },
        { "Attack", "ms", "18.0", true },
        { "Release", "ms", "240.0", true },
        { "Sustain blend", "%", "85.0", true },
        { "Detector low cut", "Hz", "90.0", true },
        { "Double lag", "ms", "40.7", true },
        { "Double drift", "%", "42.6", true },
        { "Double blend", "%", "25.0", true },
        { "Tape trim", "dB", "-3.0", true },
        { "Fit focus", "Hz", "1600", false },
        { "Fit warmth", "dB", "0.0", false },
        { "Fit bite", "dB", "-0.5", false },
        { "Bloom", "%", "65.0", false },
        { "Pre-delay", "ms", "32.0", false },
        { "Decay", "s", "1.8", false },
        { "Tail warmth", "Hz", "4800", false },
        { "Wet low cut", "Hz", "180.0", false },
        { "sustainOn", "", "On", true },
        { "tapeOn", "", "On", true },
        { "widthOn", "", "On", true },
        { "fitOn", "", "Off", false },
        { "spaceOn", "", "Off", false },
        { "Suite on", "", "On", true },
        { "Placement", "", "Complete chain", true },
        { "Pair", "", "A", true },
        { "Space character", "", "Plate", false },
        { "Lift on", "", "Off", true },
        { "Lift boost", "dB", "3.0", true },
        { "Lift body", "%", "0", true },
        { "Lift character", "%", "0", true },
        { "Lift destination", "", "Amp drive", true },
    };

    class HostedPlugin : public testing::Test
    {
    protected:
        // A failed assertion here makes GoogleTest skip the test body, so the tests can use the
        // instance without checking it for null.
        void SetUp() override
        {
            juce::String error;
            ASSERT_TRUE (hosting::describe (hosting::builtPluginBundle(), description, error)) << error;
            instance = hosting::load (hosting::builtPluginBundle(), 48000.0, 512, error);
            ASSERT_NE (instance, nullptr) << error;
        }

        juce::PluginDescription description;
        std::unique_ptr<juce::AudioPluginInstance> instance;
    };
} // namespace

TEST_F (HostedPlugin, IdentityAsTheHostSeesIt)
{
    EXPECT_EQ (hosting::builtPluginBundle().getFileName(), "Tormel Calvane.vst3");
    EXPECT_EQ (description.name, "Tormel Calvane");
    EXPECT_EQ (description.manufacturerName, "Tormel");
    EXPECT_EQ (description.version, "0.4.3");
    EXPECT_EQ (description.category, "Fx|Dynamics");
    EXPECT_FALSE (description.isInstrument);
    EXPECT_FALSE (instance->acceptsMidi());
    EXPECT_FALSE (instance->producesMidi());
    EXPECT_TRUE (instance->hasEditor());
    // The tail is reported in seconds, and must be half a second with Space at its default of Off.
    EXPECT_DOUBLE_EQ (instance->getTailLengthSeconds(), 0.5);
}

TEST_F (HostedPlugin, ListsThe37ParametersThenTheWrappersBypass)
{
    const auto& parameters = instance->getParameters();
    // Fatal, because the loop and the bypass check below index up to 37: 37 table rows plus the
    // wrapper's bypass make 38.
    ASSERT_EQ (parameters.size(), 38);

    for (int i = 0; i < 37; ++i)
    {
        const auto& e = expected[i];
        auto* parameter = parameters[i];
        SCOPED_TRACE (e.name);
        // The limit of 100 characters is far above the longest name, so nothing is cut short
        // before the comparison.
        EXPECT_EQ (parameter->getName (100), e.name);
        EXPECT_EQ (parameter->getLabel().trim(), e.label);
        // Converts the default rather than the current value, so this covers both the default and
        // its formatting: Decay must come out as "1.8", not as a normalised fraction.
        EXPECT_EQ (parameter->getText (parameter->getDefaultValue(), 100), e.defaultText);
        EXPECT_EQ (parameter->isAutomatable(), e.automatable);
    }

    EXPECT_EQ (parameters[37]->getName (100), "Bypass");
    EXPECT_EQ (parameters[37]->getNumSteps(), 2);
}

TEST_F (HostedPlugin, ChoiceAndSwitchStepsReachTheHost)
{
    // A choice reports one step per option and a switch reports two, which is what lets a host
    // show discrete positions instead of a continuous range.
    const auto& parameters = instance->getParameters();
    EXPECT_EQ (parameters[29]->getNumSteps(), 4); // placement
    EXPECT_EQ (parameters[30]->getNumSteps(), 8); // pair
    EXPECT_EQ (parameters[31]->getNumSteps(), 3); // space character
    EXPECT_EQ (parameters[36]->getNumSteps(), 2); // lift destination
    EXPECT_EQ (parameters[28]->getNumSteps(), 2); // suite on
    EXPECT_EQ (parameters[23]->getNumSteps(), 2); // sustainOn
}

TEST_F (HostedPlugin, AcceptsTheSameLayoutsAsInProcess)
{
    using Set = juce::AudioChannelSet;
    // Asks about a layout with one input and one output bus without applying it, so the order of
    // the checks below does not matter.
    auto accepts = [this] (Set in, Set out)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (in);
        layout.outputBuses.add (out);
        return instance->checkBusesLayoutSupported (layout);
    };

    EXPECT_TRUE (accepts (Set::mono(), Set::mono()));
    EXPECT_TRUE (accepts (Set::mono(), Set::stereo()));
    EXPECT_TRUE (accepts (Set::stereo(), Set::stereo()));
    // Mono may widen to stereo, but stereo is not folded down to mono.
    EXPECT_FALSE (accepts (Set::stereo(), Set::mono()));
    EXPECT_FALSE (accepts (Set::create5point1(), Set::create5point1()));
}
