/*
 * Runs ten instances and one observer against a single hub at the same time and counts broken
 * guarantees. Each instance thread draws random placements and pairs, calls exchangeLink and
 * passes the outcome to checkResult, which compares it with the membership, the slot and a
 * separate table of holders. The hub, that table and the two start and stop atomics are shared,
 * while fault and activity counters belong to one thread each and are added up after the joins.
 * The slots are then matched against the memberships left behind, and only after that do the
 * instances leave.
 */
#include "LinkHub.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <iostream>
#include <memory>
#include <random>
#include <thread>
#include <vector>

using namespace suite;

// Under ThreadSanitizer any report must fail this run, whatever the environment says.
#if defined(__SANITIZE_THREAD__)
#define TORMEL_LINK_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
// The feature test has an #if of its own because a preprocessor that lacks __has_feature can't
// parse the call, even next to a false defined().
#define TORMEL_LINK_TSAN 1
#endif
#endif

#if defined(TORMEL_LINK_TSAN)
// The sanitizer runtime finds this function by its name, so it needs C linkage and must not be
// renamed.
extern "C" const char* __tsan_default_options()
{
    // Ends the process at the first report instead of letting the test carry on.
    return "halt_on_error=1";
}
#endif

// Many instances on their own threads keep changing placement and pair while controllers publish and
// linked instances read, as in a session where the guitarist re-patches during playback. Every value a
// controller publishes is one stamp repeated 35 times, so any mix of two publishes shows at once.
namespace
{
    // Also the highest valid id, since a new hub hands out ids from 1.
    constexpr int numInstances = 10;
    constexpr int pairsInUse = 3; // few pairs, so instances keep meeting on the same slot
    constexpr auto runTime = std::chrono::seconds (2);

    // Stamp = id * 2^18 + publish count, exact as a float while it stays below 2^24.
    constexpr int countBits = 18;
    // The low 18 bits, 262143, which is above the limit of 200000 exchanges.
    constexpr uint32_t countMask = (1u << countBits) - 1u;
    constexpr long maxExchangesPerInstance = 200000; // below 2^18, so the count never wraps
    static_assert (static_cast<long> (countMask) > maxExchangesPerInstance, "publish count must not wrap");
    // Uses one more than the largest id as an upper bound: 11 * 2^18 is 2883584, well below
    // 16777216, and any stamp of id 10 is smaller still.
    static_assert ((numInstances + 1) << countBits < (1 << 24), "stamps must be exact floats");

    // Id 3 with count 5 gives 3 * 262144 + 5 = 786437. Ids start at 1, so a stamp is always
    // positive and can't be mistaken for a zeroed slot.
    float stamp (int64_t id, uint32_t count)
    {
        return static_cast<float> ((static_cast<uint32_t> (id) << countBits) | count);
    }

    // Exact comparison is right here because stamps are only copied, never calculated with, on
    // their way through a slot.
    bool isUniform (const LinkSnapshot& s)
    {
        return std::all_of (s.values.begin(), s.values.end(), [&] (float v)
                            { return v == s.values[0]; });
    }

    // Plain longs are enough because each thread counts into its own object, and the totals are
    // formed after the threads have ended.
    struct Faults
    {
        long torn = 0;              // a delivered snapshot mixing two publishes
        long notFromController = 0; // a delivered snapshot no controller published (zeros, own values)
        long wentBack = 0;          // a later read showing an older publish of the same controller
        long twoControllers = 0;    // two instances acting as controller of one pair at once
        long ownerMismatch = 0;     // a controller whose slot names someone else
        long badCount = 0;          // a count below 0 or above the number of instances
        long wrongValues = 0;       // an exchange handing back other values than its state promises

        void add (const Faults& o)
        {
            torn += o.torn;
            notFromController += o.notFromController;
            wentBack += o.wentBack;
            twoControllers += o.twoControllers;
            ownerMismatch += o.ownerMismatch;
            badCount += o.badCount;
            wrongValues += o.wrongValues;
        }
    };

    // Tells whether the run met the situations it is meant to test. A publish is counted for every
    // block as controller, a claim only when the pair was not already held by that instance.
    struct Activity
    {
        long exchanges = 0, publishes = 0, claims = 0, refusals = 0, linkedReads = 0, waits = 0, leaves = 0;
        long observerReads = 0;
    };

