/*
 * Runs plug-in instances through a shared hub on a single thread and checks the state, membership
 * and slot contents after each step. The fixture's Instance records go through exchange(), which
 * calls exchangeLink on the hub, and leave through leaveLink. The order of the exchange() calls
 * plays the part of the order of audio blocks, so a follower sees a publish only when the
 * controller's exchange came first. Tables of cases call freshHub() so that no owner or count
 * carries over from one case to the next.
 */
#include "LinkHub.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

using namespace suite;

namespace
{
    // One repeated number is enough where a test only has to tell whose snapshot it holds. It
    // can't reveal a shuffled copy; ramp does that.
    LinkSnapshot filledWith (float value)
    {
        LinkSnapshot s;
        s.values.fill (value);
        return s;
    }

    // A snapshot whose values differ from each other, so that a shuffled or partial copy shows.
    LinkSnapshot ramp (float base)
    {
        LinkSnapshot s;
        // Steps of 0.25 are exact in binary floating point, so the tests can compare with ==. ramp
        // (5.0f) gives 5.0, 5.25, 5.5 and so on, and two ramps with different bases differ at
        // every index.
        for (int i = 0; i < numSharedValues; ++i)
            s[i] = base + static_cast<float> (i) * 0.25f;
        return s;
    }

    // One plug-in instance as the hub sees it: what the processor keeps and what it reads per block.
    struct Instance
    {
        // Stays 0, which a slot reads as "no controller", until makeInstance draws a real id from
        // the hub.
        int64_t id = 0;
        // Carries the claimed pair, the registration and the last snapshot from one exchange to
        // the next, so the same object must be passed in for as long as the instance takes part.
        LinkMembership membership;
        LinkSnapshot own;
        Placement placement = Placement::completeChain;
        int pair = 0;
        LinkSnapshot effective; // what the last exchange handed back for processing
    };

    // Helpers are public so that the tables of cases below can drive them.
    class LinkHubTest : public ::testing::Test
    {
    public:
        // Held by pointer because a hub contains atomics and can't be assigned; starting over
        // means building another one.
        std::unique_ptr<LinkHub> hub = std::make_unique<LinkHub>();

        // Instances made earlier keep ids and memberships that belong to the old hub, so they must
        // not be used after this call. Ids start from 1 again.
        void freshHub()
        {
            hub = std::make_unique<LinkHub>();
        }

        // Draws an id but touches no slot. Claims and registrations begin with the first exchange,
        // so the order of creation does not decide who gets a pair.
        Instance makeInstance (Placement placement, int pair, const LinkSnapshot& own)
        {
            Instance instance;
            instance.id = hub->nextInstanceId.fetch_add (1);
            instance.placement = placement;
            instance.pair = pair;
            instance.own = own;
            return instance;
        }

        // exchangeLink works in place on its last argument. Loading the instance's own values
        // first means that whatever differs afterwards was put there by the link.
        LinkExchangeResult exchange (Instance& instance)
        {
            instance.effective = instance.own;
            return exchangeLink (*hub, instance.id, instance.membership, instance.placement, instance.pair, instance.effective);
        }

        void leave (Instance& instance)
        {
            leaveLink (*hub, instance.id, instance.membership);
        }

        // The index is not checked or clamped here, so pass a slot number that exists, not a raw
        // pair such as 1000.
        PairSlot& slot (int pair)
        {
            return hub->slots[static_cast<std::size_t> (pair)];
        }
    };
} // namespace

