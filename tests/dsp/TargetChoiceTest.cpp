#include "DispatchTargets.h"
#include "LiftStage.h"
#include "SustainCompressor.h"
#include "TapeDoubleStage.h"
#include "VectorMath.h"

#include <gtest/gtest.h>
#include <hwy/targets.h>

#include <cstdint>
#include <functional>

// Finding out what the processor supports is left to the first dispatched call unless someone
// settles it before; every stage with vector code does so in prepare, on the instruction set the
// first audio call would have found (here the one each run forces).
TEST (TargetChoice, EveryStageSettlesTheInstructionSetInPrepare)
{
    LiftStage lift;
    SustainCompressor sustain;
    TapeDoubleStage tape;

    const std::pair<const char*, std::function<void()>> stages[] = {
        { "lift", [&]
          { lift.prepare (48000.0, {}); } },
        { "sustain", [&]
          { sustain.prepare (48000.0, {}); } },
        { "tape and double", [&]
          { tape.prepare (192000.0, {}); } },
    };

    forEachDispatchTarget ([&] (std::int64_t target)
                           {
        for (const auto& [name, prepare] : stages)
        {
            SCOPED_TRACE (name);
            hwy::GetChosenTarget().DeInit();
            ASSERT_FALSE (hwy::GetChosenTarget().IsInitialized());
            prepare();
            EXPECT_TRUE (hwy::GetChosenTarget().IsInitialized());
            EXPECT_EQ (dsp::vectorMath::activeTarget(), target);
        } });
}
