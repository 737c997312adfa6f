#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The editor's look-and-feel: LookAndFeel_V4 in the editor palette, with its own knobs and horizontal
// sliders. The knob named "Feel" is the big dark one with thick arcs; every other knob is light with
// thin arcs. Set on the editor only (never as the process-wide default) and outlives every control
// that uses it. Message thread only; drawing builds its paths on the stack per call, holds no state.
class SuiteLook : public juce::LookAndFeel_V4
{
public:
    SuiteLook();

    void drawLinearSlider (juce::Graphics& g,
                           int x,
                           int y,
                           int width,
                           int height,
                           float sliderPos,
                           float minSliderPos,
                           float maxSliderPos,
                           juce::Slider::SliderStyle style,
                           juce::Slider& slider) override;

    void drawRotarySlider (juce::Graphics& g,
                           int x,
                           int y,
                           int width,
                           int height,
                           float sliderPos,
                           float rotaryStartAngle,
                           float rotaryEndAngle,
                           juce::Slider& slider) override;

    // Only the editor's main macro knob is drawn large.
    static bool isBigKnob (const juce::Slider& slider);

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SuiteLook)
};
