#pragma once

// The editor in a real X window (Xvfb in CI), and keys typed into it the way a keyboard types them:
// through the XTEST extension, so the X server delivers them to the window with the input focus and
// JUCE reads them from its own connection exactly as it reads a user's keys. The Windows build (under
// Wine, on the same display) types them through Windows' own input queue.

#include "BareXServer.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

#if defined(__linux__)
#include <dlfcn.h>
#elif defined(_WIN32)
#include "WindowsHeader.h"
#endif

namespace juce::detail
{
    // JUCE's own message pump (this build forbids modal loops, so runDispatchLoopUntil is absent).
    bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce::detail

namespace editorWindow
{
    // Runs the message loop until the condition holds; returns it. The limit only ends a wait for
    // something that never comes: it is far longer than any event takes, even on a loaded machine
    // where Wine hands keys on late, and a wait that succeeds ends as soon as the event is there.
    constexpr int eventLimitMilliseconds = 60000;

    inline bool pumpUntil (const std::function<bool()>& condition, int timeoutMilliseconds = eventLimitMilliseconds)
    {
        const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (timeoutMilliseconds);

        while (! condition())
        {
            if (juce::Time::getMillisecondCounter() > end)
                return false;

            if (! juce::detail::dispatchNextMessageOnSystemQueue (true))
                juce::Thread::sleep (1);
        }

        return true;
    }

    inline void pumpFor (int milliseconds)
    {
        pumpUntil ([]
                   { return false; },
                   milliseconds);
    }

    // Brings a window to the foreground, where the keyboard types into it, and says whether it is
    // there. Windows hands keys from its input queue to the foreground window's thread: a window
    // focused within its own thread (JUCE's isFocused) but not in the foreground, as a program
    // started from a console may be, gets none of them.
    inline bool bringToForeground (juce::ComponentPeer& peer)
    {
#if defined(_WIN32)
        const auto window = static_cast<HWND> (peer.getNativeHandle());

        if (GetForegroundWindow() != window)
            SetForegroundWindow (window);

        return GetForegroundWindow() == window;
#else
        juce::ignoreUnused (peer);
        return true;
#endif
    }

    // Puts a component on the desktop as a top-level window and waits until it has the input focus.
    inline bool open (juce::Component& component)
    {
        if (! bareXServer::createWindowManagerAtoms())
            return false;

        component.addToDesktop (juce::ComponentPeer::windowAppearsOnTaskbar);
        component.setVisible (true);

        const auto focused = pumpUntil ([&component]
                                        {
            auto* peer = component.getPeer();

            if (peer == nullptr)
                return false;

            if (! peer->isFocused())
                component.toFront (true);

            return peer->isFocused() && bringToForeground (*peer); });

        // The server's focus-in event usually arrives after the window already has the focus; once
        // handled it gives the focus to the window itself, so let it arrive before going on (tests
        // that type keys also wait for a key typed after it).
        pumpFor (200);
        return focused;
    }

#if defined(_WIN32)
    // Keys and clicks through Windows' input queue (keybd_event, mouse_event), delivered to the
    // window with the input focus as a keyboard's are: on Windows, and under Wine on the X display.
    // Key names are the X keysym names the tests use elsewhere.
    class XInput
    {
    public:
        static constexpr bool available = true;

        bool isReady() const { return true; }

        // Presses or releases one key, with its scan code as a keyboard sends it. A key held down
        // (Shift) stays down until released: JUCE's Windows peer reads the modifier keys as they are
        // when it handles a key (GetAsyncKeyState), not as they were when the key was typed, so a
        // test releases Shift only once the window has handled the key typed with it.
        bool press (const char* keyName) { return send (keyName, 0); }
        bool release (const char* keyName) { return send (keyName, KEYEVENTF_KEYUP); }
        bool tap (const char* keyName) { return press (keyName) && release (keyName); }

        bool click (juce::Point<int> screenPosition)
        {
            if (! SetCursorPos (screenPosition.x, screenPosition.y))
                return false;

            mouse_event (MOUSEEVENTF_LEFTDOWN, 0, 0, 0, 0);
            mouse_event (MOUSEEVENTF_LEFTUP, 0, 0, 0, 0);
            return true;
        }

    private:
        static bool send (const char* keyName, DWORD flags)
        {
            const auto key = virtualKeyOf (keyName);

            if (key == 0)
                return false;

            const auto scanCode = static_cast<BYTE> (MapVirtualKeyW (key, MAPVK_VK_TO_VSC));
            keybd_event (key, scanCode, flags | (isExtended (key) ? KEYEVENTF_EXTENDEDKEY : 0), 0);
            return true;
        }

        static BYTE virtualKeyOf (const juce::String& name)
        {
            struct Named
            {
                const char* name;
                BYTE key;
            };

            static const Named keys[] = { { "Tab", VK_TAB }, { "Return", VK_RETURN }, { "space", VK_SPACE },
                                          { "Escape", VK_ESCAPE }, { "Up", VK_UP }, { "Down", VK_DOWN },
                                          { "Left", VK_LEFT }, { "Right", VK_RIGHT }, { "Home", VK_HOME },
                                          { "End", VK_END }, { "Page_Up", VK_PRIOR }, { "Page_Down", VK_NEXT },
                                          { "Delete", VK_DELETE }, { "BackSpace", VK_BACK },
                                          { "Shift_L", VK_SHIFT }, { "F12", VK_F12 } };

            for (const auto& k : keys)
                if (name == k.name)
                    return k.key;

            // Digits and letters: their virtual keys are the digit and the capital letter.
            if (name.length() == 1 && juce::CharacterFunctions::isLetterOrDigit (name[0]))
                return static_cast<BYTE> (juce::CharacterFunctions::toUpperCase (name[0]));

            return 0;
        }

