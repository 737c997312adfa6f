// The window driven from the keyboard, in a real X window: keys typed through the X server, values
// checked through the processor, host gestures counted by a processor listener.

#include "EditorPalette.h"
#include "EditorProbe.h"
#include "EditorWindow.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

namespace
{
    // Every gesture and value change the host would see, per parameter index, in order.
    struct HostRecorder : juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override
        {
            events[index].push_back ("change");
        }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override
        {
        }
        void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override
        {
            events[index].push_back ("begin");
        }
        void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override
        {
            events[index].push_back ("end");
        }

        std::map<int, std::vector<std::string>> events;
    };

    // Sees every key that no control used; the window's handling of the keys before it is then done.
    struct KeyMarker : juce::KeyListener
    {
        bool keyPressed (const juce::KeyPress& key, juce::Component*) override
        {
            if (key.isKeyCode (juce::KeyPress::F12Key))
                ++seen;

            return false;
        }

        int seen = 0;
    };

    class EditorKeyboard : public testing::Test
    {
    protected:
        void SetUp() override
        {
            if constexpr (! editorWindow::XInput::available)
                GTEST_SKIP() << "keys are typed through the X server's XTEST extension, which this platform does not have";
        }

        void open()
        {
            ASSERT_TRUE (input.isReady()) << "no X display with the XTEST extension";
            // Before the first window of the process exists (see BareXServer.h).
            ASSERT_TRUE (bareXServer::createWindowManagerAtoms());
            editor = std::make_unique<SuiteEditor> (processor);
            probe = std::make_unique<SuiteEditorProbe> (SuiteEditorProbe { *editor });
            editor->addKeyListener (&marker);
            ASSERT_TRUE (editorWindow::open (*editor)) << "the window never got the input focus";
            // The server's focus-in event for the new window may still be on its way; when JUCE
            // handles it, it focuses the window itself. A key typed now arrives after it.
            settle();
            processor.addListener (&host);
        }

        void TearDown() override
        {
            processor.removeListener (&host);

            if (editor != nullptr)
            {
                editor->removeKeyListener (&marker);
                editor->removeFromDesktop();
            }

            probe.reset();
            editor.reset();
        }

        // Waits until the window has handled every X event sent so far: a marker key typed now
        // arrives after them.
        void settle()
        {
            const auto before = marker.seen;
            ASSERT_TRUE (input.tap ("F12"));
            ASSERT_TRUE (editorWindow::pumpUntil ([&]
                                                  { return marker.seen > before; }));
        }

        // Types a key and waits until the window has handled it. Shift, when asked for, is held
        // down until then, as a hand holds it: a window may read it when it handles the key.
        void type (const char* key, bool withShift = false)
        {
            if (withShift)
            {
                ASSERT_TRUE (input.press ("Shift_L"));
            }

            EXPECT_TRUE (input.tap (key)) << key;
            settle();

            if (withShift)
            {
                EXPECT_TRUE (input.release ("Shift_L"));
                settle();
            }
        }

        void focus (juce::Component& c)
        {
            c.grabKeyboardFocus();
            ASSERT_TRUE (c.hasKeyboardFocus (false)) << c.getName();
            host.events.clear();
        }

        std::vector<std::string> hostEvents (const char* id)
        {
            return host.events[processor.parameters.getParameter (id)->getParameterIndex()];
        }

        // Tabs through the window from the start and expects exactly this order, then going round.
        void expectTabOrder (const std::vector<juce::Component*>& expected)
        {
            for (size_t i = 0; i < expected.size(); ++i)
            {
                type ("Tab");
                EXPECT_EQ (juce::Component::getCurrentlyFocusedComponent(), expected[i])
                    << "Tab " << i + 1 << " should reach " << expected[i]->getName();
            }

            type ("Tab");
            EXPECT_EQ (juce::Component::getCurrentlyFocusedComponent(), expected.front()) << "Tab goes round";
            type ("Tab", true);
            EXPECT_EQ (juce::Component::getCurrentlyFocusedComponent(), expected.back()) << "Shift+Tab goes back";
            type ("Tab", true);
            EXPECT_EQ (juce::Component::getCurrentlyFocusedComponent(), expected[expected.size() - 2]);
        }

        juce::Colour pixel (int x, int y)
        {
            return editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f).getPixelAt (x, y);
        }

        SuiteProcessor processor;
        std::unique_ptr<SuiteEditor> editor;
        std::unique_ptr<SuiteEditorProbe> probe;
        editorWindow::XInput input;
        KeyMarker marker;
        HostRecorder host;
    };
} // namespace

