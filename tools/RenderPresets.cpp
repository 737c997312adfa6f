/*
 * Copies the numbered preset table into a vector once, on first use, and answers lookups by exact
 * name and requests for a quoted name list from that one copy.
 */
#include "RenderPresets.h"

#include "PresetTables.h"

namespace render
{
    const std::vector<Preset>& presets()
    {
        static const std::vector<Preset> table = []
        {
            std::vector<Preset> presetList;

            // Presets are numbered from 1 but presetNames is indexed from 0, hence number - 1 for
            // the name and number itself for the writes.
            for (int number = 1; number <= numPresets; ++number)
            {
                Preset preset { presetNames[static_cast<size_t> (number - 1)], {} };

                for (const auto& write : presetWrites (number))
                    preset.writes.push_back ({ write.id, write.value });

                presetList.push_back (std::move (preset));
            }

            return presetList;
        }();

        return table;
    }

    const Preset* findPreset (const juce::String& name)
    {
        for (const auto& preset : presets())
            if (name == preset.name)
                return &preset;

        return nullptr;
    }

    juce::String presetNameList()
    {
        juce::StringArray quoted;

        for (const auto& preset : presets())
            quoted.add (juce::String (preset.name).quoted());

        return quoted.joinIntoString (", ", 0, quoted.size() - 1) + " or " + quoted[quoted.size() - 1];
    }
} // namespace render