        static bool isExtended (BYTE key)
        {
            return key == VK_UP || key == VK_DOWN || key == VK_LEFT || key == VK_RIGHT || key == VK_HOME
                   || key == VK_END || key == VK_PRIOR || key == VK_NEXT || key == VK_DELETE;
        }
    };
#elif ! defined(__linux__)
    // Keys and clicks go through the X server's XTEST extension, which other desktops do not have:
    // there is no input to type with, and the tests that need it say so and skip.
    class XInput
    {
    public:
        static constexpr bool available = false;
        bool isReady() const { return false; }
        bool press (const char*) { return false; }
        bool release (const char*) { return false; }
        bool tap (const char*) { return false; }
        bool click (juce::Point<int>) { return false; }
    };
#else
    // A keyboard and mouse on the X server: key names are X keysym names ("Tab", "Page_Up", "space").
    class XInput
    {
    public:
        static constexpr bool available = true;

        XInput()
        {
            x11 = dlopen ("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);
            xtst = dlopen ("libXtst.so.6", RTLD_LAZY | RTLD_LOCAL);

            if (x11 == nullptr || xtst == nullptr)
                return;

            openDisplay = reinterpret_cast<OpenDisplay> (dlsym (x11, "XOpenDisplay"));
            closeDisplay = reinterpret_cast<CloseDisplay> (dlsym (x11, "XCloseDisplay"));
            stringToKeysym = reinterpret_cast<StringToKeysym> (dlsym (x11, "XStringToKeysym"));
            keysymToKeycode = reinterpret_cast<KeysymToKeycode> (dlsym (x11, "XKeysymToKeycode"));
            sync = reinterpret_cast<Sync> (dlsym (x11, "XSync"));
            fakeKeyEvent = reinterpret_cast<FakeKeyEvent> (dlsym (xtst, "XTestFakeKeyEvent"));
            fakeMotionEvent = reinterpret_cast<FakeMotionEvent> (dlsym (xtst, "XTestFakeMotionEvent"));
            fakeButtonEvent = reinterpret_cast<FakeButtonEvent> (dlsym (xtst, "XTestFakeButtonEvent"));

            if (openDisplay != nullptr && closeDisplay != nullptr && stringToKeysym != nullptr
                && keysymToKeycode != nullptr && sync != nullptr && fakeKeyEvent != nullptr
                && fakeMotionEvent != nullptr && fakeButtonEvent != nullptr)
                display = openDisplay (nullptr);
        }

        ~XInput()
        {
            if (display != nullptr)
                closeDisplay (display);
        }

        bool isReady() const { return display != nullptr; }

        // Presses or releases one key; a key held down (Shift) stays down until released.
        bool press (const char* keyName) { return send (keyName, true); }
        bool release (const char* keyName) { return send (keyName, false); }
        bool tap (const char* keyName) { return press (keyName) && release (keyName); }

        // Moves the pointer to a point on the screen and clicks the left button there.
        bool click (juce::Point<int> screenPosition)
        {
            if (! isReady())
                return false;

            fakeMotionEvent (display, -1, screenPosition.x, screenPosition.y, 0);
            fakeButtonEvent (display, 1, 1, 0);
            fakeButtonEvent (display, 1, 0, 0);
            sync (display, 0);
            return true;
        }

    private:
        bool send (const char* keyName, bool down)
        {
            const auto key = keycodeOf (keyName);

            if (! isReady() || key == 0)
                return false;

            fakeKeyEvent (display, key, down ? 1 : 0, 0);
            sync (display, 0);
            return true;
        }

        unsigned int keycodeOf (const char* keyName) const
        {
            return display != nullptr ? keysymToKeycode (display, stringToKeysym (keyName)) : 0u;
        }

        using OpenDisplay = void* (*) (const char*);
        using CloseDisplay = int (*) (void*);
        using StringToKeysym = unsigned long (*) (const char*);
        using KeysymToKeycode = unsigned char (*) (void*, unsigned long);
        using Sync = int (*) (void*, int);
        using FakeKeyEvent = int (*) (void*, unsigned int, int, unsigned long);
        using FakeMotionEvent = int (*) (void*, int, int, int, unsigned long);
        using FakeButtonEvent = int (*) (void*, unsigned int, int, unsigned long);

        void* x11 = nullptr;
        void* xtst = nullptr;
        void* display = nullptr;
        OpenDisplay openDisplay = nullptr;
        CloseDisplay closeDisplay = nullptr;
        StringToKeysym stringToKeysym = nullptr;
        KeysymToKeycode keysymToKeycode = nullptr;
        Sync sync = nullptr;
        FakeKeyEvent fakeKeyEvent = nullptr;
        FakeMotionEvent fakeMotionEvent = nullptr;
        FakeButtonEvent fakeButtonEvent = nullptr;
    };
#endif
} // namespace editorWindow
