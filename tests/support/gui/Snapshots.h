#pragma once

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace tarn::test
{
// The folder the pictures go to: <build>/snapshots.
juce::File getSnapshotFolder();

// Renders the component headless (no display needed) at the given scale:
// the image is scale times the component's size.
juce::Image renderComponent (juce::Component& component, float scale = 1.0f);

// Writes an image to <build>/snapshots/<name>.png (folders in the name are created).
juce::File writeSnapshot (const juce::Image& image, const juce::String& name);

// Renders the component at scale 1 and 2 and writes <name>.png and
// <name>@2x.png, for a person to look at; returns both images.
struct SnapshotPair
{
    juce::Image scale1, scale2;
};
SnapshotPair snapshot (juce::Component& component, const juce::String& name);

// Whether the pixel at (x, y) has the expected colour within a tolerance on
// each of the four channels (alpha included). Coordinates in image pixels.
::testing::AssertionResult pixelIs (const juce::Image& image, int x, int y, juce::Colour expected, int tolerance = 2);
// The same at scale s: checks (x * s, y * s) for component coordinates (x, y).
::testing::AssertionResult pixelIsAtScale (const juce::Image& image, float scale, float x, float y,
                                           juce::Colour expected, int tolerance = 2);

// The bounding box of the pixels whose colour is within the tolerance of the
// given colour (empty when there is none): for geometry assertions.
juce::Rectangle<int> boundsOfColour (const juce::Image& image, juce::Colour colour, int tolerance = 2);
} // namespace tarn::test
