#pragma once

#include "LinkHub.h"

#include <array>
#include <string_view>

// The plug-in's settings, as constant tables: every fact about a parameter (its ID, name, range,
// step, default, unit, whether the host may automate it, its choice texts) is written here once,
// and the parameter layout, the link snapshot, the saved state, the presets and the editor read it
// from here. The row order of continuousParameters is shared by the parameter layout, the link
// snapshot, the linked-state save, the presets and the editor's sliders.

struct ContinuousParameterSpec
{
    const char* id;
    const char* name;
    float minimum;
    float maximum;
    float defaultValue;
    const char* unit;
    float step;
    bool automatable; // the sound controls; the Fit and Space values are saved and linked only
};

constexpr int numContinuousParameters = 23;
constexpr int numModuleToggles = 5;
constexpr int numLiftParameters = 4;
constexpr int numParameters = 37;

// clang-format off
inline constexpr std::array<ContinuousParameterSpec, numContinuousParameters> continuousParameters { {
    { "feel",         "Feel",             0.0f,    100.0f,   40.0f,   " %",  0.1f, true },
    { "sustain",      "Sustain",          0.0f,    100.0f,   78.6f,   " %",  0.1f, true },
    { "tape",         "Tape",             0.0f,    100.0f,   80.0f,   " %",  0.1f, true },
    { "width",        "Width",            0.0f,    100.0f,   80.0f,   " %",  0.1f, true },
    { "fit",          "Fit",              0.0f,    100.0f,   50.0f,   " %",  0.1f, false },
    { "space",        "Space",            0.0f,    100.0f,   59.8f,   " %",  0.1f, false },
    { "output",       "Output",           -18.0f,  6.0f,     0.0f,    " dB", 0.1f, true },
    { "attack",       "Attack",           2.0f,    60.0f,    18.0f,   " ms", 0.1f, true },
    { "release",      "Release",          60.0f,   800.0f,   240.0f,  " ms", 0.1f, true },
    { "sustainBlend", "Sustain blend",    0.0f,    100.0f,   85.0f,   " %",  0.1f, true },
    { "detector",     "Detector low cut", 30.0f,   200.0f,   90.0f,   " Hz", 0.1f, true },
    { "lag",          "Double lag",       8.0f,    80.0f,    40.7f,   " ms", 0.1f, true },
    { "drift",        "Double drift",     0.0f,    100.0f,   42.6f,   " %",  0.1f, true },
    { "doubleBlend",  "Double blend",     0.0f,    100.0f,   25.0f,   " %",  0.1f, true },
    { "tapeOutput",   "Tape trim",        -24.0f,  6.0f,     -3.0f,   " dB", 0.1f, true },
    { "focus",        "Fit focus",        600.0f,  3200.0f,  1600.0f, " Hz", 1.0f, false },
    { "fitWarmth",    "Fit warmth",       -3.0f,   3.0f,     0.0f,    " dB", 0.1f, false },
    { "bite",         "Fit bite",         -3.0f,   3.0f,     -0.5f,   " dB", 0.1f, false },
    { "bloom",        "Bloom",            0.0f,    100.0f,   65.0f,   " %",  0.1f, false },
    { "predelay",     "Pre-delay",        0.0f,    100.0f,   32.0f,   " ms", 0.1f, false },
    { "decay",        "Decay",            0.4f,    5.0f,     1.8f,    " s",  0.1f, false },
    { "warmth",       "Tail warmth",      1800.0f, 10000.0f, 4800.0f, " Hz", 1.0f, false },
    { "lowcut",       "Wet low cut",      60.0f,   400.0f,   180.0f,  " Hz", 0.1f, false },
} };
// clang-format on

// The effect on/off switches; the first three (Sustain, Tape, Width) are on by default and
// automatable, Fit and Space off and saved only.
inline constexpr std::array<const char*, numModuleToggles> moduleToggleIds { "sustainOn", "tapeOn", "widthOn", "fitOn", "spaceOn" };
constexpr int numSoundToggles = 3;

// Lift: on/off, boost (0 to 12 dB), body and character (0 to 100 %), and their defaults, which a
// state saved before Lift existed restores and every preset writes.
inline constexpr std::array<const char*, numLiftParameters> liftParameterIds { "liftOn", "liftBoost", "liftBody", "liftCharacter" };
inline constexpr std::array<float, numLiftParameters> liftDefaults { 0.0f, 3.0f, 0.0f, 0.0f };

// The choice parameters' texts, in index order.
inline constexpr std::array<const char*, 4> placementNames { "Complete chain", "Before amp (controller)", "After amp (linked)", "Backing bus (linked)" };
inline constexpr std::array<const char*, suite::numPairs> pairNames { "A", "B", "C", "D", "E", "F", "G", "H" };
inline constexpr std::array<const char*, 3> spaceCharacterNames { "Room", "Plate", "Open Air" };
inline constexpr std::array<const char*, 2> liftDestinationNames { "Amp drive", "Post-amp level" };

// The IDs of the values a controller shares with its linked instances, in snapshot order: the 23
// continuous rows, the 5 module toggles, "power", the 4 Lift values, "character", "liftDestination".
inline constexpr std::array<const char*, suite::numSharedValues> sharedParameterIds {
    "feel",
    "sustain",
    "tape",
    "width",
    "fit",
    "space",
    "output",
    "attack",
    "release",
    "sustainBlend",
    "detector",
    "lag",
    "drift",
    "doubleBlend",
    "tapeOutput",
    "focus",
    "fitWarmth",
    "bite",
    "bloom",
    "predelay",
    "decay",
    "warmth",
    "lowcut",
    "sustainOn",
    "tapeOn",
    "widthOn",
    "fitOn",
    "spaceOn",
    "power",
    "liftOn",
    "liftBoost",
    "liftBody",
    "liftCharacter",
    "character",
    "liftDestination"
};

// Continuous rows the host may automate: the sound controls, not the Fit and Space values.
constexpr bool isAutomatableRow (int row) noexcept
{
    return row >= 0 && row < numContinuousParameters && continuousParameters[static_cast<std::size_t> (row)].automatable;
}

// Where an ID sits among the shared values, or -1.
constexpr int sharedIndexOf (std::string_view id) noexcept
{
    for (std::size_t i = 0; i < sharedParameterIds.size(); ++i)
        if (id == sharedParameterIds[i])
            return static_cast<int> (i);

    return -1;
}
