# A patch to JUCE 8's VST3 plug-in wrapper (juce_audio_plugin_client/juce_audio_plugin_client_VST3.cpp):
# the host's song position reaches the plug-in as the host gives it, before the song's start too.
#
# Why: the wrapper turned every position before 0 into 0. A latency-compensating host plays the
# plug-in's first block at minus its latency, and a host's pre-roll runs at negative positions, so
# every such block claimed to start at 0. The double's wander follows the song position, and the
# timeline ran on from 0 through the whole first block: a bounce whose first block was longer than
# the double's lag (a DAW bouncing in blocks of 2048 or more) wandered differently from the same
# bounce in smaller blocks, by up to -70 dB, until the second block set it right.
#
# What: the position in samples is the host's own, negative or not (its time in seconds follows from
# it, as before). Positions of 0 and later are unchanged.
#
# Applied with the other wrapper fixes by cmake/JucePatches.cmake.

set (tormel_position_patch_file "juce_audio_plugin_client/juce_audio_plugin_client_VST3.cpp")
set (tormel_position_patch_marker "The host's song position as it gives it, before the song's start too")

set (tormel_position_patch_old_1 [=[
        info.setTimeInSamples (jmax ((Steinberg::int64) 0, processContext.projectTimeSamples));
]=])
set (tormel_position_patch_new_1 [=[
        // The host's song position as it gives it, before the song's start too: a latency-
        // compensating host plays the first block at minus the latency, and pre-roll lies before 0.
        info.setTimeInSamples (processContext.projectTimeSamples);
]=])
set (tormel_position_patch_parts 1)
set (tormel_position_patch_message "the song position reaches the plug-in before the song's start too")
