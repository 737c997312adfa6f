#pragma once

#include "LiftStage.h"
#include "LinkHub.h"
#include "SustainCompressor.h"
#include "TapeDoubleStage.h"

// How one block's effective parameter values (the instance's own, or its controller's) become the
// settings of the four effect stages. Feel scales Sustain, Tape and Width together: 0 at 0 %,
// neutral at 40 %, 1.5x at 100 %; the double blend follows Width, so 80 % Width at neutral Feel
// leaves it as set. Plain functions of their inputs, safe on the audio thread.

struct BlockSettings
{
    LiftSettings driveLift;
    LiftSettings postLift;
    SustainSettings sustain;
    TapeDoubleSettings tapeDouble;
};

// A switch counts as on above one half, strictly (NaN is off).
inline bool isOn (float raw) noexcept
{
    return raw > 0.5f;
}

double feelScaleOf (const suite::LinkSnapshot& snapshot) noexcept;

// The front chain (Sustain, Lift body/character, Tape and double, Lift boost) runs before the amp.
bool runsFrontChain (suite::Placement placement) noexcept;

// The post-amp Lift boost and the "output" parameter apply after the amp.
bool runsPostAmpStage (suite::Placement placement) noexcept;

BlockSettings deriveBlockSettings (const suite::LinkSnapshot& snapshot, suite::Placement placement) noexcept;
