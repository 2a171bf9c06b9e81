#include "visualisation/VerticalGradientFill.h"

#include "visualisation/FastFill.h"

#include <cmath>

namespace
{
// A colour whose premultiplied form is the given pixel (the one the table
// holds), where one exists; the nearest otherwise.
juce::Colour colourOfPremultiplied (juce::PixelARGB pixel)
{
    const int alpha = pixel.getAlpha();
    if (alpha == 0)
        return juce::Colours::transparentBlack;
    if (alpha == 255)
        return juce::Colour (pixel.getRed(), pixel.getGreen(), pixel.getBlue());

    // The framework premultiplies a channel c to (c * alpha + 0x7f) >> 8.
    const auto channel = [alpha] (int premultiplied)
    {
        auto c = juce::jlimit (0, 255, (int) std::ceil ((double) ((premultiplied << 8) - 0x7f) / (double) alpha));
        while (c < 255 && ((c * alpha + 0x7f) >> 8) < premultiplied)
            ++c;
        while (c > 0 && ((c * alpha + 0x7f) >> 8) > premultiplied)
            --c;
        return (juce::uint8) c;
    };
    return juce::Colour (channel (pixel.getRed()), channel (pixel.getGreen()), channel (pixel.getBlue()), (juce::uint8) alpha);
}
} // namespace

void fillWithVerticalGradient (juce::Graphics& g, const juce::Path& path, juce::ColourGradient gradient, float opacity)
{
    const auto scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    const bool vertical = std::abs (gradient.point1.x - gradient.point2.x) < 0.001f && gradient.point1.y != gradient.point2.y
                          && ! gradient.isRadial && gradient.getNumColours() >= 2;
    if (! vertical || ! (scale > 0.0f) || ! std::isfinite (scale))
    {
        juce::Graphics::ScopedSaveState saved (g);
        g.setGradientFill (gradient);
        g.setOpacity (opacity);
        g.fillPath (path);
        return;
    }

    // The renderer's mapping from device rows to the table: the gradient's
    // ends in device space (sampled at pixel centres), a table of up to 256
    // entries per colour step, fixed point with 12 fractional bits. The
    // component's whole-pixel offset in the device drops out of the index.
    gradient.multiplyOpacity (opacity);
    const auto y1 = gradient.point1.y * scale - 0.5f;
    const auto y2 = gradient.point2.y * scale - 0.5f;
    juce::HeapBlock<juce::PixelARGB> table;
    const auto last = gradient.createLookupTable (juce::AffineTransform::scale (scale), table) - 1;
    const auto step = juce::roundToInt ((double) ((juce::int64) last << 12) / (double) (y2 - y1));
    const auto start = (juce::int64) juce::roundToInt (y1 * (float) step);
    const auto colourOfRow = [&] (int row)
    { return table[(size_t) juce::jlimit<juce::int64> (0, last, ((juce::int64) row * step - start) >> 12)]; };

    // Straight into the image where the context allows, row by row in the
    // same colours (the last row's colour kept: neighbouring rows share it).
    juce::uint32 lastEntry = 0;
    juce::PixelARGB lastPixel (0, 0, 0, 0);
    bool hasLast = false;
    const auto pixelOfRow = [&] (int row)
    {
        const auto entry = colourOfRow (row);
        if (! hasLast || entry.getNativeARGB() != lastEntry)
        {
            lastEntry = entry.getNativeARGB();
            lastPixel = colourOfPremultiplied (entry).getPixelARGB();
            hasLast = true;
        }
        return lastPixel;
    };
    if (FastFill::fillPathByRows (g, path, pixelOfRow))
        return;

    juce::Graphics::ScopedSaveState saved (g);
    g.reduceClipRegion (path);
    const auto clip = g.getClipBounds();
    if (clip.isEmpty())
        return;

    const auto firstRow = (int) std::floor ((float) clip.getY() * scale);
    const auto endRow = (int) std::ceil ((float) clip.getBottom() * scale);
    for (int row = firstRow; row < endRow;)
    {
        const auto pixel = colourOfRow (row);
        auto end = row + 1;
        while (end < endRow && colourOfRow (end).getNativeARGB() == pixel.getNativeARGB())
            ++end;
        if (pixel.getAlpha() > 0)
        {
            g.setColour (colourOfPremultiplied (pixel));
            g.fillRect (juce::Rectangle<float> ((float) clip.getX(), (float) row / scale, (float) clip.getWidth(),
                                                (float) (end - row) / scale));
        }
        row = end;
    }
}
