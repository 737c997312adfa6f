// Applying a sound preset: each of its writes is one host gesture.

#include "PresetTables.h"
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
    for (const auto& write : presetWrites (presetNumber))
        writeAsGesture (parameters, write.id, write.value);
}
