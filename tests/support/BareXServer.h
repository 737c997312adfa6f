#pragma once

// Top-level JUCE windows on a bare X server. JUCE sets and reads window-manager properties on every
// window it creates (WM_PROTOCOLS, _NET_WM_STATE, ...) by atoms it only looks up, never creates; a
// window manager normally creates them. On a bare Xvfb (no window manager) the lookups give None and
// the server ends the client with BadAtom.
// This creates the window-manager atoms the way a window manager would, and keeps the connection
// open for the life of the process so the server does not reset and forget them.
// Call it before the first window is put on the desktop.

#if defined(__linux__)
#include <dlfcn.h>
#endif
#include <initializer_list>

namespace bareXServer
{
#if ! defined(__linux__)
    // Other desktops (Windows, macOS) always have their window manager: nothing to create.
    inline bool createWindowManagerAtoms()
    {
        return true;
    }
#else
    inline bool createWindowManagerAtoms()
    {
        static const bool created = []
        {
            using OpenDisplay = void* (*) (const char*);
            using InternAtom = unsigned long (*) (void*, const char*, int);
            using Flush = int (*) (void*);

            auto* library = dlopen ("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);

            if (library == nullptr)
                return false;

            auto openDisplay = reinterpret_cast<OpenDisplay> (dlsym (library, "XOpenDisplay"));
            auto internAtom = reinterpret_cast<InternAtom> (dlsym (library, "XInternAtom"));
            auto flush = reinterpret_cast<Flush> (dlsym (library, "XFlush"));

            if (openDisplay == nullptr || internAtom == nullptr || flush == nullptr)
                return false;

            // Kept open (and reachable) for the life of the process on purpose, see above.
            static void* const display = openDisplay (nullptr);

            if (display == nullptr)
                return false;

            for (const char* name : { "WM_PROTOCOLS",
                                      "WM_TAKE_FOCUS",
                                      "WM_DELETE_WINDOW",
                                      "WM_CHANGE_STATE",
                                      "WM_STATE",
                                      "_NET_WM_PING",
                                      "_NET_WM_WINDOW_TYPE",
                                      "_NET_WM_STATE",
                                      "_NET_WM_STATE_HIDDEN" })
                internAtom (display, name, 0);

            flush (display);
            return true;
        }();

        return created;
    }
#endif
} // namespace bareXServer
