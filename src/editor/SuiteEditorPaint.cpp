// What the window draws, and the 25 Hz tick that keeps meter, status line and view current.

#include "EditorPalette.h"
#include "SuiteEditor.h"
#include "SuiteProcessor.h"

#include <cmath>

namespace
{
    juce::Font boldFont (float height)
    {
        return juce::Font (juce::FontOptions (height).withStyle ("Bold"));
    }

    juce::Font regularFont (float height)
    {
        return juce::Font (juce::FontOptions (height));
    }
} // namespace

void SuiteEditor::timerCallback()
{
    // Exchange, so a peak the audio thread raises between two ticks is never lost.
    const auto peak = suiteProcessor.outputPeak.exchange (0.0f);

    meterLevel = juce::jmax (juce::jmin (peak, 1.0f), meterLevel * meterFallPerTick);

    if (peak >= 1.0f)
        peakHoldTicks = peakHoldLength;
    else if (peakHoldTicks != 0)
        --peakHoldTicks;

    // Placement can change by automation or a restored state: rearrange at the next tick.
    if (readPlacement() != lastPlacement)
    {
        updateVisibility();
        resized();
    }

    liftButton.setButtonText (liftButton.getToggleState() ? "Lift on" : "Lift off");

    // Screen readers hear a new status line or link state; the meter is read when visited.
    statusReadout.refresh();
    linkedPanelReadout.refresh();
    repaint();
}

bool SuiteEditor::isMeterSegmentLit (float level, int segment) noexcept
{
    return level > static_cast<float> (segment) / static_cast<float> (meterSegments);
}

StatusLine SuiteEditor::describeStatus (const StatusInputs& inputs)
{
    StatusLine status { {}, palette::muted };

    if (inputs.placement == suite::Placement::completeChain)
        status.text = "Complete chain - use with an amp or an already amplified guitar.";

    if (inputs.placement == suite::Placement::beforeAmp)
        status.text = "Pair " + inputs.pairText + "  |  " + juce::String (inputs.afterAmpCount)
                      + " after amp  |  " + juce::String (inputs.backingBusCount) + " backing bus";

    // A post-amp boost with nobody after the amp to apply it is silently lost.
    if (inputs.placement == suite::Placement::beforeAmp && inputs.liftOn && inputs.postAmpLift && inputs.afterAmpCount == 0)
        status.text = "Post-amp Lift needs a matching After amp instance.";

    if (inputs.linkState == suite::LinkState::pairTaken)
        status.text = "Pair already has a controller. Choose a different pair.";

    if (inputs.peakHeld)
    {
        status.text = inputs.placement == suite::Placement::beforeAmp ? "Amp feed peak - lower Lift on the Before amp controller."
                                                                      : "Output peak - lower Lift or Output.";
        status.colour = palette::warningRed;
    }

    return status;
}

StatusLine SuiteEditor::currentStatus() const
{
    StatusInputs inputs;
    inputs.placement = readPlacement();
    inputs.pairText = pairBox.getText();
    inputs.afterAmpCount = suiteProcessor.afterAmpCount.load();
    inputs.backingBusCount = suiteProcessor.backingBusCount.load();
    inputs.liftOn = liftButton.getToggleState();
    inputs.postAmpLift = postAmpLiftSelected();
    inputs.linkState = static_cast<suite::LinkState> (suiteProcessor.linkState.load());
    inputs.peakHeld = peakHoldTicks > 0;
    return describeStatus (inputs);
}

juce::String SuiteEditor::describeMeter (float level, bool peakHeld)
{
    juce::String text ("Output level ");

    if (level <= 0.0f)
    {
        text << "silent";
    }
    else
    {
        const auto decibels = juce::roundToInt (20.0f * std::log10 (level));
        // A real minus sign: screen readers say "minus", where a hyphen may be read as a dash.
        text << (decibels < 0 ? juce::String (juce::CharPointer_UTF8 ("\xe2\x88\x92")) + juce::String (-decibels)
                              : juce::String (decibels))
             << " dB";
    }

    if (peakHeld)
        text << ", peak held";

    return text;
}

juce::String SuiteEditor::describeLink (suite::LinkState state, const juce::String& pairText)
{
    return state == suite::LinkState::linked ? "Linked to pair " + pairText + " controller"
                                             : "Waiting for pair " + pairText + " controller - using saved sound";
}

juce::String SuiteEditor::linkedPanelMessage (suite::LinkState state)
{
    return state == suite::LinkState::linked ? "Linked - following your front controls"
                                             : "Waiting for Before amp controller - using saved sound";
}

void SuiteEditor::paint (juce::Graphics& g)
{
    g.fillAll (palette::paper);
    paintHeader (g);

    const auto placement = readPlacement();
    const auto state = static_cast<suite::LinkState> (suiteProcessor.linkState.load());

    if (isLinkedPlacement (placement))
    {
        paintLinkedPanel (g, placement, state);
        return;
    }

    g.setColour (palette::rule);
    g.drawLine (geometry::bottomRule, 1.0f);

    if (! advancedView)
        paintSimpleSections (g);

    // Only the height changes, so the line keeps the style of the last font: regular in the Simple
    // view (after the Lift subtitle), bold in the Advanced view (after the header).
    const auto status = currentStatus();
    g.setColour (status.colour);
    g.setFont (12.0f);
    g.drawText (status.text, geometry::statusLine, juce::Justification::centredLeft, true);

    paintMeter (g);
}

