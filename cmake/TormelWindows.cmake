# The Windows build with clang and mingw-w64 (scripts/build-windows.sh, cmake/TormelWindowsToolchain.cmake).
# Included by cmake/TormelJuce.cmake only when building for Windows with a compiler other than
# Microsoft's; the Linux build and the Microsoft-compiler route never read it.

if (NOT TORMEL_JUCE_SOURCE_DIR)
    message (FATAL_ERROR "The MinGW build needs its own JUCE copy: pass -DTORMEL_JUCE_SOURCE_DIR (scripts/build-windows.sh does)")
endif ()
if (NOT EXISTS "${TORMEL_JUCE_SOURCE_DIR}/CMakeLists.txt")
    message (FATAL_ERROR "${TORMEL_JUCE_SOURCE_DIR} is no JUCE source tree; the Windows build needs JUCE 8.0.6's")
endif ()
file (STRINGS "${TORMEL_JUCE_SOURCE_DIR}/CMakeLists.txt" _tormel_juce_project REGEX "^project\\(JUCE VERSION ")
if (NOT _tormel_juce_project MATCHES "VERSION 8\\.0\\.6")
    message (FATAL_ERROR "${TORMEL_JUCE_SOURCE_DIR} is not JUCE 8.0.6 (${_tormel_juce_project}); the Windows build needs 8.0.6")
endif ()

include (PatchJuceMinGW)
tormel_patch_juce_mingw ("${TORMEL_JUCE_SOURCE_DIR}/modules")

# What JUCE's Windows code names with #pragma comment (lib), which only Microsoft's linker reads, and
# the libraries Debian's JUCE takes from the system (cross-built by scripts/windows/deps.sh).
function (tormel_windows_juce_targets)
    # mingw's d2d1_3.h shows the Direct2D 1.3 interfaces JUCE uses only from this Windows 10 SDK level
    # on; JUCE still asks for each at run time, so Windows 10 stays the minimum.
    target_compile_definitions (juce_core INTERFACE NTDDI_VERSION=0x0A000004)
    target_link_libraries (juce_core INTERFACE
        kernel32 user32 gdi32 advapi32 shell32 shlwapi ole32 oleaut32 uuid version winmm ws2_32 wininet
        dbghelp imm32 comdlg32 comctl32)
    target_link_libraries (juce_graphics INTERFACE png jpeg z d2d1 d3d11 dwrite dxgi dxguid dcomp)
    target_link_libraries (juce_gui_basics INTERFACE dwmapi sapi uiautomationcore)
    target_link_libraries (juce_audio_devices INTERFACE ksuser setupapi)
endfunction ()

# JUCE's VST3 manifest helper starts at wmain; it runs under Wine at build time (the emulator).
function (tormel_windows_plugin_targets)
    if (TARGET juce_vst3_helper)
        target_link_options (juce_vst3_helper PRIVATE -municode)
        target_link_libraries (juce_vst3_helper PRIVATE ole32 uuid shell32)
    endif ()
endfunction ()
