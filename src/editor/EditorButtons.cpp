/*
 * Draws both buttons at fixed pixel positions, so they fit only the sizes given in the header; on
 * and off differ by colour alone.
 */
#include "EditorButtons.h"

#include "EditorPalette.h"

void DotButton::paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool)
{
    g.setColour (getToggleState() ? palette::gold : palette::rule);
    g.fillEllipse (5.0f, 7.0f, 10.0f, 10.0f);

    if (shouldDrawButtonAsHighlighted)
    {
        g.setColour (palette::accent);
        g.drawEllipse (3.0f, 5.0f, 14.0f, 14.0f, 1.0f);
    }
}

void PowerButton::paintButton (juce::Graphics& g, bool, bool)
{
    g.setColour (getToggleState() ? palette::gold : palette::muted);
    g.drawEllipse (5.0f, 5.0f, 38.0f, 38.0f, 1.5f);

    // The ring leaves a gap of 0.65 rad either side of 12 o'clock for the bar.
    juce::Path ring;
    // Angles run clockwise from 12 o'clock, so the arc goes the long way round, from 0.65 to 2 pi
    // - 0.65.
    ring.addCentredArc (24.0f, 25.0f, 11.0f, 11.0f, 0.0f, 0.65f, juce::MathConstants<float>::twoPi - 0.65f, true);
    g.strokePath (ring, juce::PathStrokeType (2.5f));
    g.drawLine (24.0f, 13.0f, 24.0f, 24.0f, 2.5f);
}
