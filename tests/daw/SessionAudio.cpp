/*
 * Edits a saved session's XML tree and the audio folder beside it, and reads back what an export
 * or a later save produced. Putting a recording on the tracks checks the rate, the length and the
 * tree's sections first, then writes the WAV files and adds sources, regions and a session range
 * to the tree. The tree goes over the session file as the last step, so an earlier error return
 * leaves that file as it was, though WAV files may already be on disk. The two readers answer an
 * unreadable file with an empty result, not an error text.
 */
#include "SessionAudio.h"

namespace
{
    // Ardour 7 keeps time in superclock ticks: 282240000 per second, an exact multiple of every
    // common sample rate.
    constexpr juce::int64 superclockRate = 282240000;

    // Writes one channel as a mono 32-bit WAV, a depth JUCE stores as float. False when the stream
    // or the writer cannot be made or the write fails.
    bool writeFloatWav (const juce::File& file, const float* samples, int length, double sampleRate)
    {
        // JUCE opens an existing file for output at its end, so without this a second run would
        // append to the old audio.
        file.deleteFile();
        auto stream = file.createOutputStream();

        if (stream == nullptr)
            return false;

        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), sampleRate, 1, 32, {}, 0));

        // A writer that could not be made has not taken the stream, so the unique_ptr still frees
        // it on this return.
        if (writer == nullptr)
            return false;

        stream.release(); // the writer owns it now
        const float* channels[] = { samples };
        // The writer is destroyed on return, which completes the WAV header and closes the file
        // before the caller goes on.
        return writer->writeFromFloatArrays (channels, 1, length);
    }

    // Counts the child elements of the first IO marked Input, whatever their tags; 0 when the
    // route has none.
    int inputChannels (const juce::XmlElement& route)
    {
        for (auto* io : route.getChildWithTagNameIterator ("IO"))
            if (io->getStringAttribute ("direction") == "Input")
                return io->getNumChildElements();

        return 0;
    }

    // Sets error only when the child is missing, so a caller can look up several in a row and test
    // error once; the last missing tag is the one reported.
    juce::XmlElement* childOrError (juce::XmlElement& parent, const char* tag, juce::String& error)
    {
        auto* child = parent.getChildByName (tag);

        if (child == nullptr)
            error = juce::String ("the session has no ") + tag;

        return child;
    }
} // namespace

