#include "RenderSession.h"

#include "HostedPlugin.h"

#include <chrono>
#include <cmath>

namespace render
{
    namespace
    {
        constexpr float beforeAmpPlacement = 1.0f;
        constexpr float afterAmpPlacement = 2.0f;

        // A linked gain and the decoy lie at least this far apart, so the two cannot be confused.
        constexpr float decoyDistanceDb = 6.0f;
        constexpr double verdictToleranceDb = 0.01;

        float stateValue (const std::map<juce::String, float>& state, const char* id, float fallback)
        {
            const auto found = state.find (id);
            return found != state.end() ? found->second : fallback;
        }

        // The gain an After amp instance applies when it follows these controller values: the
        // controller's output level and post-amp Lift boost, or unity when the suite is off.
        float linkedGainDb (const std::map<juce::String, float>& controller)
        {
            if (stateValue (controller, "power", 1.0f) <= 0.5f)
                return 0.0f;

            const auto postAmpLift = stateValue (controller, "liftOn", 0.0f) > 0.5f
                                     && stateValue (controller, "liftDestination", 0.0f) > 0.5f;
            return stateValue (controller, "output", 0.0f) + (postAmpLift ? stateValue (controller, "liftBoost", 0.0f) : 0.0f);
        }
    } // namespace

    juce::Optional<juce::AudioPlayHead::PositionInfo> RenderTransport::getPosition() const
    {
        PositionInfo info;
        info.setIsPlaying (true);
        info.setTimeInSamples (position);
        info.setTimeInSeconds (static_cast<double> (position) / sampleRate);
        return info;
    }

    // The After amp instance's gain: its output against the input that produced it, least squares.
    void LinkCheck::prepare (int delay, int blockSize)
    {
        length = delay + blockSize + 1;
        latency = delay;
        correlation = inputEnergy = 0.0;

        for (auto& channel : input)
            channel.assign (static_cast<size_t> (length), 0.0f);
    }

