# A patch to JUCE 8's VST3 plug-in wrapper (juce_audio_plugin_client/juce_audio_plugin_client_VST3.cpp):
# the wrapper's own trailer of every saved state is read back with checks.
#
# Why: the wrapper appends data of its own to each save (its bypass flag as a binary ValueTree, then
# the tree's size as 8 bytes, then "JUCEPrivateData"). On restore it took that size on trust: one
# flipped bit in a saved project (a disk, a sync tool, a hand edit) sent the read far outside the
# block and crashed the host. And it read the tree with the general ValueTree reader, which trusts
# every count and size inside the data: a few damaged bytes could make it allocate gigabytes, loop
# for billions of steps or recurse off the end of the stack.
#
# What: a size field that does not fit the block means the trailer is damaged; its private data is
# then skipped and the plug-in is handed the whole block, whose own format says where it ends. The
# private data itself is read only in the shape the wrapper writes (a tree "JUCEPrivateData" with a
# few plain properties and no children, of which "Bypass" is used); any other shape leaves the
# bypass as it is. Saves the wrapper wrote restore exactly as before.
#
# Applied with the other wrapper fixes by cmake/JucePatches.cmake.

set (tormel_state_patch_file "juce_audio_plugin_client/juce_audio_plugin_client_VST3.cpp")
set (tormel_state_patch_marker "A size field that does not fit the block means the trailer is damaged")

set (tormel_state_patch_old_1 [=[
                privateDataSize = ByteOrder::swapIfBigEndian (privateDataSize);
                size -= privateDataSize + jucePrivDataIdentifierSize + sizeof (uint64);

                if (privateDataSize > 0)
                    setJucePrivateStateInformation (buffer + size, static_cast<int> (privateDataSize));

                size -= sizeof (uint64);
            }
]=])
set (tormel_state_patch_new_1 [=[
                privateDataSize = ByteOrder::swapIfBigEndian (privateDataSize);

                // A size field that does not fit the block means the trailer is damaged: its private
                // data is skipped, and the plug-in gets the whole block (its own format says where it
                // ends). Trusting the field sent the read outside the block.
                const auto trailerBytes = (uint64) jucePrivDataIdentifierSize + 2 * sizeof (uint64);

                if (size >= trailerBytes && privateDataSize <= size - trailerBytes)
                {
                    size -= privateDataSize + jucePrivDataIdentifierSize + sizeof (uint64);

                    if (privateDataSize > 0)
                        setJucePrivateStateInformation (buffer + size, static_cast<int> (privateDataSize));

                    size -= sizeof (uint64);
                }
            }
]=])

set (tormel_state_patch_old_2 [=[
            if (comPluginInstance->getBypassParameter() != nullptr)
            {
                auto privateData = ValueTree::readFromData (data, static_cast<size_t> (sizeInBytes));
                setBypassed (static_cast<bool> (privateData.getProperty ("Bypass", var (false))));
            }
        }
    }
]=])
set (tormel_state_patch_new_2 [=[
            if (comPluginInstance->getBypassParameter() != nullptr)
                if (const auto bypassed = readPrivateBypass (data, sizeInBytes))
                    setBypassed (*bypassed);
        }
    }

    // The bypass flag from the private data, read only in the shape writeJucePrivateStateInformation
    // writes: a tree with a few plain properties and no children. Nothing for any other shape: the
    // general ValueTree reader trusts every count and size in the data, so damaged bytes could make
    // it allocate gigabytes, loop for billions of steps or recurse off the end of the stack.
    static std::optional<bool> readPrivateBypass (const void* data, int sizeInBytes)
    {
        MemoryInputStream in (data, static_cast<size_t> (sizeInBytes), false);

        if (in.readString() != kJucePrivateDataIdentifier)
            return {};

        const auto numProperties = in.readCompressedInt();

        if (numProperties < 0 || numProperties > 16)
            return {};

        bool bypassed = false;

        for (int i = 0; i < numProperties; ++i)
        {
            const auto name = in.readString();
            const auto numBytes = in.readCompressedInt();

            if (name.isEmpty() || numBytes <= 0 || numBytes > in.getNumBytesRemaining())
                return {};

            const auto marker = in.readByte(); // a var's type: 2 true, 3 false

            if (name == "Bypass")
            {
                if (numBytes != 1 || (marker != 2 && marker != 3))
                    return {};

                bypassed = marker == 2;
            }

            in.skipNextBytes (numBytes - 1);
        }

        if (in.readCompressedInt() != 0)
            return {};

        return bypassed;
    }
]=])

set (tormel_state_patch_parts 1 2)
set (tormel_state_patch_message "the saved state's trailer is read with checks")
