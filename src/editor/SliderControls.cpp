/*
 * Holds the table of the editor's sliders and resolves each entry's texts, unit, default and
 * parameter id. An entry names a style and a row: factsOf turns the style into layout facts, and
 * their lift flag decides whether the row indexes the lift arrays or continuousParameters. The
 * same row number can therefore mean two parameters, as row 1 does for the first strip and for
 * Boost.
 */
#include "SliderControls.h"

#include "ParameterTables.h"

namespace
{
    // Boost is in decibels, Body and JFET character in percent; index as liftParameterIds.
    const char* const liftUnits[] = { "", " dB", " %", " %" };

    // Makes the signed to unsigned conversion explicit for subscripts. Nothing is checked: a
    // negative row would become a huge index.
    size_t index (int i) noexcept
    {
        return static_cast<size_t> (i);
    }
} // namespace

// clang-format off
const std::array<SliderControl, numSliderControls> sliderControls { {
    { nullptr, "Overall feel. 40% recalls the saved sound; lower is more natural, higher adds sustain, warmth and width.",
                                                           SliderStyle::feelKnob,   0,  ControlView::simple },
    { nullptr, "Hold the note without hiding your finger attack.",
                                                           SliderStyle::strip,      1,  ControlView::simple },
    { nullptr, "Tape saturation and warmth. Width is separate.",
                                                           SliderStyle::strip,      2,  ControlView::simple },
    { nullptr, "Stereo double tracking. Zero removes the lag deck; 80% recalls Dunvesk's blend and spread.",
                                                           SliderStyle::strip,      3,  ControlView::simple },
    { nullptr, "Final guitar level. Lower this if the meter turns red.",
                                                           SliderStyle::outputKnob, 6,  ControlView::both },
    { nullptr, nullptr,                                    SliderStyle::knob,       7,  ControlView::advanced },
    { nullptr, nullptr,                                    SliderStyle::knob,       8,  ControlView::advanced },
    { nullptr, nullptr,                                    SliderStyle::knob,       9,  ControlView::advanced },
    { nullptr, nullptr,                                    SliderStyle::knob,       10, ControlView::advanced },
    { nullptr, nullptr,                                    SliderStyle::knob,       11, ControlView::advanced },
    { nullptr, nullptr,                                    SliderStyle::knob,       12, ControlView::advanced },
    { nullptr, nullptr,                                    SliderStyle::knob,       13, ControlView::advanced },
    { nullptr, nullptr,                                    SliderStyle::knob,       14, ControlView::advanced },
    { "Boost", "Amount of clean boost at the selected destination.",
                                                           SliderStyle::liftKnob,   1,  ControlView::both },
    { "Body", "Subtle low-mid fullness. Zero is flat.",    SliderStyle::liftStrip,  2,  ControlView::advanced },
    { "JFET character", "Light asymmetric JFET-inspired colour before Tape. Zero is transparent.",
                                                           SliderStyle::liftStrip,  3,  ControlView::advanced },
} };
// clang-format on

namespace
{
    using S = juce::Slider;
    // Defined ahead of styleFacts, which reads them, as such variables in one source file are
    // initialised from top to bottom.
    const juce::Justification centred = juce::Justification::centred;
    const juce::Justification fromLeft = juce::Justification::centredLeft;

    // In SliderStyle order.
    // clang-format off
    const SliderStyleFacts styleFacts[] = {
        { S::RotaryHorizontalVerticalDrag, S::TextBoxBelow, 120, 34, 21.0f, centred,  false }, // feelKnob
        { S::LinearHorizontal,             S::TextBoxRight,  62, 24, 13.0f, fromLeft, false }, // strip
        { S::RotaryHorizontalVerticalDrag, S::TextBoxBelow,  62, 24, 13.0f, centred,  false }, // knob
        { S::RotaryHorizontalVerticalDrag, S::TextBoxLeft,   80, 26, 13.0f, centred,  false }, // outputKnob
        { S::RotaryHorizontalVerticalDrag, S::TextBoxBelow,  76, 22, 13.0f, centred,  true },  // liftKnob
        { S::LinearHorizontal,             S::TextBoxRight,  44, 22, 13.0f, centred,  true },  // liftStrip
    };
    // clang-format on
} // namespace

// The enum value is the subscript, so a style added or moved in SliderStyle needs the same change
// in styleFacts; there is no bounds check.
SliderStyleFacts factsOf (SliderStyle style)
{
    return styleFacts[static_cast<size_t> (style)];
}

// A null caption falls back to the continuous parameter's name without looking at the lift flag,
// so a lift entry has to carry its own: with null, Boost (row 1) would take the name of
// continuousParameters[1].
juce::String captionOf (const SliderControl& control)
{
    return control.caption != nullptr ? control.caption : continuousParameters[index (control.row)].name;
}

// Without a tooltip the caption serves, so an entry with both null, such as row 7, gets its
// parameter's name.
juce::String tooltipOf (const SliderControl& control)
{
    return control.tooltip != nullptr ? juce::String (control.tooltip) : captionOf (control);
}

// The lift flag picks the array: Boost gives liftParameterIds[1], while the strip with row 1 gives
// continuousParameters[1].id. unitOf and defaultOf choose the same way and must stay in step with
// this, or a control would show one parameter's unit and drive another.
const char* parameterIdOf (const SliderControl& control)
{
    return factsOf (control.style).lift ? liftParameterIds[index (control.row)] : continuousParameters[index (control.row)].id;
}

juce::String unitOf (const SliderControl& control)
{
    return factsOf (control.style).lift ? liftUnits[control.row] : continuousParameters[index (control.row)].unit;
}

double defaultOf (const SliderControl& control)
{
    return factsOf (control.style).lift ? liftDefaults[index (control.row)] : continuousParameters[index (control.row)].defaultValue;
}

// For a control of one view, both sides of the comparison must agree: a simple control gives false
// == false in the simple view and shows, but false == true in the advanced view and stays hidden.
bool isShownIn (ControlView view, bool advancedView) noexcept
{
    return view == ControlView::both || (view == ControlView::advanced) == advancedView;
}