TEST_F (EditorKeyboard, TabVisitsTheSimpleViewInReadingOrder)
{
    open();
    auto& p = *probe;
    expectTabOrder ({ &p.presetBox(),
                      &p.powerButton(),
                      &p.slider (0),
                      &p.effectButton (0),
                      &p.slider (1),
                      &p.effectButton (1),
                      &p.slider (2),
                      &p.effectButton (2),
                      &p.slider (3),
                      &p.liftButton(),
                      &p.liftSlider (0),
                      &p.liftDestinationBox(),
                      &p.slider (6),
                      &p.simpleButton(),
                      &p.advancedButton() });
}

TEST_F (EditorKeyboard, TabVisitsTheAdvancedViewRowByRow)
{
    open();
    editor->setAdvancedView (true);
    auto& p = *probe;
    std::vector<juce::Component*> expected { &p.presetBox(), &p.powerButton(), &p.placementBox(), &p.pairBox() };

    for (int r = 7; r <= 14; ++r)
        expected.push_back (&p.slider (r));

    for (juce::Component* c : { static_cast<juce::Component*> (&p.liftButton()),
                                static_cast<juce::Component*> (&p.liftSlider (1)),
                                static_cast<juce::Component*> (&p.liftSlider (0)),
                                static_cast<juce::Component*> (&p.liftSlider (2)),
                                static_cast<juce::Component*> (&p.liftDestinationBox()),
                                static_cast<juce::Component*> (&p.simpleButton()),
                                static_cast<juce::Component*> (&p.advancedButton()),
                                static_cast<juce::Component*> (&p.slider (6)) })
        expected.push_back (c);

    expectTabOrder (expected);
}

TEST_F (EditorKeyboard, LinkedInstanceOffersOnlyPlacementAndPair)
{
    setPlainValue (processor, "stage", 3.0f);
    open();
    editor->setAdvancedView (true);
    auto& p = *probe;

    type ("Tab");
    EXPECT_EQ (juce::Component::getCurrentlyFocusedComponent(), &p.placementBox());
    type ("Tab");
    EXPECT_EQ (juce::Component::getCurrentlyFocusedComponent(), &p.pairBox());
    type ("Tab");
    EXPECT_EQ (juce::Component::getCurrentlyFocusedComponent(), &p.placementBox());
    type ("Tab", true);
    EXPECT_EQ (juce::Component::getCurrentlyFocusedComponent(), &p.pairBox());
}

