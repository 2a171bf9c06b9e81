#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// A time-axis label: [hours ":"] minutes ":" seconds, minutes and seconds with
// two digits, hours only when above 0 (00:05, 01:30, 1:02:00). With decimals
// the seconds carry that many decimal places (00:05.5); without, the whole
// seconds are taken by truncation.
juce::String formatTimeLabel (double seconds, int decimals);

// The time axis of the history graph: a horizontal axis line, a vertical line
// at every labelled time and the labels beside them. The interval between
// labels follows the zoom so that they stay about 72 pixels or more apart.
// Passive: takes no mouse input.
class TimeLine : public juce::Component
{
public:
    TimeLine();

    // The time at the right edge and the milliseconds per pixel; chooses the
    // interval between labels. Repaints only when something changed: when
    // only the end moved (scrolling), just the ticks' lines and labels where
    // they were and where they are now.
    void setRange (juce::int64 endTimeMs, float msPerPixel);

    juce::int64 getEndTimeMs() const noexcept { return endTimeMs; }
    float getMsPerPixel() const noexcept { return msPerPixel; }
    int getIntervalMs() const noexcept { return intervalMs; }
    int getDecimals() const noexcept { return decimals; }

    // Baseline of the axis (the line is drawn at axisOffset - 8, the labels'
    // boxes start at axisOffset - 40). 52 by default.
    void setAxisOffset (int newAxisOffset);
    int getAxisOffset() const noexcept { return axisOffset; }
    void setLineColour (juce::Colour);

    // The ticks the time line draws now, for its width: their x (whole
    // pixels) and their time in seconds, newest first.
    struct Tick
    {
        float x;
        double seconds;
    };
    std::vector<Tick> getTicks() const;

    static constexpr float textHeight = 12.0f;

    void paint (juce::Graphics&) override;

private:
    void repaintTick (float x);

    template <typename Visitor>
    void forEachTick (Visitor&& visit) const;

    juce::Colour lineColour;
    juce::Font font;
    juce::int64 endTimeMs = 0;
    float msPerPixel = 1.0f;
    int axisOffset = 52;
    int intervalMs = 1000;
    int decimals = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TimeLine)
};
