// The saved state through the built VST3, as a DAW saves a project and reopens it: everything the
// host wrote into one instance comes back in a fresh one, including the wrapper's own bypass switch.

#include "ChangedParameters.h"
#include "HostedPlugin.h"

#include <gtest/gtest.h>

namespace
{
    // Saves the state of one hosted instance and restores it into another that was loaded
    // separately, so a value can only arrive through the saved bytes. One test compares parameters
    // one by one, the other compares whole saves. Both take their non-default values from the
    // shared list bound here.
    const auto& changed = everyParameterChanged();

    // Records a failure but still returns null, since a fatal assertion cannot be used in a
    // function that returns a value. Callers therefore assert on the result before using it.
    std::unique_ptr<juce::AudioPluginInstance> loadInstance()
    {
        juce::String error;
        auto instance = hosting::load (hosting::builtPluginBundle(), 48000.0, 512, error);
        EXPECT_NE (instance, nullptr) << error;
        return instance;
    }
} // namespace

TEST (HostedState, ProjectSaveRestoresAll37ValuesAndBypassIntoAFreshInstance)
{
    auto source = loadInstance();
    ASSERT_NE (source, nullptr);
    ASSERT_EQ (source->getParameters().size(), 38);

    for (const auto& s : changed)
        ASSERT_TRUE (hosting::setPlainValue (*source, s.id, s.value)) << s.id;

    // The bypass belongs to the wrapper and is set apart from the listed ids. It is found by its
    // place at the end, and the name check confirms that the last entry is the right one.
    auto* sourceBypass = source->getParameters().getLast();
    ASSERT_EQ (sourceBypass->getName (100), "Bypass");
    sourceBypass->setValueNotifyingHost (1.0f);

    juce::MemoryBlock project;
    source->getStateInformation (project);
    ASSERT_GT (project.getSize(), 0u);

    auto reopened = loadInstance();
    ASSERT_NE (reopened, nullptr);
    // Without this, a bypass that started switched on would pass the final check even if the state
    // had not carried it.
    ASSERT_LT (reopened->getParameters().getLast()->getValue(), 0.5f); // a fresh instance is not bypassed
    reopened->setStateInformation (project.getData(), static_cast<int> (project.getSize()));

    for (const auto& s : changed)
    {
        SCOPED_TRACE (s.id);
        auto* before = hosting::findParameter (*source, s.id);
        auto* after = hosting::findParameter (*reopened, s.id);
        ASSERT_NE (before, nullptr);
        ASSERT_NE (after, nullptr);

        // The host really changed it, and the reopened instance shows the same.
        EXPECT_NE (before->getCurrentValueAsText(), before->getText (before->getDefaultValue(), 100));
        // Equal text alone could hide a small shift, because displayed values are rounded. The
        // normalised values are therefore compared as well, to within one millionth of the range.
        EXPECT_EQ (after->getCurrentValueAsText(), before->getCurrentValueAsText());
        EXPECT_NEAR (after->getValue(), before->getValue(), 1.0e-6f);
    }

    auto* reopenedBypass = reopened->getParameters().getLast();
    EXPECT_EQ (reopenedBypass->getName (100), "Bypass");
    EXPECT_GT (reopenedBypass->getValue(), 0.5f);
}

TEST (HostedState, SaveRestoreSaveGivesTheSameBytes)
{
    // The first pass saves an untouched instance, the second one with the listed values written.
    // The bypass stays at its initial setting in both.
    for (const auto everyChanged : { false, true })
    {
        SCOPED_TRACE (everyChanged ? "every parameter changed" : "defaults");
        auto source = loadInstance();
        ASSERT_NE (source, nullptr);

        for (const auto& s : changed)
        {
            if (everyChanged)
            {
                ASSERT_TRUE (hosting::setPlainValue (*source, s.id, s.value)) << s.id;
            }
        }

        juce::MemoryBlock first;
        source->getStateInformation (first);

        auto reopened = loadInstance();
        ASSERT_NE (reopened, nullptr);
        reopened->setStateInformation (first.getData(), static_cast<int> (first.getSize()));

        juce::MemoryBlock second;
        reopened->getStateInformation (second);
        ASSERT_GT (first.getSize(), 0u);
        // The block comparison below covers the size too; checking it separately shows whether a
        // mismatch is one of length or only of content.
        EXPECT_EQ (second.getSize(), first.getSize());
        EXPECT_TRUE (second == first) << "the reopened instance saves other bytes";

        // A second generation shows whether repeated saving and reopening drifts. It is compared
        // with the first save, not the second, so a change in either round trip shows up.
        juce::MemoryBlock third; // and the reopened instance's save, restored once more
        auto again = loadInstance();
        ASSERT_NE (again, nullptr);
        again->setStateInformation (second.getData(), static_cast<int> (second.getSize()));
        again->getStateInformation (third);
        EXPECT_TRUE (third == first);
    }
}
