#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class SuiteProcessor;

// Creates the plug-in window for a processor; the caller owns it.
juce::AudioProcessorEditor* createSuiteEditor (SuiteProcessor& processor);
