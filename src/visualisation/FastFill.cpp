#include "visualisation/FastFill.h"

#include "visualisation/PixelRuns.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <cmath>
#include <type_traits>

namespace
{
using SavedState = juce::RenderingHelpers::SoftwareRendererSavedState;
using EdgeTableRegion = SavedState::EdgeTableRegionType;
using RectangleListRegion = SavedState::RectangleListRegionType;

std::atomic<int> frameworkDrawingScopes { 0 };

// The software renderer keeps its current state (clip region, transform,
// target image) in a protected member. A pointer to that member, formed in a
// derived class, reads it without copying or changing anything; the class is
// never instantiated.
struct RendererState final : juce::LowLevelGraphicsSoftwareRenderer
{
    static SavedState* of (juce::Graphics& g)
    {
        auto* renderer = dynamic_cast<juce::LowLevelGraphicsSoftwareRenderer*> (&g.getInternalContext());
        if (renderer == nullptr)
            return nullptr;
        return &*(renderer->*(&RendererState::stack));
    }
};

// The state to draw into, or nothing where the framework must draw.
SavedState* targetOf (juce::Graphics& g)
{
    if (frameworkDrawingScopes.load (std::memory_order_relaxed) > 0)
        return nullptr;
    auto* state = RendererState::of (g);
    if (state == nullptr || state->transform.isRotated)
        return nullptr;
    const auto format = state->image.getFormat();
    if (format != juce::Image::ARGB && format != juce::Image::RGB)
        return nullptr;
    return state;
}

bool isWhole (float v) noexcept { return std::isfinite (v) && v == std::floor (v) && std::abs (v) < 1.0e8f; }

// An edge-table callback like the renderer's solid-colour filler (the same
// blends, in the same order), with runs blended by PixelRuns and a colour
// that may change from row to row.
template <class PixelType>
class RunFiller
{
public:
    RunFiller (const juce::Image::BitmapData& d, juce::PixelARGB c, const FastFill::RowColours* rows = nullptr, int rowOffset = 0)
        : data (d), colour (c), colourOfRow (rows), firstRow (rowOffset)
    {
    }

    void setEdgeTableYPos (int y) noexcept
    {
        line = data.getLinePointer (y);
        if (colourOfRow != nullptr)
            colour = (*colourOfRow) (y - firstRow);
    }

    void handleEdgeTablePixel (int x, int alpha) const noexcept { pixel (x)->blend (colour, (juce::uint32) alpha); }
    void handleEdgeTablePixelFull (int x) const noexcept { pixel (x)->blend (colour); }

    void handleEdgeTableLine (int x, int width, int alpha) const noexcept
    {
        auto p = colour;
        p.multiplyAlpha (alpha);
        run (x, width, p);
    }

    void handleEdgeTableLineFull (int x, int width) const noexcept { run (x, width, colour); }

    void handleEdgeTableRectangle (int x, int y, int width, int height, int alpha) noexcept
    {
        for (; height > 0; --height)
        {
            setEdgeTableYPos (y++);
            handleEdgeTableLine (x, width, alpha);
        }
    }

    void handleEdgeTableRectangleFull (int x, int y, int width, int height) noexcept
    {
        for (; height > 0; --height)
        {
            setEdgeTableYPos (y++);
            handleEdgeTableLineFull (x, width);
        }
    }

private:
    PixelType* pixel (int x) const noexcept { return reinterpret_cast<PixelType*> (line + x * data.pixelStride); }

    void run (int x, int width, juce::PixelARGB p) const noexcept
    {
        PixelRuns::blend (line + x * data.pixelStride, width, data.pixelStride, std::is_same_v<PixelType, juce::PixelARGB>, p);
    }

    const juce::Image::BitmapData& data;
    juce::PixelARGB colour;
    const FastFill::RowColours* colourOfRow;
    int firstRow;
    juce::uint8* line = nullptr;
};

// Restricts an edge-table callback to a clip made of several rectangles (a
// partial repaint): each row's calls are cut to the x ranges of the
// rectangles that cover the row (touching ranges joined). Every pixel inside
// gets exactly the blends a paint of the whole shape gives it, so a partial
// repaint shows what a full paint shows. (The renderer would clip the edge
// table itself, row by row for every rectangle outside the clip, which costs
// more than the fill.)
template <class Filler>
class ClippedToRectangles
{
public:
    ClippedToRectangles (Filler& f, const juce::RectangleList<int>& c) : filler (f), clip (c) {}

