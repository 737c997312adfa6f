#pragma once

// A value away from its default for every one of the 37 parameters, step-aligned so that each is
// held exactly as given up to float rounding. Shared by the tests that save and restore state.

#include <vector>

struct ParameterSetting
{
    const char* id;
    float value;
};

// A function's own static, built on first use: safe to read from other files' static initialisers,
// in whatever order a toolchain runs them.
inline const std::vector<ParameterSetting>& everyParameterChanged()
{
    static const std::vector<ParameterSetting> list {
        { "feel", 12.3f },
        { "sustain", 55.5f },
        { "tape", 20.1f },
        { "width", 99.9f },
        { "fit", 10.2f },
        { "space", 70.4f },
        { "output", -7.5f },
        { "attack", 3.3f },
        { "release", 612.7f },
        { "sustainBlend", 33.3f },
        { "detector", 150.2f },
        { "lag", 9.9f },
        { "drift", 77.7f },
        { "doubleBlend", 60.1f },
        { "tapeOutput", -20.5f },
        { "focus", 2999.0f },
        { "fitWarmth", 2.2f },
        { "bite", 1.5f },
        { "bloom", 12.5f },
        { "predelay", 88.8f },
        { "decay", 4.4f },
        { "warmth", 9001.0f },
        { "lowcut", 399.9f },
        { "sustainOn", 0.0f },
        { "tapeOn", 0.0f },
        { "widthOn", 0.0f },
        { "fitOn", 1.0f },
        { "spaceOn", 1.0f },
        { "power", 0.0f },
        { "stage", 1.0f },
        { "group", 5.0f },
        { "character", 2.0f },
        { "liftOn", 1.0f },
        { "liftBoost", 11.1f },
        { "liftBody", 42.0f },
        { "liftCharacter", 87.0f },
        { "liftDestination", 1.0f },
    };

    return list;
}
