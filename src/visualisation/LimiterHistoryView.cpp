/*
 * Shows the limiter's history: the preview strip on top and, below graphTop, four curves over a
 * background, plus over marks, a play-head line and a readout under the pointer. A tick pulls a
 * limiter view from the supplier and builds a fingerprint of its state; when that matches the last
 * one, the tick returns without work. Otherwise it binds the four paths to the limiter's series
 * and marks the entries written since the previous tick. It then lets the preview settle the
 * visible range, rebuilds the paths and repaints only the column chunks whose outlines moved. Each
 * exit after binding releases the series again.
 */
#include "visualisation/LimiterHistoryView.h"

#include "lookandfeel/Fonts.h"
#include "lookandfeel/Palette.h"
#include "visualisation/FastFill.h"
#include "visualisation/VerticalGradientFill.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

namespace
{
// The newest values a tick compares to tell whether the history changed:
// this many entries around the newest position, in every series.
constexpr std::uint64_t newestValuesBefore = 12;
// The values read start 12 entries before the newest one and run 24 long, so the window covers the
// newest entry and the 11 after it.
constexpr std::size_t newestValuesPerSeries = 24;
// Between two ticks playback moves on by about two entries. The newest
// position steps back a little when recording restarts (the warm-up); more
// than that back, or more than a second on, is a jump.
constexpr std::uint64_t backwardSlackEntries = 8;
constexpr std::uint64_t continuousEntries = 50;

// This order fixes where each series lands in Inputs::maxIndex and in the 24-value blocks of
// Inputs::newestValues.
constexpr std::array<tarn::HistorySeries, 4> seriesOrder { tarn::HistorySeries::threshold, tarn::HistorySeries::limitedLevel,
                                                           tarn::HistorySeries::gainReduction, tarn::HistorySeries::outputLevel };

// A shared pointer to a member path: the view owns the paths.
std::shared_ptr<GraphPath> sharedMember (GraphPath& path) { return std::shared_ptr<GraphPath> (&path, [] (GraphPath*) {}); }

// NaN and minus infinity both print as -inf with the suffix; any other value prints with one
// decimal.
juce::String formatLevel (float value, const char* suffix)
{
    if (std::isnan (value) || value == -std::numeric_limits<float>::infinity())
        return juce::String ("-inf") + suffix;
    return juce::String (value, 1) + suffix;
}

// [h:]mm:ss.hh (hours only from the first hour on).
juce::String formatReadoutTime (double ms)
{
    // Negative times count as 0, and fractions of a millisecond are dropped before the fields are
    // split.
    const auto total = (std::int64_t) std::floor (std::max (0.0, ms));
    const auto hours = total / 3600000;
    const auto minutes = (total / 60000) % 60;
    const auto seconds = (total / 1000) % 60;
    const auto hundredths = (total % 1000) / 10;
    const auto two = [] (std::int64_t v) { return juce::String (v).paddedLeft ('0', 2); };
    // Example: 3725430 ms is 1 hour, 2 minutes, 5 seconds and 43 hundredths, giving 1:02:05.43;
    // 65430 ms gives 01:05.43 with no hour part.
    return (hours > 0 ? juce::String (hours) + ":" : juce::String()) + two (minutes) + ":" + two (seconds) + "." + two (hundredths);
}

// The gain-reduction gradient of a strength: reductionPink from alpha
// 0.3 * s to alpha s (rounded half to even), top to bottom.
juce::ColourGradient reductionGradient (float strength, float top, float bottom)
{
    // The clamp keeps strengths above 1 from wrapping the byte. Strength 0.5 gives 0.15 * 255 =
    // 38.25, so 38 at the top, and 127.5 at the bottom, which rounds to the even 128.
    const auto alpha = [] (double a) { return (juce::uint8) juce::jlimit (0.0, 255.0, std::nearbyint (a * 255.0)); };
    return juce::ColourGradient::vertical (Palette::reductionPink.withAlpha (alpha (0.3 * strength)), top,
                                           Palette::reductionPink.withAlpha (alpha (strength)), bottom);
}
} // namespace

const juce::String LimiterHistoryView::notAvailableText ("Not Available");

