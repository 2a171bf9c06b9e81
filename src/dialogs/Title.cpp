/*
 * Draws the maker's logo so that it fills the component's height or width, whichever needs the
 * larger scale, and presents it to screen readers as an image. The constructor takes a normal and
 * a double-resolution image from embedded resources through the image cache. getLogoTransform
 * computes one placement for a logo of logoWidth x logoHeight. paint first maps whichever image it
 * picks onto that logical size, then applies the placement, so both images land on the same
 * pixels.
 */
#include "dialogs/Title.h"

#include "TarnResources.h"

#include <cmath>

Title::Title()
    : logo (juce::ImageCache::getFromMemory (TarnResources::TarnLogo_png, TarnResources::TarnLogo_pngSize)),
      logoAtTwice (juce::ImageCache::getFromMemory (TarnResources::TarnLogo2x_png, TarnResources::TarnLogo2x_pngSize))
{
    setTitle ("Tarn Limiter 2");
    // Clicks on the title pass through to whatever lies under it.
    setInterceptsMouseClicks (false, false);
    setSize (516, 102);
}

Title::~Title() = default;

juce::AffineTransform Title::getLogoTransform (int width, int height)
{
    // For a 516 x 102 title: 516 / 217 ≈ 2.38 and 102 / 40 = 2.55, so s = 2.55 and the shift is
    // (102 − 40 × 2.55) / 2 = 0. For a 20 x 40 title s = 1, and everything right of x = 20 is cut
    // off.
    const float s = juce::jmax ((float) width / (float) logoWidth, (float) height / (float) logoHeight);
    return juce::AffineTransform::scale (s).translated (0.0f, ((float) height - (float) logoHeight * s) * 0.5f);
}

void Title::paint (juce::Graphics& g)
{
    // A missing or empty image paints nothing rather than dividing by a zero size below.
    if (! logo.isValid() || logo.getWidth() <= 0 || logo.getHeight() <= 0)
        return;

    g.setColour (juce::Colours::black); // the logo at full opacity
    const auto transform = getLogoTransform (getWidth(), getHeight());
    // The determinant of a uniform scale s is s², so its root is s. Multiplied by the context's
    // physical scale, it gives device pixels per logo pixel: s = 1 in a window at scale 2 gives 2.
    const float pixelsPerLogoPixel = transform.getDeterminant() > 0.0f
                                         ? std::sqrt (transform.getDeterminant()) * g.getInternalContext().getPhysicalPixelScaleFactor()
                                         : 0.0f;

    // The small margin above 1 keeps the normal logo at exactly one device pixel per logo pixel.
    if (pixelsPerLogoPixel > 1.01f && logoAtTwice.isValid())
        g.drawImageTransformed (logoAtTwice, juce::AffineTransform::scale ((float) logoWidth / (float) logoAtTwice.getWidth(),
                                                                           (float) logoHeight / (float) logoAtTwice.getHeight())
                                                 .followedBy (transform));
    else
        g.drawImageTransformed (logo, juce::AffineTransform::scale ((float) logoWidth / (float) logo.getWidth(),
                                                                    (float) logoHeight / (float) logo.getHeight())
                                          .followedBy (transform));
}

std::unique_ptr<juce::AccessibilityHandler> Title::createAccessibilityHandler()
{
    return std::make_unique<juce::AccessibilityHandler> (*this, juce::AccessibilityRole::image);
}