    void setEdgeTableYPos (int y)
    {
        if (y < rangesTop || y >= rangesBottom)
            findRanges (y);
        filler.setEdgeTableYPos (y);
    }

    void handleEdgeTablePixel (int x, int alpha)
    {
        if (contains (x))
            filler.handleEdgeTablePixel (x, alpha);
    }

    void handleEdgeTablePixelFull (int x)
    {
        if (contains (x))
            filler.handleEdgeTablePixelFull (x);
    }

    void handleEdgeTableLine (int x, int width, int alpha)
    {
        for (const auto& r : ranges)
        {
            const auto start = std::max (x, r.getStart()), end = std::min (x + width, r.getEnd());
            if (start < end)
                filler.handleEdgeTableLine (start, end - start, alpha);
        }
    }

    void handleEdgeTableLineFull (int x, int width)
    {
        for (const auto& r : ranges)
        {
            const auto start = std::max (x, r.getStart()), end = std::min (x + width, r.getEnd());
            if (start < end)
                filler.handleEdgeTableLineFull (start, end - start);
        }
    }

private:
    bool contains (int x) const noexcept
    {
        for (const auto& r : ranges)
            if (r.contains (x))
                return true;
        return false;
    }

    // The ranges of row y, and the rows that share them.
    void findRanges (int y)
    {
        ranges.clearQuick();
        rangesTop = std::numeric_limits<int>::min();
        rangesBottom = std::numeric_limits<int>::max();
        for (const auto& r : clip)
        {
            if (y < r.getY())
                rangesBottom = std::min (rangesBottom, r.getY());
            else if (y >= r.getBottom())
                rangesTop = std::max (rangesTop, r.getBottom());
            else
            {
                ranges.add (juce::Range<int> (r.getX(), r.getRight()));
                rangesTop = std::max (rangesTop, r.getY());
                rangesBottom = std::min (rangesBottom, r.getBottom());
            }
        }
        std::sort (ranges.begin(), ranges.end(), [] (auto a, auto b) { return a.getStart() < b.getStart(); });
        for (int i = ranges.size() - 1; i > 0; --i)
            if (ranges.getReference (i - 1).getEnd() >= ranges.getReference (i).getStart())
            {
                ranges.getReference (i - 1) = ranges.getReference (i - 1).getUnionWith (ranges.getReference (i));
                ranges.remove (i);
            }
    }

