#pragma once

#include <juce_graphics/juce_graphics.h>

// The embedded Open Sans faces. Each accessor returns a copy of one shared
// font (height 14, the framework's default) made from the TrueType data
// compiled into the program; callers set the height they need.
namespace Fonts
{
juce::Font regularFont();
juce::Font lightFont();
juce::Font semiboldFont();

// A typeface of its own made from the embedded Open Sans Regular data (the
// look-and-feel keeps one for every font that has no typeface of its own).
juce::Typeface::Ptr createRegularTypeface();
} // namespace Fonts
