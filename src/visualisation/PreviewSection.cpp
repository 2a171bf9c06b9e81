/*
 * Drives the preview strip: four history curves, the over marks and a line at the newest moment,
 * with the scope over the main view's range and, for a long recording, the overview bar above.
 * updateRange, called repeatedly, decides the strip's part of the recording (overviewStartMs,
 * overviewSpanMs) and the view range (viewStartMs, viewEndMs). It either follows the newest data
 * or reads them from the user's scope or bar window, then places the scope, updates the bar and
 * rebuilds the curve previews. Changes only set pictureChanged; the timer repaints. The horizontal
 * scale is shared with the main graph through the converter, and an edge drag writes it back.
 */
#include "visualisation/PreviewSection.h"

#include "lookandfeel/Palette.h"
#include "visualisation/FastFill.h"
#include "visualisation/HistoryTimes.h"
#include "visualisation/OverMarkers.h"
#include "visualisation/VerticalGradientFill.h"

#include <algorithm>
#include <cmath>

namespace
{
// A newest moment more than this far past the previous one counts as a jump, which hands the scope
// back to following.
constexpr std::uint64_t jumpForwardMs = 1000;
// The newest moment steps back by up to the latency when recording starts
// again (the warm-up); only a step back beyond that is a jump.
constexpr std::uint64_t jumpBackMs = 50;
// While the scope is held at either end of the strip, the strip scrolls by this many pixels' worth
// of time per update.
constexpr double scrollPixelsPerTick = 100.0;
// Includes the overview band: the curves are built for what remains below it.
constexpr float stripHeight = 50.0f;

// Negative and NaN both fail the test and give 0, so the unsigned cast never wraps.
std::uint64_t roundMs (double ms) { return ms > 0.0 ? (std::uint64_t) std::llround (ms) : 0; }
} // namespace

PreviewSection::PreviewSection (std::shared_ptr<GraphPath> output, std::shared_ptr<GraphPath> limitedLevel,
                                std::shared_ptr<GraphPath> threshold, std::shared_ptr<GraphPath> gainReduction,
                                std::shared_ptr<ScalingValueConverter> c)
    : converter (std::move (c)),
      scope (5, true),
      backgroundColour (Palette::deepPurple),
      fillColour (Palette::shadowPurple)
{
    // The converter is dereferenced without a check throughout.
    jassert (converter != nullptr);
    const auto pink = Palette::reductionPink.withAlpha (0x4c);
    // The order matters: paint takes curves[0] as the output and curves[3] as the gain reduction
    // for the emphasis modes.
    curves = {
        { std::move (output), tarn::HistorySeries::outputLevel, Palette::signalLavender, Palette::deepViolet, true },
        { std::move (limitedLevel), tarn::HistorySeries::limitedLevel, Palette::deepCyan, Palette::deepCyan, true },
        { std::move (threshold), tarn::HistorySeries::threshold, Palette::darkGrey, Palette::darkGrey, false },
        { std::move (gainReduction), tarn::HistorySeries::gainReduction, pink, pink, true },
    };

    setMouseCursor (juce::MouseCursor::CrosshairCursor);
    addAndMakeVisible (scope);
    // Added hidden; updateFullOverview shows it only for a long recording.
    addChildComponent (fullOverview);
    scope.onInteraction = [this] { interaction(); };
    fullOverview.onInteraction = [this] { interaction(); };
    startTimerHz (timerHz);
}

PreviewSection::~PreviewSection() { stopTimer(); }

// Example: 10 ms per pixel, a span of 20000 ms and a width of 1000 give max (10, 20) = 20 ms per
// pixel, so the whole span fits. A span too short to fill the width keeps the main graph's scale.
double PreviewSection::getStripMsPerPixel() const noexcept
{
    const auto width = (double) std::max (1, getWidth());
    return std::max ((double) converter->getHorizontalScaling(), (double) overviewSpanMs / width);
}

// True while something is still pending or moving: a settling state, a scope move not yet read
// back, a held or resized scope, or an active or jumped bar window.
bool PreviewSection::needsUpdate() const noexcept
{
    return settling || scopeMoved || scope.isMouseDown() || scope.isResizing() || resizeMsPerPixel > 0.0
           || fullOverview.isWindowActive() || fullOverview.hasJumped();
}