TEST_F (EditorKeyboard, SliderKeysStepPageAndReachTheEndsAsOneGestureEach)
{
    open();
    auto& p = *probe;

    struct Case
    {
        const char* id;
        bool advanced;
        juce::Slider* slider;
        float start;
        const char* key;
        float expected;
    };

    // A step is a hundredth of the range in the parameter's resolution; a page is ten steps.
    const Case cases[] = {
        { "feel", false, &p.slider (0), 40.0f, "Up", 41.0f },
        { "feel", false, &p.slider (0), 40.0f, "Left", 39.0f },
        { "sustain", false, &p.slider (1), 78.6f, "Right", 79.6f },
        { "sustain", false, &p.slider (1), 78.6f, "Page_Down", 68.6f },
        { "output", false, &p.slider (6), 0.0f, "Down", -0.2f },     // 24 dB range: 0.24 in 0.1 dB units
        { "output", false, &p.slider (6), 0.0f, "Page_Up", 2.0f },   //
        { "output", false, &p.slider (6), 5.5f, "Page_Up", 6.0f },   // stops at the end
        { "liftBoost", false, &p.liftSlider (0), 3.0f, "Up", 3.1f }, // 12 dB range: at least one 0.1 dB unit
        { "release", true, &p.slider (8), 240.0f, "Up", 247.4f },
        { "release", true, &p.slider (8), 240.0f, "Page_Up", 314.0f },
        { "release", true, &p.slider (8), 240.0f, "End", 800.0f },
        { "release", true, &p.slider (8), 240.0f, "Home", 60.0f },
        { "release", true, &p.slider (8), 612.7f, "Delete", 240.0f }, // back to the default
        { "tapeOutput", true, &p.slider (14), -3.0f, "Down", -3.3f },
        { "liftBody", true, &p.liftSlider (1), 0.0f, "Right", 1.0f },
        { "liftCharacter", true, &p.liftSlider (2), 50.0f, "BackSpace", 0.0f },
    };

    for (const auto& c : cases)
    {
        editor->setAdvancedView (c.advanced);
        setPlainValue (processor, c.id, c.start);
        focus (*c.slider);
        type (c.key);

        const auto what = std::string (c.id) + " " + c.key;
        EXPECT_NEAR (plainValue (processor, c.id), c.expected, 1.0e-3f) << what;
        EXPECT_EQ (hostEvents (c.id), (std::vector<std::string> { "begin", "change", "end" })) << what;
        EXPECT_EQ (host.events.size(), 1u) << what << ": only the focused control's parameter moves";
    }
}

TEST_F (EditorKeyboard, KeysThatChangeNothingSendNoGesture)
{
    open();
    auto& p = *probe;

    setPlainValue (processor, "feel", 100.0f);
    focus (p.slider (0));
    type ("Up");
    type ("End");
    EXPECT_FLOAT_EQ (plainValue (processor, "feel"), 100.0f);

    // Modified arrows are left to the host; letters do nothing.
    type ("Down", true);
    type ("a");
    EXPECT_FLOAT_EQ (plainValue (processor, "feel"), 100.0f);
    EXPECT_TRUE (host.events.empty());

    // A held key repeats: each press is a gesture of its own.
    type ("Down");
    type ("Down");
    EXPECT_FLOAT_EQ (plainValue (processor, "feel"), 98.0f);
    EXPECT_EQ (hostEvents ("feel"), (std::vector<std::string> { "begin", "change", "end", "begin", "change", "end" }));
}

TEST_F (EditorKeyboard, ButtonsAndBoxesAnswerSpaceReturnAndArrows)
{
    open();
    auto& p = *probe;

    struct Case
    {
        const char* id;
        bool advanced;
        juce::Component* control;
        const char* key;
        float expected;
    };

    const Case cases[] = {
        { "sustainOn", false, &p.effectButton (0), "space", 0.0f },
        { "widthOn", false, &p.effectButton (2), "Return", 0.0f },
        { "power", false, &p.powerButton(), "space", 0.0f },
        { "liftOn", false, &p.liftButton(), "space", 1.0f },
        { "liftDestination", false, &p.liftDestinationBox(), "Down", 1.0f },
        { "group", true, &p.pairBox(), "Down", 1.0f },
        { "stage", true, &p.placementBox(), "Down", 1.0f },
    };

    for (const auto& c : cases)
    {
        editor->setAdvancedView (c.advanced);
        focus (*c.control);
        type (c.key);
        // A click arrives as a message of its own after the key.
        EXPECT_TRUE (editorWindow::pumpUntil ([&]
                                              { return std::abs (plainValue (processor, c.id) - c.expected) < 1.0e-3f; }))
            << c.id;
        EXPECT_EQ (hostEvents (c.id), (std::vector<std::string> { "begin", "change", "end" })) << c.id;
    }

    // The view buttons switch the view; the focused button stays where it was.
    editor->setAdvancedView (false);
    focus (p.advancedButton());
    type ("space");
    EXPECT_TRUE (editorWindow::pumpUntil ([&]
                                          { return probe->advancedView(); }));
    EXPECT_TRUE (p.advancedButton().hasKeyboardFocus (false));
    EXPECT_TRUE (p.slider (7).isVisible());
}

