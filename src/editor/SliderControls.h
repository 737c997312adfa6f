#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

// The editor's sliders as one table, in the order they are made (which is also the order they are
// stacked in the window). Each names its caption, help, style, parameter row and view; the rest (the
// parameter, its unit and default) comes from the parameter tables.

enum class SliderStyle
{
    feelKnob,   // the big Feel knob, its value under it, a large caption
    strip,      // an effect strip: horizontal, its value on the right, caption from the left
    knob,       // a knob of the Advanced grid
    outputKnob, // the Output knob of the bottom row, its value on its left
    liftKnob,   // Lift's Boost knob
    liftStrip   // Lift's Body and JFET character sliders
};

enum class ControlView
{
    simple,
    advanced,
    both
};

struct SliderControl
{
    const char* caption; // nullptr: the parameter's own name. Also the slider's name and title.
    const char* tooltip; // nullptr: the caption. Also the slider's description.
    SliderStyle style;
    int row; // in continuousParameters, or in liftParameterIds for the Lift styles
    ControlView view;
};

// How a style looks: slider kind, value box, caption.
struct SliderStyleFacts
{
    juce::Slider::SliderStyle kind;
    juce::Slider::TextEntryBoxPosition valueBox;
    int valueBoxWidth;
    int valueBoxHeight;
    float captionHeight;
    juce::Justification captionJustification;
    bool lift; // bound to a Lift parameter
};

SliderStyleFacts factsOf (SliderStyle style);

inline constexpr int numSliderControls = 16;
extern const std::array<SliderControl, numSliderControls> sliderControls;

// What the control's caption reads, its help text, the parameter it is bound to, its unit and the
// value a double-click returns to.
juce::String captionOf (const SliderControl& control);
juce::String tooltipOf (const SliderControl& control);
const char* parameterIdOf (const SliderControl& control);
juce::String unitOf (const SliderControl& control);
double defaultOf (const SliderControl& control);

bool isShownIn (ControlView view, bool advancedView) noexcept;
