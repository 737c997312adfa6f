// Where the tools find the plug-in when not told: the installed programs must find the bundle
// installed beside them, and a program in the build tree the bundle that tree built.

#include "HostedPlugin.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
    const juce::String bundleName ("Tormel Calvane.vst3");

    class PluginSearch : public testing::Test
    {
    protected:
        void SetUp() override
        {
            prefix = juce::File::getSpecialLocation (juce::File::tempDirectory)
                         .getNonexistentChildFile ("tormel-plugin-search", "", false);
            ASSERT_TRUE (prefix.getChildFile ("bin").createDirectory());
        }

        void TearDown() override
        {
            prefix.deleteRecursively();
        }

        juce::File program() const
        {
            return prefix.getChildFile ("bin/tormel-render");
        }

        juce::File prefix;
    };
} // namespace

// The folders DAWs scan on each platform, written out here as their documentation gives them.
static juce::Array<juce::File> dawFolders()
{
#if JUCE_WINDOWS
    const auto common = juce::SystemStats::getEnvironmentVariable ("CommonProgramFiles", {});
    EXPECT_TRUE (common.isNotEmpty()) << "Windows names its common program files folder";
    return { juce::File (common).getChildFile ("VST3") };
#else
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    return { home.getChildFile (".vst3"), juce::File ("/usr/lib/vst3"), juce::File ("/usr/local/lib/vst3") };
#endif
}

TEST_F (PluginSearch, LooksUnderTheOwnPrefixFirstThenWhereDawsLook)
{
    const auto places = hosting::pluginSearchPath (program());
    const auto standard = dawFolders();

    ASSERT_EQ (places.size(), 2 + standard.size());
    EXPECT_EQ (places[0], prefix.getChildFile ("lib/vst3").getChildFile (bundleName));
    EXPECT_TRUE (places[1].getFullPathName().startsWith (prefix.getFullPathName())) << "the build tree's place is beside the program";

    for (int i = 0; i < standard.size(); ++i)
        EXPECT_EQ (places[i + 2], standard[i].getChildFile (bundleName)) << i;
}

#if JUCE_LINUX
// A home of the test's own, with the bundle in ~/.vst3: the search takes it until one is installed
// beside the program, which then wins.
TEST_F (PluginSearch, TakesTheFirstPlaceThatHoldsTheBundle)
{
    const juce::String realHome (getenv ("HOME"));
    const auto home = prefix.getChildFile ("home");
    const auto inHome = home.getChildFile (".vst3").getChildFile (bundleName);
    const auto besideProgram = prefix.getChildFile ("lib/vst3").getChildFile (bundleName);
    ASSERT_TRUE (inHome.createDirectory());
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);

    const auto withHomeOnly = hosting::findPluginBundle (program());
    const auto created = besideProgram.createDirectory();
    const auto withBoth = hosting::findPluginBundle (program());
    setenv ("HOME", realHome.toRawUTF8(), 1);

    ASSERT_TRUE (created);
    EXPECT_EQ (withHomeOnly, inHome);
    EXPECT_EQ (withBoth, besideProgram);
}
#endif

TEST_F (PluginSearch, AProgramInTheBuildTreeFindsTheBundleItsBuildMade)
{
    const juce::File builtProgram (TORMEL_RENDER_EXECUTABLE);

    EXPECT_EQ (hosting::findPluginBundle (builtProgram), hosting::builtPluginBundle());
}