// The preview receives shared pointers to the four member paths with a deleter that does nothing,
// so it reads the same paths the view rebuilds and never deletes them.
LimiterHistoryView::LimiterHistoryView (std::shared_ptr<ScalingValueConverter> c, HistoryTimes::LimiterSupplier s)
    : converter (std::move (c)),
      supplier (std::move (s)),
      thresholdPath (converter),
      limitedLevelPath (converter),
      gainReductionPath (converter),
      outputPath (converter),
      background (converter),
      preview (sharedMember (outputPath), sharedMember (limitedLevelPath), sharedMember (thresholdPath),
               sharedMember (gainReductionPath), converter),
      readoutFont (Fonts::regularFont().withHeight (14.0f))
{
    jassert (converter != nullptr);
    // Gain reduction is stored as positive dB, so its path draws down from the top; bindPaths sets
    // this again on every bind.
    gainReductionPath.setInverted (true);
    addAndMakeVisible (background);
    addAndMakeVisible (preview);

    // A press on the strip or a window answers at once, not at the next tick.
    preview.onUserInteraction = [this]
    {
        forceNextTick();
        // The tick runs at once, so a press changes the picture without waiting for the timer.
        tick();
    };
    // The paths empty their caches themselves; the next tick rebuilds them.
    converterListener = converter->addListener ([this]
    {
        // A new scaling moves every outline, so the next repaintChanges repaints the whole graph
        // instead of comparing chunks.
        forceNextTick();
        needsFullRepaint = true;
    });
}

// The timer is stopped first so that no tick runs while the members are being destroyed.
LimiterHistoryView::~LimiterHistoryView() { stopTimer(); }

void LimiterHistoryView::setPaused (bool shouldBePaused)
{
    paused = shouldBePaused;
    // The preview shares the flag. While paused, tick returns before reading the limiter.
    preview.setPaused (shouldBePaused);
}

void LimiterHistoryView::setLimiterEngaged (bool engaged)
{
    // Only a real change forces a tick. The engaged flag also decides whether the paths extend to
    // the newest moment.
    if (limiterEngaged == engaged)
        return;
    limiterEngaged = engaged;
    forceNextTick();
}

void LimiterHistoryView::setEmphasisMode (int mode)
{
    // The preview always receives the mode, but the graph repaints in full only when the mode
    // changed here.
    preview.setEmphasisMode (mode);
    if (emphasisMode == mode)
        return;
    emphasisMode = mode;
    repaintGraph();
    needsFullRepaint = true;
}

// Builds the fingerprint that tick compares with the previous one. Floats are kept as bit patterns
// so the comparison is exact and a NaN equals the same NaN, which float == would deny.
LimiterHistoryView::Inputs LimiterHistoryView::readInputs (const tarn::LimiterView& limiter) const
{
    Inputs in;
    in.serial = limiter.getLimiterSerial();
    in.maxPosition = limiter.getMaxPosition();
    in.newestPosition = limiter.getNewestPosition(); // the warm-up counts only while recording
    in.recording = limiter.isRecording();
    in.engaged = limiterEngaged;
    in.thresholdBits = std::bit_cast<std::uint64_t> (limiter.getThresholdDb());
    in.width = getWidth();
    in.height = getHeight();
    in.horizontalScaling = converter->getHorizontalScaling();
    in.verticalScaling = converter->getVerticalScaling();

    // The values around the newest position: where the worker writes, also
    // after the transport stopped (its last points, threshold changes).
    const auto samplesPerSlot = std::max<std::uint64_t> (1, limiter.getSamplesPerSlot());
    // Dividing by at least 1 guards against a zero slot size. Example: position 96000 at 480
    // samples per slot is entry 200, so values are read from entry 188.
    const auto newestEntry = limiter.getCurrentPosition() / samplesPerSlot;
    const auto first = newestEntry > newestValuesBefore ? newestEntry - newestValuesBefore : 0;
    std::array<float, newestValuesPerSeries> values {};
    for (std::size_t s = 0; s < seriesOrder.size(); ++s)
    {
        const auto series = limiter.getSeries (seriesOrder[s]);
        in.maxIndex[s] = series.getMaxIndex();
        series.readValues (first, values);
        for (std::size_t i = 0; i < values.size(); ++i)
            in.newestValues[s * newestValuesPerSeries + i] = std::bit_cast<std::uint32_t> (values[i]);
    }
    return in;
}

