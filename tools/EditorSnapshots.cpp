// Renders the plug-in window into PNG pictures for the docs: the Simple view, the Advanced view and
// an After amp instance waiting for its controller.
//   tormel_editor_snapshots [output folder]     (default: the current folder)

#include "SuiteEditor.h"
#include "SuiteProcessor.h"

#include <juce_events/juce_events.h>

#include <cmath>
#include <iostream>

namespace
{
    void setPlain (SuiteProcessor& processor, const char* id, float value)
    {
        auto* parameter = processor.parameters.getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    // One block of a moderately loud tone, so the link state is current and the meter shows a level.
    void processTone (SuiteProcessor& processor, float amplitude)
    {
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;

        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            const auto sample = amplitude * static_cast<float> (std::sin (0.0577 * i));
            buffer.setSample (0, i, sample);
            buffer.setSample (1, i, sample);
        }

        processor.processBlock (buffer, midi);
    }

    bool save (SuiteEditor& editor, const juce::File& file)
    {
        editor.timerCallback();
        const auto image = editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f);
        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat png;

        if (! out.openedOk() || ! png.writeImageToStream (image, out))
        {
            std::cerr << "could not write " << file.getFullPathName() << "\n";
            return false;
        }

        std::cout << file.getFullPathName() << "\n";
        return true;
    }
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    const auto folder = argc > 1 ? juce::File::getCurrentWorkingDirectory().getChildFile (argv[1])
                                 : juce::File::getCurrentWorkingDirectory();
    folder.createDirectory();

    SuiteProcessor processor;
    processor.setPlayConfigDetails (2, 2, 48000.0, 512);
    processor.prepareToPlay (48000.0, 512);
    auto ok = true;

    {
        SuiteEditor editor { processor };
        processTone (processor, 0.6f);
        ok = save (editor, folder.getChildFile ("editor-simple.png")) && ok;

        setPlain (processor, "liftOn", 1.0f);
        processTone (processor, 0.6f);
        editor.setAdvancedView (true);
        ok = save (editor, folder.getChildFile ("editor-advanced.png")) && ok;
    }

    setPlain (processor, "liftOn", 0.0f);
    setPlain (processor, "stage", 2.0f);
    processTone (processor, 0.6f); // no controller in this process: the instance waits

    {
        SuiteEditor editor { processor };
        ok = save (editor, folder.getChildFile ("editor-linked.png")) && ok;
    }

    processor.releaseResources();
    return ok ? 0 : 1;
}
