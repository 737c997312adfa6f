#pragma once

// One left/right pair of samples: what every effect stage takes and returns per frame.
struct StereoFrame
{
    float left = 0.0f;
    float right = 0.0f;
};
