/*
 * Returns a new SuiteEditor as its base class, so callers need only PluginEditorFactory.h.
 */
#include "PluginEditorFactory.h"

#include "SuiteEditor.h"
#include "SuiteProcessor.h"

juce::AudioProcessorEditor* createSuiteEditor (SuiteProcessor& processor)
{
    return new SuiteEditor (processor);
}
