#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

// The decibel grid: faint bands across the history graph between the scale's
// label heights (every other gap shaded) and short tick lines across each
// meter column at those heights, plus an optional highlight line. Clicks pass
// through to whatever lies below (children excepted).
//
// Heights are pixels from the top of this component, which shares its top and
// height with the scales; they are drawn on whole pixels, as the meters' colour
// steps are, so both line up.
class HorizontalLines : public juce::Component
{
public:
    HorizontalLines();

    // The label heights of the right-hand scale (any order; sorted and
    // repeats dropped). Resets the highlight position and repaints.
    void setPositions (std::vector<float> positions);
    const std::vector<float>& getPositions() const noexcept { return positions; }

    // The meter columns, right to left from the right edge, and the width of
    // the graph the bands cover. Resets the highlight position; repaints if
    // anything changed.
    void setLayout (int meterWidth, int meterCount, int meterGap, int graphWidth);

    // A height at which a full-width line is drawn in the highlight colour and
    // near which (10 px) no meter ticks are drawn; -1 for none.
    void setHighlightPosition (float position);
    float getHighlightPosition() const noexcept { return highlightPosition; }
    void setHighlightColour (juce::Colour);

    // The colour of the ticks; the bands use it with alpha 0x33.
    // mutedPurple at alpha 0x80 by default.
    void setLineColour (juce::Colour);
    juce::Colour getLineColour() const noexcept { return lineColour; }
    juce::Colour getBandColour() const noexcept { return lineColour.withAlpha ((juce::uint8) 0x33); }

    void setDrawBands (bool);
    void setDrawMeterTicks (bool);
    void setDrawHighlight (bool);

    void paint (juce::Graphics&) override;

private:
    void drawTicksAt (juce::Graphics&, float position) const;

    juce::Colour lineColour, highlightColour;
    std::vector<float> positions;
    float highlightPosition = -1.0f;
    bool drawBands = true, drawMeterTicks = true, drawHighlight = true;
    int graphWidth = 0, meterWidth = 15, meterCount = 4, meterGap = 10;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HorizontalLines)
};