    void LinkCheck::recordInput (long long position, const juce::AudioBuffer<float>& block)
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < block.getNumSamples(); ++i)
                input[c][slot (position + i)] = block.getSample (c, i);
    }

    // The input that belongs with each output sample is `latency` samples older; 0 before the
    // chain has filled.
    void LinkCheck::measureOutput (long long position, const juce::AudioBuffer<float>& block)
    {
        for (int c = 0; c < 2; ++c)
        {
            const auto* y = block.getReadPointer (c);

            for (int i = 0; i < block.getNumSamples(); ++i)
            {
                const auto at = position + i;
                const auto x = at < latency ? 0.0 : static_cast<double> (input[c][slot (at - latency)]);
                correlation += x * static_cast<double> (y[i]);
                inputEnergy += x * x;
            }
        }
    }

    // Linked when the gain is the controller's, on its own settings when it is the decoy's.
    void LinkCheck::judge (SessionReport& report) const
    {
        report.gainMeasured = inputEnergy > 0.0 && correlation > 0.0;
        report.verdict = LinkVerdict::undetermined;

        if (! report.gainMeasured)
            return;

        report.measuredGainDb = 20.0 * std::log10 (correlation / inputEnergy);

        if (std::abs (report.measuredGainDb - static_cast<double> (report.expectedLinkedGainDb)) < verdictToleranceDb)
            report.verdict = LinkVerdict::linked;
        else if (std::abs (report.measuredGainDb - static_cast<double> (report.decoyOutputDb)) < verdictToleranceDb)
            report.verdict = LinkVerdict::ownSettings;
    }

    RenderSession::~RenderSession()
    {
        // The linked instance leaves its pair before the controller goes.
        afterAmp.reset();
        main.reset();
    }

    std::unique_ptr<juce::AudioPluginInstance> RenderSession::loadInstance (int inputChannels, juce::String& error) const
    {
        auto instance = hosting::load (settings.bundle, settings.sampleRate, settings.blockSize, error);

        if (instance == nullptr)
        {
            error = "cannot load the plug-in " + settings.bundle.getFullPathName().quoted() + ": " + error;
            return {};
        }

        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (inputChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo());
        layout.outputBuses.add (juce::AudioChannelSet::stereo());

        if (! instance->setBusesLayout (layout))
        {
            error = "the plug-in refuses " + layout.inputBuses[0].getDescription() + " in, stereo out";
            return {};
        }

        instance->setNonRealtime (true);
        return instance;
    }

    bool RenderSession::load (const SessionSettings& newSettings, juce::String& error)
    {
        settings = newSettings;
        main = loadInstance (settings.inputChannels, error);

        if (main == nullptr)
            return false;

        if (settings.split)
        {
            afterAmp = loadInstance (2, error);

            if (afterAmp == nullptr)
                return false;
        }

        return catalogue.build (*main, error);
    }

    bool RenderSession::configure (const std::vector<ParameterWrite>& writes, juce::String& error)
    {
        const auto write = [this, &error] (juce::AudioPluginInstance& instance, const juce::String& id, float value)
        {
            const auto* info = catalogue.find (id);

            if (info == nullptr || ! ParameterCatalogue::apply (instance, *info, value))
            {
                error = "the plug-in has no parameter \"" + id + "\"";
                return false;
            }

            return true;
        };

        for (const auto& w : writes)
            if (! write (*main, w.id, w.value))
                return false;

        if (! settings.split)
            return true;

        // The afterAmp instance's parameters are found by the same IDs; the catalogue's pointers
        // belong to the main instance, so write by ID through the host helper there.
        if (! write (*main, "stage", beforeAmpPlacement))
            return false;

        const auto controller = readPluginState (*main);
        report.pair = juce::roundToInt (stateValue (controller, "group", 0.0f));
        report.controllerOutputDb = stateValue (controller, "output", 0.0f);
        report.expectedLinkedGainDb = linkedGainDb (controller);

        // The After amp instance's own output, far from what the controller makes it apply.
        report.decoyOutputDb = report.expectedLinkedGainDb > -18.0f + decoyDistanceDb ? -18.0f : 6.0f;

        const std::pair<const char*, float> own[] = { { "stage", afterAmpPlacement },
                                                      { "group", static_cast<float> (report.pair) },
                                                      { "output", report.decoyOutputDb } };

        for (const auto& [id, value] : own)
        {
            if (! hosting::setPlainValue (*afterAmp, id, value))
            {
                error = "the plug-in has no parameter \"" + juce::String (id) + "\"";
                return false;
            }
        }

        return true;
    }

    bool RenderSession::prepare (juce::String& error)
    {
        transport.prepare (settings.sampleRate);
        main->setPlayHead (&transport);
        hosting::establishValues (*main);
        main->prepareToPlay (settings.sampleRate, settings.blockSize);
        report.latencyPerInstance = main->getLatencySamples();
        report.compensatedLatency = report.latencyPerInstance;
        report.tailSamples = settings.appendTail ? juce::roundToInt (main->getTailLengthSeconds() * settings.sampleRate) : 0;

        if (afterAmp != nullptr)
        {
            afterAmp->setPlayHead (&transport);
            hosting::establishValues (*afterAmp);
            afterAmp->prepareToPlay (settings.sampleRate, settings.blockSize);

            if (afterAmp->getLatencySamples() != report.latencyPerInstance)
            {
                error = "the two instances report different latencies";
                return false;
            }

            report.compensatedLatency += afterAmp->getLatencySamples();
            report.tailSamples *= 2;
            amp.prepare (settings.sampleRate, settings.amp);
        }

        return true;
    }

    // The split chain after the controller: the amplifier stand-in, then the After amp instance,
    // whose gain the link check measures against what went into it.
    void RenderSession::runAmplifierAndAfterAmp (long long position, juce::AudioBuffer<float>& block)
    {
        juce::MidiBuffer midi;
        auto* left = block.getWritePointer (0);
        auto* right = block.getWritePointer (1);

        for (int i = 0; i < block.getNumSamples(); ++i)
            amp.process (left[i], right[i]);

        linkCheck.recordInput (position, block);
        afterAmp->processBlock (block, midi);
        linkCheck.measureOutput (position, block);
    }

    // Processes the whole input, block by block: the input, then silence while the chain's delay
    // plays out; the first latency samples of the output are dropped, so what is kept lines up
    // with the input.
    void RenderSession::render (const juce::AudioBuffer<float>& input,
                                juce::AudioBuffer<float>& output,
                                SessionReport& result,
                                const std::function<void (double)>& progress)
    {
        const auto inputLength = static_cast<long long> (input.getNumSamples());
        const auto outputLength = inputLength + report.tailSamples;
        const auto latency = static_cast<long long> (report.compensatedLatency);
        const auto total = outputLength + latency;
        const auto block = settings.blockSize;

        output.setSize (2, static_cast<int> (outputLength));
        output.clear();

        juce::AudioBuffer<float> work (2, block);
        juce::MidiBuffer midi;
        linkCheck.prepare (afterAmp != nullptr ? afterAmp->getLatencySamples() : 0, block);

        const auto started = std::chrono::steady_clock::now();
        auto nextReport = 0.0;

        for (long long position = 0; position < total; position += block)
        {
            const auto n = static_cast<int> (std::min<long long> (block, total - position));
            juce::AudioBuffer<float> view (work.getArrayOfWritePointers(), 2, n);
            view.clear();

            const auto available = static_cast<int> (juce::jlimit<long long> (0, n, inputLength - position));

            for (int c = 0; c < input.getNumChannels() && available > 0; ++c)
                view.copyFrom (c, 0, input, c, static_cast<int> (position), available);

            // The timeline position of this block's output, as a latency-compensating DAW reports it.
            transport.moveTo (position - static_cast<long long> (report.latencyPerInstance));
            main->processBlock (view, midi);

            if (afterAmp != nullptr)
                runAmplifierAndAfterAmp (position, view);

            const auto first = std::max<long long> (position, latency);
            const auto last = position + n;

            for (int c = 0; c < 2 && last > first; ++c)
                output.copyFrom (c, static_cast<int> (first - latency), view, c, static_cast<int> (first - position), static_cast<int> (last - first));

            const auto done = static_cast<double> (last) / static_cast<double> (total);

            if (progress != nullptr && done >= nextReport)
            {
                progress (done);
                nextReport = done + 0.01;
            }
        }

        report.processingSeconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count();

        if (afterAmp != nullptr)
            linkCheck.judge (report);

        result = report;
    }
} // namespace render
