/*
 * Turns a preset into script lines through a hosted copy of the plug-in, and runs a recording
 * through an in-process render session. Both use the same bundle and sample rate, and each call
 * builds its own instance or session.
 */
#include "ToolRender.h"

#include "DawSession.h"
#include "HostedPlugin.h"
#include "RenderSession.h"

namespace daw
{
    juce::StringArray presetPlan (const juce::String& route, const render::Preset& preset)
    {
        juce::String error;
        auto instance = hosting::load (juce::File (TORMEL_DAW_VST3_BUNDLE), sampleRate, 512, error);
        juce::StringArray plan;

        for (const auto& write : preset.writes)
        {
            // One failed write drops the whole plan, including lines already added.
            if (instance == nullptr || ! hosting::setPlainValue (*instance, write.id, write.value))
                return {};

            auto* parameter = hosting::findParameter (*instance, write.id);
            // Read back after the write above, so the line carries the normalised value the
            // plug-in now reports.
            plan.add ("set|" + route + "|1|" + parameter->getName (100) + "|" + juce::String (parameter->getValue(), 9));
        }

        return plan;
    }

    juce::AudioBuffer<float> renderToolOutput (const juce::AudioBuffer<float>& recording, const render::Preset* preset, juce::String& error)
    {
        juce::AudioBuffer<float> input (2, recording.getNumSamples());

        for (int c = 0; c < 2; ++c)
            input.copyFrom (c, 0, recording, juce::jmin (c, recording.getNumChannels() - 1), 0, recording.getNumSamples());

        render::SessionSettings settings;
        settings.bundle = juce::File (TORMEL_DAW_VST3_BUNDLE);
        settings.sampleRate = sampleRate;
        settings.inputChannels = 2;

        render::RenderSession session;
        juce::AudioBuffer<float> output;
        render::SessionReport report;

        // The steps run in this order and stop at the first failure, which leaves output empty.
        if (session.load (settings, error) && session.configure (preset != nullptr ? preset->writes : std::vector<render::ParameterWrite> {}, error)
            && session.prepare (error))
            session.render (input, output, report, [] (double) {});

        return output;
    }
} // namespace daw