// A snapshot compared before and after updateRange. The two flags are stored negated, as
// "following".
PreviewSection::State PreviewSection::state() const
{
    return { overviewStartMs, overviewSpanMs, viewStartMs, viewEndMs, lastRecordedMs, maxOverviewSpanMs,
             bandHeight, scope.getBounds(), ! scope.isUserMoved(), ! fullOverview.isUserMoved() };
}

void PreviewSection::interaction()
{
    // The shading outside the scope depends on whether it is held.
    pictureChanged = true;
    repaint();
    if (onUserInteraction)
        onUserInteraction();
}

void PreviewSection::setEmphasisMode (int mode)
{
    if (emphasisMode == mode)
        return;
    emphasisMode = mode;
    repaint();
}

void PreviewSection::updateRange (const tarn::LimiterView& limiter, const std::vector<tarn::OverRegion>& regions)
{
    // Compared with the state at the end to decide whether the picture is still settling.
    const auto before = state();
    const auto newest = HistoryTimes::lastRecordedMs (limiter);
    const auto length = HistoryTimes::recordedMs (limiter);
    // Without a limiter, the fallback rate is used to convert the over regions.
    sampleRate = limiter ? limiter.getHostSampleRate() : HistoryTimes::fallbackSampleRate;

    const auto width = (double) std::max (1, getWidth());
    const auto msPerPixel = (double) converter->getHorizontalScaling();
    // Judged by the previous tick's length, like the bar.
    const bool recordingIsLong = recordedMs > maxOverviewSpanMs;
    lastRecordedMs = newest;

    // While the scope is held or resized, the user drives the range, so jumps and following are
    // not checked.
    const bool held = scope.isMouseDown();
    const bool resizing = scope.isResizing();

    if (! held && ! resizing)
    {
        // Example with a previous 10000: 11500 is a jump forward (past 11000); 9940 is a jump back
        // (9940 + 50 < 10000); 9960 is neither.
        const bool jumped = newest > previousLastRecordedMs + jumpForwardMs || newest + jumpBackMs < previousLastRecordedMs;
        if (jumped)
            scope.setUserMoved (false);

        // The part of the recording the strip shows.
        if (recordingIsLong)
        {
            overviewSpanMs = maxOverviewSpanMs;
            if (jumped)
            {
                fullOverview.setUserMoved (false);
                // Centres the newest moment but keeps the strip's end inside the recording.
                // Example: span 60000, newest 100000, length 120000 give min (70000, 60000) =
                // 60000.
                const auto centred = newest > overviewSpanMs / 2 ? newest - overviewSpanMs / 2 : 0;
                overviewStartMs = std::min (centred, length > overviewSpanMs ? length - overviewSpanMs : 0);
            }
        }
        else
        {
            // A short recording is shown whole from time 0.
            overviewStartMs = 0;
            overviewSpanMs = length;
        }

        // Follow the newest data.
        if (! scope.isUserMoved())
        {
            const auto viewMs = width * msPerPixel;
            double end = (double) newest;
            if (recordingIsLong || newest < length)
            {
                // Inside the recording (a replay) the newest moment stands half a
                // view before the right edge, where the recording goes on that far.
                const auto overviewEnd = (double) (overviewStartMs + overviewSpanMs);
                // Example: view 5000 ms, overview end 20000, newest 18000: end grows by min (0.5,
                // 0.4) × 5000 = 2000, to 20000. At most half a view is added.
                end += std::min (0.5, std::max (0.0, overviewEnd - (double) newest) / viewMs) * viewMs;
            }
            viewEndMs = roundMs (end);
            // A view longer than the time so far starts at 0.
            viewStartMs = end < viewMs ? 0 : roundMs (end - viewMs);
        }
    }

    // Stored after recordingIsLong was judged, so the next call compares against this call's
    // values.
    previousLastRecordedMs = newest;
    recordedMs = length;

    // The scope: the user zooming or scrolling with it, or the scope placed
    // over the range chosen above.
    const auto stripMsPerPixel = getStripMsPerPixel();
    bool placing = false;
    // The view must be longer than 50 ms to place the scope against.
    if (viewEndMs > viewStartMs + 50)
    {
        if (resizing)
        {
            // The strip keeps its scale while an edge is dragged (for a short
            // recording it is drawn at the main graph's scale, which the drag changes).
            if (! (resizeMsPerPixel > 0.0))
                resizeMsPerPixel = stripMsPerPixel;
            // Converts the scope's pixel edges to ms at the frozen scale, offset by the strip's
            // start.
            viewStartMs = roundMs ((double) scope.getX() * resizeMsPerPixel) + overviewStartMs;
            viewEndMs = roundMs ((double) scope.getRight() * resizeMsPerPixel) + overviewStartMs;
            // Writes the zoom back to the shared converter, never closer than
            // closestZoomMsPerPixel.
            converter->setHorizontalScaling ((float) std::max ((double) closestZoomMsPerPixel,
                                                               (double) (viewEndMs - viewStartMs) / width));
        }
        else if (held)
        {
            // A held scope keeps the view's length, anchored at its right edge.
            viewEndMs = roundMs ((double) scope.getRight() * stripMsPerPixel) + overviewStartMs;
            viewStartMs = viewEndMs > viewLengthMs ? viewEndMs - viewLengthMs : 0;

            // Held at either end, the strip scrolls.
            const auto scrollMs = roundMs (scrollPixelsPerTick * stripMsPerPixel);
            // The left end scrolls only while the strip starts beyond 100 ms. The right end
            // scrolls only while the recording runs past the strip's end, clamped so the strip
            // never ends past the recording.
            if (scope.getX() < 3 && overviewStartMs > 100)
                overviewStartMs = overviewStartMs > scrollMs ? overviewStartMs - scrollMs : 0;
            else if ((double) scope.getRight() > width - 3.0 && length > overviewStartMs + overviewSpanMs)
                overviewStartMs = std::min (overviewStartMs + scrollMs, length > overviewSpanMs ? length - overviewSpanMs : 0);
            // Tells the release branch to read the scope's final position.
            scopeMoved = true;
            fullOverview.setUserMoved (true);
        }
        else
        {
            placing = true;
            // A nonzero resizeMsPerPixel here means a resize ended since the last update.
            const bool resizeEnded = resizeMsPerPixel > 0.0;
            if (scopeMoved || resizeEnded)
            {
                // Where the user left the scope; over the newest moment, following resumes.
                const auto e = resizeEnded ? resizeMsPerPixel : stripMsPerPixel;
                viewStartMs = roundMs ((double) scope.getX() * e) + overviewStartMs;
                viewEndMs = roundMs ((double) scope.getRight() * e) + overviewStartMs;
                scopeMoved = false;
                resizeMsPerPixel = 0.0;
                const auto newestX = ((double) newest - (double) overviewStartMs) / e;
                // Example with the scope at 200 to 300 pixels: a newest moment at 290 or 304
                // resumes following (5 pixels of slack); one at 306 does not.
                if (newestX > (double) scope.getX() && newestX < (double) scope.getRight() + 5.0)
                {
                    scope.setUserMoved (false);
                    fullOverview.setUserMoved (false);
                }
            }
        }
    }
    else
    {
        // Too short to place a scope over: nothing the user did is pending.
        scopeMoved = false;
        resizeMsPerPixel = 0.0;
    }

    // Runs before the scope is placed, because it can move overviewStartMs and change
    // maxOverviewSpanMs.
    updateFullOverview (limiter, regions, recordingIsLong);
    if (placing)
    {
        // The scope never gets narrower than what the main view shows at its
        // closest zoom, so that it always covers what the main graph draws.
        const auto e = getStripMsPerPixel();
        // Example: width 1000, closest zoom 1 ms per pixel, strip 20 ms per pixel give ceil (50 −
        // 1e-6) = 50 pixels. The small subtraction stops a quotient a hair above a whole number
        // from rounding up.
        scope.setMinimumWidth (std::max (scope.getMinimumWindowWidth(), (int) std::ceil (width * closestZoomMsPerPixel / e - 1.0e-6)));
        placeScope (e);
    }

    // Copied only on change, so an unchanged list forces no repaint.
    if (regions != overRegions)
    {
        overRegions = regions;
        pictureChanged = true;
    }
    buildPreviews (limiter);

    const auto after = state();
    // Any change keeps needsUpdate true and forces a repaint; a call that changes nothing ends the
    // settling.
    settling = after != before;
    if (settling)
        pictureChanged = true;
}