    Filler& filler;
    const juce::RectangleList<int>& clip;
    juce::Array<juce::Range<int>> ranges;
    int rangesTop = 0, rangesBottom = 0; // an empty span: the first row finds its ranges
};

// Runs body with a filler of the image's pixel type.
template <class Body>
void withFiller (SavedState& state, juce::PixelARGB colour, const FastFill::RowColours* rows, int rowOffset, Body&& body)
{
    const juce::Image::BitmapData data (state.image, juce::Image::BitmapData::readWrite);
    if (data.pixelFormat == juce::Image::ARGB)
    {
        RunFiller<juce::PixelARGB> filler (data, colour, rows, rowOffset);
        body (filler);
    }
    else
    {
        RunFiller<juce::PixelRGB> filler (data, colour, rows, rowOffset);
        body (filler);
    }
}

// As the renderer fills a rectangle: over the parts of the clip's
// rectangles it covers, or through an edge table clipped to the clip's.
bool fillDeviceRect (SavedState& state, juce::Rectangle<float> area, juce::PixelARGB colour)
{
    if (! (isWhole (area.getX()) && isWhole (area.getY()) && isWhole (area.getRight()) && isWhole (area.getBottom())))
        return false; // edges with partial coverage: left to the framework

    if (auto* list = dynamic_cast<RectangleListRegion*> (state.clip.get()))
    {
        const auto whole = area.toNearestInt();
        withFiller (state, colour, nullptr, 0, [&] (auto& filler)
        {
            for (const auto& clipRect : list->clip)
            {
                const auto r = clipRect.getIntersection (whole);
                if (! r.isEmpty())
                    filler.handleEdgeTableRectangleFull (r.getX(), r.getY(), r.getWidth(), r.getHeight());
            }
        });
        return true;
    }
    if (auto* region = dynamic_cast<EdgeTableRegion*> (state.clip.get()))
    {
        const auto clipped = region->edgeTable.getMaximumBounds().toFloat().getIntersection (area);
        if (clipped.isEmpty())
            return true;
        juce::EdgeTable edges (clipped);
        edges.clipToEdgeTable (region->edgeTable);
        withFiller (state, colour, nullptr, 0, [&] (auto& filler) { edges.iterate (filler); });
        return true;
    }
    return false;
}

// As the renderer fills a path: its edge table within the clip's bounds,
// clipped by the clip region; in one colour, or one per row (rows counted
// from the device row of the context's y = 0, which must be whole).
bool fillPathInto (SavedState& state, const juce::Path& path, juce::PixelARGB colour, const FastFill::RowColours* colourOfRow)
{
    if (state.clip == nullptr)
        return true;
    const auto transform = state.transform.getTransformWith ({});
    if (colourOfRow != nullptr && ! isWhole (transform.getTranslationY()))
        return false;
    const auto firstRow = colourOfRow != nullptr ? (int) transform.getTranslationY() : 0;
    const auto clipBounds = state.clip->getClipBounds();
    if (! path.getBoundsTransformed (transform).getSmallestIntegerContainer().intersects (clipBounds))
        return true;

    auto* rectangles = dynamic_cast<RectangleListRegion*> (state.clip.get());
    if (rectangles != nullptr && rectangles->clip.getNumRectangles() > 1)
    {
        const juce::EdgeTable edges (clipBounds, path, transform);
        withFiller (state, colour, colourOfRow, firstRow, [&] (auto& filler)
        {
            ClippedToRectangles<std::remove_reference_t<decltype (filler)>> clipped (filler, rectangles->clip);
            edges.iterate (clipped);
        });
        return true;
    }

    SavedState::BaseRegionType::Ptr shape (*new EdgeTableRegion (clipBounds, path, transform));
    shape = state.clip->applyClipTo (shape);
    if (shape == nullptr)
        return true;
    auto* region = dynamic_cast<EdgeTableRegion*> (shape.get());
    if (region == nullptr)
        return false;
    withFiller (state, colour, colourOfRow, firstRow, [&] (auto& filler) { region->edgeTable.iterate (filler); });
    return true;
}
} // namespace

namespace FastFill
{
void fillRect (juce::Graphics& g, juce::Rectangle<float> area, juce::Colour colour)
{
    g.setColour (colour);
    if (auto* state = targetOf (g))
    {
        if (state->clip == nullptr)
            return; // nothing visible
        const auto& t = state->transform;
        const auto device = t.isOnlyTranslated ? t.translated (area) : t.transformed (area);
        const auto pixel = colour.getPixelARGB();
        if (device.isEmpty() || pixel.getNativeARGB() == 0 || fillDeviceRect (*state, device, pixel))
            return;
    }
    g.fillRect (area);
}

bool fillPathByRows (juce::Graphics& g, const juce::Path& path, const RowColours& colourOfRow)
{
    auto* state = targetOf (g);
    return state != nullptr && fillPathInto (*state, path, juce::PixelARGB (0, 0, 0, 0), &colourOfRow);
}

void fillPath (juce::Graphics& g, const juce::Path& path, juce::Colour colour)
{
    g.setColour (colour);
    if (path.isEmpty())
        return;
    if (auto* state = targetOf (g))
    {
        const auto pixel = colour.getPixelARGB();
        if (pixel.getNativeARGB() == 0 || fillPathInto (*state, path, pixel, nullptr))
            return;
    }
    g.fillPath (path);
}

ScopedFrameworkDrawing::ScopedFrameworkDrawing() { ++frameworkDrawingScopes; }
ScopedFrameworkDrawing::~ScopedFrameworkDrawing() { --frameworkDrawingScopes; }
} // namespace FastFill
