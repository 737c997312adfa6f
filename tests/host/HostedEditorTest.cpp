// The built plug-in's window, opened by a host in a real desktop window and photographed from the
// X server, as a user would see it.

#include "BareXServer.h"
#include "HostedPlugin.h"

#include <gtest/gtest.h>

namespace juce::detail
{
    // JUCE's own message pump (this build forbids modal loops, so runDispatchLoopUntil is absent).
    bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce::detail

namespace
{
    const juce::Colour paper { 0xfff5f0e8 };

    void pumpMessages (int milliseconds)
    {
        const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (milliseconds);

        while (juce::Time::getMillisecondCounter() < end)
            if (! juce::detail::dispatchNextMessageOnSystemQueue (true))
                juce::Thread::sleep (1);
    }

    // A plain host window around the plug-in's editor.
    class HostWindow : public juce::DocumentWindow
    {
    public:
        explicit HostWindow (juce::AudioProcessorEditor& editor)
            : juce::DocumentWindow ("Tormel Calvane", juce::Colours::darkgrey, 0)
        {
            setUsingNativeTitleBar (true);
            setContentNonOwned (&editor, true);
            setTopLeftPosition (40, 40);
            setVisible (true);
        }

        void closeButtonPressed() override
        {
        }
    };

    // Grabs the whole X screen into a PNG with the X tools.
    bool screenshot (const juce::File& png, juce::String& error)
    {
        png.deleteFile();
        juce::ChildProcess process;
        const auto command = "xwd -root -silent | convert xwd:- png:" + png.getFullPathName().quoted();

        if (! process.start (juce::StringArray { "sh", "-c", command }))
        {
            error = "could not start the screenshot command";
            return false;
        }

        // Keep the message loop running so the plug-in window stays painted while xwd reads it.
        for (int waited = 0; process.isRunning() && waited < 20000; waited += 20)
            pumpMessages (20);

        error = process.readAllProcessOutput();
        return png.existsAsFile() && png.getSize() > 0;
    }
} // namespace

TEST (HostedEditor, OpensAtItsFixedSizeAndPaintsTheWindow)
{
    ASSERT_TRUE (bareXServer::createWindowManagerAtoms());

    juce::String error;
    auto instance = hosting::load (hosting::builtPluginBundle(), 48000.0, 512, error);
    ASSERT_NE (instance, nullptr) << error;
    ASSERT_TRUE (instance->hasEditor());

    std::unique_ptr<juce::AudioProcessorEditor> editor { instance->createEditorIfNeeded() };
    ASSERT_NE (editor, nullptr);
    // The plug-in reports a fixed-size view, so the host may not resize it.
    EXPECT_FALSE (editor->isResizable());

    {
        HostWindow window { *editor };
        pumpMessages (1000);

        EXPECT_EQ (editor->getWidth(), 1020);
        EXPECT_EQ (editor->getHeight(), 700);
        EXPECT_EQ (window.getContentComponent()->getWidth(), 1020);
        EXPECT_EQ (window.getContentComponent()->getHeight(), 700);

#if ! JUCE_LINUX
        window.clearContentComponent();
        GTEST_SKIP() << "the window is photographed from the X server (xwd), which this platform does not have";
#endif

        const auto png = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getSiblingFile ("hosted-editor.png");
        ASSERT_TRUE (screenshot (png, error)) << error;

        const auto image = juce::ImageFileFormat::loadFrom (png);
        ASSERT_TRUE (image.isValid());

        // The plug-in's paper background fills the area where the host placed its window.
        const auto area = editor->getScreenBounds().getIntersection (image.getBounds());
        ASSERT_FALSE (area.isEmpty());
        int paperPixels = 0;
        int sampled = 0;

        for (int y = area.getY(); y < area.getBottom(); y += 7)
            for (int x = area.getX(); x < area.getRight(); x += 7)
            {
                ++sampled;

                if (image.getPixelAt (x, y).withAlpha (1.0f) == paper)
                    ++paperPixels;
            }

        EXPECT_GT (paperPixels, sampled / 2) << "paper pixels: " << paperPixels << " of " << sampled;

        // The same picture cut to the window, for the gallery.
        juce::PNGImageFormat format;
        juce::FileOutputStream out (png.getSiblingFile ("hosted-editor-window.png"));

        if (out.openedOk())
        {
            out.setPosition (0);
            out.truncate();
            format.writeImageToStream (image.getClippedImage (area), out);
        }

        window.clearContentComponent();
    }

    editor.reset();
}
