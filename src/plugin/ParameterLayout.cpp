/*
 * Builds the set of parameters that the processor shows to the host. The continuous controls and
 * module toggles come from the shared tables, and the remaining switches, choices and Lift
 * controls are added by hand after them. Small helpers wrap each kind of JUCE parameter, and the
 * layout takes ownership of what they create. The order here is the host's order and differs from
 * the snapshot order, so values must be looked up by id.
 */
#include "SuiteProcessor.h"

#include "ParameterTables.h"

namespace
{
    template <size_t size>
    juce::StringArray textsOf (const std::array<const char*, size>& texts)
    {
        juce::StringArray result;

        // Table order becomes the choice index, which is the parameter's raw value.
        for (const auto* text : texts)
            result.add (text);

        return result;
    }

    juce::ParameterID idOf (const char* id)
    {
        // The 1 is JUCE's version hint, shared by all parameters here. The id string is the key
        // for saved state and lookups, so renaming one detaches existing sessions from it.
        return { id, 1 };
    }

    void addFloat (juce::AudioProcessorValueTreeState::ParameterLayout& layout,
                   const char* id,
                   const char* name,
                   float minimum,
                   float maximum,
                   float step,
                   float defaultValue,
                   const char* unit,
                   bool automatable)
    {
        const auto attributes = juce::AudioParameterFloatAttributes().withLabel (unit).withAutomatable (automatable);
        // The last range argument is the skew; 1.0 keeps the host's normalised 0..1 linear over
        // the range, and values snap to the step.
        layout.add (std::make_unique<juce::AudioParameterFloat> (idOf (id),
                                                                 name,
                                                                 juce::NormalisableRange<float> (minimum, maximum, step, 1.0f),
                                                                 defaultValue,
                                                                 attributes));
    }

    void addBool (juce::AudioProcessorValueTreeState::ParameterLayout& layout,
                  const char* id,
                  const char* name,
                  bool defaultValue,
                  bool automatable = true)
    {
        layout.add (std::make_unique<juce::AudioParameterBool> (idOf (id),
                                                                name,
                                                                defaultValue,
                                                                juce::AudioParameterBoolAttributes().withAutomatable (automatable)));
    }

    void addChoice (juce::AudioProcessorValueTreeState::ParameterLayout& layout,
                    const char* id,
                    const char* name,
                    const juce::StringArray& choices,
                    int defaultIndex,
                    bool automatable = true)
    {
        layout.add (std::make_unique<juce::AudioParameterChoice> (idOf (id),
                                                                  name,
                                                                  choices,
                                                                  defaultIndex,
                                                                  juce::AudioParameterChoiceAttributes().withAutomatable (automatable)));
    }
} // namespace

juce::AudioProcessorValueTreeState::ParameterLayout SuiteProcessor::createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    for (const auto& spec : continuousParameters)
        addFloat (layout, spec.id, spec.name, spec.minimum, spec.maximum, spec.step, spec.defaultValue, spec.unit, spec.automatable);

    for (size_t index = 0; index < moduleToggleIds.size(); ++index)
    {
        // One test decides two things: the first numSoundToggles entries start on and can be
        // automated, the rest start off and cannot. The id doubles as the display name.
        const auto soundSwitch = index < static_cast<size_t> (numSoundToggles);
        addBool (layout, moduleToggleIds[index], moduleToggleIds[index], soundSwitch, soundSwitch);
    }

    addBool (layout, "power", "Suite on", true);
    // The names must stay in the order of suite::Placement, because placementFromRaw casts the
    // index straight to that enum: index 2 means afterAmp whatever the text says.
    addChoice (layout, "stage", "Placement", textsOf (placementNames), 0);
    // The index is used directly as the slot number in the link hub, so there can be no more
    // usable names than numPairs.
    addChoice (layout, "group", "Pair", textsOf (pairNames), 0);
    addChoice (layout, "character", "Space character", textsOf (spaceCharacterNames), 1, false);
    // The defaults are stored as floats, so the switch is read with the same one-half threshold as
    // isOn. Positions 0 to 3 of the Lift tables are on, boost, body and character.
    addBool (layout, liftParameterIds[0], "Lift on", liftDefaults[0] > 0.5f);
    addFloat (layout, liftParameterIds[1], "Lift boost", 0.0f, 12.0f, 0.1f, liftDefaults[1], " dB", true);
    addFloat (layout, liftParameterIds[2], "Lift body", 0.0f, 100.0f, 1.0f, liftDefaults[2], " %", true);
    addFloat (layout, liftParameterIds[3], "Lift character", 0.0f, 100.0f, 1.0f, liftDefaults[3], " %", true);
    addChoice (layout, "liftDestination", "Lift destination", textsOf (liftDestinationNames), 0);

    return layout;
}
