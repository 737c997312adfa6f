/*
 * Gives the editor's controls their colours and paints its sliders. The constructor registers
 * default colours that JUCE's own drawing looks up by id for buttons, combo boxes, menus, labels
 * and tooltips. The two slider methods instead take theirs straight from the palette or from
 * literals, so setColour does not reach them. Both paint back to front, and the rotary one asks
 * isBigKnob on each call which variant to draw.
 */
#include "SuiteLook.h"

#include "EditorPalette.h"

#include <cmath>

SuiteLook::SuiteLook()
{
    // Zero alpha lets whatever lies behind a slider's value box show through.
    const juce::Colour transparent { 0x00000000 };

    setColour (juce::Slider::textBoxTextColourId, palette::ink);
    setColour (juce::Slider::textBoxBackgroundColourId, transparent);
    setColour (juce::Slider::textBoxOutlineColourId, transparent);
    setColour (juce::TextButton::buttonColourId, palette::paper);
    setColour (juce::TextButton::buttonOnColourId, palette::accent);
    setColour (juce::TextButton::textColourOffId, palette::ink);
    setColour (juce::TextButton::textColourOnId, palette::paper);
    setColour (juce::ComboBox::backgroundColourId, palette::paper);
    setColour (juce::ComboBox::textColourId, palette::ink);
    setColour (juce::ComboBox::outlineColourId, palette::accent);
    setColour (juce::ComboBox::arrowColourId, palette::ink);
    setColour (juce::PopupMenu::backgroundColourId, palette::paper);
    setColour (juce::PopupMenu::textColourId, palette::ink);
    setColour (juce::PopupMenu::highlightedBackgroundColourId, palette::accent);
    setColour (juce::PopupMenu::highlightedTextColourId, palette::paper);
    setColour (juce::Label::textColourId, palette::ink);
    setColour (juce::TooltipWindow::backgroundColourId, palette::paper);
    setColour (juce::TooltipWindow::textColourId, palette::ink);
}

bool SuiteLook::isBigKnob (const juce::Slider& slider)
{
    // The match is on the exact component name, case included, so renaming that slider turns it
    // into a small light knob.
    return slider.getName() == "Feel";
}

// sliderPos is a pixel x coordinate here, whereas drawRotarySlider gets a proportion from 0 to 1.
void SuiteLook::drawLinearSlider (juce::Graphics& g,
                                  int x,
                                  int y,
                                  int width,
                                  int height,
                                  float sliderPos,
                                  float,
                                  float,
                                  juce::Slider::SliderStyle,
                                  juce::Slider&)
{
    // Every linear slider of the editor is horizontal: a 6 px bar filled up to the thumb.
    const auto left = static_cast<float> (x);
    const auto cy = static_cast<float> (y) + static_cast<float> (height) * 0.5f;

    g.setColour (palette::rule);
    g.fillRoundedRectangle (left, cy - 3.0f, static_cast<float> (width), 6.0f, 3.0f);

    g.setColour (palette::accent);
    // The clamp keeps the width from going negative if the thumb position lies left of the bar.
    g.fillRoundedRectangle (left, cy - 3.0f, juce::jmax (sliderPos - left, 0.0f), 6.0f, 3.0f);

    // The shadow sits 3 px lower than the thumb and is painted first, so only its lower rim stays
    // visible.
    g.setColour (juce::Colour (0xff000000).withAlpha (0.1f));
    g.fillEllipse (sliderPos - 9.0f, cy - 6.0f, 18.0f, 18.0f);

    g.setColour (palette::paper);
    g.fillEllipse (sliderPos - 9.0f, cy - 9.0f, 18.0f, 18.0f);
    g.setColour (palette::accent);
    g.drawEllipse (sliderPos - 9.0f, cy - 9.0f, 18.0f, 18.0f, 1.0f);
}

void SuiteLook::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos, float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider)
{
    const auto big = isBigKnob (slider);
    const auto w = static_cast<float> (width);
    const auto h = static_cast<float> (height);
    const auto cx = static_cast<float> (x) + w * 0.5f;
    const auto cy = static_cast<float> (y) + h * 0.5f;
    // The 10 px inset leaves room for half the arc's stroke, 4 px on the big knob, which lies
    // outside r. A 100 x 80 area gives r = 30.
    const auto r = juce::jmin (w, h) * 0.5f - 10.0f;
    // Linear from start to end angle: with 4.0 and 8.0 radians, a position of 0.25 gives 5.0.
    const auto a = rotaryStartAngle + sliderPos * (rotaryEndAngle - rotaryStartAngle);

    juce::Path track;
    track.addCentredArc (cx, cy, r, r, 0.0f, rotaryStartAngle, rotaryEndAngle, true);
    juce::Path value;
    value.addCentredArc (cx, cy, r, r, 0.0f, rotaryStartAngle, a, true);

    const juce::PathStrokeType arcStroke { big ? 8.0f : 3.0f,
                                           juce::PathStrokeType::curved,
                                           juce::PathStrokeType::rounded };
    g.setColour (palette::rule);
    g.strokePath (track, arcStroke);
    g.setColour (palette::accent);
    g.strokePath (value, arcStroke);

    // The face's radius is 0.865 r, which keeps it within the arc: at r = 30 it reaches 25.95,
    // just short of the big arc's inner edge at 26.
    const auto d = r * 1.73f;
    const auto kx = cx - d * 0.5f;
    const auto ky = cy - d * 0.5f;

    g.setColour (juce::Colour (0xff000000).withAlpha (0.07f));
    g.fillEllipse (kx + 1.0f, ky + 4.0f, d, d);

    const auto top = big ? juce::Colour (0xff74a39e) : juce::Colour (0xfffaf8f1);
    const auto bottom = big ? juce::Colour (0xff234c50) : juce::Colour (0xffdeded2);
    g.setGradientFill (juce::ColourGradient (top, kx, ky, bottom, kx + d, ky + d, false));
    g.fillEllipse (kx, ky, d, d);

    g.setColour (big ? juce::Colour (0xff98bab2) : palette::accent.withAlpha (0.6f));
    g.drawEllipse (kx, ky, d, d, 1.0f);

    const auto sinA = std::sin (a);
    const auto cosA = std::cos (a);
    g.setColour (big ? palette::paper : palette::accent);
    // JUCE measures these angles clockwise from twelve o'clock, hence sine for x and minus cosine
    // for y. The pointer spans 0.45 r to 0.75 r, inside the face's edge.
    g.drawLine (cx + r * sinA * 0.45f,
                cy - r * cosA * 0.45f,
                cx + r * sinA * 0.75f,
                cy - r * cosA * 0.75f,
                big ? 5.0f : 2.0f);
}