// Binding happens on every working tick because each tick releases the series when it exits. The
// threshold is an open line and the three others are filled areas; all of them extend live only
// while the limiter is engaged.
void LimiterHistoryView::bindPaths (const tarn::LimiterView& limiter)
{
    const auto serial = limiter.getLimiterSerial();
    thresholdPath.setSource (limiter.getSeries (tarn::HistorySeries::threshold), serial);
    limitedLevelPath.setSource (limiter.getSeries (tarn::HistorySeries::limitedLevel), serial);
    gainReductionPath.setSource (limiter.getSeries (tarn::HistorySeries::gainReduction), serial);
    outputPath.setSource (limiter.getSeries (tarn::HistorySeries::outputLevel), serial);
    gainReductionPath.setInverted (true);

    thresholdPath.setStyle (false, limiterEngaged);
    for (auto* path : { &limitedLevelPath, &gainReductionPath, &outputPath })
        path->setStyle (true, limiterEngaged);
}

void LimiterHistoryView::releasePaths()
{
    for (auto* path : paths())
        path->releaseSource();
}

// Forgetting the previous newest entry makes the next tick mark only its own newest entry, and it
// does not count as a jump that would empty the caches again.
void LimiterHistoryView::clearEverything()
{
    for (auto* path : paths())
        path->clearShapes();
    overRegions.clear();
    drawsSomething = false;
    hasPreviousNewestEntry = false;
    needsFullRepaint = true;
}

void LimiterHistoryView::tick()
{
    // A paused or zero-width view neither reads the limiter nor repaints.
    if (paused || getWidth() < 1)
        return;

    const auto limiter = supplier();
    if (! limiter)
        return;

    // Nothing new: no work, no repaint.
    const auto inputs = readInputs (limiter);
    // needsUpdate lets the preview ask for a working tick even when the limiter's fingerprint is
    // the same.
    if (inputsValid && inputs == lastInputs && ! preview.needsUpdate())
        return;
    lastInputs = inputs;
    inputsValid = true;
    ++workingTicks;

    bool changed = false;
    if (limiter.getLimiterSerial() != limiterSerial)
    {
        // Another limiter (a reset, a restored session): build everything anew.
        limiterSerial = limiter.getLimiterSerial();
        clearEverything();
        changed = true;
    }

    bindPaths (limiter);
    sampleRate = limiter.getHostSampleRate();

    recordedMs = (std::int64_t) HistoryTimes::recordedMs (limiter);
    if (recordedMs < 1)
    {
        // Nothing recorded (yet): nothing to draw, not even what an earlier limiter left.
        if (drawsSomething || changed)
        {
            // Clearing only when something was drawn, or when the limiter changed, avoids a full
            // repaint on every idle tick.
            clearEverything();
            repaintGraph();
        }
        // The paths were bound above, so they are released on this exit too.
        releasePaths();
        refreshReadout();
        return;
    }

    const auto previousViewEnd = viewEndMs;
    const auto previousSpan = visibleSpanMs;
    // The span is the width times the milliseconds per pixel: 800 px at 25 ms per pixel is 20000
    // ms.
    visibleSpanMs = (std::int64_t) std::llround ((double) getWidth() * (double) converter->getHorizontalScaling());
    lastRecordedMs = (std::int64_t) HistoryTimes::lastRecordedMs (limiter);

    // What the worker may have written since the last tick lies between the
    // newest positions of the two ticks, when playback went on from one to
    // the other; the paths read that again. After a jump (a locate, a new
    // take, a faster-than-real-time render) anything may have been written:
    // they read everything again.
    const auto samplesPerSlot = std::max<std::uint64_t> (1, limiter.getSamplesPerSlot());
    const auto newestEntry = limiter.getNewestPosition() / samplesPerSlot;
    // Example with the previous newest entry at 1000: entries 992 to 1050 continue it, while 991
    // is too far back and 1051 too far on, so both count as jumps.
    const bool continued = hasPreviousNewestEntry && newestEntry + backwardSlackEntries >= previousNewestEntry
                           && newestEntry <= previousNewestEntry + continuousEntries;
    // On the first tick after clearEverything there is no previous entry, so nothing is emptied
    // here.
    if (hasPreviousNewestEntry && ! continued)
        for (auto* path : paths())
            path->clearCaches();
    // After a jump only the newest entry is marked, since the caches were emptied and read
    // everything anyway.
    const auto recentFrom = continued ? std::min (previousNewestEntry, newestEntry) : newestEntry;
    const auto recentTo = continued ? std::max (previousNewestEntry, newestEntry) : newestEntry;
    for (auto* path : paths())
        path->markRecentEntries (recentFrom, recentTo);
    previousNewestEntry = newestEntry;
    hasPreviousNewestEntry = true;

    auto regions = limiter.copyOverRegions();
    // The copy is compared so that a change to the over marks alone still counts as a change.
    if (regions != overRegions)
    {
        overRegions.swap (regions);
        changed = true;
    }

    preview.updateRange (limiter, overRegions);
    // The preview decides where the visible range ends, and the background and all four paths
    // follow that end.
    viewEndMs = (std::int64_t) preview.getViewEndMs();
    background.setEndTime (viewEndMs);
    changed = changed || viewEndMs != previousViewEnd || visibleSpanMs != previousSpan;

    const auto engaged = limiterEngaged;
    // Each update returns whether its shape changed. It sits first in the || so that every path is
    // rebuilt even after an earlier one changed. The threshold's live value is the current
    // threshold; the others use the limiter's window peak of their series.
    changed = thresholdPath.update (viewEndMs, lastRecordedMs, false, engaged, (float) limiter.getThresholdDb()) || changed;
    changed = limitedLevelPath.update (viewEndMs, lastRecordedMs, true, engaged, limiter.windowPeak (tarn::HistorySeries::limitedLevel)) || changed;
    changed = gainReductionPath.update (viewEndMs, lastRecordedMs, true, engaged, limiter.windowPeak (tarn::HistorySeries::gainReduction)) || changed;
    changed = outputPath.update (viewEndMs, lastRecordedMs, true, engaged, limiter.windowPeak (tarn::HistorySeries::outputLevel)) || changed;
    drawsSomething = true;

    if (changed)
        repaintChanges();
    // Both the old and the new play-head columns are repainted, 3 px wide around each and below
    // the strip.
    const auto playHead = getPlayHeadX();
    if (playHead != drawnPlayHeadX)
    {
        for (const auto& x : { drawnPlayHeadX, playHead })
            if (x)
                repaint ((int) std::floor (*x) - 1, stripHeight, 3, getHeight() - stripHeight);
    }
    drawnPlayHeadX = playHead;

    refreshReadout();
    releasePaths();
}

