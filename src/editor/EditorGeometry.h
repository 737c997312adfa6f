#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>

// Where everything in the editor sits, in pixels of the fixed 1020 x 700 window: the boxes resized()
// gives the controls and the texts, rules and meter that the paint functions draw, each written once.
namespace geometry
{
    using Box = juce::Rectangle<int>;
    using Rule = juce::Line<float>;

    inline constexpr int windowWidth = 1020;
    inline constexpr int windowHeight = 700;

    // A divider across the window at a height.
    inline Rule ruleAcross (float y)
    {
        return { 28.0f, y, 992.0f, y };
    }

    // The header: the lettering beside the logo mark, the preset box, the power switch.
    inline const Box logoInitials { 42, 49, 42, 32 };
    inline const Box brandName { 112, 24, 190, 34 };
    inline const Box brandLine { 122, 57, 165, 22 };
    inline const Box productName { 315, 33, 240, 35 };
    inline const Box versionText { 315, 67, 240, 15 };
    inline const Box presetBox { 575, 28, 330, 43 };
    inline const Box powerButton { 945, 24, 50, 50 };

    // Placement and pair under the header (Advanced view and linked placements).
    inline const Box placementCaption { 30, 105, 100, 25 };
    inline const Box placementBox { 138, 103, 286, 30 };
    inline const Box pairCaption { 436, 105, 55, 25 };
    inline const Box pairBox { 495, 103, 75, 30 };

    // The Simple view: Feel on the left, Lift on the right, the three effect strips below them.
    inline const Box feelCaption { 90, 103, 330, 35 };
    inline const Box feelKnob { 90, 136, 330, 324 };
    inline const Rule feelLiftDivider { 482.0f, 220.0f, 482.0f, 408.0f };
    inline const Box liftTitle { 523, 126, 465, 55 };
    inline const Box liftSubtitle { 523, 420, 245, 37 };
    inline const Rule stripsRule = ruleAcross (482.0f);

    // One effect strip (0 Sustain, 1 Tape, 2 Width): its switch dot, caption and slider, the small
    // caption under the slider and the divider on its left (drawn for the second and third strip).
    struct Strip
    {
        Box dot, caption, slider, subCaption;
        Rule divider;
    };

    inline Strip strip (int index)
    {
        const auto x = 32 + 321 * index;
        const auto left = static_cast<float> (x - 4);
        return { { x, 504, 22, 24 }, { x + 20, 500, 157, 31 }, { x, 536, 296, 34 }, { x + 1, 568, 112, 20 }, { left, 510.0f, left, 582.0f } };
    }

    // The Advanced view's knob grid, six to a line, cell 0 at the top left.
    inline Box gridCaption (int cell)
    {
        return { 30 + 163 * (cell % 6), 155 + 144 * (cell / 6), 145, 25 };
    }

    inline Box gridKnob (int cell)
    {
        return { 40 + 163 * (cell % 6), 180 + 144 * (cell / 6), 125, 112 };
    }

    // The Lift group of a view. Body and JFET character show in the Advanced view only.
    struct LiftGroup
    {
        Box button, boostCaption, boost, destination;
    };

    inline const LiftGroup simpleLift { { 858, 139, 126, 34 }, { 590, 184, 340, 25 }, { 650, 211, 220, 203 }, { 785, 423, 197, 32 } };
    inline const LiftGroup advancedLift { { 683, 443, 145, 25 }, { 683, 470, 145, 21 }, { 695, 490, 120, 88 }, { 683, 575, 302, 25 } };
    inline const std::array<Box, 2> liftDetailCaptions { { { 845, 443, 145, 22 }, { 845, 509, 145, 22 } } };
    inline const std::array<Box, 2> liftDetails { { { 847, 466, 142, 28 }, { 847, 532, 142, 28 } } };

    // The bottom row, under its rule: view buttons, Output, the meter; the status line below.
    inline const Rule bottomRule = ruleAcross (605.0f);
    inline const Box simpleButton { 32, 624, 125, 34 };
    inline const Box advancedButton { 157, 624, 130, 34 };
    inline const Box outputCaption { 510, 628, 83, 26 };
    inline const Box outputKnob { 601, 610, 162, 57 };
    inline const Box statusLine { 32, 672, 960, 20 };

    // The meter: segments of 6 x 17 px, 10 px apart, left to right.
    inline constexpr int meterSegments = 18;

    inline Box meterSegment (int segment)
    {
        return { 796 + 10 * segment, 631, 6, 17 };
    }

    inline const Box meter = meterSegment (0).getUnion (meterSegment (meterSegments - 1));

    // A linked placement's panel: the placement, the instruction, the link state and the hint.
    inline const Rule linkedRule = ruleAcross (155.0f);
    inline const Box linkedTitle { 32, 242, 956, 55 };
    inline const Box linkedInstruction { 32, 310, 956, 48 };
    inline const Box linkedState { 32, 372, 956, 40 };
    inline const Box linkedHint { 32, 425, 956, 30 };

    // The panel's texts as one box, worked out when asked: an initializer reading the boxes above
    // may run before theirs (clang orders the start-up of a header's variables freely on Windows).
    inline Box linkedPanel()
    {
        return linkedTitle.getUnion (linkedHint);
    }
} // namespace geometry
