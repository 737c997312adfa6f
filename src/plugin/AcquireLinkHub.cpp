#include "LinkHub.h"

#include <juce_core/juce_core.h>

namespace suite
{
    std::shared_ptr<LinkHub> acquireLinkHub()
    {
        // The process-wide registry: held only by the instances, found through a weak reference,
        // so the last instance to go frees it and the next one starts a fresh hub with ids from 1.
        struct Registry
        {
            juce::SpinLock lock;
            std::weak_ptr<LinkHub> hub;
        };

        static Registry registry;

        const juce::SpinLock::ScopedLockType scope (registry.lock);

        if (auto existing = registry.hub.lock())
            return existing;

        auto fresh = std::make_shared<LinkHub>();
        registry.hub = fresh;
        return fresh;
    }
} // namespace suite
