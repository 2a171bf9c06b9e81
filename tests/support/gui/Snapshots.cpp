/*
 * Renders JUCE components to images and checks their pixels for tests, writing pictures as PNG
 * files under the folder that TARN_SNAPSHOT_DIR names. snapshot renders one component at scales 1
 * and 2 and writes both images. pixelIs, pixelIsAtScale and boundsOfColour all compare colours
 * through near, so a tolerance means the same in each. Problems go to gtest: writeSnapshot adds a
 * non-fatal failure, and the pixel checks return an AssertionResult whose message shows both
 * colours.
 */
#include "support/gui/Snapshots.h"

#include <cmath>
#include <cstdlib>

#ifndef TARN_SNAPSHOT_DIR
#error "TARN_SNAPSHOT_DIR must name the folder for the pictures"
#endif

namespace tarn::test
{
namespace
{
// Each of the four channels, alpha included, may differ by at most tolerance: with 2, red 200
// matches 202 but not 203.
bool near (juce::Colour a, juce::Colour b, int tolerance)
{
    return std::abs ((int) a.getRed() - (int) b.getRed()) <= tolerance
           && std::abs ((int) a.getGreen() - (int) b.getGreen()) <= tolerance
           && std::abs ((int) a.getBlue() - (int) b.getBlue()) <= tolerance
           && std::abs ((int) a.getAlpha() - (int) b.getAlpha()) <= tolerance;
}

juce::String describe (juce::Colour c) { return "0x" + c.toDisplayString (true).toLowerCase(); }
} // namespace

juce::File getSnapshotFolder() { return juce::File (TARN_SNAPSHOT_DIR); }

juce::Image renderComponent (juce::Component& component, float scale)
{
    return component.createComponentSnapshot (component.getLocalBounds(), true, scale);
}

juce::File writeSnapshot (const juce::Image& image, const juce::String& name)
{
    auto file = getSnapshotFolder().getChildFile (name + ".png");
    file.getParentDirectory().createDirectory();
    // An existing file is removed first, so the stream writes a fresh file rather than adding to
    // the old picture.
    file.deleteFile();
    juce::FileOutputStream stream (file);
    juce::PNGImageFormat png;
    // A failed write is recorded, but the path is still returned.
    if (! stream.openedOk() || ! png.writeImageToStream (image, stream))
        ADD_FAILURE() << "could not write " << file.getFullPathName();
    return file;
}

SnapshotPair snapshot (juce::Component& component, const juce::String& name)
{
    SnapshotPair pair { renderComponent (component, 1.0f), renderComponent (component, 2.0f) };
    writeSnapshot (pair.scale1, name);
    writeSnapshot (pair.scale2, name + "@2x");
    return pair;
}

::testing::AssertionResult pixelIs (const juce::Image& image, int x, int y, juce::Colour expected, int tolerance)
{
    if (! image.getBounds().contains (x, y))
        return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") lies outside the "
                                             << image.getWidth() << " x " << image.getHeight() << " image";
    const auto actual = image.getPixelAt (x, y);
    if (near (actual, expected, tolerance))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is " << describe (actual)
                                         << ", expected " << describe (expected) << " within " << tolerance;
}

::testing::AssertionResult pixelIsAtScale (const juce::Image& image, float scale, float x, float y,
                                           juce::Colour expected, int tolerance)
{
    // floor picks the pixel that holds the point: at scale 2, (10.6, 3.2) becomes pixel (21, 6).
    return pixelIs (image, (int) std::floor (x * scale), (int) std::floor (y * scale), expected, tolerance);
}

juce::Rectangle<int> boundsOfColour (const juce::Image& image, juce::Colour colour, int tolerance)
{
    // The box starts inverted so that the first match sets all four edges; right stays -1 only
    // when no pixel matched.
    int left = image.getWidth(), top = image.getHeight(), right = -1, bottom = -1;
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (near (data.getPixelColour (x, y), colour, tolerance))
            {
                left = juce::jmin (left, x);
                right = juce::jmax (right, x);
                top = juce::jmin (top, y);
                bottom = juce::jmax (bottom, y);
            }
    if (right < 0)
        return {};
    // The inclusive edges become a size: one match at (4, 7) gives the box (4, 7, 1, 1).
    return { left, top, right - left + 1, bottom - top + 1 };
}
} // namespace tarn::test