void PreviewSection::placeScope (double e)
{
    // Over the main view's range; hidden while that lies outside the strip
    // (the overview bar's window shows another part of the recording).
    const auto width = (double) getWidth();
    // x may be negative or beyond the width when the view lies partly outside the strip; it is
    // clipped below.
    const auto x = ((double) viewStartMs - (double) overviewStartMs) / e;
    const auto w = std::max ((double) scope.getMinimumWidth(), (double) (viewEndMs - viewStartMs) / e);
    const auto left = std::max (0.0, x);
    const auto right = std::min (width, x + w);
    // Kept for a held drag and for a click beside the scope, which both preserve the view's
    // length.
    viewLengthMs = viewEndMs - viewStartMs;
    // The constrainer keeps the scope below the band and inside the parent.
    scope.setMinimumY ((int) bandHeight);
    scope.keepFullyInside();
    // Less than a pixel of the view inside the strip hides the scope.
    if (right - left < 1.0)
    {
        scope.setVisible (false);
        return;
    }
    scope.setBounds ((int) std::lround (left), (int) bandHeight, (int) std::lround (right - left), getHeight() - (int) bandHeight);
    scope.setVisible (true);
}

void PreviewSection::updateFullOverview (const tarn::LimiterView& limiter, const std::vector<tarn::OverRegion>& regions,
                                         bool recordingIsLong)
{
    if (! recordingIsLong)
    {
        // Without the bar, the band height is 0 and the strip gets the full height.
        bandHeight = 0.0f;
        fullOverview.setVisible (false);
        return;
    }

    bandHeight = overviewBandHeight;
    fullOverview.setVisible (true);
    // True when any of the four series has data in the range.
    const auto hasData = [&limiter] (std::uint64_t startMs, std::uint64_t endMs)
    {
        for (auto kind : { tarn::HistorySeries::limitedLevel, tarn::HistorySeries::threshold,
                           tarn::HistorySeries::gainReduction, tarn::HistorySeries::outputLevel })
            if (limiter.getSeries (kind).hasDataBetween (startMs, endMs))
                return true;
        return false;
    };
    fullOverview.update (recordedMs, lastRecordedMs, sampleRate, regions, hasData);

    const auto span = maxOverviewSpanMs;
    // Its window never covers less than the strip shows at least.
    auto& window = fullOverview.getScope();
    // Updated only while the window is not active.
    if (! fullOverview.isWindowActive() && fullOverview.getMsPerPixel() > 0.0)
        window.setMinimumWidth (std::max (window.getMinimumWindowWidth(),
                                          (int) std::ceil ((double) FullOverview::minimumWindowSpanMs / fullOverview.getMsPerPixel() - 1.0e-6)));
    if (! fullOverview.isWindowActive() && ! fullOverview.hasJumped())
    {
        // Following: the strip ends at the newest moment once that passes its end.
        if (span + overviewStartMs < lastRecordedMs && ! fullOverview.isUserMoved())
            overviewStartMs = lastRecordedMs <= span ? 0 : std::min (lastRecordedMs - span, recordedMs > span ? recordedMs - span : 0);
        fullOverview.placeWindow (overviewStartMs, span);
    }
    else
    {
        // The user moved the window (or clicked the bar): the strip shows what it covers.
        const auto start = fullOverview.getWindowStartMs();
        // The end never precedes the start, so the span below is never negative.
        const auto end = std::max (start, fullOverview.getWindowEndMs());
        overviewStartMs = start;
        // The strip's span grows to cover the main view, the window and the bar's minimum span,
        // whichever is longest.
        maxOverviewSpanMs = std::max ({ viewEndMs - viewStartMs, end - start, FullOverview::minimumWindowSpanMs });
        overviewSpanMs = maxOverviewSpanMs;
        const auto slackMs = 5.0 * fullOverview.getMsPerPixel();
        // The bar stays following only when the newest moment lies inside its window or within 5
        // pixels past its end.
        fullOverview.setUserMoved (! ((double) start < (double) lastRecordedMs && (double) lastRecordedMs < (double) end + slackMs));
        // The jump is consumed here, so the next update follows again unless the window is still
        // active.
        fullOverview.clearJumped();
    }
    fullOverview.setViewRange (viewStartMs, viewEndMs);
}

