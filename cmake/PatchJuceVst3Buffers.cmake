# A small patch to JUCE 8's VST3 plug-in wrapper (juce_audio_processors/format_types/juce_VST3Common.h).
#
# Why: Ardour 7 (Debian 12's DAW) settles on mono in and mono out for the plug-in on a mono track
# with strict I/O, and then hands it two-channel output buffers in every block. The wrapper checks
# the host's buses against the negotiated layout and accepts an input bus with more channels than
# negotiated, but not an output bus: it then clears every host output instead of copying the
# processed block, and the track renders silence.
#
# What: an output bus with more channels than negotiated receives the negotiated channels and
# silence in the rest. Nothing changes for a host whose buses match the negotiated layout, or carry
# fewer channels: those paths are byte for byte the wrapper's own.
#
# How: run as a script on a JUCE modules folder (scripts/setup.sh does so for the unpacked Debian
# sources), or included by cmake/TormelJuce.cmake at configure time, which applies it to whichever
# JUCE the build uses (an upstream checkout given with TORMEL_JUCE_SOURCE_DIR included). Applying it
# twice changes nothing; a JUCE whose wrapper no longer has the patched lines stops the configure
# with a message instead of building an unpatched plug-in.
#
#   cmake -DJUCE_MODULES_DIR=<JUCE>/modules -P cmake/PatchJuceVst3Buffers.cmake

set (_tormel_patch_marker "An output bus with more channels than were negotiated is usable too")

set (_tormel_patch_old_1 [=[
        const auto channelCountIsUsable = isInput ? expectedJuceChannels <= actualVstChannels
                                                  : actualVstChannels <= expectedJuceChannels;
]=])
set (_tormel_patch_new_1 [=[
        // An output bus with more channels than were negotiated is usable too: it receives the
        // negotiated channels and silence in the rest (see copyToHostOutputBuses). Some hosts
        // (Ardour 7 on mono tracks with strict I/O) settle on a mono layout and still hand over
        // stereo output buffers; rejecting them would silence every block.
        const auto channelCountIsUsable = ! isInput || expectedJuceChannels <= actualVstChannels;
]=])

set (_tormel_patch_old_2 [=[
                // Every VST3 channel must have a JUCE channel counterpart
                jassert (static_cast<size_t> (bus.numChannels) <= mapping.size());

                if (mapping.isClientActive())
                {
                    for (size_t j = 0; j < static_cast<size_t> (bus.numChannels); ++j)
                    {
                        auto* hostChannel = getAudioBusPointer (detail::Tag<FloatType>{}, bus)[j];
                        const auto juceChannel = juceBusOffset + (size_t) mapping.getJuceChannelForVst3Channel ((int) j);
                        FloatVectorOperations::copy (hostChannel, buffer.getReadPointer ((int) juceChannel), (size_t) data.numSamples);
                    }
                }
]=])
set (_tormel_patch_new_2 [=[
                if (mapping.isClientActive())
                {
                    // Host channels beyond the negotiated layout have no JUCE counterpart: they
                    // get silence, the negotiated ones the processed audio.
                    const auto negotiated = jmin (static_cast<size_t> (bus.numChannels), mapping.size());

                    for (size_t j = 0; j < negotiated; ++j)
                    {
                        auto* hostChannel = getAudioBusPointer (detail::Tag<FloatType>{}, bus)[j];
                        const auto juceChannel = juceBusOffset + (size_t) mapping.getJuceChannelForVst3Channel ((int) j);
                        FloatVectorOperations::copy (hostChannel, buffer.getReadPointer ((int) juceChannel), (size_t) data.numSamples);
                    }

                    for (size_t j = negotiated; j < static_cast<size_t> (bus.numChannels); ++j)
                        if (auto* hostChannel = getAudioBusPointer (detail::Tag<FloatType>{}, bus)[j])
                            FloatVectorOperations::clear (hostChannel, (size_t) data.numSamples);
                }
]=])

function (tormel_patch_juce_vst3_buffers modules_dir)
    set (header "${modules_dir}/juce_audio_processors/format_types/juce_VST3Common.h")

    if (NOT EXISTS "${header}")
        message (FATAL_ERROR "JUCE wrapper patch: ${header} not found")
    endif ()

    # The text is compared with LF line ends (file (READ) drops the CRs); the file keeps its own.
    file (READ "${header}" head LIMIT 4096 HEX)
    string (FIND "${head}" "0d0a" crlf)
    file (READ "${header}" text)
    string (REPLACE "\r\n" "\n" text "${text}")

    string (FIND "${text}" "${_tormel_patch_marker}" already)
    if (NOT already EQUAL -1)
        return ()
    endif ()

    foreach (part 1 2)
        string (FIND "${text}" "${_tormel_patch_old_${part}}" at)
        if (at EQUAL -1)
            message (FATAL_ERROR "JUCE wrapper patch: ${header} does not have the lines this patch replaces (part ${part}); "
                                 "check the patch against this JUCE version")
        endif ()
        string (REPLACE "${_tormel_patch_old_${part}}" "${_tormel_patch_new_${part}}" text "${text}")
    endforeach ()

    if (NOT crlf EQUAL -1)
        string (REPLACE "\n" "\r\n" text "${text}")
    endif ()

    file (WRITE "${header}" "${text}")
    message (STATUS "JUCE wrapper patch applied: output buses wider than negotiated get the negotiated channels")
endfunction ()

if (CMAKE_SCRIPT_MODE_FILE AND JUCE_MODULES_DIR)
    tormel_patch_juce_vst3_buffers ("${JUCE_MODULES_DIR}")
endif ()