//==============================================================================
TEST (LinkRawValues, PlacementAndPairRoundHalfToEvenAndClamp)
{
    struct Case
    {
        float raw;
        Placement placement;
        int pair;
    };

    // NaN compares false with everything, so a plain clamp need not catch it; the table expects it
    // to land on 0 for both functions.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();

    // Exact halves go to the even neighbour: 0.5 becomes 0, while 1.5 and 2.5 both become 2.
    // Clamping follows with a different top for each function, so 4.5 gives pair 4 but placement
    // backingBus, the last one, and 9.0 gives pair 7.
    const Case cases[] = {
        { 0.0f, Placement::completeChain, 0 },
        { 0.49f, Placement::completeChain, 0 },
        { 0.5f, Placement::completeChain, 0 },
        { 0.51f, Placement::beforeAmp, 1 },
        { 1.5f, Placement::afterAmp, 2 },
        { 2.5f, Placement::afterAmp, 2 },
        { 2.51f, Placement::backingBus, 3 },
        { 3.5f, Placement::backingBus, 4 },
        { 4.5f, Placement::backingBus, 4 },
        { 6.5f, Placement::backingBus, 6 },
        { 7.5f, Placement::backingBus, 7 },
        { 9.0f, Placement::backingBus, 7 },
        { -0.5f, Placement::completeChain, 0 },
        { -3.0f, Placement::completeChain, 0 },
        { nan, Placement::completeChain, 0 },
        { inf, Placement::backingBus, 7 },
        { -inf, Placement::completeChain, 0 },
    };

    for (const auto& c : cases)
    {
        // Both expectations are shared by all rows, so a failure needs the raw value to show which
        // row it came from.
        SCOPED_TRACE (testing::Message() << "raw " << c.raw);
        EXPECT_EQ (c.placement, placementFromRaw (c.raw));
        EXPECT_EQ (c.pair, pairFromRaw (c.raw));
    }
}

TEST (LinkHubLayout, NewHubIsAllZeroWithIdsFromOne)
{
    // Built over dirty memory so that a field without an initialiser would show.
    alignas (LinkHub) unsigned char storage[sizeof (LinkHub)];
    std::memset (storage, 0xa5, sizeof (storage));
    // Written without parentheses on purpose: LinkHub() could zero the memory before the
    // constructor runs and so hide a field that lacks an initialiser.
    auto* hub = new (storage) LinkHub;

    for (const auto& slot : hub->slots)
    {
        EXPECT_EQ (0, slot.ownerId.load());
        EXPECT_EQ (0, slot.sequence.load());
        EXPECT_EQ (0, slot.afterAmpCount.load());
        EXPECT_EQ (0, slot.backingBusCount.load());

        for (const auto& value : slot.snapshot)
            EXPECT_EQ (0.0f, value.load());
    }

    // fetch_add returns the value from before the addition, so the first id handed out is 1 and 0
    // stays reserved for a free slot.
    EXPECT_EQ (1, hub->nextInstanceId.fetch_add (1));
    EXPECT_EQ (2, hub->nextInstanceId.fetch_add (1));
    EXPECT_EQ (3, hub->nextInstanceId.fetch_add (1));
    // Placement new on a local buffer has no matching delete, so the destructor is called by hand.
    hub->~LinkHub();
}

