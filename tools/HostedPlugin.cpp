#include "HostedPlugin.h"

namespace hosting
{
    namespace
    {
        // The folders a DAW on this platform scans for VST3 plug-ins.
        juce::Array<juce::File> standardVst3Folders()
        {
            const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
#if JUCE_WINDOWS
            const auto common = juce::SystemStats::getEnvironmentVariable ("CommonProgramFiles", "C:\\Program Files\\Common Files");
            return { juce::File (common).getChildFile ("VST3") };
#elif JUCE_MAC
            return { home.getChildFile ("Library/Audio/Plug-Ins/VST3"), juce::File ("/Library/Audio/Plug-Ins/VST3") };
#else
            return { home.getChildFile (".vst3"), juce::File ("/usr/lib/vst3"), juce::File ("/usr/local/lib/vst3") };
#endif
        }
    } // namespace

    juce::Array<juce::File> pluginSearchPath (const juce::File& program)
    {
        const juce::String bundleName (TORMEL_VST3_BUNDLE_NAME);
        const auto folder = program.getParentDirectory();

        juce::Array<juce::File> places { folder.getParentDirectory().getChildFile ("lib/vst3").getChildFile (bundleName),
                                         folder.getChildFile (TORMEL_VST3_BUNDLE_FROM_PROGRAM) };

        for (const auto& standard : standardVst3Folders())
            places.add (standard.getChildFile (bundleName));

        return places;
    }

    juce::File findPluginBundle (const juce::File& program)
    {
        const auto places = pluginSearchPath (program);

        for (const auto& bundle : places)
            if (bundle.isDirectory())
                return bundle;

        return places.getFirst();
    }

    bool describe (const juce::File& bundle, juce::PluginDescription& description, juce::String& error)
    {
        if (! bundle.exists())
        {
            error = "no plug-in at " + bundle.getFullPathName();
            return false;
        }

        juce::VST3PluginFormat format;
        juce::OwnedArray<juce::PluginDescription> types;
        format.findAllTypesForFile (types, bundle.getFullPathName());

        if (types.isEmpty())
        {
            error = "no VST3 class found in " + bundle.getFullPathName();
            return false;
        }

        description = *types.getFirst();
        return true;
    }

    std::unique_ptr<juce::AudioPluginInstance> load (const juce::File& bundle,
                                                     double sampleRate,
                                                     int blockSize,
                                                     juce::String& error)
    {
        juce::PluginDescription description;

        if (! describe (bundle, description, error))
            return {};

        juce::VST3PluginFormat format;
        return format.createInstanceFromDescription (description, sampleRate, blockSize, error);
    }

    juce::AudioProcessorParameter* findParameter (juce::AudioPluginInstance& instance, const juce::String& id)
    {
        // Through VST3 the host only sees numeric parameter ids: a JUCE plug-in derives them from
        // its string IDs by hashing (masked to 31 bits, the framework's default for Studio One).
        const auto vst3Id = juce::String (juce::VST3ClientExtensions::convertJuceParameterId (id, true));

        for (auto* parameter : instance.getParameters())
            if (auto* withId = dynamic_cast<juce::HostedAudioProcessorParameter*> (parameter))
                if (withId->getParameterID() == id || withId->getParameterID() == vst3Id)
                    return parameter;

        return nullptr;
    }

    bool setPlainValue (juce::AudioPluginInstance& instance, const juce::String& id, float plainValue)
    {
        auto* parameter = findParameter (instance, id);

        if (parameter == nullptr)
            return false;

        // The host only speaks normalised values. Switches and choices are evenly spaced steps;
        // continuous values go through the plug-in's own text conversion, which knows the range.
        const auto steps = parameter->getNumSteps();
        const auto normalised = (parameter->isBoolean() || parameter->isDiscrete()) && steps > 1
                                    ? plainValue / static_cast<float> (steps - 1)
                                    : parameter->getValueForText (juce::String (plainValue));
        parameter->setValueNotifyingHost (juce::jlimit (0.0f, 1.0f, normalised));
        return true;
    }

    void establishValues (juce::AudioPluginInstance& instance)
    {
        // Reading the state first hands the plug-in every value still waiting for a block; the
        // state then goes back in, as a session's saved state does.
        juce::MemoryBlock state;
        instance.getStateInformation (state);
        instance.setStateInformation (state.getData(), static_cast<int> (state.getSize()));
    }
} // namespace hosting