    // What a reader knows about the publishes it has seen, per pair and controller.
    class PublishHistory
    {
    public:
        // Checks a snapshot that readSlot delivered for `pair`.
        void check (int pair, const LinkSnapshot& s, Faults& faults)
        {
            // Must come first: a mix of two publishes belongs to no single stamp, so the decoding
            // below would be meaningless and must not reach the history.
            if (! isUniform (s))
            {
                ++faults.torn;
                return;
            }

            // Catches zeros from an unused slot and the negative own values of instances that are
            // not controllers. Written as a negated comparison, it would catch NaN too.
            if (! (s[0] > 0.0f))
            {
                ++faults.notFromController;
                return;
            }

            // Undoes stamp(): 786437 shifted right by 18 is 3, and its low 18 bits are 5.
            const auto bits = static_cast<uint32_t> (s[0]);
            const auto id = static_cast<int> (bits >> countBits);
            const auto count = bits & countMask;

            // Also protects the array access below, which has room for ids up to numInstances
            // only.
            if (id < 1 || id > numInstances)
            {
                ++faults.notFromController;
                return;
            }

            auto& last = seen[static_cast<std::size_t> (pair)][static_cast<std::size_t> (id)];

            // An equal count is fine, since a reader may meet the same publish twice. Real counts
            // start at 1, so the initial 0 never raises a fault.
            if (count < last)
                ++faults.wentBack;

            // Keeping the maximum means one step back does not lower the bar: reading 7, 5, 6
            // counts two faults, not one.
            last = std::max (last, count);
        }

    private:
        // One entry more than there are instances, so that an id can be the index directly; entry
        // 0 stays unused.
        std::array<std::array<uint32_t, numInstances + 1>, numPairs> seen {};
    };

    // Written by its own thread while that runs; the main thread reads it after the join.
    struct InstanceRun
    {
        int64_t id = 0;
        LinkMembership membership;
        Faults faults;
        Activity activity;
    };

    class StressRig
    {
    public:
        LinkHub hub;
        // A second record of ownership, kept apart from the hub's ownerId so that the two can be
        // checked against each other. 0 means nobody.
        std::array<std::atomic<int64_t>, numPairs> holders {}; // who acts as controller, by the exchanges' own word
        std::atomic<bool> go { false };
        // Set to the number of instances before any thread starts, and counted down as each one
        // finishes. The observer stops at 0.
        std::atomic<int> running { 0 };

        void runInstance (InstanceRun& run, std::chrono::steady_clock::time_point deadline)
        {
            // Seeding from the id gives each thread its own sequence and repeats the same draws in
            // every run, although the interleaving of the threads still varies.
            std::mt19937 random (static_cast<uint32_t> (run.id) * 7919u);
            PublishHistory history;
            auto& m = run.membership;
            auto placement = Placement::completeChain;
            int pair = 0;
            int blocksUntilChange = 0;
            uint32_t publishCount = 0;

            while (! go.load())
                std::this_thread::yield();

            for (long n = 0; n < maxExchangesPerInstance && std::chrono::steady_clock::now() < deadline; ++n)
            {
                // The counter starts at 0, so the first block already draws a setup. After drawing
                // 3, that setup lasts four blocks, as the counter goes 2, 1, 0 and then -1.
                if (--blocksUntilChange < 0)
                {
                    blocksUntilChange = static_cast<int> (random() % 48);
                    const auto roll = random() % 16;

                    if (roll == 0)
                    {
                        // Released by the host; it rejoins at its next exchange.
                        giveUpHolder (run);
                        // Must follow giveUpHolder: once the slot is free another thread may claim
                        // it, and it would find the old id still in holders and report two
                        // controllers.
                        leaveLink (hub, run.id, m);
                        ++run.activity.leaves;
                    }

                    // Before amp and After amp are listed twice, giving each a chance of 2 in 6,
                    // so contested pairs and linked reads come up more often than the other two
                    // placements.
                    const Placement choices[] = { Placement::completeChain, Placement::beforeAmp, Placement::beforeAmp, Placement::afterAmp, Placement::afterAmp, Placement::backingBus };
                    placement = choices[random() % 6];
                    pair = static_cast<int> (random() % pairsInUse);
                }

                // The same order as for a release. A controller of pair 1 that is about to use
                // pair 2 clears holders[1] before exchangeLink can open slot 1 to others.
                if (m.controllerPair >= 0 && (placement != Placement::beforeAmp || pair != m.controllerPair))
                    giveUpHolder (run); // the exchange is about to give the slot back

                LinkSnapshot own;
                // Followers carry their negative id, so own values delivered as a snapshot are
                // recognised at once. The count also rises on refused attempts, so readers may see
                // gaps in it but never a number used twice.
                own.values.fill (placement == Placement::beforeAmp ? stamp (run.id, ++publishCount)
                                                                   : -static_cast<float> (run.id));
                // The exchange may overwrite its argument, so the untouched copy is kept for
                // checkResult to compare with.
                auto snapshot = own;
                const auto result = exchangeLink (hub, run.id, m, placement, pair, snapshot);
                ++run.activity.exchanges;

                checkResult (run, result, pair, own, snapshot, history);
            }

            running.fetch_sub (1);
        }

