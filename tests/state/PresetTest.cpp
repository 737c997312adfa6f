// The three sound presets: the values they leave, what they never touch, and the host gestures
// through which they write.

#include "ChangedParameters.h"
#include "SuiteProcessor.h"

#include <gtest/gtest.h>

#include <map>
#include <utility>
#include <vector>

namespace
{
    using Values = std::map<juce::String, float>;

    constexpr float tolerance = 1.0e-4f; // a plain value after its trip through the normalised form

    // Every parameter away from its default (and away from every preset's value); After amp on pair C.
    const Values changed = []
    {
        Values values;

        for (const auto& setting : everyParameterChanged())
            values[setting.id] = setting.value;

        values["stage"] = 2.0f; // After amp
        values["group"] = 2.0f; // pair C
        return values;
    }();

    using Writes = std::vector<std::pair<const char*, float>>;

    // What "Dunvesk Slide" (and every preset's shared part) writes, in the order it writes them.
    const Writes sharedWrites {
        { "feel", 40.0f },
        { "sustain", 78.6f },
        { "tape", 80.0f },
        { "width", 80.0f },
        { "output", 0.0f },
        { "attack", 18.0f },
        { "release", 240.0f },
        { "sustainBlend", 85.0f },
        { "detector", 90.0f },
        { "lag", 40.7f },
        { "drift", 42.6f },
        { "doubleBlend", 25.0f },
        { "tapeOutput", -3.0f },
        { "sustainOn", 1.0f },
        { "tapeOn", 1.0f },
        { "widthOn", 1.0f },
        { "liftOn", 0.0f },
        { "liftBoost", 3.0f },
        { "liftBody", 0.0f },
        { "liftCharacter", 0.0f },
        { "power", 1.0f },
    };

    // What "Clear Slide" writes after the shared part.
    const Writes clearSlideOwnWrites { { "sustain", 45.0f }, { "tape", 30.0f }, { "width", 40.0f }, { "lag", 23.0f }, { "drift", 25.0f } };

    // `values` with `changes` (a Values or a Writes) written over it.
    template <typename Changes>
    Values with (Values values, const Changes& changes)
    {
        for (const auto& [id, value] : changes)
            values[id] = value;

        return values;
    }

    const Values dunveskSlide = with ({}, sharedWrites);
    const Values clearSlide = with (dunveskSlide, clearSlideOwnWrites);
    const Values openAndWide = with (dunveskSlide, Writes { { "width", 100.0f } });

    void set (SuiteProcessor& processor, const juce::String& id, float plain)
    {
        auto* parameter = processor.parameters.getParameter (id);
        ASSERT_NE (parameter, nullptr) << id;
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (plain));
    }

    Values valuesOf (SuiteProcessor& processor)
    {
        Values values;

        for (auto* parameter : processor.getParameters())
        {
            const auto& id = dynamic_cast<juce::RangedAudioParameter&> (*parameter).paramID;
            values[id] = processor.parameters.getRawParameterValue (id)->load();
        }

        return values;
    }

    void expectValues (const Values& actual, const Values& expected)
    {
        ASSERT_EQ (actual.size(), expected.size());

        for (const auto& [id, value] : expected)
            EXPECT_NEAR (actual.at (id), value, tolerance) << id;
    }

    // What a host hears from the processor while a preset is applied.
    struct HostRecorder : juce::AudioProcessorListener
    {
        struct Event
        {
            char kind; // 'b' gesture begin, 'v' value change, 'e' gesture end
            int index;
            float value;
        };

        void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override
        {
            events.push_back ({ 'v', index, value });
        }

        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override
        {
        }

        void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override
        {
            events.push_back ({ 'b', index, 0.0f });
        }

        void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override
        {
            events.push_back ({ 'e', index, 0.0f });
        }

        std::vector<Event> events;
    };
} // namespace

TEST (Presets, EachPresetLeavesItsValuesAndTouchesNothingElse)
{
    struct Case
    {
        int number;
        const Values& written;
    };

    // 0 is the preset box's empty selection; 4 and -1 are no preset at all: the shared part only.
    const Case cases[] = { { 1, dunveskSlide }, { 2, clearSlide }, { 3, openAndWide }, { 0, dunveskSlide }, { 4, dunveskSlide }, { -1, dunveskSlide } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.number);
        SuiteProcessor processor;

        for (const auto& [id, value] : changed)
            set (processor, id, value);

        expectValues (valuesOf (processor), changed);

        processor.applyPreset (c.number);

        // Placement and pair, the Lift destination and the Fit and Space settings stay as they were:
        // an After amp instance on pair C is still one.
        expectValues (valuesOf (processor), with (changed, c.written));
        EXPECT_EQ (c.written.size(), 21u);
    }
}

TEST (Presets, EachPresetStartsFromTheDefaultsNotFromThePreviousPreset)
{
    SuiteProcessor processor;
    processor.applyPreset (2);
    processor.applyPreset (3);
    const auto values = valuesOf (processor);

    EXPECT_NEAR (values.at ("width"), 100.0f, tolerance);
    EXPECT_NEAR (values.at ("sustain"), 78.6f, tolerance);
    EXPECT_NEAR (values.at ("tape"), 80.0f, tolerance);
    EXPECT_NEAR (values.at ("lag"), 40.7f, tolerance);
    EXPECT_NEAR (values.at ("drift"), 42.6f, tolerance);

    // And "Dunvesk Slide" after both: back to a fresh instance's sound.
    SuiteProcessor fresh;
    processor.applyPreset (1);
    expectValues (valuesOf (processor), valuesOf (fresh));
}

TEST (Presets, EveryWriteReachesTheHostAsAGestureOfItsOwnInOrder)
{
    // The writes of "Clear Slide", in order: the shared part, then its five values.
    auto writes = sharedWrites;
    writes.insert (writes.end(), clearSlideOwnWrites.begin(), clearSlideOwnWrites.end());

    SuiteProcessor processor;
    HostRecorder host;
    processor.addListener (&host);
    processor.applyPreset (2);
    processor.removeListener (&host);

    ASSERT_EQ (host.events.size(), 3 * writes.size());

    for (size_t w = 0; w < writes.size(); ++w)
    {
        SCOPED_TRACE (writes[w].first);
        auto* parameter = processor.parameters.getParameter (writes[w].first);
        const auto index = parameter->getParameterIndex();
        const auto& begin = host.events[3 * w];
        const auto& value = host.events[3 * w + 1];
        const auto& end = host.events[3 * w + 2];

        EXPECT_EQ (begin.kind, 'b');
        EXPECT_EQ (begin.index, index);
        EXPECT_EQ (value.kind, 'v');
        EXPECT_EQ (value.index, index);
        EXPECT_NEAR (parameter->convertFrom0to1 (value.value), writes[w].second, tolerance);
        EXPECT_EQ (end.kind, 'e');
        EXPECT_EQ (end.index, index);
    }
}
