#include "RenderPresets.h"

namespace render
{
    namespace
    {
        // What every preset writes first: the defaults of the core sound, the three module switches
        // on, Lift off at its default settings, and the suite on.
        std::vector<ParameterWrite> coreDefaults()
        {
            return { { "feel", 40.0f },
                     { "sustain", 78.6f },
                     { "tape", 80.0f },
                     { "width", 80.0f },
                     { "output", 0.0f },
                     { "attack", 18.0f },
                     { "release", 240.0f },
                     { "sustainBlend", 85.0f },
                     { "detector", 90.0f },
                     { "lag", 40.7f },
                     { "drift", 42.6f },
                     { "doubleBlend", 25.0f },
                     { "tapeOutput", -3.0f },
                     { "sustainOn", 1.0f },
                     { "tapeOn", 1.0f },
                     { "widthOn", 1.0f },
                     { "liftOn", 0.0f },
                     { "liftBoost", 3.0f },
                     { "liftBody", 0.0f },
                     { "liftCharacter", 0.0f },
                     { "power", 1.0f } };
        }

        std::vector<ParameterWrite> withChanges (std::vector<ParameterWrite> changes)
        {
            auto writes = coreDefaults();
            writes.insert (writes.end(), changes.begin(), changes.end());
            return writes;
        }
    } // namespace

    const std::vector<Preset>& presets()
    {
        static const std::vector<Preset> table {
            { "Dunvesk Slide", coreDefaults() },
            { "Clear Slide", withChanges ({ { "sustain", 45.0f }, { "tape", 30.0f }, { "width", 40.0f }, { "lag", 23.0f }, { "drift", 25.0f } }) },
            { "Open & Wide", withChanges ({ { "width", 100.0f } }) },
        };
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
