#pragma once

#include <array>

// The plug-in's settings, as constant tables. The row order of continuousParameters is shared by the
// parameter layout, the link snapshot, the linked-state save, the presets and the editor's sliders.

struct ContinuousParameterSpec
{
    const char* id;
    const char* name;
    float minimum;
    float maximum;
    float defaultValue;
    const char* unit;
};

constexpr int numContinuousParameters = 23;
constexpr int numModuleToggles = 5;
constexpr int numLiftParameters = 4;
constexpr int numParameters = 37;

extern const std::array<ContinuousParameterSpec, numContinuousParameters> continuousParameters;
extern const std::array<const char*, numModuleToggles> moduleToggleIds;
extern const std::array<const char*, numLiftParameters> liftParameterIds;
extern const std::array<float, numLiftParameters> liftDefaults;

// The IDs of the 35 values a controller shares with its linked instances, in snapshot order:
// the 23 continuous rows, the 5 module toggles, "power", the 4 Lift values, "character", "liftDestination".
extern const std::array<const char*, 35> sharedParameterIds;

// Continuous rows the host may automate: the sound controls, not the Fit and Space values.
constexpr bool isAutomatableRow (int row) noexcept
{
    return row <= 3 || (row >= 6 && row <= 14);
}
