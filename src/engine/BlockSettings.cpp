/*
 * Turns one snapshot of parameter values into the settings of the effect stages.
 * deriveBlockSettings works out the Feel factor and the switches first, then gates the two Lift
 * stages by placement, while the Sustain and Tape settings come out the same for every placement.
 * Nothing is kept between calls.
 */
#include "BlockSettings.h"

#include <algorithm>

namespace ix = suite::snapshotIndex;

double feelScaleOf (const suite::LinkSnapshot& s) noexcept
{
    const double feel = s[ix::feel];
    // Two straight lines that meet at 1.0, so crossing 40 makes no jump; above it the slope is a
    // third as steep. Feel 20 gives 0.5, Feel 70 gives 1.25.
    return feel <= 40.0 ? feel / 40.0 : 1.0 + (feel - 40.0) / 120.0;
}

bool runsFrontChain (suite::Placement placement) noexcept
{
    return placement == suite::Placement::completeChain || placement == suite::Placement::beforeAmp;
}

bool runsPostAmpStage (suite::Placement placement) noexcept
{
    return placement == suite::Placement::completeChain || placement == suite::Placement::afterAmp;
}

BlockSettings deriveBlockSettings (const suite::LinkSnapshot& s, suite::Placement placement) noexcept
{
    const auto feelScale = feelScaleOf (s);
    const auto widthOn = isOn (s[ix::widthOn]);
    const auto tapeOn = isOn (s[ix::tapeOn]);
    const auto liftOn = isOn (s[ix::liftOn]);
    const auto postAmpDestination = isOn (s[ix::liftDestination]);

    // Width amount (0..100) and tape depth (0..1.5 before the stage clamps it).
    const double w = widthOn ? std::min (s[ix::width] * feelScale, 100.0) : 0.0;
    const double t = tapeOn ? s[ix::tape] * feelScale * 0.01 : 0.0;

    BlockSettings out;
    out.driveLift.enabled = runsFrontChain (placement) && liftOn;
    // With the post-amp destination the boost moves to postLift, while body and character stay in
    // front of the amp.
    out.driveLift.boostDb = postAmpDestination ? 0.0f : s[ix::liftBoost];
    out.driveLift.body = s[ix::liftBody];
    out.driveLift.character = s[ix::liftCharacter];

    out.postLift.enabled = runsPostAmpStage (placement) && postAmpDestination && liftOn;
    out.postLift.boostDb = s[ix::liftBoost];
    out.postLift.body = 0.0f;
    out.postLift.character = 0.0f;

    out.sustain.amount = isOn (s[ix::sustainOn]) ? static_cast<float> (s[ix::sustain] * feelScale) : 0.0f;
    out.sustain.attackMs = s[ix::attack];
    out.sustain.releaseMs = s[ix::release];
    out.sustain.blend = s[ix::sustainBlend];
    out.sustain.makeupDb = 0.0f;
    out.sustain.detectorHz = s[ix::detector];

    out.tapeDouble.tapeAmount = static_cast<float> (t);
    out.tapeDouble.lagMs = s[ix::lag];
    out.tapeDouble.drift = static_cast<float> (s[ix::drift] * 0.01);
    // w already carries Feel and is 0 with Width off, so the double goes with it. A blend of 50 at
    // w = 40 gives 0.25.
    out.tapeDouble.doubleBlend = static_cast<float> (s[ix::doubleBlend] * 0.01 * w / 80.0);
    out.tapeDouble.width = static_cast<float> (w * 0.01);
    // The trim applies only while tape or width contributes something; Feel at 0 zeroes both and
    // so the trim too.
    out.tapeDouble.trimDb = (t > 0.0 || w > 0.0) ? s[ix::tapeOutput] : 0.0f;
    out.tapeDouble.tapeEnabled = tapeOn;
    out.tapeDouble.widthEnabled = widthOn;
    return out;
}
