#pragma once

#include <juce_graphics/juce_graphics.h>

#include <functional>

// The large translucent fills of the history graph (the curves, the grid's
// bands, the strip's shading), drawn with the software renderer's own
// coverage and arithmetic but with the long runs of pixels blended many at a
// time (PixelRuns).
//
// The framework's software renderer blends a translucent colour into the
// image one pixel at a time, which at 1600 x 900 and twice that on a HiDPI
// screen is most of a frame. These functions build the coverage the renderer
// builds for the same call (its edge table of the shape, clipped by the
// context's clip region), blend the pixels at the shape's edges with the
// framework's own per-pixel blends, and blend the runs between them with
// PixelRuns, so the picture is the one the framework draws, to the bit.
//
// They draw straight into the image of a software-rendered context (reached
// through the renderer's current state, as the renderer's own fills do). In
// any other context, under a rotation, or into an image that is neither ARGB
// nor RGB, the framework draws. Message thread (or whichever thread paints).
//
// One difference in how, not what: where the clip is made of several
// rectangles (a partial repaint), a shape is not clipped the renderer's way
// (which can blend a pixel at a rectangle's left edge with one rounding step
// of difference from a full paint); each pixel inside the rectangles gets
// exactly the blends a full paint gives it, so partial repaints show what a
// full paint shows.
namespace FastFill
{
// The same as g.setColour (colour); g.fillRect (area).
void fillRect (juce::Graphics& g, juce::Rectangle<float> area, juce::Colour colour);

// The same as g.setColour (colour); g.fillPath (path).
void fillPath (juce::Graphics& g, const juce::Path& path, juce::Colour colour);

// Fills a path with one premultiplied colour per row of device pixels: the
// picture of g.reduceClipRegion (path) followed by a fill of every device row
// in its colour. Rows are counted from the device row of the context's y = 0,
// which must lie on a whole device pixel. Returns false, having drawn
// nothing, where it cannot draw into this context (the caller draws then).
using RowColours = std::function<juce::PixelARGB (int row)>;
bool fillPathByRows (juce::Graphics& g, const juce::Path& path, const RowColours& colourOfRow);

// While one exists, every fill is left to the framework: the reference
// picture for tests and benchmarks.
class ScopedFrameworkDrawing
{
public:
    ScopedFrameworkDrawing();
    ~ScopedFrameworkDrawing();
    ScopedFrameworkDrawing (const ScopedFrameworkDrawing&) = delete;
    ScopedFrameworkDrawing& operator= (const ScopedFrameworkDrawing&) = delete;
};
} // namespace FastFill