juce::String putOnEveryTrack (const juce::File& sessionFile, const juce::AudioBuffer<float>& recording, double sampleRate)
{
    auto root = juce::XmlDocument::parse (sessionFile);

    if (root == nullptr || ! root->hasTagName ("Session"))
        return "cannot read " + sessionFile.getFullPathName();

    if (root->getIntAttribute ("sample-rate") != juce::roundToInt (sampleRate))
        return "the session's rate is not " + juce::String (sampleRate);

    const auto frames = recording.getNumSamples();
    // Multiplying before dividing keeps the length exact: 24000 frames at 48000 Hz give 24000 *
    // 282240000 / 48000 = 141120000 ticks. The product needs 64 bits, as it passes the 32-bit
    // range from 8 frames on.
    const auto ticksTimesRate = static_cast<juce::int64> (frames) * superclockRate;

    if (ticksTimesRate % juce::roundToInt (sampleRate) != 0)
        return "the length cannot be written in superclock ticks";

    const auto length = juce::String (ticksTimesRate / juce::roundToInt (sampleRate));

    // Ardour names the interchange sub-folder after the session folder: use the one it made.
    const auto interchange = sessionFile.getParentDirectory().getChildFile ("interchange");
    const auto made = interchange.findChildFiles (juce::File::findDirectories, false);

    // With no folder or with several there is no telling which one the session reads from, so
    // neither case is guessed at.
    if (made.size() != 1)
        return "expected one folder in " + interchange.getFullPathName();

    const auto audioFiles = made.getFirst().getChildFile ("audiofiles");
    audioFiles.createDirectory();

    auto nextId = root->getStringAttribute ("id-counter").getLargeIntValue();
    // Increments before use: from a counter of 100 the first new element gets 101, and nextId
    // stays at the last id handed out.
    const auto newId = [&nextId]
    { return juce::String (++nextId); };

    juce::String error;
    auto* sources = childOrError (*root, "Sources", error);
    auto* regions = childOrError (*root, "Regions", error);
    auto* playlists = childOrError (*root, "Playlists", error);
    auto* routes = childOrError (*root, "Routes", error);
    auto* locations = childOrError (*root, "Locations", error);

    if (error.isNotEmpty())
        return error;

    // One file per channel (a mono recording twice), so that a stereo region reads two separate sources.
    juce::StringArray sourceIds;

    for (const auto* name : { "guitar-L.wav", "guitar-R.wav" })
    {
        // sourceIds grows by one each pass and so doubles as the channel index. Stereo reads 0,
        // then 1; mono reads 0 both times, since jmin (1, 0) is 0.
        const auto channel = juce::jmin (sourceIds.size(), recording.getNumChannels() - 1);

        if (! writeFloatWav (audioFiles.getChildFile (name), recording.getReadPointer (channel), frames, sampleRate))
            return juce::String ("cannot write ") + name;

        auto* source = sources->createNewChildElement ("Source");
        source->setAttribute ("name", name);
        source->setAttribute ("type", "audio");
        source->setAttribute ("flags", "");
        sourceIds.add (newId());
        source->setAttribute ("id", sourceIds[sourceIds.size() - 1]);
        source->setAttribute ("natural-position", "a0");
        source->setAttribute ("channel", "0");
        source->setAttribute ("origin", "");
        source->setAttribute ("gain", "1");
    }

    // Appends a region spanning the sources from their start to their full length, either to the
    // region list as a whole-file entry or to a playlist as the one that plays. Each call draws a
    // new id.
    const auto addRegion = [&] (juce::XmlElement& parent, const juce::String& name, int channels, bool wholeFile)
    {
        auto* region = parent.createNewChildElement ("Region");
        const std::pair<const char*, juce::String> attributes[] = {
            { "name", name },
            { "muted", "0" },
            { "opaque", "1" },
            { "locked", "0" },
            { "video-locked", "0" },
            { "automatic", "0" },
            { "whole-file", wholeFile ? "1" : "0" },
            { "import", "1" },
            { "external", "0" },
            { "sync-marked", "0" },
            { "left-of-split", "0" },
            { "right-of-split", "0" },
            { "hidden", "0" },
            { "position-locked", "0" },
            { "valid-transients", "0" },
            { "start", "a0" },
            { "length", "a" + length + "@a0" },
            { "sync-position", "a0" },
            { "ancestral-start", "a0" },
            { "ancestral-length", "a0@a0" },
            { "stretch", "1" },
            { "shift", "1" },
            { "layering-index", "0" },
            { "tags", "" },
            { "contents", "0" },
            { "envelope-active", "0" },
            { "default-fade-in", "0" },
            { "default-fade-out", "0" },
            { "fade-in-active", "0" },
            { "fade-out-active", "0" },
            { "scale-amplitude", "1" },
            { "id", newId() },
            { "type", "audio" },
            { "first-edit", "nothing" },
            { "channels", juce::String (channels) }
        };

        for (const auto& [key, value] : attributes)
            region->setAttribute (key, value);

        // Channel c reads source c, so a mono region uses the first file alone. The count must not
        // exceed the two ids gathered above.
        for (int c = 0; c < channels; ++c)
        {
            region->setAttribute ("source-" + juce::String (c), sourceIds[c]);
            region->setAttribute ("master-source-" + juce::String (c), sourceIds[c]);
        }
    };

    addRegion (*regions, "guitar-mono", 1, true);
    addRegion (*regions, "guitar-stereo", 2, true);

    for (auto* route : routes->getChildWithTagNameIterator ("Route"))
    {
        const auto playlistId = route->getStringAttribute ("audio-playlist");

        if (playlistId.isEmpty())
            continue; // a bus

        auto* playlist = playlists->getChildByAttribute ("id", playlistId);

        if (playlist == nullptr)
            return "no playlist for " + route->getStringAttribute ("name");

        // A route without inputs is treated as mono, and one with more than two as stereo, because
        // there are only two sources.
        const auto channels = juce::jlimit (1, 2, inputChannels (*route));
        addRegion (*playlist, channels == 1 ? "guitar-mono.1" : "guitar-stereo.1", channels, false);
    }

    for (auto* location = locations->getFirstChildElement(); location != nullptr;)
    {
        // Fetched before the removal, which also deletes the element and with it the link to the
        // next one.
        auto* next = location->getNextElement();

        if (location->getStringAttribute ("flags").contains ("IsSessionRange"))
            locations->removeChildElement (location, true);

        location = next;
    }

    auto* range = locations->createNewChildElement ("Location");
    const std::pair<const char*, juce::String> rangeAttributes[] = {
        { "id", newId() },
        { "name", "session" },
        { "start", "a0" },
        { "end", "a" + length },
        { "flags", "IsSessionRange" },
        { "locked", "0" },
        { "timestamp", "0" },
        { "cue", "0" }
    };

    for (const auto& [key, value] : rangeAttributes)
        range->setAttribute (key, value);

    // Must come after the last newId call, or the saved counter would lag behind ids already in
    // the file.
    root->setAttribute ("id-counter", juce::String (nextId));

    if (! root->writeTo (sessionFile))
        return "cannot write " + sessionFile.getFullPathName();

    return {};
}

Render readRender (const juce::File& wav)
{
    Render render;
    auto stream = wav.createInputStream();

    if (stream == nullptr)
        return render;

    juce::WavAudioFormat format;
    // The reader takes over the stream; passing true has it deleted even when the format cannot be
    // opened.
    std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (stream.release(), true));

    if (reader == nullptr)
        return render;

    render.sampleRate = reader->sampleRate;
    // The buffer is sized first because read fills the channels and samples it is given.
    render.audio.setSize (static_cast<int> (reader->numChannels), static_cast<int> (reader->lengthInSamples));
    reader->read (&render.audio, 0, render.audio.getNumSamples(), 0, true, true);
    return render;
}

std::map<juce::String, juce::String> savedPluginStates (const juce::File& sessionFile)
{
    std::map<juce::String, juce::String> states;
    const auto root = juce::XmlDocument::parse (sessionFile);
    auto* routes = root != nullptr ? root->getChildByName ("Routes") : nullptr;

    if (routes == nullptr)
        return states;

    for (auto* route : routes->getChildWithTagNameIterator ("Route"))
    {
        // Counts the VST3 inserts alone and restarts for each route, so other processors in
        // between do not shift the numbers.
        int number = 0;

        for (auto* processor : route->getChildWithTagNameIterator ("Processor"))
        {
            if (processor->getStringAttribute ("type") != "vst3")
                continue;

            auto* vst3 = processor->getChildByName ("vst3");
            auto* chunk = vst3 != nullptr ? vst3->getChildByName ("chunk") : nullptr;
            // An insert without a chunk still gets an entry, with empty text, so it can be told
            // from an insert that is not there.
            states[route->getStringAttribute ("name") + " #" + juce::String (++number)] =
                chunk != nullptr ? chunk->getAllSubText().trim() : juce::String();
        }
    }

    return states;
}
