/*
 * Builds each sound preset as an ordered list of writes, shared defaults first and the preset's
 * own values after, which applyPreset then sends to the host one by one.
 */
#include "PresetTables.h"

#include "ParameterTables.h"

#include <cstddef>

// Zero-based, while preset numbers start at 1: preset n is presetNames[n - 1].
const std::array<const char*, numPresets> presetNames { "Dunvesk Slide", "Clear Slide", "Open & Wide" };

std::vector<PresetWrite> presetWrites (int presetNumber)
{
    std::vector<PresetWrite> writes;

    // The core sound at its defaults: the automatable continuous rows, in row order.
    for (std::size_t row = 0; row < continuousParameters.size(); ++row)
        if (isAutomatableRow (static_cast<int> (row)))
            writes.push_back ({ continuousParameters[row].id, continuousParameters[row].defaultValue });

    // fitOn and spaceOn are left out, so a preset leaves those two switches as they were.
    writes.insert (writes.end(),
                   { { "sustainOn", 1.0f },
                     { "tapeOn", 1.0f },
                     { "widthOn", 1.0f },
                     { liftParameterIds[0], liftDefaults[0] },
                     { liftParameterIds[1], liftDefaults[1] },
                     { liftParameterIds[2], liftDefaults[2] },
                     { liftParameterIds[3], liftDefaults[3] },
                     { "power", 1.0f } });

    // Must come last, since a later write to the same ID wins: preset 2 sends sustain 78.6, then
    // 45.
    if (presetNumber == 2) // "Clear Slide"
        writes.insert (writes.end(), { { "sustain", 45.0f }, { "tape", 30.0f }, { "width", 40.0f }, { "lag", 23.0f }, { "drift", 25.0f } });
    else if (presetNumber == 3) // "Open & Wide"
        writes.push_back ({ "width", 100.0f });

    return writes;
}
