#pragma once

// Small helpers for the visualisation's pictures.
#include "lookandfeel/Palette.h"
#include "support/gui/Snapshots.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>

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
} // namespace tarn::test
