#pragma once

// Small helpers for the visualisation's pictures.
#include "lookandfeel/Palette.h"
#include "support/gui/Snapshots.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>
#include <vector>

namespace tarn::test
{
// The editor's dark background behind a transparent component, at the
// component's own size, so its picture shows it as the editor does.
class Backdrop final : public juce::Component
{
public:
    explicit Backdrop (juce::Component& c, juce::Colour colour = Palette::deepPurple) : content (c), fill (colour)
    {
        setOpaque (true);
        setSize (c.getWidth(), c.getHeight());
        addAndMakeVisible (content);
    }
    ~Backdrop() override { removeChildComponent (&content); }
    void resized() override { content.setBounds (getLocalBounds()); }
    void paint (juce::Graphics& g) override { g.fillAll (fill); }

private:
    juce::Component& content;
    juce::Colour fill;
};

// Renders a component over a background colour without moving it out of its
// parent (a window the test drives keeps it), at the given scale.
inline juce::Image renderOver (juce::Component& component, juce::Colour background, float scale = 1.0f)
{
    juce::Image image (juce::Image::ARGB, juce::roundToInt ((float) component.getWidth() * scale),
                       juce::roundToInt ((float) component.getHeight() * scale), true);
    juce::Graphics g (image);
    g.fillAll (background);
    g.addTransform (juce::AffineTransform::scale (scale));
    component.paintEntireComponent (g, true);
    return image;
}

// Pictures at scale 1 and 2 over a background, written like snapshot().
inline SnapshotPair snapshotOver (juce::Component& component, const juce::String& name,
                                  juce::Colour background = Palette::deepPurple)
{
    SnapshotPair pair { renderOver (component, background, 1.0f), renderOver (component, background, 2.0f) };
    writeSnapshot (pair.scale1, name);
    writeSnapshot (pair.scale2, name + "@2x");
    return pair;
}

// The bounding box (image pixels) of the pixels inside area that differ from
// the background by more than threshold on some channel: where text was drawn.
inline juce::Rectangle<int> inkBounds (const juce::Image& image, juce::Rectangle<int> area, juce::Colour background,
                                       int threshold = 40)
{
    area = area.getIntersection (image.getBounds());
    int left = area.getRight(), top = area.getBottom(), right = -1, bottom = -1;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto c = image.getPixelAt (x, y);
            if (std::abs ((int) c.getRed() - (int) background.getRed()) > threshold
                || std::abs ((int) c.getGreen() - (int) background.getGreen()) > threshold
                || std::abs ((int) c.getBlue() - (int) background.getBlue()) > threshold)
            {
                left = std::min (left, x);
                right = std::max (right, x);
                top = std::min (top, y);
                bottom = std::max (bottom, y);
            }
        }
    if (right < 0)
        return {};
    return { left, top, right - left + 1, bottom - top + 1 };
}

// Whether some pixel inside area has the colour (within the tolerance).
inline bool somePixelIs (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance = 2)
{
    area = area.getIntersection (image.getBounds());
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (pixelIs (image, x, y, colour, tolerance))
                return true;
    return false;
}

// A translucent colour drawn over an opaque one.
inline juce::Colour over (juce::Colour background, juce::Colour colour) { return background.overlaidWith (colour); }

// The separate runs of pixels along a row, between x0 and x1 (image
// pixels), for which the predicate holds: their [first, last + 1) columns.
template <typename Predicate>
std::vector<juce::Range<int>> runsWhere (const juce::Image& image, int y, int x0, int x1, Predicate&& holds)
{
    std::vector<juce::Range<int>> runs;
    bool inRun = false;
    for (int x = std::max (0, x0); x < std::min (x1, image.getWidth()); ++x)
    {
        const bool hit = holds (image.getPixelAt (x, y));
        if (hit && ! inRun)
            runs.push_back ({ x, x + 1 });
        else if (hit)
            runs.back().setEnd (x + 1);
        inRun = hit;
    }
    return runs;
}

// The same for pixels of a colour.
inline std::vector<juce::Range<int>> runsOfColour (const juce::Image& image, int y, int x0, int x1, juce::Colour colour,
                                                   int tolerance = 2)
{
    return runsWhere (image, y, x0, x1, [&] (juce::Colour c)
    {
        return std::abs ((int) c.getRed() - (int) colour.getRed()) <= tolerance
               && std::abs ((int) c.getGreen() - (int) colour.getGreen()) <= tolerance
               && std::abs ((int) c.getBlue() - (int) colour.getBlue()) <= tolerance;
    });
}

// Reddish: what alertRed looks like under a translucent veil.
inline bool isReddish (juce::Colour c) { return c.getRed() > 0xa0 && c.getGreen() < 0x80 && c.getBlue() < 0x90; }

} // namespace tarn::test
