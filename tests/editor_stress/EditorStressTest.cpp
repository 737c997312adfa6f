// Opening and closing the window again and again while the audio thread keeps processing: the
// editor must never race the processor, crash or leak (the full test run checks this under
// AddressSanitizer with LeakSanitizer).

#include "BareXServer.h"
#include "SuiteEditor.h"
#include "SuiteProcessor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

namespace juce::detail
{
    // JUCE's own message pump (this build forbids modal loops, so runDispatchLoopUntil is absent).
    bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce::detail

namespace
{
    void pumpMessages (int milliseconds)
    {
        const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (milliseconds);

        while (juce::Time::getMillisecondCounter() < end)
            if (! juce::detail::dispatchNextMessageOnSystemQueue (true))
                juce::Thread::sleep (1);
    }
} // namespace

TEST (EditorStress, OpenAndClose50TimesWhileAudioRuns)
{
    ASSERT_TRUE (bareXServer::createWindowManagerAtoms());

    SuiteProcessor processor;
    processor.setPlayConfigDetails (2, 2, 48000.0, 256);
    processor.prepareToPlay (48000.0, 256);

    std::atomic<bool> running { true };
    std::atomic<int> blocks { 0 };

    std::thread audio ([&]
                       {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        double phase = 0.0;

        while (running.load())
        {
            // A loud, clipping guitar-like tone keeps the meter and the peak hold busy.
            for (int i = 0; i < buffer.getNumSamples(); ++i)
            {
                const auto sample = static_cast<float> (1.5 * std::sin (phase));
                phase += 0.0577;
                buffer.setSample (0, i, sample);
                buffer.setSample (1, i, sample);
            }

            processor.processBlock (buffer, midi);
            blocks.fetch_add (1);
        } });

    auto* stage = processor.parameters.getParameter ("stage");

    for (int i = 0; i < 50; ++i)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor { processor.createEditorIfNeeded() };
        ASSERT_NE (editor, nullptr);
        editor->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
        editor->setVisible (true);

        // Every few rounds the placement moves under the open window, as automation would.
        if (i % 5 == 0)
            stage->setValueNotifyingHost (stage->convertTo0to1 (static_cast<float> ((i / 5) % 4)));

        pumpMessages (20);
        editor->removeFromDesktop();
        editor.reset();
    }

    running = false;
    audio.join();
    processor.releaseResources();

    EXPECT_GT (blocks.load(), 50);
    EXPECT_EQ (processor.getActiveEditor(), nullptr);
}
