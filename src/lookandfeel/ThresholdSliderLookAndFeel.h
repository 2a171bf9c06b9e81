#pragma once

#include "lookandfeel/LookAndFeelOrvik.h"

// The look of the threshold control beside the graph: a vertical slider
// drawn as a thin line in the slider's background colour with a marker in its
// thumb colour that points left, towards the graph, at the slider's position.
// The marker never leaves the top of the slider: its top edge is at y = 2 or
// lower. Every other slider style is drawn by the base.
//
// Message thread only.
class ThresholdSliderLookAndFeel : public LookAndFeelOrvik
{
public:
    ThresholdSliderLookAndFeel();
    ~ThresholdSliderLookAndFeel() override;

    void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height,
                           float sliderPos, float minSliderPos, float maxSliderPos,
                           juce::Slider::SliderStyle, juce::Slider&) override;

    // Where the marker sits for a slider area starting at x with the given
    // width and the slider's position (the square the left-pointing shape
    // fills; its tip is the middle of the left edge).
    static juce::Rectangle<float> getMarkerBounds (int x, int width, float sliderPos);

    static constexpr float markerSize = 10.0f;
    static constexpr float lineThickness = 2.0f;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ThresholdSliderLookAndFeel)
};
