// How Ardour sees the plug-in after its VST3 scanner has run: the scan cache entry, the entry of
// Ardour's plug-in index and the I/O it settles on for an insert on a mono and on a stereo track.

#include "ArdourRig.h"
#include "DawSession.h"

#include <gtest/gtest.h>

namespace
{
    juce::StringArray linesStartingWith (const juce::String& output, const juce::String& tag)
    {
        juce::StringArray found;

        for (const auto& line : juce::StringArray::fromLines (output))
            if (line.startsWith (tag + "\t"))
                found.add (line);

        return found;
    }
} // namespace

TEST (DawScan, ArdourListsTheNameMakerVersionCategoryAndIo)
{
    if (const auto missing = ArdourRig::missingReason(); missing.isNotEmpty())
        GTEST_SKIP() << missing.toStdString();

    ArdourRig rig (daw::workFolderFor ("DawScan"));
    const auto scanError = rig.installAndScan();
    ASSERT_TRUE (scanError.isEmpty()) << scanError;

    // The scanner's cache: what it read from the module's factory.
    const auto cache = juce::XmlDocument::parse (rig.scanCacheFile());
    ASSERT_NE (cache, nullptr) << rig.scanCacheFile().getFullPathName();
    const auto* info = cache->getChildByName ("VST3Info");
    ASSERT_NE (info, nullptr) << cache->toString();
    EXPECT_EQ (info->getStringAttribute ("name"), "Tormel Calvane");
    EXPECT_EQ (info->getStringAttribute ("vendor"), "Tormel");
    EXPECT_EQ (info->getStringAttribute ("version"), "0.4.3");
    EXPECT_EQ (info->getStringAttribute ("category"), "Fx|Dynamics");
    EXPECT_EQ (info->getIntAttribute ("n_inputs"), 2);
    EXPECT_EQ (info->getIntAttribute ("n_outputs"), 2);
    EXPECT_EQ (info->getIntAttribute ("n_midi_inputs"), 0);
    EXPECT_EQ (info->getIntAttribute ("n_midi_outputs"), 0);

    const auto listed = rig.runLua ("list_plugin.lua", { rig.sessions.getChildFile ("list").getFullPathName() }, "INSERT\tStereo", 90, [&rig]
                                    { rig.sessions.getChildFile ("list").deleteRecursively(); });
    ASSERT_TRUE (listed.succeeded) << listed.output;

    // Ardour's index: name, creator, category, inputs, outputs, unique id.
    const auto index = linesStartingWith (listed.output, "INDEX");
    ASSERT_EQ (index.size(), 1) << listed.output;
    const auto fields = juce::StringArray::fromTokens (index[0], "\t", {});
    ASSERT_EQ (fields.size(), 7) << index[0];
    EXPECT_EQ (fields[1], "Tormel Calvane");
    EXPECT_EQ (fields[2], "Tormel");
    EXPECT_EQ (fields[3], "Fx|Dynamics");
    EXPECT_EQ (fields[4], "2 audio/0 midi");
    EXPECT_EQ (fields[5], "2 audio/0 midi");

    // Inserted: mono in on a mono track, stereo on a stereo track; the oversampler's latency reported.
    const auto inserts = linesStartingWith (listed.output, "INSERT");
    ASSERT_EQ (inserts.size(), 2) << listed.output;
    EXPECT_TRUE (inserts[0].contains ("\tMono\tTormel Calvane\tTormel\t")) << inserts[0];
    EXPECT_TRUE (inserts[0].contains ("configured in=1 audio/0 midi")) << inserts[0];
    EXPECT_TRUE (inserts[1].contains ("\tStereo\tTormel Calvane\tTormel\t")) << inserts[1];
    EXPECT_TRUE (inserts[1].contains ("configured in=2 audio/0 midi out=2 audio/0 midi")) << inserts[1];

    for (const auto& insert : inserts)
    {
        const auto latency = insert.fromFirstOccurrenceOf ("latency=", false, false).getIntValue();
        EXPECT_GT (latency, 0) << insert;
        EXPECT_LT (latency, 64) << insert;
    }
}
