/*
 * Turns over regions into red rectangles on a time axis and fills them. layOut maps each region's
 * span, from HistoryTimes::overRegionMs, to x pixels from startMs at msPerPixel and merges
 * neighbours into one pending mark; draw fills the result. The loop stops at the first region that
 * starts past the right edge, so regions must come in time order.
 */
#include "visualisation/OverMarkers.h"

#include "lookandfeel/Palette.h"
#include "visualisation/HistoryTimes.h"

#include <algorithm>

namespace OverMarkers
{
std::vector<juce::Rectangle<float>> layOut (const std::vector<tarn::OverRegion>& regions, float sampleRate, double startMs,
                                            double msPerPixel, float width, float top, float height)
{
    std::vector<juce::Rectangle<float>> marks;
    // The negated test also rejects a NaN scale, so a zero, negative or NaN scale, or no width,
    // gives no marks.
    if (! (msPerPixel > 0.0) || width <= 0.0f)
        return marks;

    float left = 0.0f, right = 0.0f;
    bool pending = false;
    // Example: a pending mark from -4 to 1 becomes 0 to 2, a 2-pixel mark at the left edge.
    const auto flush = [&]
    {
        if (! pending)
            return;
        left = std::max (0.0f, left);
        right = std::max (right, left + 2.0f);
        if (left < width)
            marks.emplace_back (left, top, right - left, height);
        pending = false;
    };

    for (const auto& region : regions)
    {
        const auto ms = HistoryTimes::overRegionMs (region, sampleRate);
        const auto x0 = (float) ((ms.startMs - startMs) / msPerPixel);
        const auto x1 = (float) ((ms.endMs - startMs) / msPerPixel);
        if (x1 < 0.0f)
            continue;
        if (x0 >= width)
            break;
        // Example: pending 10 to 12 and the next region starts at 14.5: the gap of 2.5 pixels
        // merges it, and right becomes max (12, x1).
        if (pending && x0 - right < 3.0f)
            right = std::max (right, x1);
        else
        {
            flush();
            left = x0;
            right = x1;
            pending = true;
        }
    }
    flush();
    return marks;
}

void draw (juce::Graphics& g, const std::vector<juce::Rectangle<float>>& marks)
{
    if (marks.empty())
        return;
    g.setColour (Palette::alertRed);
    for (const auto& mark : marks)
        g.fillRect (mark);
}
} // namespace OverMarkers