std::optional<float> LimiterHistoryView::getPlayHeadX() const
{
    const auto width = (float) getWidth();
    // Example: width 800, view end 20000 ms, last recorded 19000 ms and 25 ms per pixel give x =
    // 800 - 40 = 760. When the view ends at the newest moment, x equals the width and no line is
    // returned.
    const auto x = width - (float) ((double) (viewEndMs - lastRecordedMs) / (double) converter->getHorizontalScaling());
    if (x > 0.0f && x < width)
        return x;
    return std::nullopt;
}

std::vector<juce::Rectangle<float>> LimiterHistoryView::getOverMarks() const
{
    std::vector<juce::Rectangle<float>> marks;
    const auto width = (float) getWidth();
    const auto msPerPixel = (double) converter->getHorizontalScaling();
    const auto viewStart = (double) (viewEndMs - visibleSpanMs);
    for (const auto& region : overRegions)
    {
        const auto ms = HistoryTimes::overRegionMs (region, sampleRate);
        if (ms.endMs < viewStart || ms.startMs > (double) viewEndMs)
            continue;
        // Region edges are clamped to the view, and the mark is at least 2 px wide so a short over
        // stays visible.
        const auto x0 = std::max (0.0f, width - (float) (((double) viewEndMs - ms.startMs) / msPerPixel));
        const auto x1 = std::min (width, width - (float) (((double) viewEndMs - ms.endMs) / msPerPixel));
        const auto w = std::max (2.0f, x1 - x0);
        // Marks are 5 px high and sit directly above graphTop.
        marks.emplace_back (x0, (float) graphTop - 5.0f, w, 5.0f);
    }
    return marks;
}

