#include "visualisation/TimeLine.h"

#include "lookandfeel/Fonts.h"
#include "lookandfeel/Palette.h"

#include <cmath>

namespace
{
juce::String twoDigits (juce::int64 value) { return (value < 10 ? "0" : "") + juce::String (value); }

// The interval between labels for a zoom, and the decimals of their seconds;
// n is the time covered by six text heights (72 pixels) in milliseconds.
// Below 61 ms nothing changes.
bool chooseInterval (double n, int& intervalMs, int& decimals)
{
    if (n <= 60.0)
        return false;
    decimals = 0;
    if (n <= 200.0)
    {
        intervalMs = 500;
        decimals = 1;
    }
    else if (n <= 1200.0)
        intervalMs = 1000;
    else if (n <= 2000.0)
        intervalMs = 2000;
    else if (n <= 4000.0)
        intervalMs = 5000;
    else if (n <= 10000.0)
        intervalMs = 10000;
    else if (n <= 30000.0)
        intervalMs = 20000;
    else if (n <= 40000.0)
        intervalMs = 60000;
    else
        intervalMs = (int) std::min (std::floor (n / 5000.0) * 10000.0, 2.0e9);
    return true;
}
} // namespace

juce::String formatTimeLabel (double seconds, int decimals)
{
    decimals = juce::jlimit (0, 3, decimals);
    juce::int64 whole, fraction = 0, unitsPerSecond = 1;
    if (decimals == 0)
        whole = (juce::int64) std::floor (seconds);
    else
    {
        // Counted in units of the last decimal, so 59.96 s shows as 01:00.0.
        for (int i = 0; i < decimals; ++i)
            unitsPerSecond *= 10;
        const auto units = std::llround (seconds * (double) unitsPerSecond);
        whole = units / unitsPerSecond;
        fraction = units % unitsPerSecond;
    }

    const auto hours = whole / 3600;
    const auto minutes = (whole / 60) % 60;
    auto text = (hours > 0 ? juce::String (hours) + ":" : juce::String()) + twoDigits (minutes) + ":"
                + twoDigits (whole % 60);
    if (decimals > 0)
        text << "." << juce::String (fraction).paddedLeft ('0', decimals);
    return text;
}

TimeLine::TimeLine()
    : lineColour (Palette::mutedPurple),
      font (Fonts::regularFont().withHeight (textHeight))
{
    setInterceptsMouseClicks (false, false);
}

void TimeLine::setRange (juce::int64 newEndTimeMs, float newMsPerPixel)
{
    if (! (std::isfinite (newMsPerPixel) && newMsPerPixel > 0.0f))
        return;

    auto newInterval = intervalMs, newDecimals = decimals;
    chooseInterval (std::trunc (textHeight * 6.0 * (double) newMsPerPixel), newInterval, newDecimals);

    if (newEndTimeMs == endTimeMs && newMsPerPixel == msPerPixel && newInterval == intervalMs && newDecimals == decimals)
        return;

    // Scrolling moves the ticks and their labels and nothing else: only
    // those are repainted, where they were and where they are now.
    const bool scrolled = newMsPerPixel == msPerPixel && newInterval == intervalMs && newDecimals == decimals;
    const auto before = scrolled ? getTicks() : std::vector<Tick>();

    endTimeMs = newEndTimeMs;
    msPerPixel = newMsPerPixel;
    intervalMs = newInterval;
    decimals = newDecimals;

    if (! scrolled)
    {
        repaint();
        return;
    }
    const auto after = getTicks();
    for (const auto* ticks : { &before, &after })
        for (const auto& tick : *ticks)
            repaintTick (tick.x);
}

void TimeLine::repaintTick (float x)
{
    const auto left = (int) std::floor (x);
    if (left + 64 < 0 || left >= getWidth())
        return;
    repaint (left, 0, 1, getHeight());
    repaint (left + 1, axisOffset - 41, 62, 32); // the label's box, with a pixel to spare
}

void TimeLine::setAxisOffset (int newAxisOffset)
{
    if (axisOffset == newAxisOffset)
        return;
    axisOffset = newAxisOffset;
    repaint();
}

void TimeLine::setLineColour (juce::Colour newColour)
{
    if (lineColour == newColour)
        return;
    lineColour = newColour;
    repaint();
}

template <typename Visitor>
void TimeLine::forEachTick (Visitor&& visit) const
{
    // The tick nearest the end, then one every interval to the left, as many
    // as the width holds plus one; times before 0 have none.
    const auto width = (double) getWidth();
    const auto interval = (double) intervalMs;
    const auto step = interval / (double) msPerPixel;
    const auto nearest = std::round ((double) endTimeMs / interval) * interval;
    const auto x0 = std::trunc (width - ((double) endTimeMs - nearest) / (double) msPerPixel);

    for (int k = 0; (double) k < width / step + 1.0; ++k)
    {
        const auto seconds = (nearest - k * interval) / 1000.0;
        if (seconds < 0.0)
            break;
        visit ((float) std::floor (x0 - k * step), seconds);
    }
}

std::vector<TimeLine::Tick> TimeLine::getTicks() const
{
    std::vector<Tick> ticks;
    forEachTick ([&ticks] (float x, double seconds) { ticks.push_back ({ x, seconds }); });
    return ticks;
}

void TimeLine::paint (juce::Graphics& g)
{
    const auto width = (float) getWidth();
    const auto height = (float) getHeight();
    g.setFont (font);
    g.setColour (lineColour);

    if (width > 0.0f)
        g.fillRect (0.0f, (float) axisOffset - 8.0f, width, 1.0f);

    const auto labelTop = (float) axisOffset - 40.0f;
    forEachTick ([&] (float x, double seconds)
    {
        if (x + 62.0f < 0.0f || x >= width)
            return; // neither the line nor the label would show
        g.fillRect (x, 0.0f, 1.0f, height);
        g.drawText (formatTimeLabel (seconds, decimals), juce::Rectangle<float> (x + 2.0f, labelTop, 60.0f, 30.0f),
                    juce::Justification::left, false);
    });
}
