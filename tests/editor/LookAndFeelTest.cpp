// The look-and-feel's colours, its two knob sizes and horizontal sliders, and the two drawn buttons.

#include "EditorButtons.h"
#include "EditorPalette.h"
#include "EditorProbe.h"
#include "SuiteLook.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <utility>

namespace
{
    const juce::Colour white { 0xffffffff };

    // Sum of absolute channel differences.
    int distance (juce::Colour a, juce::Colour b)
    {
        return std::abs (a.getRed() - b.getRed()) + std::abs (a.getGreen() - b.getGreen())
               + std::abs (a.getBlue() - b.getBlue());
    }

    // A knob drawn the way the editor draws one: 200 x 200 on white, the editor's sweep.
    struct RenderedKnob
    {
        static constexpr float start = 3.926991f;
        static constexpr float end = 8.63938f;
        static constexpr float cx = 100.0f;
        static constexpr float cy = 100.0f;
        static constexpr float r = 90.0f; // 200 / 2 - 10

        RenderedKnob (const juce::String& name, float proportion)
        {
            SuiteLook look;
            juce::Slider slider;
            slider.setName (name);
            juce::Graphics g (image);
            g.fillAll (white);
            look.drawRotarySlider (g, 0, 0, 200, 200, proportion, start, end, slider);
        }

        // The pixel that holds the point at a radius from the centre and an angle clockwise from
        // 12 o'clock. A 3 px stroke through that point covers the whole pixel.
        juce::Colour at (float radius, float angle) const
        {
            return image.getPixelAt (static_cast<int> (std::floor (cx + radius * std::sin (angle))),
                                     static_cast<int> (std::floor (cy - radius * std::cos (angle))));
        }

        // How close the 3 x 3 pixels around that point come to a colour (thin strokes are antialiased).
        int closestTo (float radius, float angle, juce::Colour colour) const
        {
            const auto px = static_cast<int> (std::floor (cx + radius * std::sin (angle)));
            const auto py = static_cast<int> (std::floor (cy - radius * std::cos (angle)));
            auto best = 1000;

            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    best = std::min (best, distance (image.getPixelAt (px + dx, py + dy), colour));

            return best;
        }

        juce::Image image { juce::Image::ARGB, 200, 200, true };
    };

    juce::Image render (juce::Component& component)
    {
        return component.createComponentSnapshot (component.getLocalBounds(), true, 1.0f);
    }
} // namespace

TEST (SuiteLookColours, EveryColourIdTakesThePalette)
{
    SuiteLook look;
    const juce::Colour transparent { 0x00000000 };

    const std::pair<int, juce::Colour> expected[] = {
        { juce::Slider::textBoxTextColourId, palette::ink },
        { juce::Slider::textBoxBackgroundColourId, transparent },
        { juce::Slider::textBoxOutlineColourId, transparent },
        { juce::TextButton::buttonColourId, palette::paper },
        { juce::TextButton::buttonOnColourId, palette::accent },
        { juce::TextButton::textColourOffId, palette::ink },
        { juce::TextButton::textColourOnId, palette::paper },
        { juce::ComboBox::backgroundColourId, palette::paper },
        { juce::ComboBox::textColourId, palette::ink },
        { juce::ComboBox::outlineColourId, palette::accent },
        { juce::ComboBox::arrowColourId, palette::ink },
        { juce::PopupMenu::backgroundColourId, palette::paper },
        { juce::PopupMenu::textColourId, palette::ink },
        { juce::PopupMenu::highlightedBackgroundColourId, palette::accent },
        { juce::PopupMenu::highlightedTextColourId, palette::paper },
        { juce::Label::textColourId, palette::ink },
        { juce::TooltipWindow::backgroundColourId, palette::paper },
        { juce::TooltipWindow::textColourId, palette::ink },
    };

    for (const auto& [id, colour] : expected)
        EXPECT_EQ (look.findColour (id), colour) << std::hex << id;

    EXPECT_EQ (palette::ink, juce::Colour (0xff182e32));
    EXPECT_EQ (palette::muted, juce::Colour (0xff677775));
    EXPECT_EQ (palette::paper, juce::Colour (0xfff5f0e8));
    EXPECT_EQ (palette::accent, juce::Colour (0xff3f817e));
    EXPECT_EQ (palette::rule, juce::Colour (0xffd9d1c5));
    EXPECT_EQ (palette::gold, juce::Colour (0xffa88b47));
    EXPECT_EQ (palette::warningRed, juce::Colour (0xffb34130));
}

TEST (SuiteLookKnobs, OnlyTheKnobNamedFeelIsDrawnBig)
{
    const auto top = juce::MathConstants<float>::twoPi;

    // The track at 12 o'clock: 8 px wide on the big knob, 3 px on every other one. 3 px outside the
    // arc's centre line is inside the thick stroke and outside the thin one.
    const RenderedKnob feel { "Feel", 0.0f };
    EXPECT_EQ (feel.at (RenderedKnob::r + 3.0f, top), palette::rule);
    EXPECT_EQ (feel.at (RenderedKnob::r, top), palette::rule);

    for (const char* name : { "Boost", "Attack", "Output", "feel", "Feel " })
    {
        const RenderedKnob knob { name, 0.0f };
        EXPECT_EQ (knob.at (RenderedKnob::r + 3.0f, top), white) << name;
        EXPECT_EQ (knob.at (RenderedKnob::r, top), palette::rule) << name;
        // A light body against the big knob's dark teal one.
        EXPECT_GT (knob.at (0.0f, 0.0f).getBrightness(), 0.8f) << name;
    }

    EXPECT_LT (feel.at (0.0f, 0.0f).getBrightness(), 0.5f);
}

