/*
 * Pairs the parameter IDs in a plug-in's saved state with the host's parameter objects, and uses
 * the pairs to check and set plain values. build() must succeed before find() and check() are of
 * use; apply() then takes an entry and a value that passed the check. The entries hold pointers to
 * parameters of the plug-in instance, so the catalogue must not be used after that instance is
 * gone.
 */
#include "RenderParameters.h"

#include "HostedPlugin.h"

#include <cmath>
#include <cstdio>

namespace render
{
    namespace
    {
        // The host's state block is XML ("VST3PluginState") holding the component's own state in
        // base64; a JUCE plug-in's component state is its parameter tree as XML in JUCE's binary
        // wrapper, followed by the framework's private data, which the XML reader stops before.
        std::unique_ptr<juce::XmlElement> readPluginStateXml (juce::AudioPluginInstance& instance)
        {
            juce::MemoryBlock hostState;
            instance.getStateInformation (hostState);

            const auto outer = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), static_cast<int> (hostState.getSize()));

            // getXmlFromBinary gives null when the block lacks JUCE's header. This and each later
            // failure end in an empty result, which readPluginState turns into an empty map.
            if (outer == nullptr)
                return {};

            const auto* component = outer->getChildByName ("IComponent");

            if (component == nullptr)
                return {};

            juce::MemoryBlock componentState;

            // This is MemoryBlock's own base64 form, with the size in front, not the standard
            // encoding.
            if (! componentState.fromBase64Encoding (component->getAllSubText()))
                return {};