std::optional<LimiterHistoryView::Readout> LimiterHistoryView::readoutAt (juce::Point<int> position) const
{
    if (! ready || recordedMs < 1)
        return std::nullopt;

    const auto width = getWidth();
    // The pixel's time counts back from the view's end: at width 800, x = 700 and 25 ms per pixel,
    // t is the end less 2500 ms.
    const auto t = (double) viewEndMs - (double) (width - position.x) * (double) converter->getHorizontalScaling();
    // Only points below the strip whose times lie within the recording get a readout.
    if (! (position.y > stripHeight && position.x < width && t <= (double) recordedMs && t >= 0.0))
        return std::nullopt;

    const auto limiter = supplier ? supplier() : tarn::LimiterView();
    Readout r;
    r.x = (float) position.x;
    // Near the left edge the box sits at the pointer; elsewhere it moves 100 px left so it stays
    // inside the view.
    r.boxX = (float) (position.x < 90 ? position.x : position.x - 100);
    r.time = formatReadoutTime (t);
    r.isOver = HistoryTimes::isOver (overRegions, t, sampleRate);

    const auto valueText = [&] (tarn::HistorySeries kind, const char* suffix)
    {
        const auto series = limiter.getSeries (kind);
        const auto samplesPerEntry = series.getSamplesPerUpdate();
        if (! series || samplesPerEntry == 0)
            return notAvailableText;
        // Example: t = 1000 ms at 48000 Hz with 960 samples per entry is sample 48000, which is
        // entry 50.
        const auto entry = (std::uint64_t) std::floor (t * (double) series.getSampleRate() / 1000.0) / samplesPerEntry;
        if (entry > series.getMaxIndex())
            return notAvailableText;
        const auto value = series.get (entry);
        // An entry that still holds the series' fill value was never written.
        if (value == series.getFillValue())
            return notAvailableText;
        return formatLevel (value, suffix);
    };
    r.gainReduction = valueText (tarn::HistorySeries::gainReduction, "db");
    r.limitedLevel = valueText (tarn::HistorySeries::limitedLevel, "dbTP");
    r.output = valueText (tarn::HistorySeries::outputLevel, "dbTP");
    return r;
}

void LimiterHistoryView::refreshReadout()
{
    // When the readout changes, both the old area and the new one are repainted; otherwise nothing
    // is.
    auto next = pointer ? readoutAt (*pointer) : std::nullopt;
    if (next == readout)
        return;
    repaintReadout (readout);
    readout = std::move (next);
    repaintReadout (readout);
}

void LimiterHistoryView::repaintReadout (const std::optional<Readout>& r)
{
    if (! r)
        return;
    repaint ((int) std::floor (r->x), stripHeight, 1, getHeight() - stripHeight);
    // These match what paintOverChildren draws: the 1 px line, and the 82 by 62 box 10 px right of
    // boxX and 5 px below graphTop.
    repaint ((int) std::floor (r->boxX) + 10, graphTop + 5, 82, 62);
}

void LimiterHistoryView::setPointer (std::optional<juce::Point<int>> position)
{
    pointer = position;
    refreshReadout();
}

void LimiterHistoryView::mouseEnter (const juce::MouseEvent& e) { setPointer (e.getEventRelativeTo (this).getPosition()); }
void LimiterHistoryView::mouseMove (const juce::MouseEvent& e) { setPointer (e.getEventRelativeTo (this).getPosition()); }
void LimiterHistoryView::mouseDrag (const juce::MouseEvent& e) { setPointer (e.getEventRelativeTo (this).getPosition()); }
void LimiterHistoryView::mouseExit (const juce::MouseEvent&) { setPointer (std::nullopt); }

void LimiterHistoryView::repaintGraph() { repaint (0, stripHeight, getWidth(), std::max (0, getHeight() - stripHeight)); }

