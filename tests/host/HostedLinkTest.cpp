// Two instances of the built VST3 in one host process find each other through their parameters,
// as they would in a DAW: a Before amp controller and an After amp instance on the same pair.

#include "HostedPlugin.h"

#include <gtest/gtest.h>

namespace
{
    constexpr double rate = 48000.0;
    constexpr int block = 480;

    std::unique_ptr<juce::AudioPluginInstance> loadPrepared (std::initializer_list<std::pair<const char*, float>> values)
    {
        juce::String error;
        auto instance = hosting::load (hosting::builtPluginBundle(), rate, block, error);

        if (instance == nullptr)
            return {};

        for (const auto& [id, value] : values)
            hosting::setPlainValue (*instance, id, value);

        instance->setPlayConfigDetails (2, 2, rate, block);
        instance->prepareToPlay (rate, block);
        return instance;
    }

    float processedLevel (juce::AudioPluginInstance& instance, int blocks)
    {
        juce::AudioBuffer<float> buffer (2, block);
        juce::MidiBuffer midi;
        float level = 0.0f;

        for (int b = 0; b < blocks; ++b)
        {
            for (int c = 0; c < 2; ++c)
                juce::FloatVectorOperations::fill (buffer.getWritePointer (c), 0.5f, block);

            instance.processBlock (buffer, midi);
            level = buffer.getSample (0, block - 1);
        }

        return level;
    }
} // namespace

TEST (HostedLink, AfterAmpInstanceFollowsTheControllersOutputAndPower)
{
    // The After amp instance's own "output" (+6 dB) is ignored while it follows the controller (-12 dB).
    auto controller = loadPrepared ({ { "stage", 1.0f }, { "group", 3.0f }, { "output", -12.0f } });
    auto follower = loadPrepared ({ { "stage", 2.0f }, { "group", 3.0f }, { "output", 6.0f } });
    ASSERT_NE (controller, nullptr);
    ASSERT_NE (follower, nullptr);

    const auto level = processedLevel (*follower, 100);
    EXPECT_NEAR (level, 0.5f * std::pow (10.0f, -12.0f / 20.0f), 1.0e-5f);

    // The controller switches the suite off: the follower fades to its dry input.
    hosting::setPlainValue (*controller, "power", 0.0f);
    processedLevel (*controller, 1);
    EXPECT_NEAR (processedLevel (*follower, 100), 0.5f, 1.0e-5f);

    // Without a controller the follower keeps the last sound it received.
    controller->releaseResources();
    controller.reset();
    EXPECT_NEAR (processedLevel (*follower, 100), 0.5f, 1.0e-5f);
}

TEST (HostedLink, InstancesOnDifferentPairsDoNotFollowEachOther)
{
    auto controller = loadPrepared ({ { "stage", 1.0f }, { "group", 4.0f }, { "output", -12.0f } });
    auto follower = loadPrepared ({ { "stage", 2.0f }, { "group", 5.0f }, { "output", -6.0f } });
    ASSERT_NE (controller, nullptr);
    ASSERT_NE (follower, nullptr);

    EXPECT_NEAR (processedLevel (*follower, 100), 0.5f * std::pow (10.0f, -6.0f / 20.0f), 1.0e-5f);
}