        // Plays the message thread: saves states (readSlot) and shows counts while everyone runs.
        void runObserver (Faults& faults, Activity& activity)
        {
            // Separate from the histories of the instances, because reads can only be put in order
            // within one thread.
            PublishHistory history;

            while (! go.load())
                std::this_thread::yield();

            while (running.load() > 0)
            {
                for (int g = 0; g < pairsInUse; ++g)
                {
                    LinkSnapshot s;

                    // A failed read is no fault: the pair may have no controller, or one may be in
                    // the middle of writing.
                    if (readSlot (hub, g, s))
                    {
                        history.check (g, s, faults);
                        ++activity.observerReads;
                    }

                    const auto& slot = hub.slots[static_cast<std::size_t> (g)];
                    // Other threads change the counts all the time, so only their range can be
                    // checked here; exact values are compared after the joins.
                    checkCount (slot.afterAmpCount.load(), faults);
                    checkCount (slot.backingBusCount.load(), faults);

                    const auto owner = slot.ownerId.load();
                    // Negative owners are allowed because a slot holds the negated id between a
                    // claim and its first complete publish.
                    if (owner < -numInstances || owner > numInstances)
                        ++faults.ownerMismatch;
                }
            }
        }

    private:
        static void checkCount (int32_t count, Faults& faults)
        {
            if (count < 0 || count > numInstances)
                ++faults.badCount;
        }

        // Swaps the instance's id for 0 only if the entry still names it. Any other content means
        // that somebody else acted as controller of the pair in the meantime.
        void giveUpHolder (InstanceRun& run)
        {
            const auto g = run.membership.controllerPair;

            if (g < 0)
                return;

            auto expected = run.id;
            if (! holders[static_cast<std::size_t> (g)].compare_exchange_strong (expected, 0))
                ++run.faults.twoControllers;
        }

        void checkResult (InstanceRun& run,
                          const LinkExchangeResult& result,
                          int pair,
                          const LinkSnapshot& own,
                          const LinkSnapshot& effective,
                          PublishHistory& history)
        {
            auto& f = run.faults;
            auto& m = run.membership;
            checkCount (result.afterAmpCount, f);
            checkCount (result.backingBusCount, f);

            // There is no default case, so a compiler can warn when a state is added without a
            // check.
            switch (result.state)
            {
                case LinkState::controller:
                {
                    ++run.activity.publishes;
                    auto expected = int64_t { 0 };

                    // Three outcomes: the entry was 0 and this is a new claim; it already held
                    // this id and the instance just goes on; or it held another id. A failed
                    // exchange writes the value it found into expected, which tells the last two
                    // apart.
                    if (holders[static_cast<std::size_t> (pair)].compare_exchange_strong (expected, run.id))
                        ++run.activity.claims;
                    else if (expected != run.id)
                        ++f.twoControllers;

                    // Not a race: the owner is the one that gives up its slot, and this thread is
                    // the owner, so the id must still be there and already positive.
                    if (hub.slots[static_cast<std::size_t> (pair)].ownerId.load() != run.id || m.controllerPair != pair)
                        ++f.ownerMismatch;

                    if (effective.values != own.values)
                        ++f.wrongValues;
                    break;
                }

                case LinkState::pairTaken:
                    ++run.activity.refusals;
                    // A refused instance must also not believe that it holds any pair, or its next
                    // move would release a slot it never had.
                    if (effective.values != own.values || m.controllerPair != -1)
                        ++f.wrongValues;
                    break;

                case LinkState::linked:
                    ++run.activity.linkedReads;
                    history.check (pair, effective, f);
                    // The delivered values must also be the remembered ones, because they are what
                    // the instance falls back on when the controller goes.
                    if (! m.hasLastSnapshot || m.lastSnapshot.values != effective.values)
                        ++f.wrongValues;
                    break;

                case LinkState::waiting:
                    ++run.activity.waits;
                    // The remembered snapshot takes precedence over the own values. Instance 4,
                    // before its first successful read, must get -4 everywhere.
                    if (effective.values != (m.hasLastSnapshot ? m.lastSnapshot.values : own.values))
                        ++f.wrongValues;
                    break;

                case LinkState::none:
                    if (effective.values != own.values)
                        ++f.wrongValues;
                    break;
            }
        }
    };