//==============================================================================
TEST_F (LinkHubTest, SecondBeforeAmpIsRefusedUntilTheHolderMovesToAnotherPair)
{
    auto first = makeInstance (Placement::beforeAmp, 0, filledWith (1.0f));
    auto second = makeInstance (Placement::beforeAmp, 0, filledWith (2.0f));

    // Whoever exchanges first gets the pair. Creating both instances beforehand has claimed
    // nothing.
    EXPECT_EQ (LinkState::controller, exchange (first).state);
    EXPECT_EQ (0, first.membership.controllerPair);
    EXPECT_EQ (first.id, slot (0).ownerId.load());

    // Refused: processes with its own values, publishes nothing, retries next block.
    const auto sequenceBefore = slot (0).sequence.load();
    EXPECT_EQ (LinkState::pairTaken, exchange (second).state);
    EXPECT_EQ (second.own.values, second.effective.values);
    EXPECT_EQ (-1, second.membership.controllerPair);
    // An unchanged sequence shows that the refused instance did not even begin a write.
    EXPECT_EQ (sequenceBefore, slot (0).sequence.load());
    EXPECT_EQ (LinkState::pairTaken, exchange (second).state);

    // The holder keeps its own values and republishes whole on every block.
    EXPECT_EQ (LinkState::controller, exchange (first).state);
    EXPECT_EQ (first.own.values, first.effective.values);
    // One publish adds two to the sequence: one step makes it odd while the values are being
    // written, the next makes it even when they are complete.
    EXPECT_EQ (sequenceBefore + 2, slot (0).sequence.load());

    first.pair = 1;
    // A single exchange claims the new pair and frees the old one, so the holder never needs a
    // separate leave to move.
    EXPECT_EQ (LinkState::controller, exchange (first).state);
    EXPECT_EQ (1, first.membership.controllerPair);
    EXPECT_EQ (first.id, slot (1).ownerId.load());
    EXPECT_EQ (0, slot (0).ownerId.load());

    // Nothing about this instance has changed since its refusal; simply exchanging again is what
    // wins it the free pair.
    EXPECT_EQ (LinkState::controller, exchange (second).state);
    EXPECT_EQ (second.id, slot (0).ownerId.load());

    LinkSnapshot readA, readB;
    // These are ASSERTs because the comparisons below mean nothing if a read failed and left the
    // outputs at their initial values.
    ASSERT_TRUE (readSlot (*hub, 0, readA));
    ASSERT_TRUE (readSlot (*hub, 1, readB));
    // Slot 0 last held 1.0 from the first controller, so finding 2.0 shows that the new holder
    // published in the same exchange that claimed the pair.
    EXPECT_EQ (second.own.values, readA.values);
    EXPECT_EQ (first.own.values, readB.values);
}