TEST (SuiteLookKnobs, ValueArcAndPointerFollowTheValue)
{
    // At the minimum: no value arc, the pointer at the start angle (lower left).
    const RenderedKnob minimum { "Attack", 0.0f };
    EXPECT_EQ (minimum.at (RenderedKnob::r, RenderedKnob::start + 0.3f), palette::rule);
    EXPECT_LT (minimum.closestTo (0.6f * RenderedKnob::r, RenderedKnob::start, palette::accent), 40);
    EXPECT_GT (minimum.closestTo (0.6f * RenderedKnob::r, RenderedKnob::end, palette::accent), 100);

    // At the maximum the value arc covers the whole track and the pointer sits at the end angle.
    const RenderedKnob maximum { "Attack", 1.0f };

    for (float angle : { RenderedKnob::start + 0.3f, juce::MathConstants<float>::twoPi, RenderedKnob::end - 0.3f })
        EXPECT_EQ (maximum.at (RenderedKnob::r, angle), palette::accent) << angle;

    EXPECT_LT (maximum.closestTo (0.6f * RenderedKnob::r, RenderedKnob::end, palette::accent), 40);

    // Half way: accent up to 12 o'clock, the track beyond.
    const RenderedKnob half { "Attack", 0.5f };
    EXPECT_EQ (half.at (RenderedKnob::r, juce::MathConstants<float>::twoPi - 0.3f), palette::accent);
    EXPECT_EQ (half.at (RenderedKnob::r, juce::MathConstants<float>::twoPi + 0.3f), palette::rule);

    // The big knob's pointer is the light paper line.
    const RenderedKnob feel { "Feel", 0.0f };
    EXPECT_LT (feel.closestTo (0.6f * RenderedKnob::r, RenderedKnob::start, palette::paper), 40);
}

TEST (SuiteLookSliders, HorizontalBarFillsUpToTheThumb)
{
    SuiteLook look;
    juce::Slider slider;
    juce::Image image { juce::Image::ARGB, 300, 40, true };

    auto draw = [&] (float thumbX)
    {
        juce::Graphics g (image);
        g.fillAll (white);
        look.drawLinearSlider (g, 20, 0, 260, 40, thumbX, 20.0f, 280.0f, juce::Slider::LinearHorizontal, slider);
    };

    draw (150.0f);
    EXPECT_EQ (image.getPixelAt (60, 20), palette::accent);
    EXPECT_EQ (image.getPixelAt (240, 20), palette::rule);
    EXPECT_EQ (image.getPixelAt (150, 20), palette::paper); // the thumb
    EXPECT_EQ (image.getPixelAt (60, 15), white);           // the bar is 6 px high

    // A thumb left of the track start leaves a bar of width 0, never a negative one.
    draw (0.0f);
    EXPECT_EQ (image.getPixelAt (40, 20), palette::rule);
    EXPECT_EQ (image.getPixelAt (275, 20), palette::rule);
}

TEST (EditorButtonDrawing, DotShowsTheEffectState)
{
    DotButton dot;
    dot.setBounds (0, 0, 22, 24);

    dot.setToggleState (true, juce::dontSendNotification);
    EXPECT_EQ (render (dot).getPixelAt (10, 12), palette::gold);

    dot.setToggleState (false, juce::dontSendNotification);
    EXPECT_EQ (render (dot).getPixelAt (10, 12), palette::rule);
    EXPECT_EQ (render (dot).getPixelAt (18, 12).getAlpha(), 0); // no ring without the mouse
    EXPECT_EQ (dot.getButtonText(), "");
}

TEST (EditorButtonDrawing, PowerSymbolIsGoldWhileTheSuiteRuns)
{
    PowerButton power;
    power.setBounds (0, 0, 50, 50);

    power.setToggleState (true, juce::dontSendNotification);
    auto on = render (power);
    EXPECT_EQ (on.getPixelAt (23, 18), palette::gold); // the bar through the gap
    EXPECT_EQ (on.getPixelAt (24, 18), palette::gold);
    EXPECT_EQ (on.getPixelAt (24, 25).getAlpha(), 0);   // the middle of the ring stays empty
    EXPECT_GT (on.getPixelAt (24, 36).getAlpha(), 200); // ring bottom: centre 25, radius 11

    power.setToggleState (false, juce::dontSendNotification);
    EXPECT_EQ (render (power).getPixelAt (23, 18), palette::muted);
}

TEST (EditorButtonDrawing, DotFollowsTheParameterAtOnce)
{
    SuiteProcessor processor;
    SuiteEditor editor { processor };
    SuiteEditorProbe probe { editor };
    auto& dot = probe.effectButton (1);

    EXPECT_EQ (render (dot).getPixelAt (10, 12), palette::gold);
    setPlainValue (processor, "tapeOn", 0.0f);
    EXPECT_EQ (render (dot).getPixelAt (10, 12), palette::rule);
    processor.applyPreset (1);
    EXPECT_EQ (render (dot).getPixelAt (10, 12), palette::gold);
}
