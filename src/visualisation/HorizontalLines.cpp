/*
 * Draws the decibel grid from a sorted list of heights: shaded bands between pairs of heights,
 * short ticks in each meter column and a highlight line. Each setter compares with the stored
 * value and repaints only on a change, except setPositions, which always repaints. Both
 * setPositions and setLayout reset the highlight to -1.
 */
#include "visualisation/HorizontalLines.h"

#include "lookandfeel/Palette.h"
#include "visualisation/FastFill.h"

#include <algorithm>
#include <cmath>
#include <utility>

HorizontalLines::HorizontalLines()
    : lineColour (Palette::mutedPurple.withAlpha (0x80)),
      highlightColour (Palette::transparentBlack)
{
    // Clicks on this component pass through to whatever lies below, while children still receive
    // theirs.
    setInterceptsMouseClicks (false, true);
}

void HorizontalLines::setPositions (std::vector<float> newPositions)
{
    // Non-finite heights are dropped before sorting, because a NaN would break the ordering the
    // sort relies on.
    newPositions.erase (std::remove_if (newPositions.begin(), newPositions.end(), [] (float p) { return ! std::isfinite (p); }),
                        newPositions.end());
    std::sort (newPositions.begin(), newPositions.end());
    // unique removes only adjacent repeats, which is why the sort comes first.
    newPositions.erase (std::unique (newPositions.begin(), newPositions.end()), newPositions.end());
    positions = std::move (newPositions);
    highlightPosition = -1.0f;
    repaint();
}

void HorizontalLines::setLayout (int newMeterWidth, int newMeterCount, int newMeterGap, int newGraphWidth)
{
    // A pending highlight also counts as a change, so the reset to -1 below gets repainted away.
    const auto changed = newMeterWidth != meterWidth || newMeterCount != meterCount || newMeterGap != meterGap
                         || newGraphWidth != graphWidth || highlightPosition != -1.0f;
    meterWidth = newMeterWidth;
    meterCount = newMeterCount;
    meterGap = newMeterGap;
    graphWidth = newGraphWidth;
    highlightPosition = -1.0f;
    if (changed)
        repaint();
}

void HorizontalLines::setHighlightPosition (float position)
{
    if (highlightPosition == position)
        return;
    highlightPosition = position;
    repaint();
}

void HorizontalLines::setHighlightColour (juce::Colour c)
{
    if (highlightColour == c)
        return;
    highlightColour = c;
    repaint();
}

void HorizontalLines::setLineColour (juce::Colour c)
{
    if (lineColour == c)
        return;
    lineColour = c;
    repaint();
}

void HorizontalLines::setDrawBands (bool b)
{
    // exchange stores the new flag and returns the old one, so a single comparison both sets the
    // flag and tests for a change.
    if (std::exchange (drawBands, b) != b)
        repaint();
}

void HorizontalLines::setDrawMeterTicks (bool b)
{
    if (std::exchange (drawMeterTicks, b) != b)
        repaint();
}

void HorizontalLines::setDrawHighlight (bool b)
{
    if (std::exchange (drawHighlight, b) != b)
        repaint();
}

void HorizontalLines::drawTicksAt (juce::Graphics& g, float position) const
{
    // Whole pixel rows keep the ticks aligned with the meters' colour steps.
    const auto y = std::floor (position);
    auto right = getWidth();
    // Columns run leftwards from the right edge. With width 15, gap 10 and a 200 px component, the
    // ticks span 185 to 200, 160 to 175, 135 to 150 and 110 to 125.
    for (int column = 0; column < meterCount; ++column)
    {
        g.fillRect ((float) (right - meterWidth), y, (float) meterWidth, 1.0f);
        right -= meterWidth + meterGap;
    }
}

void HorizontalLines::paint (juce::Graphics& g)
{
    // Every other gap between the label heights, from the top one down.
    if (drawBands && graphWidth > 0 && positions.size() >= 2)
    {
        // They cover half the graph: blended many pixels at a time.
        const auto colour = getBandColour();
        // The pairs (0,1), (2,3) and so on shade every other gap. An odd last height has no
        // partner and shades nothing.
        for (size_t i = 0; i + 1 < positions.size(); i += 2)
        {
            const auto top = std::floor (positions[i]), bottom = std::floor (positions[i + 1]);
            if (bottom > top)
                FastFill::fillRect (g, { 0.0f, top, (float) graphWidth, bottom - top }, colour);
        }
    }

    if (drawMeterTicks)
    {
        g.setColour (lineColour);
        for (auto position : positions)
            if (std::abs (position - highlightPosition) > 10.0f)
                drawTicksAt (g, position);
    }

    // A highlight at height 0, or one with highlight drawing off, falls to the else branch, which
    // draws ticks at the highlight height instead. A highlight of -1 draws nothing.
    if (drawHighlight && highlightPosition > 0.0f)
    {
        g.setColour (highlightColour);
        g.fillRect (0.0f, std::floor (highlightPosition), (float) getWidth(), 1.0f);
    }
    else if (drawMeterTicks && highlightPosition >= 0.0f)
    {
        g.setColour (lineColour);
        drawTicksAt (g, highlightPosition);
    }
}
