#pragma once

// Linking between instances of the plug-in in one host process: a Before amp controller publishes its
// 35 shared parameter values to its pair's slot once per block, and After amp / Backing bus instances on
// the same pair read them back to process with. Everything here runs on the instances' own audio
// threads (or a host thread while that instance's audio is stopped) and is lock-free: compare-exchange
// claims, a sequence lock over the published values and atomic counts. No allocation, no lock, no
// system call, no exceptions. The hub is plain fixed-size data shared by reference.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

namespace suite
{
    constexpr int numSharedValues = 35;
    constexpr int numPairs = 8;

    // Where each shared parameter sits in a LinkSnapshot. The continuous controls come first, in the
    // order of the parameter table, then the module switches, power, the Lift settings, the Space
    // character and the Lift destination. Placement ("stage") and pair ("group") are never shared.
    namespace snapshotIndex
    {
        constexpr int feel = 0;
        constexpr int sustain = 1;
        constexpr int tape = 2;
        constexpr int width = 3;
        constexpr int fit = 4;
        constexpr int space = 5;
        constexpr int output = 6;
        constexpr int attack = 7;
        constexpr int release = 8;
        constexpr int sustainBlend = 9;
        constexpr int detector = 10;
        constexpr int lag = 11;
        constexpr int drift = 12;
        constexpr int doubleBlend = 13;
        constexpr int tapeOutput = 14;
        constexpr int focus = 15;
        constexpr int fitWarmth = 16;
        constexpr int bite = 17;
        constexpr int bloom = 18;
        constexpr int predelay = 19;
        constexpr int decay = 20;
        constexpr int warmth = 21;
        constexpr int lowcut = 22;
        constexpr int sustainOn = 23;
        constexpr int tapeOn = 24;
        constexpr int widthOn = 25;
        constexpr int fitOn = 26;
        constexpr int spaceOn = 27;
        constexpr int power = 28;
        constexpr int liftOn = 29;
        constexpr int liftBoost = 30;
        constexpr int liftBody = 31;
        constexpr int liftCharacter = 32;
        constexpr int character = 33;
        constexpr int liftDestination = 34;
    } // namespace snapshotIndex

    // The plain values of the 35 shared parameters for one block, in snapshotIndex order: a number in
    // the parameter's unit, 0 or 1 for a switch, the index for a choice. Indices must be 0..34.
    struct LinkSnapshot
    {
        std::array<float, numSharedValues> values {};

        float& operator[] (int index) noexcept { return values[static_cast<std::size_t> (index)]; }

        float operator[] (int index) const noexcept { return values[static_cast<std::size_t> (index)]; }
    };

    // The outcome of an instance's last link exchange, shown by the editor.
    enum class LinkState : int
    {
        none = 0,       // Complete chain: not part of any pair
        controller = 1, // Before amp, holds the pair and has just published
        linked = 2,     // After amp / Backing bus, read a consistent snapshot this time
        pairTaken = 3,  // Before amp, but another instance holds the pair
        waiting = 4     // After amp / Backing bus, no controller snapshot could be read
    };

    // The "stage" choice.
    enum class Placement : int
    {
        completeChain = 0,
        beforeAmp = 1,
        afterAmp = 2,
        backingBus = 3
    };

    // Raw "stage" and "group" values to placement and pair index: nearest integer with ties to even,
    // clamped to 0..3 and 0..7 (pair letters A to H). NaN counts as 0.
    Placement placementFromRaw (float raw) noexcept;
    int pairFromRaw (float raw) noexcept;

