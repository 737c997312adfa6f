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

        // A fixed-size ring of the After amp's input, read back at its latency to compare the
        // output with the input that produced it.
        class DelayedInput
        {
        public:
            void prepare (int delay, int blockSize)
            {
                length = delay + blockSize + 1;
                latency = delay;

                for (auto& channel : samples)
                    channel.assign (static_cast<size_t> (length), 0.0f);
            }

            void push (long long position, int channel, float value)
            {
                samples[static_cast<size_t> (channel)][index (position)] = value;
            }

            // The input that belongs with the output at this position; 0 before the chain has filled.
            float delayedFor (long long position, int channel) const
            {
                return position < latency ? 0.0f : samples[static_cast<size_t> (channel)][index (position - latency)];
            }

        private:
            size_t index (long long position) const
            {
                return static_cast<size_t> (position % length);
            }

            long long length = 1;
            long long latency = 0;
            std::vector<float> samples[2];
        };
    } // namespace

    juce::Optional<juce::AudioPlayHead::PositionInfo> RenderTransport::getPosition() const
    {
        PositionInfo info;
        info.setIsPlaying (true);
        info.setTimeInSamples (position);
        info.setTimeInSeconds (static_cast<double> (position) / sampleRate);
        return info;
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
        const auto inputChannels = input.getNumChannels();

        output.setSize (2, static_cast<int> (outputLength));
        output.clear();

        juce::AudioBuffer<float> work (2, block);
        juce::MidiBuffer midi;
        DelayedInput afterAmpInput;
        afterAmpInput.prepare (afterAmp != nullptr ? afterAmp->getLatencySamples() : 0, block);
        double correlation = 0.0, inputEnergy = 0.0;

        const auto started = std::chrono::steady_clock::now();
        auto nextReport = 0.0;

        for (long long position = 0; position < total; position += block)
        {
            const auto n = static_cast<int> (std::min<long long> (block, total - position));
            juce::AudioBuffer<float> view (work.getArrayOfWritePointers(), 2, n);
            view.clear();

            // The input, then silence while the chain's delay plays out.
            const auto available = static_cast<int> (juce::jlimit<long long> (0, n, inputLength - position));

            for (int c = 0; c < inputChannels && available > 0; ++c)
                view.copyFrom (c, 0, input, c, static_cast<int> (position), available);

            // The timeline position of this block's output, as a latency-compensating DAW reports it.
            transport.moveTo (position - static_cast<long long> (report.latencyPerInstance));
            main->processBlock (view, midi);
            midi.clear();

            if (afterAmp != nullptr)
            {
                auto* left = view.getWritePointer (0);
                auto* right = view.getWritePointer (1);

                for (int i = 0; i < n; ++i)
                {
                    amp.process (left[i], right[i]);
                    afterAmpInput.push (position + i, 0, left[i]);
                    afterAmpInput.push (position + i, 1, right[i]);
                }

                afterAmp->processBlock (view, midi);
                midi.clear();

                // Least-squares gain of the After amp's output against its delayed input.
                for (int c = 0; c < 2; ++c)
                {
                    const auto* y = view.getReadPointer (c);

                    for (int i = 0; i < n; ++i)
                    {
                        const auto x = static_cast<double> (afterAmpInput.delayedFor (position + i, c));
                        correlation += x * static_cast<double> (y[i]);
                        inputEnergy += x * x;
                    }
                }
            }

            // Drop the first latency samples: what is left lines up with the input.
            const auto first = std::max<long long> (position, latency);
            const auto last = position + n;

            if (last > first)
                for (int c = 0; c < 2; ++c)
                    output.copyFrom (c,
                                     static_cast<int> (first - latency),
                                     view,
                                     c,
                                     static_cast<int> (first - position),
                                     static_cast<int> (last - first));

            const auto done = static_cast<double> (last) / static_cast<double> (total);

            if (progress != nullptr && done >= nextReport)
            {
                progress (done);
                nextReport = done + 0.01;
            }
        }

        report.processingSeconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count();

        if (afterAmp != nullptr)
        {
            report.gainMeasured = inputEnergy > 0.0 && correlation > 0.0;
            report.verdict = LinkVerdict::undetermined;

            if (report.gainMeasured)
            {
                report.measuredGainDb = 20.0 * std::log10 (correlation / inputEnergy);

                if (std::abs (report.measuredGainDb - static_cast<double> (report.expectedLinkedGainDb)) < verdictToleranceDb)
                    report.verdict = LinkVerdict::linked;
                else if (std::abs (report.measuredGainDb - static_cast<double> (report.decoyOutputDb)) < verdictToleranceDb)
                    report.verdict = LinkVerdict::ownSettings;
            }
        }

        result = report;
    }
} // namespace render
