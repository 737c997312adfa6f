#pragma once

#include <array>
#include <vector>

// The three sound presets as plain data: the parameter writes each one makes, in order. The
// processor applies them as host gestures; the render tool, which hosts the built plug-in, writes
// the same values through the host parameters. Every preset first puts the core sound back to its
// defaults (so presets never stack), then changes a few values; none touches placement, pair, the
// Lift destination or the Fit and Space values.

struct PresetWrite
{
    const char* id;
    float value;
};

// Preset numbers are 1 "Dunvesk Slide", 2 "Clear Slide", 3 "Open & Wide".
constexpr int numPresets = 3;
extern const std::array<const char*, numPresets> presetNames;

// The writes of a preset; any other number gives the shared part alone, as preset 1.
std::vector<PresetWrite> presetWrites (int presetNumber);