TEST_F (LinkHubTest, RefusedControllerTakesOverAtItsNextExchangeOnceTheHolderIsGone)
{
    struct Case
    {
        const char* name;
        // A plain function pointer works because the lambdas capture nothing, which is why the
        // fixture and the instance come in as arguments.
        void (*goAway) (LinkHubTest&, Instance&);
    };

    // The first case releases through leaveLink. The other two only change the placement, so the
    // slot has to be given up inside the next exchange.
    const Case cases[] = {
        { "released", [] (LinkHubTest& t, Instance& i)
          { t.leave (i); } },
        { "switched to Complete chain", [] (LinkHubTest& t, Instance& i)
          { i.placement = Placement::completeChain; t.exchange (i); } },
        { "switched to After amp", [] (LinkHubTest& t, Instance& i)
          { i.placement = Placement::afterAmp; t.exchange (i); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        freshHub();

        auto holder = makeInstance (Placement::beforeAmp, 2, filledWith (1.0f));
        auto waiter = makeInstance (Placement::beforeAmp, 2, filledWith (2.0f));
        ASSERT_EQ (LinkState::controller, exchange (holder).state);
        ASSERT_EQ (LinkState::pairTaken, exchange (waiter).state);

        c.goAway (*this, holder);
        // Checked before the waiter runs, so the slot must have been freed by the holder itself
        // and not by the waiter taking it over.
        EXPECT_EQ (-1, holder.membership.controllerPair);
        EXPECT_EQ (0, slot (2).ownerId.load());

        EXPECT_EQ (LinkState::controller, exchange (waiter).state);
        EXPECT_EQ (waiter.id, slot (2).ownerId.load());
        LinkSnapshot read;
        ASSERT_TRUE (readSlot (*hub, 2, read));
        EXPECT_EQ (waiter.own.values, read.values);
    }
}

//==============================================================================
TEST_F (LinkHubTest, AfterAmpWaitsOnItsOwnValuesThenLinksAsSoonAsThePublishIsVisible)
{
    auto follower = makeInstance (Placement::afterAmp, 3, ramp (-10.0f));
    auto controller = makeInstance (Placement::beforeAmp, 3, ramp (5.0f));

    // The follower exchanges first, while slot 3 has no owner, so there is nothing it could read.
    auto result = exchange (follower);
    EXPECT_EQ (LinkState::waiting, result.state);
    EXPECT_EQ (follower.own.values, follower.effective.values);
    EXPECT_FALSE (follower.membership.hasLastSnapshot);
    // Registration does not depend on a controller: the follower is counted although it is still
    // waiting, and the returned count includes the instance itself.
    EXPECT_EQ (1, result.afterAmpCount);
    EXPECT_EQ (0, result.backingBusCount);

    EXPECT_EQ (LinkState::controller, exchange (controller).state);

    result = exchange (follower);
    EXPECT_EQ (LinkState::linked, result.state);
    EXPECT_EQ (controller.own.values, follower.effective.values);
    EXPECT_TRUE (follower.membership.hasLastSnapshot);
    EXPECT_EQ (1, result.afterAmpCount) << "registered once, not once per block";

    // The next publish reaches the follower at its next block.
    controller.own = ramp (7.0f);
    // Assigning controller.own publishes nothing by itself; the values reach the slot only through
    // this exchange.
    exchange (controller);
    EXPECT_EQ (LinkState::linked, exchange (follower).state);
    EXPECT_EQ (controller.own.values, follower.effective.values);
}

TEST_F (LinkHubTest, ReadsFailWithoutTouchingTheOutputWhileNoCompleteSnapshotIsThere)
{
    auto controller = makeInstance (Placement::beforeAmp, 4, ramp (3.0f));
    // -1.0 occurs neither in a zeroed slot nor in ramp (3.0f), which starts at 3.0 and rises, so
    // any write by a failed read would show.
    const auto untouched = filledWith (-1.0f);
    auto out = untouched;

    EXPECT_FALSE (readSlot (*hub, 4, out)) << "no controller yet";
    EXPECT_EQ (untouched.values, out.values);

    // A freshly claimed slot still holds the previous holder's leftovers (here a new hub's zeros):
    // until the claimer's first snapshot is complete nobody may read them as its sound.
    slot (4).ownerId.store (-controller.id);
    // A negated id marks a slot that is claimed but has no complete snapshot yet. The sequence is
    // still 0 and therefore even, so the sign of the owner alone has to make the read fail.
    EXPECT_FALSE (readSlot (*hub, 4, out));
    EXPECT_EQ (untouched.values, out.values);
    // Frees the slot again so that the exchange below goes through an ordinary claim.
    slot (4).ownerId.store (0);

    exchange (controller);
    ASSERT_TRUE (readSlot (*hub, 4, out));
    EXPECT_EQ (controller.own.values, out.values);

    // Controller in the middle of writing (odd sequence): both attempts fail.
    out = untouched;
    // Raising the sequence by hand imitates a controller stopped halfway. The owner is valid here,
    // so this time the odd number is the only reason to refuse.
    slot (4).sequence.fetch_add (1);
    EXPECT_FALSE (readSlot (*hub, 4, out));
    EXPECT_EQ (untouched.values, out.values);
    // Back to even with the values unchanged, so the same snapshot becomes readable again.
    slot (4).sequence.fetch_add (1);
    EXPECT_TRUE (readSlot (*hub, 4, out));

    // readSlot rejects a pair outside 0 to numPairs - 1, whereas exchangeLink clamps it to the
    // nearest slot.
    EXPECT_FALSE (readSlot (*hub, -1, out));
    EXPECT_FALSE (readSlot (*hub, numPairs, out));
}

TEST_F (LinkHubTest, WhenTheControllerGoesLinkedInstancesWaitOnTheLastSnapshotTheyReceived)
{
    struct Case
    {
        const char* name;
        void (*goAway) (LinkHubTest&, Instance&);
    };

    // Each way out must free pair 5, either through leaveLink or inside the controller's own next
    // exchange. Pair 6 is used by nobody else, so that move can't be refused.
    const Case cases[] = {
        { "removed", [] (LinkHubTest& t, Instance& i)
          { t.leave (i); } },
        { "moved to another pair", [] (LinkHubTest& t, Instance& i)
          { i.pair = 6; t.exchange (i); } },
        { "became Backing bus", [] (LinkHubTest& t, Instance& i)
          { i.placement = Placement::backingBus; t.exchange (i); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        freshHub();

        auto controller = makeInstance (Placement::beforeAmp, 5, ramp (1.0f));
        auto afterAmp = makeInstance (Placement::afterAmp, 5, ramp (-1.0f));
        auto backing = makeInstance (Placement::backingBus, 5, ramp (-2.0f));

        // The order sets up two different memories: both followers read ramp (1.0f), but only
        // afterAmp exchanges again after ramp (9.0f) is published.
        exchange (controller);
        ASSERT_EQ (LinkState::linked, exchange (afterAmp).state);
        ASSERT_EQ (LinkState::linked, exchange (backing).state);
        controller.own = ramp (9.0f);
        exchange (controller);
        ASSERT_EQ (LinkState::linked, exchange (afterAmp).state);
        const auto lastPublished = controller.own;

        c.goAway (*this, controller);

        EXPECT_EQ (LinkState::waiting, exchange (afterAmp).state);
        // exchange() has just put the follower's own values back into effective, so these must
        // have come from the snapshot remembered in its membership.
        EXPECT_EQ (lastPublished.values, afterAmp.effective.values);
        // A second block checks that using the remembered snapshot does not use it up.
        EXPECT_EQ (LinkState::waiting, exchange (afterAmp).state) << "and it stays waiting";
        EXPECT_EQ (lastPublished.values, afterAmp.effective.values);

        // The Backing bus instance missed the second publish: it keeps what it had.
        EXPECT_EQ (LinkState::waiting, exchange (backing).state);
        EXPECT_EQ (ramp (1.0f).values, backing.effective.values);
    }
}

TEST_F (LinkHubTest, AfterAmpToBackingBusMovesTheCountsAndForgetsTheLastSnapshot)
{
    auto controller = makeInstance (Placement::beforeAmp, 3, ramp (4.0f));
    auto follower = makeInstance (Placement::afterAmp, 3, ramp (-4.0f));
    // A Complete chain instance can read the counts of its pair without being added to them.
    auto observer = makeInstance (Placement::completeChain, 3, ramp (0.0f));

    exchange (controller);
    ASSERT_EQ (LinkState::linked, exchange (follower).state);
    auto seen = exchange (observer);
    EXPECT_EQ (1, seen.afterAmpCount);
    EXPECT_EQ (0, seen.backingBusCount);

    leave (controller); // so the next read fails and the remembered values would show
    follower.placement = Placement::backingBus;
    // The pair stays 3 and only the placement changes. That alone must end the old registration,
    // start the new one and drop the remembered values.
    const auto result = exchange (follower);

    EXPECT_EQ (LinkState::waiting, result.state);
    // Had the old snapshot survived, ramp (4.0f) would appear here instead of the follower's own
    // ramp (-4.0f).
    EXPECT_EQ (follower.own.values, follower.effective.values);
    EXPECT_FALSE (follower.membership.hasLastSnapshot);
    EXPECT_EQ (3, follower.membership.linkedPair);
    // Kept as an int rather than a Placement, which leaves room for -1 to mean "not registered".
    EXPECT_EQ (static_cast<int> (Placement::backingBus), follower.membership.linkedPlacement);
    // The returned counts are taken after the move, so the follower already shows up under its new
    // placement.
    EXPECT_EQ (0, result.afterAmpCount);
    EXPECT_EQ (1, result.backingBusCount);

    // Refilled by the next successful read.
    controller.own = ramp (8.0f);
    // The controller left earlier but keeps its id, and this exchange claims the free pair afresh.
    exchange (controller);
    EXPECT_EQ (LinkState::linked, exchange (follower).state);
    EXPECT_EQ (controller.own.values, follower.effective.values);
    EXPECT_TRUE (follower.membership.hasLastSnapshot);
}

TEST_F (LinkHubTest, LeavingLowersTheCountAtOnceAndRejoiningRaisesItAgain)
{
    auto a = makeInstance (Placement::afterAmp, 1, ramp (0.0f));
    auto b = makeInstance (Placement::afterAmp, 1, ramp (0.0f));
    auto bus = makeInstance (Placement::backingBus, 1, ramp (0.0f));

    // No controller exists in this test, so all three only wait; the counts rise all the same.
    exchange (a);
    exchange (b);
    exchange (bus);
    EXPECT_EQ (2, slot (1).afterAmpCount.load());
    EXPECT_EQ (1, slot (1).backingBusCount.load());

    leave (a);
    EXPECT_EQ (1, slot (1).afterAmpCount.load());
    // The first leave reset the membership, so nothing is left to take back. Instance b still
    // counts as 1, and a double decrement would show as 0.
    leave (a);
    EXPECT_EQ (1, slot (1).afterAmpCount.load()) << "a second release must not count twice";
    leave (bus);
    EXPECT_EQ (0, slot (1).backingBusCount.load());
    EXPECT_EQ (-1, a.membership.linkedPair);
    EXPECT_EQ (-1, a.membership.linkedPlacement);

    // The count is b plus the returning a, which makes 2. The bus instance has left and stays out.
    const auto result = exchange (a);
    EXPECT_EQ (2, result.afterAmpCount);
    EXPECT_EQ (0, result.backingBusCount);

    // Moving to another pair moves the registration with it.
    b.pair = 2;
    // The result describes the new pair, where b is alone. On pair 1 the remaining 1 is a, which
    // rejoined above.
    const auto moved = exchange (b);
    EXPECT_EQ (1, moved.afterAmpCount);
    EXPECT_EQ (1, slot (1).afterAmpCount.load());
    EXPECT_EQ (1, slot (2).afterAmpCount.load());
}

TEST_F (LinkHubTest, CompleteChainReportsNoneWithTheCountsOfItsPairAndRegistersNowhere)
{
    auto controller = makeInstance (Placement::beforeAmp, 5, ramp (2.0f));
    auto a = makeInstance (Placement::afterAmp, 5, ramp (0.0f));
    auto b = makeInstance (Placement::afterAmp, 5, ramp (0.0f));
    auto bus = makeInstance (Placement::backingBus, 5, ramp (0.0f));
    auto whole = makeInstance (Placement::completeChain, 5, ramp (-3.0f));

    exchange (controller);
    exchange (a);
    exchange (b);
    exchange (bus);

    // A controller with a complete snapshot is present on pair 5, so keeping ramp (-3.0f) is a
    // decision made by placement and not for want of something to read.
    auto result = exchange (whole);
    EXPECT_EQ (LinkState::none, result.state);
    EXPECT_EQ (2, result.afterAmpCount);
    EXPECT_EQ (1, result.backingBusCount);
    EXPECT_EQ (whole.own.values, whole.effective.values) << "never follows a controller";
    EXPECT_EQ (-1, whole.membership.controllerPair);
    EXPECT_EQ (-1, whole.membership.linkedPair);
    // The exchange of the Complete chain instance must leave the holder of the pair alone.
    EXPECT_EQ (controller.id, slot (5).ownerId.load());

    // The counts follow the pair selected at the moment, even though this instance is registered
    // on neither.
    whole.pair = 6;
    result = exchange (whole);
    EXPECT_EQ (0, result.afterAmpCount);
    EXPECT_EQ (0, result.backingBusCount);
}

TEST_F (LinkHubTest, ControllerSwitchingToAfterAmpOnItsPairFollowsTheNewHolder)
{
    auto first = makeInstance (Placement::beforeAmp, 0, ramp (1.0f));
    auto second = makeInstance (Placement::beforeAmp, 0, ramp (2.0f));
    exchange (first);
    exchange (second);

    // Becoming linked on its own pair, it gives the slot up before it reads: nothing to read yet.
    first.placement = Placement::afterAmp;
    // The values can't settle this case, because the instance's own values are also the ones it
    // last published. Only the state waiting shows that it did not link to its own leftovers.
    auto result = exchange (first);
    EXPECT_EQ (LinkState::waiting, result.state);
    EXPECT_EQ (first.own.values, first.effective.values);
    EXPECT_EQ (1, result.afterAmpCount);
    EXPECT_EQ (-1, first.membership.controllerPair);

    // The second instance was refused until now; it must publish before the first one can link to
    // it.
    EXPECT_EQ (LinkState::controller, exchange (second).state);
    EXPECT_EQ (LinkState::linked, exchange (first).state);
    EXPECT_EQ (second.own.values, first.effective.values);
}

//==============================================================================
TEST_F (LinkHubTest, IndicesFromOutsideTheirRangesNeverReachPastTheSlots)
{
    struct Case
    {
        int pair;
        int slotUsed;
    };

    // Anything below the range lands on slot 0 and anything above it on slot 7, so -5 becomes 0
    // while 8 and 1000 both become 7.
    for (const auto& c : { Case { -5, 0 }, Case { 8, 7 }, Case { 1000, 7 } })
    {
        SCOPED_TRACE (testing::Message() << "pair " << c.pair);
        freshHub();

        auto controller = makeInstance (Placement::beforeAmp, c.pair, ramp (1.0f));
        auto follower = makeInstance (Placement::afterAmp, c.pair, ramp (0.0f));

        EXPECT_EQ (LinkState::controller, exchange (controller).state);
        // The membership stores the clamped index, not the raw one, so code that later uses it as
        // an index stays inside the slots.
        EXPECT_EQ (c.slotUsed, controller.membership.controllerPair);
        // The controller and the follower must be clamped alike, otherwise they would miss each
        // other on the same raw pair.
        EXPECT_EQ (LinkState::linked, exchange (follower).state);
        EXPECT_EQ (1, slot (c.slotUsed).afterAmpCount.load());
    }

    // A placement value outside the enumeration counts as the nearest real one.
    freshHub();
    auto stray = makeInstance (static_cast<Placement> (9), 0, ramp (0.0f));
    // 9 is treated as backingBus, which registers and waits. The -4 further down is treated as
    // completeChain, which has no registration, so the count must fall back to 0.
    EXPECT_EQ (LinkState::waiting, exchange (stray).state);
    EXPECT_EQ (1, slot (0).backingBusCount.load());
    stray.placement = static_cast<Placement> (-4);
    EXPECT_EQ (LinkState::none, exchange (stray).state);
    EXPECT_EQ (0, slot (0).backingBusCount.load());
}

TEST_F (LinkHubTest, AnInstanceWithoutAnIdNeverClaimsAPair)
{
    // Id 0 means "no controller" in a slot; an instance that has not taken its id yet must not
    // write a slot that others would then see as free.
    Instance unnamed;
    unnamed.placement = Placement::beforeAmp;
    unnamed.pair = 2;
    unnamed.own = ramp (1.0f);

    // The slot is free, so pairTaken here means only that the instance did not become controller,
    // not that somebody else holds the pair.
    EXPECT_EQ (LinkState::pairTaken, exchange (unnamed).state);
    EXPECT_EQ (unnamed.own.values, unnamed.effective.values);
    EXPECT_EQ (0, slot (2).ownerId.load());
    EXPECT_EQ (0, slot (2).sequence.load());

    // A claim with a real id must still succeed, which shows that the refusal left nothing behind
    // in the slot.
    auto named = makeInstance (Placement::beforeAmp, 2, ramp (2.0f));
    EXPECT_EQ (LinkState::controller, exchange (named).state);
}