// Finds, for each column chunk, the rows an outline covers. Curves are measured by their control
// polygons, which contain them. Each segment widens the chunks from 1 px left of it to 1 px right
// of it, so antialiasing that spills into a neighbouring chunk is counted.
std::vector<LimiterHistoryView::Extent> LimiterHistoryView::outlineExtents (const juce::Path& path, std::optional<float> baseline,
                                                                          int width)
{
    // This is a ceiling division, so a partial chunk at the right edge gets its own entry: width
    // 100 in 16 px chunks gives 7. Width 0 gives none.
    std::vector<Extent> extents ((size_t) std::max (0, (width + repaintChunkWidth - 1) / repaintChunkWidth));
    if (extents.empty())
        return extents;

    const auto add = [&] (float x0, float y0, float x1, float y1)
    {
        // The shapes share their baseline from frame to frame: edges along it never move.
        if (baseline && y0 == *baseline && y1 == *baseline)
            return;
        const auto first = juce::jlimit (0, (int) extents.size() - 1, (int) std::floor ((std::min (x0, x1) - 1.0f) / (float) repaintChunkWidth));
        const auto last = juce::jlimit (0, (int) extents.size() - 1, (int) std::floor ((std::max (x0, x1) + 1.0f) / (float) repaintChunkWidth));
        for (auto c = first; c <= last; ++c)
        {
            extents[(size_t) c].top = std::min ({ extents[(size_t) c].top, y0, y1 });
            extents[(size_t) c].bottom = std::max ({ extents[(size_t) c].bottom, y0, y1 });
        }
    };

    float startX = 0.0f, startY = 0.0f, x = 0.0f, y = 0.0f;
    for (juce::Path::Iterator it (path); it.next();)
    {
        switch (it.elementType)
        {
            case juce::Path::Iterator::startNewSubPath:
                startX = x = it.x1;
                startY = y = it.y1;
                break;
            case juce::Path::Iterator::lineTo:
                add (x, y, it.x1, it.y1);
                x = it.x1;
                y = it.y1;
                break;
            case juce::Path::Iterator::quadraticTo:
                add (x, y, it.x1, it.y1);
                add (it.x1, it.y1, it.x2, it.y2);
                x = it.x2;
                y = it.y2;
                break;
            case juce::Path::Iterator::cubicTo:
                add (x, y, it.x1, it.y1);
                add (it.x1, it.y1, it.x2, it.y2);
                add (it.x2, it.y2, it.x3, it.y3);
                x = it.x3;
                y = it.y3;
                break;
            // The closing edge back to the sub-path's start is measured like any other line.
            case juce::Path::Iterator::closePath:
                add (x, y, startX, startY);
                x = startX;
                y = startY;
                break;
        }
    }
    return extents;
}

void LimiterHistoryView::repaintChanges()
{
    // A pixel of the curves changes only where an outline passes in one
    // frame or the other: every fill's colour depends on the row alone, and
    // the shapes keep their baselines. So per column chunk, the rows between
    // the highest and the lowest outline of both frames are repainted
    // (with a margin for antialiasing and the threshold's stroke).
    const auto width = getWidth();
    const auto curvesHeight = (float) std::max (0, getHeight() - graphTop);
    // There is one baseline per entry of paths(), in its order: none, the bottom, the top, the
    // bottom. All coordinates here are relative to graphTop.
    const std::array<std::optional<float>, 4> baselines { std::nullopt, curvesHeight, 0.0f, curvesHeight };
    const auto all = paths();
    std::array<std::vector<Extent>, 4> extents;
    for (size_t i = 0; i < all.size(); ++i)
        extents[i] = outlineExtents (all[i]->getMainPath(), baselines[i], width);
    auto marks = getOverMarks();

    // The flag is set after a resize, a scaling change, an emphasis change or clearEverything.
    if (needsFullRepaint)
        repaintGraph();
    else
    {
        constexpr float margin = 3.0f;
        const auto area = juce::Rectangle<int> (0, stripHeight, width, std::max (0, getHeight() - stripHeight));
        // All four extent lists have this length, since they were built for the same width.
        const auto chunks = extents[0].size();

        // Neighbouring chunks are repainted as one rectangle while that adds
        // little area (fewer, larger rectangles cost the window less).
        juce::Rectangle<int> pending;
        int pendingArea = 0;
        const auto flush = [&]
        {
            if (! pending.isEmpty())
                repaint (pending);
            pending = {};
            pendingArea = 0;
        };

        for (size_t c = 0; c < chunks; ++c)
        {
            Extent span;
            const auto include = [&span] (float top, float bottom)
            {
                span.top = std::min (span.top, top);
                span.bottom = std::max (span.bottom, bottom);
            };
            for (size_t i = 0; i < all.size(); ++i)
            {
                // A chunk the last frame did not have counts as empty.
                const auto before = c < drawnExtents[i].size() ? drawnExtents[i][c] : Extent();
                const auto now = extents[i][c];
                for (const auto& e : { before, now })
                    if (! e.isEmpty())
                        include (e.top, e.bottom);
                // A filled shape that appears in or leaves this chunk (the
                // recording's end, a gap) changes it down to its baseline.
                if (before.isEmpty() != now.isEmpty() && baselines[i])
                    include (*baselines[i], *baselines[i]);
            }
            if (span.isEmpty())
            {
                flush();
                continue;
            }
            // Extents are in path coordinates, so graphTop is added back. The 3 px margin covers
            // antialiasing and the threshold's 2 px stroke.
            const auto top = (int) std::floor (span.top - margin) + graphTop;
            const auto bottom = (int) std::ceil (span.bottom + margin) + graphTop;
            const auto rect = juce::Rectangle<int> ((int) c * repaintChunkWidth, top, repaintChunkWidth, bottom - top).getIntersection (area);
            if (rect.isEmpty())
            {
                flush();
                continue;
            }
            const auto merged = pending.isEmpty() ? rect : pending.getUnion (rect);
            const auto rectArea = rect.getWidth() * rect.getHeight();
            // Neighbouring rectangles merge while the union's area stays within 5/4 of their
            // summed areas. Example with 16 px chunks: a pending 16 by 40 (640) and a new 16 by 40
            // at the same rows merge into 32 by 40 = 1280, within 1600. Had the new one been 100
            // rows lower, the union of 32 by 140 = 4480 would exceed 1600, and pending is flushed
            // first.
            if (! pending.isEmpty() && merged.getWidth() * merged.getHeight() > (pendingArea + rectArea) * 5 / 4)
            {
                flush();
                pending = rect;
                pendingArea = rectArea;
            }
            else
            {
                pending = merged;
                pendingArea += rectArea;
            }
        }
        flush();

        // When the over marks changed, both the old and the new marks are repainted, 1 px wider on
        // each side.
        if (marks != drawnMarks)
            for (const auto* set : { &marks, &drawnMarks })
                for (const auto& mark : *set)
                    repaint (mark.getSmallestIntegerContainer().expanded (1).getIntersection (area));
    }
    // These are kept as the last frame for the next comparison.
    drawnExtents = std::move (extents);
    drawnMarks = std::move (marks);
    needsFullRepaint = false;
}

