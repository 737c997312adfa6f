/*
 * Carries the instance's shared values to the link hub and back: audio processing trades a
 * snapshot there, and a state save reads its controller's slot.
 */
#include "SuiteProcessor.h"

suite::Placement SuiteProcessor::readPlacement() const noexcept
{
    return suite::placementFromRaw (stageValue->load (std::memory_order_relaxed));
}

int SuiteProcessor::readPair() const noexcept
{
    return suite::pairFromRaw (groupValue->load (std::memory_order_relaxed));
}

suite::LinkSnapshot SuiteProcessor::readOwnSnapshot() const noexcept
{
    suite::LinkSnapshot own;

    // Slot i belongs to sharedParameterIds[i], as bound in the constructor. Each load stands
    // alone, so a snapshot taken during a change can mix old and new values.
    for (size_t i = 0; i < sharedValues.size(); ++i)
        own.values[i] = sharedValues[i]->load (std::memory_order_relaxed);

    return own;
}

suite::LinkSnapshot SuiteProcessor::exchangeLink() noexcept
{
    auto snapshot = readOwnSnapshot();
    const auto result = suite::exchangeLink (*linkHub, instanceId, linkMembership, readPlacement(), readPair(), snapshot);

    afterAmpCount.exchange (result.afterAmpCount);
    backingBusCount.exchange (result.backingBusCount);
    linkState.exchange (static_cast<int> (result.state));
    return snapshot;
}

// Called from both releaseResources and the destructor, so it can run more than once for one
// instance.
void SuiteProcessor::leaveLink() noexcept
{
    suite::leaveLink (*linkHub, instanceId, linkMembership);
}

bool SuiteProcessor::readSlot (int pair, suite::LinkSnapshot& out) const noexcept
{
    return suite::readSlot (*linkHub, pair, out);
}
