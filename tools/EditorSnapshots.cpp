// Renders the plug-in window into PNG pictures for the docs and the guide: the two views, the states
// of a split setup (controller, linked, waiting, pair conflict), a held output peak and the keyboard
// focus outline. Every picture comes from real processors running real blocks in this process, so
// the link states and counts are the ones the link hub reports.
//   tormel_editor_snapshots [output folder]     (default: the current folder)
// The keyboard picture needs an X display (run under xvfb-run without one); the others do not.

#include "EditorWindow.h"
#include "SuiteEditor.h"
#include "SuiteProcessor.h"

#include <juce_events/juce_events.h>

#include <cmath>
#include <iostream>
#include <memory>

namespace
{
    void setPlain (SuiteProcessor& processor, const char* id, float value)
    {
        auto* parameter = processor.parameters.getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    // One block of a tone at the given amplitude, so the link state is current and the meter shows a
    // level.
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

    // A processor prepared like a host prepares it, at a placement and pair.
    std::unique_ptr<SuiteProcessor> makeInstance (float placement, float pair)
    {
        auto processor = std::make_unique<SuiteProcessor>();
        setPlain (*processor, "stage", placement);
        setPlain (*processor, "group", pair);
        processor->setPlayConfigDetails (2, 2, 48000.0, 512);
        processor->prepareToPlay (48000.0, 512);
        return processor;
    }

    bool writePng (const juce::Image& image, const juce::File& file)
    {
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

    bool save (SuiteEditor& editor, const juce::File& file)
    {
        editor.timerCallback();
        return writePng (editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f), file);
    }

    // A fresh window on a processor, after one more block, saved as one picture.
    bool snapshot (SuiteProcessor& processor, const juce::File& file, bool advanced = false)
    {
        processTone (processor, 0.6f);
        SuiteEditor editor { processor };
        editor.setAdvancedView (advanced);
        return save (editor, file);
    }

    // The Advanced view on screen with the keyboard focus on Release, reached by Tab as a user would.
    bool saveKeyboardFocus (SuiteProcessor& processor, const juce::File& file)
    {
        SuiteEditor editor { processor };
        editor.setAdvancedView (true);

        if (! editorWindow::open (editor))
        {
            std::cerr << "the window never got the input focus: " << file.getFileName() << "\n";
            return false;
        }

        // Sound preset, Suite power, Placement, Pair, Attack, Release.
        for (int i = 0; i < 6; ++i)
            editor.keyPressed (juce::KeyPress (juce::KeyPress::tabKey));

        const auto ok = save (editor, file);
        editor.removeFromDesktop();
        return ok;
    }

    // One instance on its own: the two views, then a clipping output, then the keyboard focus.
    bool saveSingleInstance (const juce::File& folder, bool haveDisplay)
    {
        auto ok = true;
        auto processor = makeInstance (0.0f, 0.0f);
        SuiteEditor editor { *processor };
        processTone (*processor, 0.6f);
        ok = save (editor, folder.getChildFile ("editor-simple.png")) && ok;

        setPlain (*processor, "liftOn", 1.0f);
        processTone (*processor, 0.6f);
        editor.setAdvancedView (true);
        ok = save (editor, folder.getChildFile ("editor-advanced.png")) && ok;

        // Lift at full boost into a hot output: the meter and the status line turn red.
        setPlain (*processor, "liftBoost", 12.0f);
        setPlain (*processor, "output", 6.0f);
        editor.setAdvancedView (false);

        for (int block = 0; block < 20; ++block) // past the gain smoothing
            processTone (*processor, 0.9f);

        ok = save (editor, folder.getChildFile ("editor-peak.png")) && ok;

        processor->applyPreset (1);
        if (haveDisplay)
            ok = saveKeyboardFocus (*processor, folder.getChildFile ("editor-keyboard.png")) && ok;
        else
            std::cerr << "no X display: skipped editor-keyboard.png\n";
        processor->releaseResources();
        return ok;
    }

    // An After amp instance with no controller anywhere: it waits, with its own saved sound.
    bool saveWaitingLinked (const juce::File& folder)
    {
        auto waiting = makeInstance (2.0f, 0.0f);
        const auto ok = snapshot (*waiting, folder.getChildFile ("editor-linked.png"));
        waiting->releaseResources();
        return ok;
    }

    // A split on pair A: a Before amp controller, an After amp and a Backing bus instance following
    // it, and a second Before amp instance that finds the pair already taken.
    bool saveSplit (const juce::File& folder)
    {
        auto ok = true;
        auto controller = makeInstance (1.0f, 0.0f);
        auto afterAmp = makeInstance (2.0f, 0.0f);
        auto backingBus = makeInstance (3.0f, 0.0f);
        processTone (*controller, 0.6f);
        processTone (*afterAmp, 0.6f);
        processTone (*backingBus, 0.6f);

        ok = snapshot (*controller, folder.getChildFile ("editor-controller.png")) && ok;
        ok = snapshot (*afterAmp, folder.getChildFile ("editor-linked-following.png")) && ok;

        auto rival = makeInstance (1.0f, 0.0f);
        ok = snapshot (*rival, folder.getChildFile ("editor-pair-conflict.png")) && ok;

        // Post-amp Lift on a pair with no After amp instance: the boost would go nowhere.
        auto lonely = makeInstance (1.0f, 3.0f);
        setPlain (*lonely, "liftOn", 1.0f);
        setPlain (*lonely, "liftDestination", 1.0f);
        ok = snapshot (*lonely, folder.getChildFile ("editor-post-amp-lift.png")) && ok;

        for (auto* p : { rival.get(), lonely.get(), backingBus.get(), afterAmp.get(), controller.get() })
            p->releaseResources();

        return ok;
    }
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    const auto haveDisplay = juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isNotEmpty()
                             && bareXServer::createWindowManagerAtoms(); // before the first window
    const auto folder = argc > 1 ? juce::File::getCurrentWorkingDirectory().getChildFile (argv[1])
                                 : juce::File::getCurrentWorkingDirectory();
    folder.createDirectory();

    // Each group runs even when an earlier one failed, so one run shows every picture it can.
    auto ok = saveSingleInstance (folder, haveDisplay);
    ok = saveWaitingLinked (folder) && ok;
    ok = saveSplit (folder) && ok;
    return ok ? 0 : 1;
}
