/*
 * Draws the whole recording as a bar of recorded and empty runs, with the over markers, a line at
 * the newest position and an outline of the main view, and owns a PreviewScope window over part of
 * the bar. update samples hasData into runs once, and paint only turns the stored milliseconds
 * into x through getMsPerPixel. placeWindow and mouseDown move the scope, and getWindowStartMs and
 * getWindowEndMs read its bounds back into milliseconds at the same scale. All of these therefore
 * depend on the component's current width.
 */
#include "visualisation/FullOverview.h"

#include "lookandfeel/Palette.h"
#include "visualisation/OverMarkers.h"

#include <algorithm>
#include <cmath>

FullOverview::FullOverview()
    : scope (2, false)
{
    setMouseCursor (juce::MouseCursor::CrosshairCursor);
    addAndMakeVisible (scope);
    // The scope's own presses are forwarded, so a caller learns of presses on the window and on
    // the bar through the one onInteraction callback.
    scope.onInteraction = [this]
    {
        if (onInteraction)
            onInteraction();
    };
}

double FullOverview::getMsPerPixel() const noexcept
{
    // Zero while the bar has no width; every caller here treats a non-positive scale as nothing to
    // place or draw.
    return getWidth() > 0 ? (double) recordedMs / (double) getWidth() : 0.0;
}

void FullOverview::update (std::uint64_t newRecordedMs, std::uint64_t newLastRecordedMs, float newSampleRate,
                           const std::vector<tarn::OverRegion>& newOverRegions,
                           const std::function<bool (std::uint64_t, std::uint64_t)>& hasData)
{
    // Walk the recording in steps of three pixels; neighbouring steps with
    // the same answer make one run.
    nextRuns.clear();
    const auto width = getWidth();
    if (width > 0 && newRecordedMs > 0 && hasData)
    {
        // A step is three pixels' worth of milliseconds, and never less than 1: 1,800,000 ms over
        // 600 px gives 9000 ms per step, so hasData is asked 200 times.
        const auto step = std::max<std::uint64_t> (1, (std::uint64_t) std::llround (3.0 * (double) newRecordedMs / (double) width));
        for (std::uint64_t start = 0; start < newRecordedMs; start += step)
        {
            // The last step is cut at recordedMs, so runs never reach past the recording.
            const auto end = std::min (start + step, newRecordedMs);
            const bool data = hasData (start, end);
            // Equal neighbours merge, so consecutive runs differ in hasData and together cover [0,
            // recordedMs) without gaps.
            if (! nextRuns.empty() && nextRuns.back().hasData == data)
                nextRuns.back().endMs = end;
            else
                nextRuns.push_back ({ start, end, data });
        }
    }

    // Compared before the swap; nextRuns stays a member, so its storage is reused on the next
    // update.
    const bool changed = nextRuns != runs || newRecordedMs != recordedMs || newLastRecordedMs != lastRecordedMs
                         || newSampleRate != sampleRate || newOverRegions != overRegions;
    runs.swap (nextRuns);
    recordedMs = newRecordedMs;
    lastRecordedMs = newLastRecordedMs;
    sampleRate = newSampleRate;
    // Copied only when different, which avoids a vector copy on every tick.
    if (newOverRegions != overRegions)
        overRegions = newOverRegions;
    if (changed)
        repaint();
}

void FullOverview::setViewRange (std::uint64_t start, std::uint64_t end)
{
    if (start == viewStartMs && end == viewEndMs)
        return;
    viewStartMs = start;
    viewEndMs = end;
    repaint();
}

void FullOverview::placeWindow (std::uint64_t startMs, std::uint64_t spanMs)
{
    const auto e = getMsPerPixel();
    if (! (e > 0.0))
        return;
    const auto width = getWidth();
    // The window's width is the span in pixels, clamped between the scope's minimum (capped at the
    // bar's width) and the whole bar; a 600000 ms span at 3000 ms per pixel gives 200 px.
    auto w = juce::jlimit (std::min (scope.getMinimumWindowWidth(), width), width, (int) std::lround ((double) spanMs / e));
    // Clamping x keeps the whole window on the bar, so a start near the end shifts the window left
    // instead of cutting it.
    auto x = juce::jlimit (0, width - w, (int) std::lround ((double) startMs / e));
    scope.setBounds (x, 0, w, getHeight());
}

std::uint64_t FullOverview::getWindowStartMs() const noexcept
{
    // A negative x counts as 0, so the result never wraps when cast to unsigned.
    return (std::uint64_t) std::llround ((double) std::max (0, scope.getX()) * getMsPerPixel());
}

std::uint64_t FullOverview::getWindowEndMs() const noexcept
{
    return (std::uint64_t) std::llround ((double) std::max (0, scope.getRight()) * getMsPerPixel());
}

// Only the height follows the bar; the window's x and width are left to placeWindow or the user.
void FullOverview::resized() { scope.setBounds (scope.getX(), 0, scope.getWidth(), getHeight()); }

void FullOverview::mouseDown (const juce::MouseEvent& e)
{
    // A click outside the window centres the window on it: a jump.
    if (scope.getBounds().contains (e.getPosition()))
        return;
    const auto w = scope.getWidth();
    // Centres the window on the click, clamped to the bar; a window wider than the bar goes to 0.
    const auto left = juce::jlimit (0, std::max (0, getWidth() - w), e.x - w / 2);
    scope.setTopLeftPosition (left, 0);
    // Both flags stay set until the caller clears them through setUserMoved and clearJumped.
    scope.setUserMoved (true);
    jumped = true;
    if (onInteraction)
        onInteraction();
}

void FullOverview::paint (juce::Graphics& g)
{
    const auto width = (float) getWidth();
    const auto height = (float) getHeight();
    const auto e = getMsPerPixel();
    if (width <= 0.0f || ! (e > 0.0))
        return;

    // The run bar is barHeight tall and centred vertically.
    const auto barTop = (height - barHeight) / 2.0f;
    for (const auto& run : runs)
    {
        const auto x0 = (float) ((double) run.startMs / e);
        const auto x1 = (float) ((double) run.endMs / e);
        g.setColour (run.hasData ? Palette::activeGreen : Palette::mutedPurple);
        g.fillRect (juce::Rectangle<float> (x0, barTop, x1 - x0, barHeight));
    }

    OverMarkers::draw (g, OverMarkers::layOut (overRegions, sampleRate, 0.0, e, width, 0.0f, 5.0f));

    g.setColour (Palette::mutedPurple);
    // The newest position is a one-pixel column, floored to a whole pixel and kept inside the
    // right edge.
    g.fillRect (juce::Rectangle<float> (std::min (width - 1.0f, (float) std::floor ((double) lastRecordedMs / e)), 0.0f, 1.0f, height));
    // The outline is drawn only for a non-empty view range and is not clamped to the bar.
    if (viewEndMs > viewStartMs)
        g.drawRect (juce::Rectangle<float> ((float) ((double) viewStartMs / e), 1.0f,
                                            (float) ((double) (viewEndMs - viewStartMs) / e), height - 2.0f),
                    1.0f);
}
