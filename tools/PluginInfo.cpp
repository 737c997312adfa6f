// Loads the built plug-in through JUCE's VST3 hosting, as a DAW would, and prints what a host sees:
// identity, buses and accepted layouts, latency, tail, programs and every parameter.

#include "HostedPlugin.h"

#include <iostream>

namespace
{
    void print (const juce::String& text)
    {
        std::cout << text << '\n';
    }

    juce::String yesNo (bool value)
    {
        return value ? "yes" : "no";
    }

    void printLayouts (juce::AudioPluginInstance& instance)
    {
        using Set = juce::AudioChannelSet;
        // Each pair is an input set and an output set. The mixed mono and stereo pairs show
        // whether the plug-in can change the channel count, and the 5.1 pair probes beyond stereo.
        const std::pair<Set, Set> proposals[] = { { Set::mono(), Set::mono() },
                                                  { Set::mono(), Set::stereo() },
                                                  { Set::stereo(), Set::stereo() },
                                                  { Set::stereo(), Set::mono() },
                                                  { Set::create5point1(), Set::create5point1() } };

        for (const auto& [in, out] : proposals)
        {
            // Built afresh on each pass because add() appends: a layout kept across passes would
            // gather one more bus per side each time. JUCE turns down a layout whose bus counts
            // differ from the instance's, so these one-in, one-out proposals can only be accepted
            // by a plug-in with exactly one bus each way.
            juce::AudioProcessor::BusesLayout layout;
            layout.inputBuses.add (in);
            layout.outputBuses.add (out);
            // This only asks; the instance keeps the layout it has, so the order of the proposals
            // does not matter.
            print ("  " + in.getDescription() + " -> " + out.getDescription() + ": "
                   + (instance.checkBusesLayoutSupported (layout) ? "accepted" : "rejected"));
        }
    }

    // Name, vendor, version, category and format come from the scanned description, while the MIDI
    // and editor answers need the live instance.
    void printIdentity (const juce::File& bundle, const juce::PluginDescription& description, juce::AudioPluginInstance& instance)
    {
        print ("Plug-in:   " + bundle.getFullPathName());
        print ("Name:      " + description.name);
        print ("Vendor:    " + description.manufacturerName);
        print ("Version:   " + description.version);
        print ("Category:  " + description.category);
        print ("Format:    " + description.pluginFormatName + (description.isInstrument ? " instrument" : " effect"));
        print ("MIDI:      in " + yesNo (instance.acceptsMidi()) + ", out " + yesNo (instance.producesMidi()));
        print ("Editor:    " + yesNo (instance.hasEditor()));
    }

    void printBuses (juce::AudioPluginInstance& instance)
    {
        // Inputs are listed before outputs. The layout shown is each bus's default, not the one
        // currently set.
        for (const bool isInput : { true, false })
            for (int i = 0; i < instance.getBusCount (isInput); ++i)
                if (auto* bus = instance.getBus (isInput, i))
                    print (juce::String (isInput ? "Input bus: " : "Output bus: ") + bus->getName() + " ("
                           + bus->getDefaultLayout().getDescription() + ")");

        print ("Layouts:");
        printLayouts (instance);
    }

    // Latency and tail as a stereo 48 kHz session reports them once the plug-in is prepared.
    void printTiming (juce::AudioPluginInstance& instance)
    {
        // The channel counts, rate and block size must be set before prepareToPlay(), and latency
        // and tail are read between prepare and release, while the plug-in is set up for that
        // session.
        instance.setPlayConfigDetails (2, 2, 48000.0, 512);
        instance.prepareToPlay (48000.0, 512);
        print ("Latency:   " + juce::String (instance.getLatencySamples()) + " samples at 48000 Hz");
        print ("Tail:      " + juce::String (instance.getTailLengthSeconds()) + " s");
        instance.releaseResources();
    }

    void printPrograms (juce::AudioPluginInstance& instance)
    {
        print ("Programs:  " + juce::String (instance.getNumPrograms()));
        for (int i = 0; i < instance.getNumPrograms(); ++i)
            print ("  " + juce::String (i) + ": " + instance.getProgramName (i));
    }

    void printParameters (juce::AudioPluginInstance& instance)
    {
        const auto& parameters = instance.getParameters();
        print ("Parameters: " + juce::String (parameters.size()));

        for (auto* parameter : parameters)
        {
            // Only hosted parameters carry an ID; for any other kind the brackets are printed
            // empty.
            auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (parameter);
            const auto id = hosted != nullptr ? hosted->getParameterID() : juce::String();
            const auto steps = parameter->getNumSteps();
            // Padding lines up the columns but never cuts text: index 7 becomes " 7", and a name
            // with its ID longer than 34 characters pushes the rest of its row right. A step count
            // equal to JUCE's default means continuous; a two-step parameter prints 2.
            print ("  " + juce::String (parameter->getParameterIndex()).paddedLeft (' ', 2) + "  "
                   + (parameter->getName (64) + " [" + id + "]").paddedRight (' ', 34)
                   + " label \"" + parameter->getLabel() + "\""
                   + "  default " + parameter->getText (parameter->getDefaultValue(), 64)
                   + "  steps " + (steps == juce::AudioProcessor::getDefaultNumParameterSteps() ? juce::String ("continuous") : juce::String (steps))
                   + "  automatable " + yesNo (parameter->isAutomatable()));
        }
    }
} // namespace

int main (int argc, char* argv[])
{
    // Declared first so that it is destroyed last, after the plug-in instance, which needs JUCE's
    // message system while it lives.
    juce::ScopedJuceInitialiser_GUI juce;

    // A relative argument is resolved against the current folder, and an absolute one is taken as
    // it is.
    const auto bundle = argc > 1 ? juce::File::getCurrentWorkingDirectory().getChildFile (argv[1])
                                 : hosting::findPluginBundle (juce::File::getSpecialLocation (juce::File::currentExecutableFile));

    juce::PluginDescription description;
    juce::String error;

    if (! hosting::describe (bundle, description, error))
    {
        std::cerr << "error: " << error << '\n';
        return 1;
    }

    // load() scans the bundle again for itself; the description filled above is kept for
    // printIdentity().
    auto instance = hosting::load (bundle, 48000.0, 512, error);

    if (instance == nullptr)
    {
        std::cerr << "error: could not load " << bundle.getFullPathName() << ": " << error << '\n';
        return 1;
    }

    printIdentity (bundle, description, *instance);
    printBuses (*instance);
    printTiming (*instance);
    printPrograms (*instance);
    printParameters (*instance);
    return 0;
}
