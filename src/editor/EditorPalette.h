#pragma once

#include <juce_graphics/juce_graphics.h>

// The editor's colours, shared by the window, its look-and-feel and its buttons. Warm paper with teal
// ink and a gold accent for things that are switched on; red only for a clipped output.
namespace palette
{
    inline const juce::Colour ink { 0xff182e32 };        // text, captions, lettering
    inline const juce::Colour muted { 0xff677775 };      // secondary text, status line, power symbol off
    inline const juce::Colour paper { 0xfff5f0e8 };      // background, button and box fill
    inline const juce::Colour accent { 0xff3f817e };     // logo mark, value arcs and bars, outlines, lit meter
    inline const juce::Colour rule { 0xffd9d1c5 };       // divider lines, slider tracks, unlit meter, dot off
    inline const juce::Colour gold { 0xffa88b47 };       // effect dot and power symbol on
    inline const juce::Colour warningRed { 0xffb34130 }; // held output peak: meter and status line
} // namespace palette
