// The three sound presets. Each starts from the defaults of the core sound, so presets never stack,
// and none touches placement, pair, the Lift destination or the Fit and Space values.

#include "ParameterTables.h"
#include "SuiteProcessor.h"

namespace
{
    // One write is one complete host gesture, so the host records each change on its own.
    void writeAsGesture (juce::AudioProcessorValueTreeState& tree, const char* id, float value)
    {
        if (auto* parameter = tree.getParameter (id))
        {
            parameter->beginChangeGesture();
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
            parameter->endChangeGesture();
        }
    }
} // namespace

void SuiteProcessor::applyPreset (int presetNumber)
{
    for (size_t row = 0; row < continuousParameters.size(); ++row)
        if (isAutomatableRow (static_cast<int> (row)))
            writeAsGesture (parameters, continuousParameters[row].id, continuousParameters[row].defaultValue);

    writeAsGesture (parameters, "sustainOn", 1.0f);
    writeAsGesture (parameters, "tapeOn", 1.0f);
    writeAsGesture (parameters, "widthOn", 1.0f);
    writeAsGesture (parameters, "liftOn", 0.0f);
    writeAsGesture (parameters, "liftBoost", 3.0f);
    writeAsGesture (parameters, "liftBody", 0.0f);
    writeAsGesture (parameters, "liftCharacter", 0.0f);
    writeAsGesture (parameters, "power", 1.0f);

    if (presetNumber == 2) // "Clear Slide"
    {
        writeAsGesture (parameters, "sustain", 45.0f);
        writeAsGesture (parameters, "tape", 30.0f);
        writeAsGesture (parameters, "width", 40.0f);
        writeAsGesture (parameters, "lag", 23.0f);
        writeAsGesture (parameters, "drift", 25.0f);
    }
    else if (presetNumber == 3) // "Open & Wide"
    {
        writeAsGesture (parameters, "width", 100.0f);
    }
}
