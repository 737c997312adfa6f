#include "LinkHub.h"

#include <algorithm>
#include <cmath>

namespace suite
{
    namespace
    {
        // Standalone fences, as the sequence lock needs them. ThreadSanitizer does not model fences and
        // GCC says so for every one; here each access a fence orders is itself atomic, so the sanitizer
        // has nothing to miss and the warning is only noise in that build.
        inline void fence (std::memory_order order) noexcept
        {
#if defined(__SANITIZE_THREAD__) && ! defined(__clang__) && defined(__GNUC__) && __GNUC__ >= 11
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wtsan"
            __atomic_thread_fence (static_cast<int> (order));
#pragma GCC diagnostic pop
#else
            std::atomic_thread_fence (order);
#endif
        }

        // Nearest integer with ties to even, after clamping into [low, high]; NaN gives low.
        // Done by hand so that the host's floating-point rounding mode cannot change the answer.
        int roundClamped (float raw, int low, int high) noexcept
        {
            if (! (raw >= static_cast<float> (low)))
                return low;

            const float x = std::min (raw, static_cast<float> (high));
            const float below = std::floor (x);
            const float fraction = x - below;
            auto result = static_cast<int> (below);

            if (fraction > 0.5f)
                ++result;
            else if (! (fraction < 0.5f) && (result % 2) != 0)
                ++result; // exactly halfway: go to the even neighbour

            return std::min (result, high);
        }

        int clampPair (int pair) noexcept
        {
            return std::clamp (pair, 0, numPairs - 1);
        }

        Placement sanitisePlacement (Placement placement) noexcept
        {
            return static_cast<Placement> (std::clamp (static_cast<int> (placement), 0, 3));
        }

        bool isLinkedPlacement (int placement) noexcept
        {
            return placement == static_cast<int> (Placement::afterAmp)
                   || placement == static_cast<int> (Placement::backingBus);
        }

        std::atomic<int32_t>& countFor (PairSlot& slot, int placement) noexcept
        {
            return placement == static_cast<int> (Placement::afterAmp) ? slot.afterAmpCount
                                                                       : slot.backingBusCount;
        }

        // The writer's half of the sequence lock: odd while the values change, even again after.
        // The release fence keeps the value stores from becoming visible before the odd count, so a
        // reader that sees any new value also sees the sequence move.
        void publish (PairSlot& slot, const LinkSnapshot& snapshot) noexcept
        {
            slot.sequence.fetch_add (1, std::memory_order_seq_cst);
            fence (std::memory_order_release);

            for (int i = 0; i < numSharedValues; ++i)
                slot.snapshot[static_cast<std::size_t> (i)].store (snapshot[i], std::memory_order_relaxed);

            slot.sequence.fetch_add (1, std::memory_order_seq_cst);
        }
    } // namespace

    Placement placementFromRaw (float raw) noexcept
    {
        return static_cast<Placement> (roundClamped (raw, 0, 3));
    }

    int pairFromRaw (float raw) noexcept
    {
        return roundClamped (raw, 0, numPairs - 1);
    }

    bool readSlot (const LinkHub& hub, int pair, LinkSnapshot& out) noexcept
    {
        if (pair < 0 || pair >= numPairs)
            return false;

        const auto& slot = hub.slots[static_cast<std::size_t> (pair)];

        for (int attempt = 0; attempt < 2; ++attempt)
        {
            const auto owner = slot.ownerId.load (std::memory_order_acquire);

            if (owner <= 0)
                return false; // nobody controls this pair, or its first snapshot is still being written

            const auto sequence = slot.sequence.load (std::memory_order_acquire);

            if ((sequence & 1) != 0)
                continue; // the controller is writing right now

            LinkSnapshot copy;

            for (int i = 0; i < numSharedValues; ++i)
                copy[i] = slot.snapshot[static_cast<std::size_t> (i)].load (std::memory_order_relaxed);

            // Any value taken from a newer write makes the sequence (or the owner) read differently.
            fence (std::memory_order_acquire);

            if (slot.sequence.load (std::memory_order_relaxed) == sequence
                && slot.ownerId.load (std::memory_order_relaxed) == owner)
            {
                out = copy;
                return true;
            }
        }

        return false;
    }