    // One pair letter's meeting point. Written by the one controller that holds it, read by any number
    // of linked instances (and by state saving) without locks:
    //  - ownerId: instance id of the controller, 0 when free. A new controller claims the slot with a
    //    compare-exchange from 0 to its negated id and stores its id only once its first snapshot is
    //    complete, so a reader never mistakes the previous holder's leftover values (or a fresh hub's
    //    zeros) for the new controller's sound.
    //  - sequence: sequence lock over snapshot, odd while the controller is writing.
    //  - snapshot: the last published values, as relaxed 32-bit atomics. They stay after the
    //    controller leaves, but nobody reads them then.
    //  - afterAmpCount, backingBusCount: how many linked instances are registered on this pair.
    struct PairSlot
    {
        std::atomic<int64_t> ownerId { 0 };
        std::atomic<int64_t> sequence { 0 };
        std::array<std::atomic<float>, numSharedValues> snapshot {};
        std::atomic<int32_t> afterAmpCount { 0 };
        std::atomic<int32_t> backingBusCount { 0 };
    };

    // The registry shared by every instance in the process: one slot per pair letter and the source of
    // instance ids (unique for the hub's lifetime, never 0). Fixed size, lock-free, never allocates.
    struct LinkHub
    {
        std::array<PairSlot, numPairs> slots {};
        std::atomic<int64_t> nextInstanceId { 1 };
    };

    static_assert (std::atomic<float>::is_always_lock_free, "snapshot words must be lock-free");
    static_assert (std::atomic<int64_t>::is_always_lock_free, "owner and sequence must be lock-free");
    static_assert (std::atomic<int32_t>::is_always_lock_free, "counts must be lock-free");

    // The process-wide hub, created when no live instance holds one. Defined with the plug-in's shared
    // code (it takes a spin lock, so it belongs to construction on the message thread, never audio).
    std::shared_ptr<LinkHub> acquireLinkHub();

    // An instance's own view of its place in the hub. Touched by one thread at a time: the audio
    // thread while processing, or the host thread that prepares, releases or destroys the instance.
    struct LinkMembership
    {
        int controllerPair = -1;  // slot this instance holds as controller, -1 none
        int linkedPair = -1;      // slot on which it is counted as linked, -1 none
        int linkedPlacement = -1; // 2 (After amp) or 3 (Backing bus) while counted, -1 none
        LinkSnapshot lastSnapshot;
        bool hasLastSnapshot = false; // lastSnapshot was received since the instance last registered
    };

    struct LinkExchangeResult
    {
        LinkState state = LinkState::none;
        int32_t afterAmpCount = 0; // the selected pair's counts, after this exchange
        int32_t backingBusCount = 0;
    };

    // One link exchange, run once per block on the instance's audio thread (and once in prepare).
    // `snapshot` holds the instance's own values on entry and the values to process with on return:
    //  - leaves its current registration first when placement or pair changed;
    //  - Before amp: claims the pair if free and republishes all 35 values every time, or reports
    //    pairTaken and keeps its own values;
    //  - After amp / Backing bus: registers once in the pair's count, then takes the controller's
    //    values, or the last ones it received, or keeps its own;
    //  - Complete chain: touches nothing and reports none.
    // Counts are read for whatever pair is selected. A pair outside 0..7 is clamped, an unknown
    // placement counts as the nearest valid one, and an id of 0 or less never claims a pair.
    // Lock-free and wait-free: no allocation, no lock, no system call.
    LinkExchangeResult exchangeLink (LinkHub& hub,
                                     int64_t instanceId,
                                     LinkMembership& membership,
                                     Placement placement,
                                     int pair,
                                     LinkSnapshot& snapshot) noexcept;

    // Gives back the controller slot and the linked registration at once (the count falls right
    // away) and forgets the last received snapshot. Harmless when not registered.
    void leaveLink (LinkHub& hub, int64_t instanceId, LinkMembership& membership) noexcept;

    // A consistent copy of the pair's published snapshot, from any thread. At most two attempts;
    // fails when the pair has no controller (or one whose first snapshot is not complete yet), when
    // the controller was writing both times, or for a pair outside 0..7. Leaves `out` untouched on failure.
    bool readSlot (const LinkHub& hub, int pair, LinkSnapshot& out) noexcept;
} // namespace suite