void LimiterHistoryView::resized()
{
    const auto width = getWidth(), height = getHeight();
    preview.setBounds (0, 0, width, stripHeight);
    background.setBounds (0, stripHeight, width, std::max (0, height - stripHeight));

    // With no width the paths are hidden, so their updates do nothing, and paint draws nothing
    // until ready is set again.
    if (width <= 0)
    {
        for (auto* path : paths())
            path->setHidden (true);
        preview.setVisible (false);
        ready = false;
    }
    else
    {
        // Paths are unhidden only on the way back from zero width.
        if (! ready)
            for (auto* path : paths())
                path->setHidden (false);
        ready = true;
        preview.setVisible (true);
        for (auto* path : paths())
        {
            // The main area is the height below graphTop; the preview area is the strip above it.
            path->setMainSize (width, std::max (0, height - graphTop));
            path->setPreviewSize (width, stripHeight);
        }
    }
    // A new size changes the visible span and every outline, so the next tick does its work and
    // repaints in full.
    forceNextTick();
    needsFullRepaint = true;
}

void LimiterHistoryView::fillCurve (juce::Graphics& g, const GraphPath& path, const juce::ColourGradient& gradient, float opacity) const
{
    const auto& shape = path.getMainPath();
    if (! path.isDrawable() || shape.isEmpty() || g.getClipBounds().isEmpty())
        return;
    fillWithVerticalGradient (g, shape, gradient, opacity);
}

void LimiterHistoryView::paint (juce::Graphics& g)
{
    if (! ready)
        return;

    // Over marks: 5 pixels high, just above the curves.
    g.setColour (Palette::alertRed);
    for (const auto& mark : getOverMarks())
        g.fillRect (mark);

    // Only modes 0 to 2 draw curves. A clip that ends above graphTop, covering only the strip or
    // the marks, skips them.
    if (emphasisMode < 0 || emphasisMode > 2 || g.getClipBounds().getBottom() <= graphTop)
        return;
    paintCurves (g);
}