TEST_F (EditorKeyboard, FocusOutlineShowsForTheKeyboardOnly)
{
    open();
    auto& p = *probe;
    const auto untouched = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);

    // Feel sits at (90, 136, 330, 324): the ring runs 3 px outside its left edge.
    type ("Tab");
    type ("Tab");
    type ("Tab");
    ASSERT_TRUE (p.slider (0).hasKeyboardFocus (false));
    EXPECT_EQ (editor->focusOutlineTarget(), &p.slider (0));
    EXPECT_EQ (pixel (87, 300), palette::accent);
    EXPECT_EQ (pixel (92, 300), palette::paper); // clear of the knob's own drawing

    // A click on the knob keeps the focus there but hides the ring; a key brings it back.
    ASSERT_TRUE (input.click (editor->localPointToGlobal (juce::Point<int> (255, 281))));
    ASSERT_TRUE (editorWindow::pumpUntil ([&]
                                          { return editor->focusOutlineTarget() == nullptr; }));
    EXPECT_TRUE (p.slider (0).hasKeyboardFocus (false));
    EXPECT_EQ (pixel (87, 300), palette::paper);

    type ("Up");
    EXPECT_EQ (editor->focusOutlineTarget(), &p.slider (0));
    EXPECT_NEAR (plainValue (processor, "feel"), 41.0f, 1.0e-3f);

    // A click on the background takes the focus from the controls: the window is as it was.
    setPlainValue (processor, "feel", 40.0f);
    ASSERT_TRUE (input.click (editor->localPointToGlobal (juce::Point<int> (460, 100))));
    ASSERT_TRUE (editorWindow::pumpUntil ([&]
                                          { return editor->focusOutlineTarget() == nullptr; }));
    // Any tooltip from the knob goes away by itself; the window then looks as before.
    auto differing = 0;

    editorWindow::pumpUntil ([&]
                             {
        const auto after = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
        differing = 0;

        for (int y = 0; y < after.getHeight(); ++y)
            for (int x = 0; x < after.getWidth(); ++x)
                differing += after.getPixelAt (x, y) != untouched.getPixelAt (x, y) ? 1 : 0;

        return differing == 0; });
    EXPECT_EQ (differing, 0);
}

TEST_F (EditorKeyboard, ReturnOpensTheValueBoxToTypeAValue)
{
    open();
    editor->setAdvancedView (true);
    auto& release = probe->slider (8);
    focus (release);

    type ("Return");
    type ("3");
    type ("1");
    type ("5");
    EXPECT_FLOAT_EQ (plainValue (processor, "release"), 240.0f) << "nothing changes while typing";
    type ("Return");

    // The box takes the typed value as a message of its own after the key.
    EXPECT_TRUE (editorWindow::pumpUntil ([&]
                                          { return std::abs (plainValue (processor, "release") - 315.0f) < 1.0e-3f; }));
    EXPECT_EQ (hostEvents ("release"), (std::vector<std::string> { "begin", "change", "end" }));

    // Tab leaves the knob for the next one in the grid, and the keys act there.
    type ("Tab");
    EXPECT_TRUE (probe->slider (9).hasKeyboardFocus (false));
    type ("Page_Down");
    EXPECT_NEAR (plainValue (processor, "sustainBlend"), 75.0f, 1.0e-3f);
}
