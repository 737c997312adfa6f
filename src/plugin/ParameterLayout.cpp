#include "SuiteProcessor.h"

#include "ParameterTables.h"

namespace
{
    juce::ParameterID idOf (const char* id)
    {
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

    for (size_t row = 0; row < continuousParameters.size(); ++row)
    {
        const auto& spec = continuousParameters[row];
        const auto id = juce::String (spec.id);
        const auto step = (id == "focus" || id == "warmth") ? 1.0f : 0.1f;
        addFloat (layout, spec.id, spec.name, spec.minimum, spec.maximum, step, spec.defaultValue, spec.unit, isAutomatableRow (static_cast<int> (row)));
    }

    for (size_t index = 0; index < moduleToggleIds.size(); ++index)
        addBool (layout, moduleToggleIds[index], moduleToggleIds[index], index < 3, index < 3);

    addBool (layout, "power", "Suite on", true);
    addChoice (layout, "stage", "Placement", { "Complete chain", "Before amp (controller)", "After amp (linked)", "Backing bus (linked)" }, 0);
    addChoice (layout, "group", "Pair", { "A", "B", "C", "D", "E", "F", "G", "H" }, 0);
    addChoice (layout, "character", "Space character", { "Room", "Plate", "Open Air" }, 1, false);
    addBool (layout, "liftOn", "Lift on", false);
    addFloat (layout, "liftBoost", "Lift boost", 0.0f, 12.0f, 0.1f, 3.0f, " dB", true);
    addFloat (layout, "liftBody", "Lift body", 0.0f, 100.0f, 1.0f, 0.0f, " %", true);
    addFloat (layout, "liftCharacter", "Lift character", 0.0f, 100.0f, 1.0f, 0.0f, " %", true);
    addChoice (layout, "liftDestination", "Lift destination", { "Amp drive", "Post-amp level" }, 0);

    return layout;
}
