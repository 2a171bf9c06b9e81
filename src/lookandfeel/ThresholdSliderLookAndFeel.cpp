/*
 * Draws the threshold slider: in the vertical style, a line at 40% of the area's width and a
 * left-pointing marker whose square comes from getMarkerBounds, so that other code can locate the
 * marker; other styles go to the base look.
 */
#include "lookandfeel/ThresholdSliderLookAndFeel.h"

ThresholdSliderLookAndFeel::ThresholdSliderLookAndFeel() = default;
ThresholdSliderLookAndFeel::~ThresholdSliderLookAndFeel() = default;

juce::Rectangle<float> ThresholdSliderLookAndFeel::getMarkerBounds (int x, int width, float sliderPos)
{
    const float lx = (float) x + 0.4f * (float) width;
    // The lift above the position is 40% of the width, capped at 2; clamping to 4 and then
    // subtracting 2 keeps the top at 2 or lower. Width 10 at position 50 gives 48, so top 46;
    // position 3 gives 1, clamped to 4, so top 2.
    const int top = juce::jmax ((int) (sliderPos - juce::jmin (0.4f * (float) width, 2.0f)), 4) - 2;
    return { lx - 6.0f, (float) top, markerSize, markerSize };
}

void ThresholdSliderLookAndFeel::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height,
                                                   float sliderPos, float minSliderPos, float maxSliderPos,
                                                   juce::Slider::SliderStyle style, juce::Slider& slider)
{
    if (style != juce::Slider::LinearVertical)
    {
        LookAndFeelOrvik::drawLinearSlider (g, x, y, width, height, sliderPos, minSliderPos, maxSliderPos, style, slider);
        return;
    }

    const float lx = (float) x + 0.4f * (float) width;
    juce::Path line;
    line.startNewSubPath (lx, (float) (y + height));
    line.lineTo (lx, (float) y);
    g.setColour (slider.findColour (juce::Slider::backgroundColourId));
    g.strokePath (line, juce::PathStrokeType (lineThickness, juce::PathStrokeType::mitered, juce::PathStrokeType::square));

    // No value fill: the marker alone shows the threshold.
    const auto marker = getMarkerBounds (x, width, sliderPos);
    fillPointer (g, marker.getX(), marker.getY(), markerSize, slider.findColour (juce::Slider::thumbColourId), 3);
}
