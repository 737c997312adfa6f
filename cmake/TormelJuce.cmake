# Finds JUCE 8. On our Linux machines scripts/setup.sh unpacks Debian's JUCE 8.0.6 into
# third_party/juce; on other platforms pass -DTORMEL_JUCE_SOURCE_DIR=<upstream JUCE 8 checkout>.

set (TORMEL_JUCE_SOURCE_DIR "" CACHE PATH "An upstream JUCE 8 checkout to build from (optional)")

# Windows with clang and mingw-w64 (scripts/build-windows.sh): JUCE's copy gets the MinGW patches first.
if (CMAKE_SYSTEM_NAME STREQUAL "Windows" AND NOT MSVC)
    include (TormelWindows)
endif ()

if (TORMEL_JUCE_SOURCE_DIR)
    add_subdirectory ("${TORMEL_JUCE_SOURCE_DIR}" "${CMAKE_BINARY_DIR}/JUCE")
else ()
    file (GLOB _tormel_juce_config_dirs "${CMAKE_SOURCE_DIR}/third_party/juce/usr/lib/*/cmake/JUCE-8.0.6")
    if (_tormel_juce_config_dirs)
        list (GET _tormel_juce_config_dirs 0 _tormel_juce_config_dir)
        set (JUCE_DIR "${_tormel_juce_config_dir}" CACHE PATH "JUCE CMake package" FORCE)
    endif ()
    find_package (JUCE 8.0.6 EXACT CONFIG REQUIRED)
endif ()

# Our fixes to the VST3 wrapper (output buses wider than negotiated, a damaged state trailer; see
# cmake/JucePatches.cmake for the why), applied once to the JUCE in use.
include (JucePatches)
tormel_patch_juce ("${JUCE_MODULES_DIR}")

if (COMMAND tormel_windows_juce_targets)
    tormel_windows_juce_targets ()
endif ()

# Features that need parts Debian's copy does not ship, or that a guitar effect has no use for.
set (TORMEL_JUCE_DEFINITIONS
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0
    JUCE_USE_FLAC=0
    JUCE_USE_OGGVORBIS=0
    JUCE_VST3_CAN_REPLACE_VST2=0
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_REPORT_APP_USAGE=0
    JUCE_MODAL_LOOPS_PERMITTED=0
    JUCE_STRICT_REFCOUNTEDPOINTER=1
    # The DSP module would otherwise zero its filter states below 1e-8 at the end of each block
    # (oversampler included), so where the host's blocks fall would change a fading note's tail.
    # Denormals are off on the audio thread, so a state fading away costs nothing as it falls.
    JUCE_DSP_ENABLE_SNAP_TO_ZERO=0)

# Makes a static library of JUCE-based code usable by executables without compiling JUCE again:
# the library links the modules privately (their sources compile once, into it), and the interface
# target passes on their include paths and definitions together with the library itself.
function (tormel_add_juce_usage interface_target static_library)
    add_library (${interface_target} INTERFACE)
    target_link_libraries (${interface_target} INTERFACE ${static_library})
    target_include_directories (${interface_target} INTERFACE $<TARGET_PROPERTY:${static_library},INCLUDE_DIRECTORIES>)
    target_compile_definitions (${interface_target} INTERFACE $<TARGET_PROPERTY:${static_library},COMPILE_DEFINITIONS>)
endfunction ()