    void leaveLink (LinkHub& hub, int64_t instanceId, LinkMembership& membership) noexcept
    {
        if (membership.controllerPair >= 0 && membership.controllerPair < numPairs)
        {
            auto& slot = hub.slots[static_cast<std::size_t> (membership.controllerPair)];
            auto expected = instanceId;
            slot.ownerId.compare_exchange_strong (expected, 0, std::memory_order_acq_rel, std::memory_order_relaxed);
        }

        membership.controllerPair = -1;

        if (membership.linkedPair >= 0 && membership.linkedPair < numPairs
            && isLinkedPlacement (membership.linkedPlacement))
        {
            auto& slot = hub.slots[static_cast<std::size_t> (membership.linkedPair)];
            countFor (slot, membership.linkedPlacement).fetch_sub (1, std::memory_order_acq_rel);
        }

        membership.linkedPair = -1;
        membership.linkedPlacement = -1;
        membership.hasLastSnapshot = false;
    }

    namespace
    {
        // Before amp: claim the pair if it is free and publish, or keep our own sound while someone
        // else carries the pair. The claim uses the negated id, so readers keep away until the first
        // snapshot is complete.
        LinkState exchangeAsController (PairSlot& slot, int64_t instanceId, LinkMembership& membership, int pair, const LinkSnapshot& snapshot) noexcept
        {
            int64_t holder = 0;
            const bool claimed = instanceId > 0
                                 && slot.ownerId.compare_exchange_strong (holder,
                                                                          -instanceId,
                                                                          std::memory_order_acq_rel,
                                                                          std::memory_order_acquire);

            if (! claimed && ! (instanceId > 0 && holder == instanceId))
            {
                // Someone else carries this pair's sound: keep ours and try again next block.
                membership.controllerPair = -1;
                return LinkState::pairTaken;
            }

            publish (slot, snapshot);

            if (claimed)
                slot.ownerId.store (instanceId, std::memory_order_release);

            membership.controllerPair = pair;
            return LinkState::controller;
        }

        // After amp or backing bus: join the pair's count once, then take the controller's values, or
        // the last ones received while the controller is away.
        LinkState exchangeAsLinked (const LinkHub& hub, PairSlot& slot, LinkMembership& membership, int pair, int placementIndex, LinkSnapshot& snapshot) noexcept
        {
            if (membership.linkedPair < 0)
            {
                membership.linkedPair = pair;
                membership.linkedPlacement = placementIndex;
                countFor (slot, placementIndex).fetch_add (1, std::memory_order_acq_rel);
            }

            LinkSnapshot received;

            if (readSlot (hub, pair, received))
            {
                snapshot = received;
                membership.lastSnapshot = received;
                membership.hasLastSnapshot = true;
                return LinkState::linked;
            }

            if (membership.hasLastSnapshot)
                snapshot = membership.lastSnapshot;

            return LinkState::waiting;
        }
    } // namespace

    LinkExchangeResult exchangeLink (LinkHub& hub,
                                     int64_t instanceId,
                                     LinkMembership& membership,
                                     Placement placement,
                                     int pair,
                                     LinkSnapshot& snapshot) noexcept
    {
        const auto p = sanitisePlacement (placement);
        const auto pIndex = static_cast<int> (p);
        const auto g = clampPair (pair);
        auto& slot = hub.slots[static_cast<std::size_t> (g)];

        const bool controllerMoved = membership.controllerPair >= 0
                                     && (p != Placement::beforeAmp || membership.controllerPair != g);
        const bool linkedMoved = membership.linkedPair >= 0
                                 && (membership.linkedPair != g || membership.linkedPlacement != pIndex);

        if (controllerMoved || linkedMoved)
            leaveLink (hub, instanceId, membership);

        LinkExchangeResult result;

        switch (p)
        {
            case Placement::beforeAmp:
                result.state = exchangeAsController (slot, instanceId, membership, g, snapshot);
                break;

            case Placement::afterAmp:
            case Placement::backingBus:
                result.state = exchangeAsLinked (hub, slot, membership, g, pIndex, snapshot);
                break;

            case Placement::completeChain:
                result.state = LinkState::none;
                break;
        }

        result.afterAmpCount = slot.afterAmpCount.load (std::memory_order_acquire);
        result.backingBusCount = slot.backingBusCount.load (std::memory_order_acquire);
        return result;
    }
} // namespace suite
