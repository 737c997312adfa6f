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
# Applied with the other wrapper fixes by cmake/JucePatches.cmake.

set (tormel_buffers_patch_file "juce_audio_processors/format_types/juce_VST3Common.h")
set (tormel_buffers_patch_marker "An output bus with more channels than were negotiated is usable too")

set (tormel_buffers_patch_old_1 [=[
        const auto channelCountIsUsable = isInput ? expectedJuceChannels <= actualVstChannels
                                                  : actualVstChannels <= expectedJuceChannels;
]=])
set (tormel_buffers_patch_new_1 [=[
        // An output bus with more channels than were negotiated is usable too: it receives the
        // negotiated channels and silence in the rest (see copyToHostOutputBuses). Some hosts
        // (Ardour 7 on mono tracks with strict I/O) settle on a mono layout and still hand over
        // stereo output buffers; rejecting them would silence every block.
        const auto channelCountIsUsable = ! isInput || expectedJuceChannels <= actualVstChannels;
]=])

set (tormel_buffers_patch_old_2 [=[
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
set (tormel_buffers_patch_new_2 [=[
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

set (tormel_buffers_patch_parts 1 2)
set (tormel_buffers_patch_message "output buses wider than negotiated get the negotiated channels")
