// What the processor answers a host: name, programs, tail, MIDI, layouts and instance ids.

#include "SuiteProcessor.h"

#include <gtest/gtest.h>

namespace
{
    using Set = juce::AudioChannelSet;

    // Adds one bus for each set given. An empty list leaves no bus at all on that side, which is
    // how the "no input bus" and "no output bus" cases are made.
    juce::AudioProcessor::BusesLayout layoutOf (std::initializer_list<Set> inputs, std::initializer_list<Set> outputs)
    {
        juce::AudioProcessor::BusesLayout layout;
        for (const auto& s : inputs)
            layout.inputBuses.add (s);
        for (const auto& s : outputs)
            layout.outputBuses.add (s);
        return layout;
    }
} // namespace

// Asks a freshly built processor that has not been prepared, so these answers may not depend on
// prepareToPlay.
TEST (ProcessorIdentity, ConstantAnswers)
{
    SuiteProcessor processor;
    EXPECT_EQ (processor.getName(), "Tormel Calvane");
    EXPECT_DOUBLE_EQ (processor.getTailLengthSeconds(), 0.5);
    EXPECT_FALSE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_FALSE (processor.isMidiEffect());
    EXPECT_TRUE (processor.hasEditor());
    EXPECT_EQ (processor.getBusCount (true), 1);
    EXPECT_EQ (processor.getBusCount (false), 1);
    EXPECT_EQ (processor.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (processor.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (processor.getChannelLayoutOfBus (true, 0), Set::stereo());
    EXPECT_EQ (processor.getChannelLayoutOfBus (false, 0), Set::stereo());
}

TEST (ProcessorIdentity, OneFixedProgram)
{
    SuiteProcessor processor;
    EXPECT_EQ (processor.getNumPrograms(), 1);

    // 1 and -1 lie outside the single program's range and must still give its name.
    for (const int index : { 0, 1, -1 })
        EXPECT_EQ (processor.getProgramName (index), "Dunvesk Slide");

    // Both calls must leave no trace: the current program stays 0 and its name is unchanged.
    processor.setCurrentProgram (3);
    processor.changeProgramName (0, "Other");
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_EQ (processor.getProgramName (0), "Dunvesk Slide");
}

// The accepted cases have one bus each way, mono or stereo, with an output at least as wide as the
// input. Stereo to mono is therefore refused although both formats are allowed by themselves.
TEST (ProcessorIdentity, AcceptsMonoAndStereoLayoutsOnly)
{
    SuiteProcessor processor;

    struct Case
    {
        juce::AudioProcessor::BusesLayout layout;
        bool accepted;
        const char* what;
    };

    const Case cases[] = {
        { layoutOf ({ Set::mono() }, { Set::mono() }), true, "mono -> mono" },
        { layoutOf ({ Set::mono() }, { Set::stereo() }), true, "mono -> stereo" },
        { layoutOf ({ Set::stereo() }, { Set::stereo() }), true, "stereo -> stereo" },
        { layoutOf ({ Set::stereo() }, { Set::mono() }), false, "stereo -> mono" },
        { layoutOf ({}, { Set::stereo() }), false, "no input bus" },
        { layoutOf ({ Set::create5point1() }, { Set::create5point1() }), false, "5.1" },
        { layoutOf ({ Set::stereo() }, { Set::quadraphonic() }), false, "stereo -> quad" },
        { layoutOf ({ Set::mono() }, {}), false, "no output bus" },
    };

    // This only asks about a layout and does not apply it, so one processor can serve all the
    // cases.
    for (const auto& c : cases)
        EXPECT_EQ (processor.checkBusesLayoutSupported (c.layout), c.accepted) << c.what;
}

// The second round expects 1 again because the first round's instances are destroyed at the end of
// the loop body, and the numbering ends with them. A processor kept alive elsewhere in the process
// would break this.
TEST (ProcessorIdentity, InstanceIdsCountFromOneForEachHub)
{
    for (int round = 0; round < 2; ++round)
    {
        auto first = std::make_unique<SuiteProcessor>();
        auto second = std::make_unique<SuiteProcessor>();
        auto third = std::make_unique<SuiteProcessor>();
        EXPECT_EQ (first->getInstanceId(), 1);
        EXPECT_EQ (second->getInstanceId(), 2);
        EXPECT_EQ (third->getInstanceId(), 3);

        // Ids are never reused while the hub lives, even after an instance goes.
        second.reset();
        // Number 2 is free by now, but the next instance still gets 4.
        SuiteProcessor fourth;
        EXPECT_EQ (fourth.getInstanceId(), 4);
    }
}

TEST (ProcessorIdentity, EntryFunctionMakesASuiteProcessor)
{
    // The entry function returns a raw pointer that the caller owns, so it is put into a
    // unique_ptr at once.
    std::unique_ptr<juce::AudioProcessor> processor (createPluginFilter());
    ASSERT_NE (dynamic_cast<SuiteProcessor*> (processor.get()), nullptr);
    EXPECT_EQ (processor->getParameters().size(), 37);
}