void PreviewSection::buildPreviews (const tarn::LimiterView& limiter)
{
    // The strip shows its part of the recording across its width; a short
    // recording is drawn at the main graph's scale from time 0.
    const auto width = (double) std::max (1, getWidth());
    const auto msPerPixel = (double) converter->getHorizontalScaling();
    auto perPixel = (double) overviewSpanMs / width;
    auto end = (double) (overviewStartMs + overviewSpanMs);
    // Example: width 1000, span 3000 ms, main scale 10 ms per pixel: 3 < 10, so the strip uses 10
    // and ends at 10000 ms, with the recording at its left from 0.
    if (perPixel < msPerPixel)
    {
        perPixel = msPerPixel;
        end = width * msPerPixel;
    }
    const auto newEnd = (std::int64_t) std::llround (end);
    // A new end or scale repaints even when no curve reports a change.
    if (newEnd != previewEndMs || (float) perPixel != previewMsPerPixel)
        pictureChanged = true;
    previewEndMs = newEnd;
    previewMsPerPixel = (float) perPixel;

    // Example: with a band of 20, the curves get 30 pixels.
    const auto height = (std::int64_t) (stripHeight - bandHeight);
    for (auto& curve : curves)
    {
        if (curve.path == nullptr)
            continue;
        // Resized only on a change of width or height.
        if (curve.path->getPreviewWidth() != getWidth() || curve.path->getPreviewHeight() != height)
            curve.path->setPreviewSize (getWidth(), height);
        // The threshold's live value is its current setting; the others use the limiter's window
        // peak.
        const auto live = curve.series == tarn::HistorySeries::threshold ? (float) limiter.getThresholdDb()
                                                                          : limiter.windowPeak (curve.series);
        // A true result from buildPreview marks the picture changed.
        if (curve.path->buildPreview (previewEndMs, previewMsPerPixel, live))
            pictureChanged = true;
    }
}

