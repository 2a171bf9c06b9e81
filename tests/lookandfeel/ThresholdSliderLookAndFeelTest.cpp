// The threshold control's look: a thin line with a left-pointing marker that
// never rises above y = 2, no value fill, every other style the base's.
// Pictures in build/snapshots/lookandfeel/.
#include "lookandfeel/ThresholdSliderLookAndFeel.h"
#include "lookandfeel/Palette.h"
#include "support/gui/Snapshots.h"
#include "lookandfeel/LookAndFeelFixture.h"

#include <gtest/gtest.h>

namespace
{
using namespace tarn::test;

class ThresholdSliderLookAndFeelTest : public LookAndFeelTest
{
protected:
    ThresholdSliderLookAndFeel thresholdLook;
};

// The orange marker's pixels in a picture (component coordinates).
juce::Rectangle<float> markerIn (const juce::Image& image, float scale)
{
    return boundsWhere (image, [] (juce::Colour p) { return p.getRed() > 200 && p.getGreen() > 100 && p.getBlue() < 80; }).toFloat() / scale;
}

TEST_F (ThresholdSliderLookAndFeelTest, MarkerNeverRisesAboveTwo)
{
    // The look drawn straight into an image 20 wide: the marker's top is the
    // position less 2, but never above y = 2, whatever position it is given.
    struct Case
    {
        float sliderPos;
        float top;
    };
    const Case cases[] = {
        { -1000.0f, 2.0f }, { -5.0f, 2.0f }, { 0.0f, 2.0f }, { 2.0f, 2.0f }, { 5.9f, 2.0f },
        { 6.0f, 2.0f },     { 7.0f, 3.0f },  { 8.5f, 4.0f }, { 50.0f, 46.0f }, { 150.25f, 146.0f },
    };
    juce::Slider slider (juce::Slider::LinearVertical, juce::Slider::NoTextBox);
    slider.setColour (juce::Slider::thumbColourId, Palette::thresholdOrange);
    slider.setColour (juce::Slider::backgroundColourId, Palette::deepPurple);

    for (const auto& c : cases)
    {
        const auto bounds = ThresholdSliderLookAndFeel::getMarkerBounds (0, 20, c.sliderPos);
        EXPECT_FLOAT_EQ (bounds.getY(), c.top) << c.sliderPos;
        EXPECT_FLOAT_EQ (bounds.getX(), 2.0f) << c.sliderPos; // 0.4 of the width, less 6
        EXPECT_FLOAT_EQ (bounds.getWidth(), 10.0f) << c.sliderPos;

        for (const float scale : { 1.0f, 2.0f })
        {
            juce::Image image (juce::Image::ARGB, (int) (20 * scale), (int) (200 * scale), true);
            juce::Graphics g (image);
            g.addTransform (juce::AffineTransform::scale (scale));
            thresholdLook.drawLinearSlider (g, 0, 0, 20, 200, c.sliderPos, 0.0f, 0.0f, juce::Slider::LinearVertical, slider);

            const auto marker = markerIn (image, scale);
            ASSERT_FALSE (marker.isEmpty()) << c.sliderPos << " @" << scale;
            EXPECT_GE (marker.getY(), 2.0f) << c.sliderPos << " @" << scale;
            EXPECT_NEAR (marker.getY(), c.top, 0.5f) << c.sliderPos << " @" << scale;
            EXPECT_NEAR (marker.getHeight(), 10.0f, 0.5f) << c.sliderPos << " @" << scale;
        }
    }
}

TEST_F (ThresholdSliderLookAndFeelTest, LineAndMarkerOfTheThresholdControl)
{
    // As the threshold control sets its visible slider up: values 0 to 1,
    // vertical, no text box (80 x 20, read-only), in (0, 25, W, H - 26) of a
    // control 24 wide, a deep purple line and an orange marker.
    struct Case
    {
        const char* name;
        double value;
    };
    const Case cases[] = { { "top", 1.0 }, { "minus6dB", 0.501 }, { "bottom", 0.001 } };

    for (const auto& c : cases)
    {
        Stage stage (44, 320, Palette::nightPurple);
        juce::Slider slider (juce::Slider::LinearVertical, juce::Slider::NoTextBox);
        slider.setTextBoxStyle (juce::Slider::NoTextBox, true, 80, 20);
        slider.setRange (0.0, 1.0);
        slider.setLookAndFeel (&thresholdLook);
        slider.setColour (juce::Slider::thumbColourId, Palette::thresholdOrange);
        slider.setColour (juce::Slider::backgroundColourId, Palette::deepPurple);
        slider.setColour (juce::Slider::trackColourId, Palette::signalCyan); // must not show: no value fill
        slider.setValue (c.value, juce::dontSendNotification);
        slider.setBounds (10, 25, 24, 320 - 26);
        stage.add (slider);
        const auto pictures = snapshot (stage, juce::String ("lookandfeel/ThresholdSlider-") + c.name);
        slider.setLookAndFeel (nullptr);

        const auto position = (float) slider.getPositionOfValue (c.value);
        const auto expected = ThresholdSliderLookAndFeel::getMarkerBounds (0, 24, position) + slider.getPosition().toFloat();
        const float lx = 10.0f + 0.4f * 24.0f; // the line's centre
        for (const auto& [image, scale] : bothScales (pictures))
        {
            // The marker where the look puts it, its tip (the middle of its
            // left edge) leftmost: the sharp tip is faint, the head solid just right of it.
            const auto marker = markerIn (image, scale);
            EXPECT_NEAR (marker.getX(), expected.getX(), 1.5f) << c.name << " @" << scale;
            EXPECT_NEAR (marker.getY(), expected.getY(), 0.75f) << c.name << " @" << scale;
            EXPECT_NEAR (marker.getRight(), expected.getRight(), 0.75f) << c.name << " @" << scale;
            EXPECT_TRUE (pixelIsAtScale (image, scale, expected.getX() + 1.75f, expected.getCentreY(), Palette::thresholdOrange, 8))
                << c.name << " tip @" << scale;
            EXPECT_TRUE (pixelIsAtScale (image, scale, expected.getX() + 0.5f, expected.getY() + 0.5f, Palette::nightPurple, 8))
                << c.name << " @" << scale;
            // Its top never above y = 2 of the slider.
            EXPECT_GE (marker.getY(), (float) slider.getY() + 2.0f - 0.5f / scale) << c.name << " @" << scale;

            // The line, 2 wide, down to the slider's bottom; no value fill anywhere.
            const auto travelBottom = (float) slider.getY() + (float) slider.getPositionOfValue (0.0);
            const float away = expected.getBottom() + 20.0f < travelBottom ? expected.getBottom() + 20.0f : expected.getY() - 20.0f;
            EXPECT_TRUE (pixelIsAtScale (image, scale, lx, away, Palette::deepPurple)) << c.name << " @" << scale;
            EXPECT_TRUE (pixelIsAtScale (image, scale, lx - 2.0f, away, Palette::nightPurple)) << c.name << " @" << scale;
            EXPECT_TRUE (boundsOfColour (image, Palette::signalCyan, 60).isEmpty()) << c.name << " @" << scale;
        }
    }
}

TEST_F (ThresholdSliderLookAndFeelTest, OtherStylesAreTheBases)
{
    for (const auto style : { juce::Slider::LinearBar, juce::Slider::LinearBarVertical, juce::Slider::TwoValueVertical })
    {
        Stage stage (80, 200);
        juce::Slider slider (style, juce::Slider::NoTextBox);
        slider.setRange (-20.0, 20.0);
        if (style == juce::Slider::TwoValueVertical)
            slider.setMinAndMaxValues (-10.0, 5.0, juce::dontSendNotification);
        else
            slider.setValue (6.0, juce::dontSendNotification);
        slider.setColour (juce::Slider::trackColourId, Palette::signalCyan);
        slider.setColour (juce::Slider::thumbColourId, Palette::thresholdOrange);
        slider.setBounds (10, 10, 60, 180);
        stage.add (slider);

        const auto base = renderComponent (stage, 2.0f);
        slider.setLookAndFeel (&thresholdLook);
        const auto derived = renderComponent (stage, 2.0f);
        slider.setLookAndFeel (nullptr);

        const juce::Image::BitmapData a (base, juce::Image::BitmapData::readOnly), b (derived, juce::Image::BitmapData::readOnly);
        int differing = 0;
        for (int y = 0; y < base.getHeight(); ++y)
            for (int x = 0; x < base.getWidth(); ++x)
                differing += a.getPixelColour (x, y) != b.getPixelColour (x, y) ? 1 : 0;
        EXPECT_EQ (differing, 0) << (int) style;
    }
}
} // namespace
