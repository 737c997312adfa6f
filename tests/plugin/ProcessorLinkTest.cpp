// Instances linking through the process-wide hub, driven as a host drives them: parameters,
// prepareToPlay, processBlock, releaseResources and destruction.

#include "ProcessorHarness.h"

#include <gtest/gtest.h>

namespace
{
    using suite::LinkState;
    namespace ix = suite::snapshotIndex;

    // The values are the indices of the "stage" choice, so they must follow the order of its
    // entries.
    enum Stage
    {
        completeChain = 0,
        beforeAmp = 1,
        afterAmp = 2,
        backingBus = 3
    };

    // One instance, placed and paired, prepared for 48 kHz stereo.
    std::unique_ptr<SuiteProcessor> makeInstance (int stage, int pair, bool prepared = true)
    {
        // Stage and pair are set before preparing, because preparing already registers the
        // instance. Passing prepared as false lets a test set more values before that happens.
        auto processor = std::make_unique<SuiteProcessor>();
        harness::set (*processor, "stage", static_cast<float> (stage));
        harness::set (*processor, "group", static_cast<float> (pair));

        if (prepared)
            harness::prepare (*processor, 48000.0, 64);

        return processor;
    }

    // Runs one silent block. That is enough for an instance to act on a changed stage or pair and
    // to refresh its counts.
    void block (SuiteProcessor& processor)
    {
        juce::AudioBuffer<float> buffer (2, 64);
        buffer.clear();
        juce::MidiBuffer midi;
        processor.processBlock (buffer, midi);
    }

    LinkState stateOf (const SuiteProcessor& processor)
    {
        return static_cast<LinkState> (processor.linkState.load());
    }
} // namespace

// A pair has one controller at a time, and the first to prepare gets it. The refused instance
// keeps its placement and tries again in its later blocks.
TEST (ProcessorLink, SecondBeforeAmpOnAPairWaitsForTheFirstToMoveOrGo)
{
    auto first = makeInstance (beforeAmp, 0);
    auto second = makeInstance (beforeAmp, 0);
    EXPECT_EQ (stateOf (*first), LinkState::controller);
    EXPECT_EQ (stateOf (*second), LinkState::pairTaken);

    // The first moves to pair B: the second takes A at its next block.
    harness::set (*first, "group", 1.0f);
    // The order of these two blocks matters: the first instance must leave pair A before the
    // second asks for it.
    block (*first);
    block (*second);
    EXPECT_EQ (stateOf (*first), LinkState::controller);
    EXPECT_EQ (stateOf (*second), LinkState::controller);

    // A third on B is refused until the first instance is destroyed.
    auto third = makeInstance (beforeAmp, 1);
    EXPECT_EQ (stateOf (*third), LinkState::pairTaken);
    first.reset();
    block (*third);
    EXPECT_EQ (stateOf (*third), LinkState::controller);
}

TEST (ProcessorLink, AfterAmpWaitsOnItsOwnValuesThenFollowsTheControllersFirstPublish)
{
    // Left unprepared so that feel is already 12 when the instance joins. With no controller on
    // the pair, exchangeLink returns these own values.
    auto follower = makeInstance (afterAmp, 2, false);
    harness::set (*follower, "feel", 12.0f);
    harness::prepare (*follower, 48000.0, 64);
    EXPECT_EQ (stateOf (*follower), LinkState::waiting);
    EXPECT_EQ (follower->exchangeLink()[ix::feel], 12.0f);
    EXPECT_EQ (follower->afterAmpCount.load(), 1);

    auto controller = makeInstance (beforeAmp, 2, false);
    harness::set (*controller, "feel", 77.0f);
    harness::set (*controller, "output", -6.5f);
    harness::prepare (*controller, 48000.0, 64); // publishes before its first block

    // exchangeLink both returns the values to use and updates the link state, so it has to run
    // before the state is read.
    const auto followed = follower->exchangeLink();
    EXPECT_EQ (stateOf (*follower), LinkState::linked);
    EXPECT_EQ (followed[ix::feel], 77.0f);
    EXPECT_EQ (followed[ix::output], -6.5f);
    // Compares the whole snapshot, not just the two values set above, so a field left out of
    // publishing would show if its values differed.
    EXPECT_EQ (followed.values, controller->readOwnSnapshot().values);

    // The controller sees its follower in its counts.
    block (*controller);
    EXPECT_EQ (controller->afterAmpCount.load(), 1);
    EXPECT_EQ (controller->backingBusCount.load(), 0);
}

