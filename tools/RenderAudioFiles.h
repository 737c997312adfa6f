#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

// WAV in and out for the render tool. Errors come back as one line of text, ready to print.
namespace render
{
    // Reads a whole mono or stereo WAV file.
    bool readWav (const juce::File& file, juce::AudioBuffer<float>& audio, double& sampleRate, juce::String& error);

    // Writes a WAV file of 16 or 24-bit integers or 32-bit floats. Callers write into a temporary
    // file and rename it over the target, so a failure never leaves a half-written output behind.
    bool writeWav (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate, int bits, juce::String& error);
} // namespace render
