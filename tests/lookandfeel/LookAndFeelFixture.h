#pragma once

// Shared pieces of the look-and-feel tests: a fixture that installs the look as
// the application's default (as the editor does, so every font renders in the
// embedded face), a plain backdrop to put widgets on, and pixel helpers.
#include "lookandfeel/LookAndFeelOrvik.h"
#include "lookandfeel/Palette.h"
#include "support/gui/Snapshots.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace tarn::test
{
class LookAndFeelTest : public ::testing::Test
{
protected:
    LookAndFeelTest() { juce::LookAndFeel::setDefaultLookAndFeel (&laf); }
    ~LookAndFeelTest() override { juce::LookAndFeel::setDefaultLookAndFeel (nullptr); }

    LookAndFeelOrvik laf;
};

// The same, for the tests that read the live pointer (run under Xvfb).
class LookAndFeelTestWithDisplay : public LookAndFeelTest
{
};

// A backdrop in one colour with the widgets as children, like a panel of the editor.
struct Stage final : juce::Component
{
    Stage (int width, int height, juce::Colour backgroundIn = Palette::deepPurple) : background (backgroundIn)
    {
        setSize (width, height);
        setOpaque (true);
    }

    void paint (juce::Graphics& g) override
    {
        g.fillAll (background);
        if (onPaint)
            onPaint (g);
    }

    template <typename... Children>
    void add (Children&... children)
    {
        (addAndMakeVisible (children), ...);
    }

    juce::Colour background;
    std::function<void (juce::Graphics&)> onPaint;
};

// The colour the given colour shows over an opaque background.
inline juce::Colour over (juce::Colour background, juce::Colour colour)
{
    return background.overlaidWith (colour);
}

// The bounding box of the pixels the predicate accepts (empty when none).
inline juce::Rectangle<int> boundsWhere (const juce::Image& image, const std::function<bool (juce::Colour)>& accept)
{
    int left = image.getWidth(), top = image.getHeight(), right = -1, bottom = -1;
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (accept (data.getPixelColour (x, y)))
            {
                left = juce::jmin (left, x);
                right = juce::jmax (right, x);
                top = juce::jmin (top, y);
                bottom = juce::jmax (bottom, y);
            }
    if (right < 0)
        return {};
    return { left, top, right - left + 1, bottom - top + 1 };
}

// Whether a pixel is far from the background (text, marks): the largest
// channel difference is above the threshold.
inline std::function<bool (juce::Colour)> differsFrom (juce::Colour background, int threshold = 96)
{
    return [background, threshold] (juce::Colour c)
    {
        const int d = juce::jmax (std::abs ((int) c.getRed() - (int) background.getRed()),
                                  std::abs ((int) c.getGreen() - (int) background.getGreen()),
                                  std::abs ((int) c.getBlue() - (int) background.getBlue()));
        return d > threshold;
    };
}

// The two pictures of a snapshot with their scales, for checks at both.
struct Scaled
{
    const juce::Image& image;
    float scale;
};
inline std::array<Scaled, 2> bothScales (const SnapshotPair& pair)
{
    return { Scaled { pair.scale1, 1.0f }, Scaled { pair.scale2, 2.0f } };
}

// A point at an angle (radians, clockwise from twelve o'clock) and a radius from a centre.
inline juce::Point<float> onCircle (juce::Point<float> centre, float radius, float angle)
{
    return { centre.x + radius * std::sin (angle), centre.y - radius * std::cos (angle) };
}
} // namespace tarn::test