TEST (ProcessorLink, WhenTheControllerGoesFollowersKeepTheLastSound)
{
    auto controller = makeInstance (beforeAmp, 3, false);
    harness::set (*controller, "tape", 11.0f);
    harness::prepare (*controller, 48000.0, 64);
    auto follower = makeInstance (afterAmp, 3);
    EXPECT_EQ (stateOf (*follower), LinkState::linked);

    controller.reset();
    // The follower has run no block since linking; the snapshot taken while preparing is what it
    // falls back on.
    const auto kept = follower->exchangeLink();
    EXPECT_EQ (stateOf (*follower), LinkState::waiting);
    EXPECT_EQ (kept[ix::tape], 11.0f);
    // Following does not write to the follower's own parameters: tape there is still its own
    // value, not the controller's 11.
    EXPECT_NE (harness::get (*follower, "tape"), 11.0f);
}

TEST (ProcessorLink, MovingFromAfterAmpToBackingBusMovesTheCountsAndForgetsTheSound)
{
    auto controller = makeInstance (beforeAmp, 4);
    auto follower = makeInstance (afterAmp, 4);
    // A complete-chain instance takes no part in the link, as its state none shows, but its blocks
    // still read the pair's counts. That makes it a neutral witness.
    auto observer = makeInstance (completeChain, 4);
    block (*observer);
    EXPECT_EQ (observer->afterAmpCount.load(), 1);
    EXPECT_EQ (observer->backingBusCount.load(), 0);
    EXPECT_EQ (stateOf (*observer), LinkState::none);
    EXPECT_TRUE (follower->getLinkMembership().hasLastSnapshot);

    // The controller goes first. If it stayed, the moved follower could take a new snapshot at
    // once, and hasLastSnapshot would not show that the old one was dropped.
    controller.reset();
    harness::set (*follower, "stage", static_cast<float> (backingBus));
    // The follower's block moves its registration and the observer's block then reads the result,
    // so the order cannot be swapped.
    block (*follower);
    block (*observer);
    EXPECT_EQ (observer->afterAmpCount.load(), 0);
    EXPECT_EQ (observer->backingBusCount.load(), 1);
    EXPECT_EQ (stateOf (*follower), LinkState::waiting);
    EXPECT_FALSE (follower->getLinkMembership().hasLastSnapshot);

    // Released: counted out at once; prepared again: counted in again.
    follower->releaseResources();
    block (*observer);
    EXPECT_EQ (observer->backingBusCount.load(), 0);
    harness::prepare (*follower, 48000.0, 64);
    block (*observer);
    EXPECT_EQ (observer->backingBusCount.load(), 1);

    // Destroying a prepared instance counts it out as well, without a call to releaseResources
    // from the test.
    follower.reset();
    block (*observer);
    EXPECT_EQ (observer->backingBusCount.load(), 0);
}

TEST (ProcessorLink, UnpreparedOrReleasedInstancesStayOutOfTheHub)
{
    auto controller = makeInstance (beforeAmp, 5, false);
    auto follower = makeInstance (afterAmp, 5);

    // Never prepared: no block is processed, no claim is made.
    block (*controller);
    EXPECT_EQ (stateOf (*controller), LinkState::none);
    // 40 is the follower's own default for feel, which shows that the unprepared controller
    // published nothing.
    EXPECT_EQ (follower->exchangeLink()[ix::feel], 40.0f);
    EXPECT_EQ (stateOf (*follower), LinkState::waiting);

    harness::prepare (*controller, 48000.0, 64);
    // The result is dropped on purpose; the call is made to bring the link state up to date.
    follower->exchangeLink();
    EXPECT_EQ (stateOf (*follower), LinkState::linked);

    // The controller object still exists after this, so releasing alone must give up its claim.
    controller->releaseResources();
    follower->exchangeLink();
    EXPECT_EQ (stateOf (*follower), LinkState::waiting);
}
