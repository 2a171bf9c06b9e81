// The history graph's gradient fills, drawn as bands of solid colour: the
// same picture as the framework's own gradient fill.
#include "visualisation/VerticalGradientFill.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// A filled curve like the graph's: a noisy top edge, the baseline at the bottom.
juce::Path curve()
{
    juce::Path path;
    path.startNewSubPath (0.0f, 700.0f);
    for (int x = 0; x <= 1460; x += 2)
        path.lineTo ((float) x, 150.0f + 60.0f * std::sin ((float) x * 0.05f) + (float) (x % 7) * 3.0f);
    path.lineTo (1460.0f, 700.0f);
    path.closeSubPath();
    path.addRectangle (300.5f, 20.25f, 40.0f, 30.0f); // a second, small shape
    return path;
}

struct Difference
{
    int largest = 0;
    long pixels = 0;
};

// The largest difference on any channel, and how many pixels differ.
Difference compare (const juce::Image& a, const juce::Image& b)
{
    Difference d;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);
            const auto channel = std::max ({ std::abs ((int) p.getRed() - (int) q.getRed()),
                                             std::abs ((int) p.getGreen() - (int) q.getGreen()),
                                             std::abs ((int) p.getBlue() - (int) q.getBlue()),
                                             std::abs ((int) p.getAlpha() - (int) q.getAlpha()) });
            d.largest = std::max (d.largest, channel);
            d.pixels += channel > 0 ? 1 : 0;
        }
    return d;
}
} // namespace

TEST (VerticalGradientFill, DrawsWhatTheFrameworksGradientFillDraws)
{
    struct Case
    {
        float scale, opacity;
        juce::ColourGradient gradient;
    };
    const auto cyan = juce::ColourGradient::vertical (juce::Colour (0x8000d0ce), 100.0f, juce::Colour (0x30005e7b), 800.0f);
    const auto upwards = juce::ColourGradient::vertical (juce::Colour (0x0000d0ce), 0.0f, juce::Colour (0xff00d0ce), 800.0f);
    const auto pink = juce::ColourGradient::vertical (juce::Colour (0x4cff2f6f), 100.0f, juce::Colour (0xffff2f6f), 800.0f);
    const auto flat = juce::ColourGradient::vertical (juce::Colour (0xff5b3499), 100.0f, juce::Colour (0xff5b3499), 800.0f);
    const auto slanted = juce::ColourGradient (juce::Colour (0xffac80ce), 0.0f, 100.0f, juce::Colour (0xff5b3499), 200.0f, 800.0f, false);
    for (const auto& c : { Case { 1.0f, 1.0f, cyan }, Case { 2.0f, 1.0f, cyan }, Case { 1.5f, 0.2f, cyan }, Case { 1.0f, 0.4f, upwards },
                           Case { 2.0f, 0.4f, upwards }, Case { 1.0f, 1.0f, pink }, Case { 2.0f, 1.0f, flat }, Case { 1.0f, 1.0f, slanted } })
    {
        SCOPED_TRACE (juce::String (c.scale) + " " + juce::String (c.opacity) + " " + c.gradient.getColour (0).toDisplayString (true));
        const auto width = (int) (1460 * c.scale), height = (int) (800 * c.scale);
        juce::Image framework (juce::Image::ARGB, width, height, true), banded (juce::Image::ARGB, width, height, true);
        for (auto* image : { &framework, &banded })
        {
            juce::Graphics g (*image);
            g.fillAll (juce::Colour (0xff23183e));
            g.addTransform (juce::AffineTransform::scale (c.scale));
            g.setOrigin (0, 60); // where the curves start in the view
            if (image == &framework)
            {
                g.setGradientFill (c.gradient);
                g.setOpacity (c.opacity);
                g.fillPath (curve());
            }
            else
                fillWithVerticalGradient (g, curve(), c.gradient, c.opacity);
        }
        // At most 1/255 apart: a translucent colour whose premultiplied channel
        // equals its alpha (a saturated channel) has no unpremultiplied form,
        // so such rows come out one step darker.
        EXPECT_LE (compare (framework, banded).largest, 1);
    }
}