void SuiteEditor::paintOverChildren (juce::Graphics& g)
{
    // The keyboard focus: a 2 px accent ring a little outside the control, clear of its own drawing.
    if (auto* target = focusOutlineTarget())
    {
        g.setColour (palette::accent);
        g.drawRoundedRectangle (target->getBounds().toFloat().expanded (3.0f), 5.0f, 2.0f);
    }
}

bool SuiteEditor::postAmpLiftSelected() const
{
    return liftDestinationBox.getSelectedId() == 2; // "Post-amp level"
}

void SuiteEditor::paintLogo (juce::Graphics& g)
{
    // Logo: a shield-like drop with a fan of lines, and the initials on it.
    g.setColour (palette::accent);
    juce::Path mark;
    mark.startNewSubPath (32.0f, 29.0f);
    mark.cubicTo (47.0f, 13.0f, 77.0f, 13.0f, 91.0f, 29.0f);
    mark.cubicTo (105.0f, 47.0f, 83.0f, 72.0f, 62.0f, 91.0f);
    mark.cubicTo (41.0f, 73.0f, 18.0f, 47.0f, 32.0f, 29.0f);
    mark.closeSubPath();
    g.fillPath (mark);

    g.setColour (palette::paper);
    const float fan[8][4] = {
        { 62.0f, 19.0f, 62.0f, 35.0f },
        { 36.0f, 25.0f, 62.0f, 35.0f },
        { 88.0f, 25.0f, 62.0f, 35.0f },
        { 30.0f, 37.0f, 62.0f, 35.0f },
        { 94.0f, 37.0f, 62.0f, 35.0f },
        { 30.0f, 37.0f, 62.0f, 50.0f },
        { 94.0f, 37.0f, 62.0f, 50.0f },
        { 62.0f, 35.0f, 62.0f, 50.0f },
    };
    juce::Path lines;

    for (const auto& segment : fan)
    {
        lines.startNewSubPath (segment[0], segment[1]);
        lines.lineTo (segment[2], segment[3]);
    }

    g.strokePath (lines, juce::PathStrokeType (1.2f, juce::PathStrokeType::curved, juce::PathStrokeType::butt));

    g.setFont (boldFont (25.0f));
    g.drawText ("TD", geometry::logoInitials, juce::Justification::centred, true);
}

void SuiteEditor::paintHeader (juce::Graphics& g)
{
    paintLogo (g);

    g.setColour (palette::ink);
    g.setFont (boldFont (27.0f));
    g.drawText ("T O R M E L", geometry::brandName, juce::Justification::centredLeft, true);
    g.setFont (12.0f);
    g.drawText ("R O V O V E", geometry::brandLine, juce::Justification::centredLeft, true);
    g.setFont (18.0f);
    g.drawText ("C A L V A N E", geometry::productName, juce::Justification::centredLeft, true);
    g.setFont (11.0f);
    g.drawText ("v0.4.3", geometry::versionText, juce::Justification::centredLeft, true);
}

void SuiteEditor::paintLinkedPanel (juce::Graphics& g, suite::Placement placement, suite::LinkState state)
{
    g.setColour (palette::rule);
    g.drawLine (geometry::linkedRule, 1.0f);

    g.setColour (palette::accent);
    g.setFont (boldFont (35.0f));
    g.drawText (placement == suite::Placement::afterAmp ? "AFTER AMP" : "BACKING BUS", geometry::linkedTitle, juce::Justification::centred, true);

    g.setColour (palette::ink);
    g.setFont (boldFont (26.0f));
    g.drawText ("Edit everything from the Before amp instance", geometry::linkedInstruction, juce::Justification::centred, true);

    g.setColour (palette::muted);
    g.setFont (18.0f);
    g.drawText (linkedPanelMessage (state), geometry::linkedState, juce::Justification::centred, true);
    g.drawText ("Match the pair letter to the front instance.", geometry::linkedHint, juce::Justification::centred, true);
}

void SuiteEditor::paintSimpleSections (juce::Graphics& g)
{
    g.setColour (palette::rule);
    g.drawLine (geometry::feelLiftDivider, 1.0f);
    g.drawLine (geometry::stripsRule, 1.0f);

    g.setColour (palette::ink);
    g.setFont (boldFont (35.0f));
    g.drawText ("L I F T", geometry::liftTitle, juce::Justification::centredLeft, true);

    g.setColour (palette::muted);
    g.setFont (regularFont (24.0f));
    g.drawText (postAmpLiftSelected() ? "Boost after your amp" : "Push the amp input", geometry::liftSubtitle, juce::Justification::centredLeft, true);

    // Under the Tape and Width strips, with a divider on their left.
    const geometry::Strip underlined[] = { geometry::strip (1), geometry::strip (2) };
    const char* const subCaptions[] = { "Warmth", "Doubling" };
    g.setFont (12.0f);

    for (size_t i = 0; i < 2; ++i)
        g.drawText (subCaptions[i], underlined[i].subCaption, juce::Justification::centredLeft, true);

    g.setColour (palette::rule);

    for (const auto& strip : underlined)
        g.drawLine (strip.divider, 1.0f);
}

void SuiteEditor::paintMeter (juce::Graphics& g)
{
    // Just right of the Output knob: 18 segments of linear amplitude up to full scale.
    for (int i = 0; i < meterSegments; ++i)
    {
        if (isMeterSegmentLit (meterLevel, i))
            g.setColour (peakHoldTicks > 0 ? palette::warningRed : palette::accent);
        else
            g.setColour (palette::rule);

        g.fillRoundedRectangle (geometry::meterSegment (i).toFloat(), 2.0f);
    }
}
