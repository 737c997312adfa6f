/*
 * Sets up one plug-in instance and answers the host's fixed questions about it. The constructor
 * builds the parameter tree and acquires the link hub, then keeps pointers to raw parameter values
 * so that later reads need no lookup by ID. The tree must exist before those pointers are taken.
 */
#include "SuiteProcessor.h"

#include "ParameterTables.h"
#include "SuiteEditor.h"

namespace
{
    const juce::String pluginName { "Tormel Calvane" };
    const juce::String programName { "Dunvesk Slide" };
} // namespace

SuiteProcessor::SuiteProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
    , parameters (*this, nullptr, "TormelSuiteState", createParameterLayout())
    , linkHub (suite::acquireLinkHub())
{
    // Uses the same index as sharedIndexOf, by which a state save picks its controller's values.
    // Every ID must exist in the layout: an unknown one gives null, and readOwnSnapshot
    // dereferences without a check.
    for (size_t i = 0; i < sharedParameterIds.size(); ++i)
        sharedValues[i] = parameters.getRawParameterValue (sharedParameterIds[i]);

    stageValue = parameters.getRawParameterValue ("stage");
    groupValue = parameters.getRawParameterValue ("group");

    // Last: the id tells instances of one hub apart, starting from 1.
    instanceId = linkHub->nextInstanceId.fetch_add (1);
}

SuiteProcessor::~SuiteProcessor()
{
    // Give back a controller slot or linked count while the hub is still referenced.
    leaveLink();
}

const juce::String SuiteProcessor::getName() const
{
    return pluginName;
}

double SuiteProcessor::getTailLengthSeconds() const
{
    return 0.5;
}

bool SuiteProcessor::acceptsMidi() const
{
    return false;
}

bool SuiteProcessor::producesMidi() const
{
    return false;
}

juce::AudioProcessorEditor* SuiteProcessor::createEditor()
{
    return new SuiteEditor (*this);
}

bool SuiteProcessor::hasEditor() const
{
    return true;
}

int SuiteProcessor::getNumPrograms()
{
    // JUCE expects at least one program even from a plug-in that does not use them; the sound
    // presets go through applyPreset instead.
    return 1;
}

int SuiteProcessor::getCurrentProgram()
{
    return 0;
}

void SuiteProcessor::setCurrentProgram (int)
{
}

const juce::String SuiteProcessor::getProgramName (int)
{
    return programName;
}

void SuiteProcessor::changeProgramName (int, const juce::String&)
{
}

bool SuiteProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    // A missing bus becomes an empty channel set, which matches neither mono nor stereo, so the
    // layout is refused.
    const auto in = layouts.inputBuses.isEmpty() ? juce::AudioChannelSet() : layouts.inputBuses.getReference (0);
    const auto out = layouts.outputBuses.isEmpty() ? juce::AudioChannelSet() : layouts.outputBuses.getReference (0);

    // Mono in may go to stereo out because routeChannels copies it to the second channel; stereo
    // in with mono out is refused.
    if (in == juce::AudioChannelSet::mono())
        return out == juce::AudioChannelSet::mono() || out == juce::AudioChannelSet::stereo();

    return in == juce::AudioChannelSet::stereo() && out == juce::AudioChannelSet::stereo();
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new SuiteProcessor();
}