void PreviewSection::timerCallback()
{
    // Nothing is repainted while paused, hidden, zero-width or unchanged; the flag is cleared only
    // when a repaint is issued.
    if (! pictureChanged || paused || ! isVisible() || getWidth() <= 0)
        return;
    pictureChanged = false;
    repaint();
}

void PreviewSection::resized()
{
    // The bar always gets the full band; updateFullOverview decides whether it is visible.
    fullOverview.setBounds (0, 0, getWidth(), (int) overviewBandHeight);
    // The scope keeps its x and width and only follows the band's height.
    scope.setBounds (scope.getX(), (int) bandHeight, scope.getWidth(), std::max (0, getHeight() - (int) bandHeight));
    pictureChanged = true;
}

void PreviewSection::mouseDown (const juce::MouseEvent& e)
{
    // Beside the scope: the scope is centred on the click.
    if (scope.getBounds().contains (e.getPosition()) || (float) e.y < bandHeight)
        return;

    const auto w = scope.getWidth();
    // Example: a scope 100 wide and a click at x 30 give max (0, −20) = 0.
    const auto newX = std::max (0, e.x - w / 2);
    scope.setTopLeftPosition (newX, scope.getY());
    scope.setUserMoved (true);
    fullOverview.setUserMoved (true);

    // The view keeps its length; only its start moves to the click.
    viewStartMs = roundMs (getStripMsPerPixel() * (double) newX) + overviewStartMs;
    viewEndMs = viewStartMs + viewLengthMs;
    // The strip keeps the new view inside it.
    if (viewStartMs < overviewStartMs)
        overviewStartMs = viewStartMs > 50 ? viewStartMs - 50 : 0;
    else if (viewEndMs > overviewStartMs + overviewSpanMs)
        overviewStartMs = viewEndMs - overviewSpanMs;
    // Forces a repaint and keeps needsUpdate true until an update finds no change.
    settling = true;
    interaction();
}

