/*
 * Loads a WAV file into a float buffer and writes one back, turning each failure into a one-line
 * message. Reading runs in stages: openWav gets a reader, whyUnusable judges its header, and only
 * then does readWav allocate the buffer and decode. Writing empties the target first, then hands
 * the stream to a WAV writer that owns it until the file is closed.
 */
#include "RenderAudioFiles.h"

namespace render
{
    namespace
    {
        // A reader for the file, or nothing with the reason in `error`.
        std::unique_ptr<juce::AudioFormatReader> openWav (const juce::File& file, const juce::String& name, juce::String& error)
        {
            if (file.isDirectory())
            {
                error = "cannot read " + name + ": it is a folder";
                return {};
            }

            if (! file.existsAsFile())
            {
                error = "cannot read " + name + ": no such file";
                return {};
            }

            auto stream = std::make_unique<juce::FileInputStream> (file);

            if (stream->failedToOpen())
            {
                error = "cannot read " + name + ": " + stream->getStatus().getErrorMessage();
                return {};
            }

            juce::WavAudioFormat wav;
            // The reader takes the stream over. The flag true makes JUCE delete the stream when
            // the header is no WAV, so the release leaks nothing either way.
            std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (stream.release(), true));

            if (reader == nullptr)
                error = name + " is not a WAV file";

            return reader;
        }

        // Why the plug-in cannot render this audio, or nothing when it can.
        juce::String whyUnusable (const juce::AudioFormatReader& reader, const juce::String& name)
        {
            if (reader.numChannels < 1 || reader.numChannels > 2)
                return name + " has " + juce::String (reader.numChannels) + " channels; the plug-in takes mono or stereo";

            if (reader.lengthInSamples <= 0)
                return name + " holds no audio";

            // Lengths are 64-bit in the reader but int in the buffer. The limit of 1073741823
            // samples, about 6.2 hours at 48 kHz, keeps readWav's cast exact and lets a caller add
            // as much again without overflow.
            if (reader.lengthInSamples > std::numeric_limits<int>::max() / 2)
                return name + " is too long to render in one go";

            // Written as a negated range so that a NaN rate, which fails both comparisons, is
            // refused too.
            if (! (reader.sampleRate >= 8000.0 && reader.sampleRate <= 384000.0))
                return name + " has a sample rate of " + juce::String (reader.sampleRate) + " Hz; the plug-in runs at 8 to 384 kHz";

            return {};
        }
    } // namespace

    bool readWav (const juce::File& file, juce::AudioBuffer<float>& audio, double& sampleRate, juce::String& error)
    {
        const auto name = file.getFullPathName().quoted();
        const auto reader = openWav (file, name, error);

        if (reader == nullptr)
            return false;

        error = whyUnusable (*reader, name);

        if (error.isNotEmpty())
            return false;

        const auto length = static_cast<int> (reader->lengthInSamples);
        // The caller's buffer is resized before decoding, so a failed read leaves it changed;
        // sampleRate is set only on success.
        audio.setSize (static_cast<int> (reader->numChannels), length);

        if (! reader->read (&audio, 0, length, 0, true, true))
        {
            error = "cannot read the audio in " + name;
            return false;
        }

        sampleRate = reader->sampleRate;
        return true;
    }

    bool writeWav (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate, int bits, juce::String& error)
    {
        const auto name = file.getFullPathName().quoted();
        auto stream = std::make_unique<juce::FileOutputStream> (file);

        // A file output stream appends to what is there: start from an empty file.
        if (stream->failedToOpen() || ! stream->setPosition (0) || stream->truncate().failed())
        {
            error = "cannot write " + name + ": " + stream->getStatus().getErrorMessage();
            return false;
        }

        juce::WavAudioFormat wav;
        // The writer gets a plain pointer because a failed creation leaves the stream with us.
        // Once it succeeds both would delete the stream, so release() must come before any return.
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(),
                                                                              sampleRate,
                                                                              static_cast<unsigned int> (audio.getNumChannels()),
                                                                              bits,
                                                                              {},
                                                                              0));

        if (writer == nullptr)
        {
            error = "cannot write a " + juce::String (bits) + "-bit WAV file at " + juce::String (sampleRate) + " Hz";
            return false;
        }

        auto* output = stream.release(); // the writer owns the stream from here on

        // The flush comes before the status check so that errors from buffered data show up too.
        // The pointer in output stays valid only while the writer lives.
        if (! writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples()) || ! writer->flush()
            || output->getStatus().failed())
        {
            error = "cannot write " + name + ": " + output->getStatus().getErrorMessage();
            return false;
        }

        // Deletes the stream as well, which closes the file before the caller goes on to use it;
        // output dangles from here.
        writer.reset();
        return true;
    }
} // namespace render