    // Uses EXPECT throughout, so that one run reports every kind of fault that occurred.
    void expectNoFaults (const Faults& f)
    {
        EXPECT_EQ (0, f.torn) << "torn snapshots delivered";
        EXPECT_EQ (0, f.notFromController) << "snapshots that no controller published";
        EXPECT_EQ (0, f.wentBack) << "reads going back to an older publish";
        EXPECT_EQ (0, f.twoControllers) << "two controllers on one pair";
        EXPECT_EQ (0, f.ownerMismatch) << "slot owner disagreeing with its controller";
        EXPECT_EQ (0, f.badCount) << "counts out of range";
        EXPECT_EQ (0, f.wrongValues) << "exchanges handing back the wrong values";
    }
} // namespace

TEST (LinkStress, ManyInstancesRepatchingWhilePublishingAndReading)
{
    auto rig = std::make_unique<StressRig>();
    // Created at full size, because the threads keep references to the elements and growing the
    // vector would invalidate them.
    std::vector<InstanceRun> runs (numInstances);

    for (auto& run : runs)
        run.id = rig->hub.nextInstanceId.fetch_add (1);

    Faults observerFaults;
    Activity observerActivity;
    rig->running.store (numInstances);

    const auto start = std::chrono::steady_clock::now();
    const auto deadline = start + runTime;
    std::vector<std::thread> threads;

    // Capturing run by reference refers to the vector element itself, so it stays valid after the
    // loop moves on.
    for (auto& run : runs)
        threads.emplace_back ([&rig, &run, deadline]
                              { rig->runInstance (run, deadline); });

    std::thread observer ([&]
                          { rig->runObserver (observerFaults, observerActivity); });
    // Released only when all threads exist, so that the early ones do not run alone for long.
    rig->go.store (true);

    for (auto& t : threads)
        t.join();

    // Ends by itself, since every instance has counted running down by now. Its counters may be
    // read only after this join.
    observer.join();
    const auto elapsed = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();

    Faults faults = observerFaults;
    Activity total;
    total.observerReads = observerActivity.observerReads;

    for (const auto& run : runs)
    {
        faults.add (run.faults);
        total.exchanges += run.activity.exchanges;
        total.publishes += run.activity.publishes;
        total.claims += run.activity.claims;
        total.refusals += run.activity.refusals;
        total.linkedReads += run.activity.linkedReads;
        total.waits += run.activity.waits;
        total.leaves += run.activity.leaves;
    }

    std::cout << "link stress: " << total.exchanges << " exchanges in " << elapsed << " s; "
              << total.publishes << " publishes, " << total.claims << " claims, " << total.refusals << " refusals, "
              << total.linkedReads << " linked reads, " << total.waits << " waits, " << total.leaves << " releases, "
              << total.observerReads << " observer reads" << std::endl;

    expectNoFaults (faults);

    // The run must really have met every situation, or passing says nothing.
    EXPECT_GT (total.claims, numInstances);
    EXPECT_GT (total.refusals, 0);
    EXPECT_GT (total.linkedReads, 0);
    EXPECT_GT (total.waits, 0);
    EXPECT_GT (total.leaves, 0);
    EXPECT_GT (total.observerReads, 0);

    // Every registration left behind is accounted for in the slots.
    auto& hub = rig->hub;

    // Covers the pairs that were never used as well; for those every expected number is 0.
    for (int g = 0; g < numPairs; ++g)
    {
        int32_t afterAmp = 0, backingBus = 0;
        int64_t owner = 0;

        for (const auto& run : runs)
        {
            const auto& m = run.membership;
            afterAmp += (m.linkedPair == g && m.linkedPlacement == static_cast<int> (Placement::afterAmp)) ? 1 : 0;
            backingBus += (m.linkedPair == g && m.linkedPlacement == static_cast<int> (Placement::backingBus)) ? 1 : 0;
            // Keeps the earlier finding unless this run holds the pair, and stays 0, meaning free,
            // when nobody does.
            owner = m.controllerPair == g ? run.id : owner;
        }

        const auto& slot = hub.slots[static_cast<std::size_t> (g)];
        SCOPED_TRACE (testing::Message() << "pair " << g);
        EXPECT_EQ (afterAmp, slot.afterAmpCount.load());
        EXPECT_EQ (backingBus, slot.backingBusCount.load());
        EXPECT_EQ (owner, slot.ownerId.load());
        EXPECT_EQ (0, slot.sequence.load() % 2) << "no publish left half done";
    }

    // The threads stopped wherever they happened to be, many still registered, so each has to
    // leave before the slots can be expected empty.
    for (auto& run : runs)
        leaveLink (hub, run.id, run.membership);

    for (const auto& slot : hub.slots)
    {
        EXPECT_EQ (0, slot.afterAmpCount.load());
        EXPECT_EQ (0, slot.backingBusCount.load());
        EXPECT_EQ (0, slot.ownerId.load());
    }
}
