# Our small fixes to JUCE 8 (its VST3 plug-in wrapper and its Windows display code), each in a file
# of its own that says why:
#   PatchJuceVst3Buffers.cmake  output buses wider than negotiated get the processed channels
#   PatchJuceVst3State.cmake    the saved state's trailer is read with checks
#   PatchJuceVst3Position.cmake the song position before the song's start reaches the plug-in
#   PatchJuceVBlankExit.cmake   on Windows, a display's blank-waiting thread ends when asked
#
# Run as a script on a JUCE modules folder (scripts/setup.sh does so for the unpacked Debian
# sources), or included by cmake/TormelJuce.cmake at configure time, which applies them to whichever
# JUCE the build uses (an upstream checkout given with TORMEL_JUCE_SOURCE_DIR included). Applying them
# twice changes nothing; a JUCE whose wrapper no longer has the patched lines stops the configure
# with a message instead of building an unpatched plug-in.
#
#   cmake -DJUCE_MODULES_DIR=<JUCE>/modules -P cmake/JucePatches.cmake

include ("${CMAKE_CURRENT_LIST_DIR}/PatchJuceVst3Buffers.cmake")
include ("${CMAKE_CURRENT_LIST_DIR}/PatchJuceVst3State.cmake")
include ("${CMAKE_CURRENT_LIST_DIR}/PatchJuceVst3Position.cmake")
include ("${CMAKE_CURRENT_LIST_DIR}/PatchJuceVBlankExit.cmake")

# Applies the patch whose variables start with tormel_<name>_patch_ to its file under modules_dir.
function (tormel_apply_juce_patch modules_dir name)
    set (file "${modules_dir}/${tormel_${name}_patch_file}")

    if (NOT EXISTS "${file}")
        message (FATAL_ERROR "JUCE wrapper patch: ${file} not found")
    endif ()

    # The text is compared with LF line ends (file (READ) drops the CRs); the file keeps its own.
    file (READ "${file}" head LIMIT 4096 HEX)
    string (FIND "${head}" "0d0a" crlf)
    file (READ "${file}" text)
    string (REPLACE "\r\n" "\n" text "${text}")

    string (FIND "${text}" "${tormel_${name}_patch_marker}" already)
    if (NOT already EQUAL -1)
        return ()
    endif ()

    foreach (part IN LISTS tormel_${name}_patch_parts)
        string (FIND "${text}" "${tormel_${name}_patch_old_${part}}" at)
        if (at EQUAL -1)
            message (FATAL_ERROR "JUCE wrapper patch: ${file} does not have the lines the ${name} patch replaces "
                                 "(part ${part}); check the patch against this JUCE version")
        endif ()
        string (REPLACE "${tormel_${name}_patch_old_${part}}" "${tormel_${name}_patch_new_${part}}" text "${text}")
    endforeach ()

    if (NOT crlf EQUAL -1)
        string (REPLACE "\n" "\r\n" text "${text}")
    endif ()

    file (WRITE "${file}" "${text}")
    message (STATUS "JUCE wrapper patch applied: ${tormel_${name}_patch_message}")
endfunction ()

function (tormel_patch_juce modules_dir)
    foreach (name buffers state position vblank)
        tormel_apply_juce_patch ("${modules_dir}" ${name})
    endforeach ()
endfunction ()

if (CMAKE_SCRIPT_MODE_FILE AND JUCE_MODULES_DIR)
    tormel_patch_juce ("${JUCE_MODULES_DIR}")
endif ()
