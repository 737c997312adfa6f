#pragma once

// Runs a test body once for every instruction set that the vector code was compiled for and this
// machine supports, with the run-time dispatch forced onto it, and restores the normal choice after.

#include <gtest/gtest.h>
#include <hwy/targets.h>

#include <cstdint>

template <typename Body>
void forEachDispatchTarget (Body&& body)
{
    const auto targets = hwy::SupportedAndGeneratedTargets();
    ASSERT_FALSE (targets.empty());

    for (const auto target : targets)
    {
        SCOPED_TRACE (hwy::TargetName (target));
        hwy::SetSupportedTargetsForTest (target);
        body (target);
        hwy::SetSupportedTargetsForTest (0);

        if (::testing::Test::HasFatalFailure())
            return;
    }
}