void LimiterHistoryView::paintCurves (juce::Graphics& g) const
{
    juce::Graphics::ScopedSaveState saved (g);
    // The paths are built from the graph's top, so the origin moves there.
    g.setOrigin (0, graphTop);
    const auto top = (float) graphTop;
    const auto bottom = (float) getHeight();

    // Modes 0 and 1 paint the threshold first and the gain reduction last, so the reduction lies
    // over the levels. Mode 2 paints the output, then the reduction, then the limited level on
    // top.
    if (emphasisMode == 0 || emphasisMode == 1)
    {
        if (thresholdPath.isDrawable() && ! thresholdPath.getMainPath().isEmpty())
        {
            const auto colour = Palette::thresholdOrange.withAlpha (0x80);
            if (thresholdPath.isFilled())
                FastFill::fillPath (g, thresholdPath.getMainPath(), colour);
            else
            {
                // As g.strokePath does it.
                juce::Path stroke;
                // The stroke is built here so that FastFill can fill it: 2 px wide, mitered, with
                // butt ends, and flattened at the context's physical pixel scale.
                juce::PathStrokeType (2.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt)
                    .createStrokedPath (stroke, thresholdPath.getMainPath(), {}, g.getInternalContext().getPhysicalPixelScaleFactor());
                FastFill::fillPath (g, stroke, colour);
            }
        }
        fillCurve (g, limitedLevelPath, juce::ColourGradient::vertical (Palette::signalCyan.withAlpha (0x80), top,
                                                                       Palette::deepCyan.withAlpha (0x30), bottom), 1.0f);
        fillCurve (g, outputPath, juce::ColourGradient::vertical (Palette::signalLavender, top, Palette::deepViolet, bottom), 0.2f);
        fillCurve (g, gainReductionPath, reductionGradient (1.0f, top, bottom), 1.0f);
    }
    else if (emphasisMode == 2)
    {
        fillCurve (g, outputPath, juce::ColourGradient::vertical (Palette::deepViolet, top, Palette::deepViolet, bottom), 1.0f);
        fillCurve (g, gainReductionPath, reductionGradient (0.5f, top, bottom), 1.0f);
        fillCurve (g, limitedLevelPath, juce::ColourGradient::vertical (Palette::signalCyan.withAlpha ((juce::uint8) 0), 0.0f,
                                                                       Palette::signalCyan, bottom), 0.4f);
    }
}

// This draws over the preview child, so the play head and readout lines run up through the strip,
// at negative y after the origin shift.
void LimiterHistoryView::paintOverChildren (juce::Graphics& g)
{
    if (! ready)
        return;

    juce::Graphics::ScopedSaveState saved (g);
    g.setOrigin (0, graphTop);
    const auto height = (float) getHeight();

    // The newest moment, when the view is scrolled back from it.
    if (const auto x = getPlayHeadX())
    {
        g.setColour (juce::Colours::white);
        g.fillRect (juce::Rectangle<float> (std::floor (*x), -(float) stripHeight, 1.0f, height + (float) stripHeight));
    }

    if (! readout)
        return;

    const auto& r = *readout;
    g.setColour (Palette::deepPurple.withAlpha (0x99));
    // The box and line match the areas repaintReadout invalidates.
    g.fillRoundedRectangle (r.boxX + 10.0f, 5.0f, 82.0f, 62.0f, 4.0f);
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x64));
    g.fillRect (juce::Rectangle<float> (std::floor (r.x), -(float) stripHeight, 1.0f, height + (float) stripHeight));

    g.setFont (readoutFont);
    const auto line = [&] (float y, const juce::String& text, juce::Colour colour)
    {
        g.setColour (colour);
        g.drawText (text, juce::Rectangle<float> (r.boxX, y, 80.0f, 15.0f), juce::Justification::right, true);
    };
    // The lines stack upwards from y 50: gain reduction, limited level, output, and the time at
    // the top.
    line (50.0f, r.gainReduction, Palette::reductionPink);
    line (36.0f, r.limitedLevel, Palette::signalCyan);
    // The output level, and a dot beside it, turn red when the pointer's moment lies under an over
    // marker.
    line (22.0f, r.output, r.isOver ? Palette::alertRed.toColour() : Palette::signalLavender.toColour());
    if (r.isOver)
    {
        g.setColour (Palette::alertRed);
        g.fillEllipse (r.boxX + 82.0f, 26.0f, 8.0f, 8.0f);
    }
    line (8.0f, r.time, juce::Colours::white);
}
