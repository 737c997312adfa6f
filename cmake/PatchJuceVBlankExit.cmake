# A patch to JUCE 8's Windows display code (juce_gui_basics/native/juce_VBlank_windows.cpp): the
# thread that waits for a display's vertical blanks stops when it is asked to, also while the
# display reports no blanks.
#
# Why: each display has a thread that waits in IDXGIOutput::WaitForVBlank. It looked at its exit
# flag only after a wait that succeeded; after a failed one it slept a millisecond and asked again.
# When the display reports no blanks (an output that went away with a monitor unplugged or a remote
# session, or Wine, which fails every call), the thread never ended, and the message thread, which
# waits for it without a limit when the last window on that display closes, hung: the host froze as
# the plug-in's editor closed.
#
# What: after a failed wait the thread looks at its exit flag, and leaves when asked. A display that
# reports its blanks is served exactly as before.
#
# Applied with the other fixes by cmake/JucePatches.cmake.

set (tormel_vblank_patch_file "juce_gui_basics/native/juce_VBlank_windows.cpp")
set (tormel_vblank_patch_marker "A display that reports no blanks must not keep the thread from ending")

set (tormel_vblank_patch_old_1 [=[
            else
            {
                sleep (1);
            }
]=])
set (tormel_vblank_patch_new_1 [=[
            else
            {
                // A display that reports no blanks must not keep the thread from ending: the
                // message thread waits for it, without a limit, as the last window closes.
                if ((state.load() & flagExit) != 0 || threadShouldExit())
                    return;

                sleep (1);
            }
]=])
set (tormel_vblank_patch_parts 1)
set (tormel_vblank_patch_message "a display's blank-waiting thread stops when asked, also when the display reports no blanks")