            return juce::AudioProcessor::getXmlFromBinary (componentState.getData(), static_cast<int> (componentState.getSize()));
        }

        bool parseNumber (const juce::String& text, float& value)
        {
            const auto trimmed = text.trim();

            // The allowed characters keep out words and units: "-24" passes, "-24 dB" and "inf" do
            // not.
            if (trimmed.isEmpty() || ! trimmed.containsOnly ("0123456789+-.eE"))
                return false;

            value = trimmed.getFloatValue();
            // Refuses numbers too large for a float, such as "1e99"; value has been overwritten by
            // then.
            return std::isfinite (value);
        }
    } // namespace

    juce::String formatValue (float value)
    {
        // Six significant digits are all a parameter value carries; this drops float noise such as
        // 78.59999847.
        char text[32];
        std::snprintf (text, sizeof (text), "%.6g", static_cast<double> (value));
        // Negative zero prints as "-0" and would look odd in a list or a range.
        return juce::String (text) == "-0" ? juce::String ("0") : juce::String (text);
    }

    std::map<juce::String, float> readPluginState (juce::AudioPluginInstance& instance)
    {
        std::map<juce::String, float> values;

        // Looks at direct children only. If an ID occurs twice, the later value wins.
        if (const auto xml = readPluginStateXml (instance))
            for (const auto* param : xml->getChildWithTagNameIterator ("PARAM"))
                values[param->getStringAttribute ("id")] = static_cast<float> (param->getDoubleAttribute ("value"));

        return values;
    }

    bool ParameterCatalogue::build (juce::AudioPluginInstance& instance, juce::String& error)
    {
        // Starts afresh, so pointers that find() returned earlier are no longer valid.
        parameters.clear();
        const auto state = readPluginState (instance);

        if (state.empty())
        {
            error = "cannot read the parameter IDs from the plug-in's saved state";
            return false;
        }

        for (const auto& entry : state)
        {
            auto* parameter = hosting::findParameter (instance, entry.first);

            // An ID that is saved but has no host parameter is skipped; only when none match does
            // the build fail, below.
            if (parameter == nullptr)
                continue;

            ParameterInfo info;
            info.id = entry.first;
            info.parameter = parameter;
            info.name = parameter->getName (64);
            info.unit = parameter->getLabel().trim();

            const auto steps = parameter->getNumSteps();
            // More than one step keeps the division by steps - 1 valid. The upper bound matters
            // because JUCE reports a huge step count for parameters without real steps, and the
            // loop below asks for a text per step.
            info.discrete = parameter->isDiscrete() && steps > 1 && steps < 1000;

            // A stepped parameter counts from 0, its plain value being the index of the choice.
            // For the rest, the range is read from the texts shown at normalised 0 and 1, which
            // must be bare numbers.
            if (info.discrete)
            {
                // Steps are spread evenly over 0 to 1: three choices are asked for at 0, 0.5 and
                // 1.
                for (int i = 0; i < steps; ++i)
                    info.choices.add (parameter->getText (static_cast<float> (i) / static_cast<float> (steps - 1), 64));

                info.minimum = 0.0f;
                info.maximum = static_cast<float> (steps - 1);
            }
            else if (! parseNumber (parameter->getText (0.0f, 64), info.minimum)
                     || ! parseNumber (parameter->getText (1.0f, 64), info.maximum))
            {
                // One unreadable range fails the whole build, and entries already added stay in
                // the list, unsorted.
                error = "cannot read the range of the parameter \"" + info.id + "\"";
                return false;
            }

            parameters.push_back (info);
        }

        // The host's order, which is the order the plug-in lists its parameters in.
        std::sort (parameters.begin(), parameters.end(), [] (const auto& a, const auto& b)
                   { return a.parameter->getParameterIndex() < b.parameter->getParameterIndex(); });

        if (parameters.empty())
        {
            error = "the plug-in's saved parameter IDs match none of its host parameters";
            return false;
        }

        return true;
    }

    const ParameterInfo* ParameterCatalogue::find (const juce::String& id) const
    {
        // Compares IDs exactly, including case. The result points into the list.
        for (const auto& info : parameters)
            if (info.id == id)
                return &info;

        return nullptr;
    }

    juce::String ParameterCatalogue::describeRange (const ParameterInfo& info)
    {
        auto text = formatValue (info.minimum) + " to " + formatValue (info.maximum);

        if (info.discrete)
        {
            juce::StringArray named;

            // The number before each name is the value to type for it, giving for example "0 to 1:
            // 0 = Off, 1 = On".
            for (int i = 0; i < info.choices.size(); ++i)
                named.add (juce::String (i) + " = " + info.choices[i]);

            return text + ": " + named.joinIntoString (", ");
        }

        return info.unit.isEmpty() ? text : text + " " + info.unit;
    }

    // Returns the complaint, or an empty string when the value can be applied.
    juce::String ParameterCatalogue::check (const juce::String& id, float value, const juce::String& asTyped) const
    {
        const auto* info = find (id);

        if (info == nullptr)
            return "unknown parameter \"" + id + "\" (--print-parameters lists the IDs)";

        const auto setting = id + "=" + asTyped;

        // Must come before the range test: NaN compares false with both limits and would slip
        // through.
        if (! std::isfinite (value))
            return setting + " is not a number (" + describeRange (*info) + ")";

        // A value typed with one decimal too many must still count as inside the range.
        const auto tolerance = 1.0e-6f * (info->maximum - info->minimum);

        // For a range of 0 to 100 the tolerance is 0.0001: 100.00005 passes and 100.001 does not.
        // apply() clamps the small excess.
        if (value < info->minimum - tolerance || value > info->maximum + tolerance)
            return setting + " is out of range (" + describeRange (*info) + ")";

        if (info->discrete && ! juce::exactlyEqual (value, std::round (value)))
            return setting + " is not a whole number (" + describeRange (*info) + ")";

        return {};
    }

    bool ParameterCatalogue::apply (juce::AudioPluginInstance& instance, const ParameterInfo& info, float value)
    {
        info.parameter->beginChangeGesture();
        // The result is held back so that the gesture is ended whether or not the value was set.
        // The instance must be the one the catalogue was built from, since info.parameter belongs
        // to it.
        const auto done = hosting::setPlainValue (instance, info.id, juce::jlimit (info.minimum, info.maximum, value));
        info.parameter->endChangeGesture();
        return done;
    }
} // namespace render