void PreviewSection::paint (juce::Graphics& g)
{
    const auto width = getWidth(), height = getHeight();
    if (! isVisible() || width <= 0 || height <= 0)
        return;

    const auto band = (int) bandHeight;
    // The band's background is filled over the whole clip, and the strip is then filled over it.
    if (band > 0)
        FastFill::fillRect (g, g.getClipBounds().toFloat(), backgroundColour);

    juce::Graphics::ScopedSaveState saved (g);
    // The strip is drawn from y 0 below the band.
    g.setOrigin (0, band);
    const auto stripBottom = height - band;
    FastFill::fillRect (g, juce::Rectangle<int> (0, 0, width, stripBottom).toFloat(), fillColour);

    // The curves, by emphasis.
    const auto drawCurve = [&] (const PreviewCurve& curve, juce::Colour start, juce::Colour end)
    {
        if (curve.path == nullptr || ! curve.path->isDrawable())
            return;
        const auto& shape = curve.path->getPreviewPath();
        if (shape.isEmpty())
            return;
        // The gradient spans the component's full height, not only the strip.
        const auto gradient = juce::ColourGradient::vertical (start, 0.0f, end, (float) height);
        if (curve.path->isFilled())
        {
            fillWithVerticalGradient (g, shape, gradient);
        }
        else
        {
            g.setGradientFill (gradient);
            g.strokePath (shape, juce::PathStrokeType (1.0f));
        }
    };
    const auto& output = curves[0];
    // Mode 0 draws every curve; mode 1 dims the output to alpha 0x33; mode 2 draws only the
    // output, in its flat end colour, and the gain reduction. Any other mode draws no curves.
    if (emphasisMode == 0)
    {
        for (const auto& curve : curves)
            drawCurve (curve, curve.startColour, curve.endColour);
    }
    else if (emphasisMode == 1)
    {
        drawCurve (output, output.startColour.withAlpha ((juce::uint8) 0x33), output.endColour.withAlpha ((juce::uint8) 0x33));
        for (size_t i = 1; i < curves.size(); ++i)
            drawCurve (curves[i], curves[i].startColour, curves[i].endColour);
    }
    else if (emphasisMode == 2)
    {
        drawCurve (output, output.endColour, output.endColour);
        drawCurve (curves[3], curves[3].startColour, curves[3].endColour);
    }

    // Where the strip starts and its scale: as the curves were built.
    const auto perPixel = previewMsPerPixel > 0.0f ? (double) previewMsPerPixel : getStripMsPerPixel();
    // Example: preview end 30000, width 1000, 20 ms per pixel give a strip starting at 10000 ms.
    const auto startMs = (double) previewEndMs - (double) width * perPixel;
    // The over marks are 5 pixels tall at the top of the strip.
    OverMarkers::draw (g, OverMarkers::layOut (overRegions, sampleRate, startMs, perPixel, (float) width, 0.0f, 5.0f));

    const auto newestX = ((double) lastRecordedMs - startMs) / perPixel;
    // The line is drawn only when it stands more than 5 pixels left of the right edge.
    if ((double) width > 5.0 + newestX)
    {
        g.setColour (juce::Colours::white);
        g.fillRect (juce::Rectangle<float> ((float) std::floor (newestX), 0.0f, 1.0f, (float) stripBottom));
    }

    // What lies outside the scope is dimmed, more while the scope is held.
    const auto dim = juce::Colours::black.withAlpha ((juce::uint8) (scope.isMouseDown() ? 0x66 : 0x1a));
    // The strip is dimmed to the left of the scope and, below, to its right. Widths are clamped at
    // 0 for a scope at or past an edge.
    FastFill::fillRect (g, juce::Rectangle<int> (0, 0, std::max (0, scope.getX()), stripBottom).toFloat(), dim);
    FastFill::fillRect (g, juce::Rectangle<int> (scope.getRight(), 0, std::max (0, width - scope.getRight()), stripBottom).toFloat(), dim);
}
