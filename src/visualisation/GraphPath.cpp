/*
 * Turns a history series into the paths of the main graph and the preview. Each view keeps a
 * PointCache with one peak per group of step entries. sample works out the groups the visible
 * range needs, keeps the points already read, blanks those near the newest writes and reads the
 * gaps in runs through readGroups. buildFilled or buildOpen then place the points in time against
 * the view's right edge, and update or buildPreview swap a new shape in only when it differs. The
 * caches are cleared whenever proportions could change: a new source serial, inversion, or any
 * change of the converter.
 */
#include "visualisation/GraphPath.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>

namespace
{
// Groups near the newest entries are read again on every rebuild: four
// groups, and never fewer than eight entries (160 ms), which covers the
// latency and the history worker's lag behind the newest position.
constexpr std::uint64_t recentGroups = 4;
constexpr std::uint64_t recentEntriesAtLeast = 8;
} // namespace

GraphPath::GraphPath (std::shared_ptr<ScalingValueConverter> c)
    : converter (std::move (c))
{
    // The converter is later used without checks in proportionOf, buildOpen and update.
    jassert (converter != nullptr);
    // Every cached proportion depends on the vertical factor.
    converterListener = converter->addListener ([this] { clearCaches(); });
}

GraphPath::~GraphPath() = default;

void GraphPath::setSource (tarn::HistorySeriesView series, std::uint64_t limiterSerial)
{
    // Caches are dropped only on the first binding or on a new serial; a new view with the same
    // serial keeps its points, while missingValue is refreshed on every call.
    if (! bound || limiterSerial != sourceSerial)
    {
        clearCaches();
        sourceSerial = limiterSerial;
        bound = true;
    }
    missingValue = series ? series.getFillValue() : GraphPoint::noValue;
    source = std::move (series);
}

// Only the view is dropped; the caches stay, and update and buildPreview return false until a
// source is set again.
void GraphPath::releaseSource() { source = {}; }

void GraphPath::setInverted (bool shouldBeInverted)
{
    if (inverted == shouldBeInverted)
        return;
    inverted = shouldBeInverted;
    clearCaches();
}

// Only stored; update reads mainWidth on its next call to size the sampled range.
void GraphPath::setMainSize (std::int64_t width, std::int64_t height)
{
    mainWidth = width;
    mainHeight = height;
}

void GraphPath::setPreviewSize (std::int64_t width, std::int64_t height)
{
    previewWidth = width;
    previewHeight = height;
}

// The two entries are ordered, so either argument order works; sample merges this range into its
// re-read range.
void GraphPath::markRecentEntries (std::uint64_t firstEntry, std::uint64_t lastEntry)
{
    hasRecentEntries = true;
    recentFirst = std::min (firstEntry, lastEntry);
    recentLast = std::max (firstEntry, lastEntry);
}

// A step of 0 never matches a real step, which is at least 1, so the next sample starts from an
// empty cache.
void GraphPath::clearCaches()
{
    for (auto* cache : { &main, &preview })
    {
        cache->points.clear();
        cache->step = 0;
        cache->firstGroup = 0;
        cache->lastIsPartial = false;
    }
}

void GraphPath::clearShapes()
{
    clearCaches();
    mainPath.clear();
    previewPath.clear();
}

// Counts capacity rather than size, so memory still held after a clear is included.
std::size_t GraphPath::getCacheBytes() const noexcept
{
    return (main.points.capacity() + preview.points.capacity()) * sizeof (GraphPoint)
           + scratch.capacity() * sizeof (tarn::SeriesPeak);
}

// The fill value becomes a gap before anything else; NaN and minus infinity sit on the baseline, 1
// (bottom) normally and 0 (top) when inverted, where every level is mirrored by negating its
// magnitude.
float GraphPath::proportionOf (float value) const noexcept
{
    if (value == missingValue)
        return GraphPoint::noValue;
    if (std::isnan (value) || value == -std::numeric_limits<float>::infinity())
        return inverted ? 0.0f : 1.0f;
    const auto level = inverted ? -std::abs (value) : value;
    return 1.0f - converter->levelToProportion (level);
}

// ms is floored to whole samples, then divided: at 48000 Hz with 960 samples per entry, 45 ms is
// 2160 samples, so entry 2. A non-positive or NaN ms gives entry 0.
std::uint64_t GraphPath::entryOfMs (double ms) const noexcept
{
    const auto samplesPerEntry = source.getSamplesPerUpdate();
    if (samplesPerEntry == 0 || ! (ms > 0.0))
        return 0;
    const auto samples = std::floor (ms * (double) source.getSampleRate() / 1000.0);
    return (std::uint64_t) samples / samplesPerEntry;
}

void GraphPath::sample (PointCache& cache, std::int64_t fromMs, std::int64_t toMs, float msPerPixel)
{
    const auto updateRateMs = source.getUpdateRateMs();
    // Any unusable scale or range empties the cache, and step 0 makes the next call start afresh.
    if (source.getSamplesPerUpdate() == 0 || updateRateMs <= 0 || toMs < 0 || ! (msPerPixel > 0.0f))
    {
        cache.points.clear();
        cache.step = 0;
        return;
    }

    // The entries of the range: one before the first, up to one past the
    // largest index written.
    const auto fromEntry = entryOfMs ((double) fromMs);
    // One entry before the range, so a shape can enter at the left edge at the height of the point
    // just outside it.
    const auto firstEntry = fromEntry > 0 ? fromEntry - 1 : 0;
    const auto lastEntry = std::min (source.getMaxIndex() + 1, entryOfMs ((double) toMs));
    // Entries per point, so points come about pixelsPerPoint pixels apart: at 100 ms per pixel and
    // 20 ms entries, each pixel holds 5 entries, and step is 5 times pixelsPerPoint, floored.
    const auto step = (std::uint64_t) std::max (1.0, std::floor ((double) msPerPixel * (double) pixelsPerPoint / (double) updateRateMs));

    // A new step moves every group boundary, so no point can be kept.
    if (cache.step != step)
    {
        cache.points.clear();
        cache.step = step;
        cache.lastIsPartial = false;
    }

    if (lastEntry < firstEntry)
    {
        cache.points.clear();
        return;
    }

    // Groups are numbered absolutely (entry / step), so a group keeps its number as the range
    // slides, and its point can be reused.
    const auto firstGroup = firstEntry / step;
    const auto lastGroup = lastEntry / step;
    const auto count = (std::size_t) (lastGroup - firstGroup + 1);

    // Keep the points of the groups still in range, at their new places.
    if (cache.points.empty())
        cache.points.assign (count, GraphPoint {});
    else
    {
        // A partial group was read from fewer entries than it will hold; blanking it makes it read
        // again.
        if (cache.lastIsPartial)
            cache.points.back() = GraphPoint {};

        const auto oldFirst = cache.firstGroup;
        const auto oldEnd = oldFirst + cache.points.size();
        // Without overlap the cache restarts; otherwise the front is trimmed or padded so index k
        // still means group firstGroup + k, and the end is fitted to count.
        if (firstGroup >= oldEnd || firstGroup + count <= oldFirst)
            cache.points.assign (count, GraphPoint {});
        else
        {
            if (firstGroup > oldFirst)
                cache.points.erase (cache.points.begin(), cache.points.begin() + (std::ptrdiff_t) (firstGroup - oldFirst));
            else if (firstGroup < oldFirst)
                cache.points.insert (cache.points.begin(), (std::size_t) (oldFirst - firstGroup), GraphPoint {});
            cache.points.resize (count, GraphPoint {});
        }
    }
    cache.firstGroup = firstGroup;
    // With step 4 and lastEntry 10, group 2 covers entries 8 to 11, so it is partial and blanked
    // for a cut read.
    cache.lastIsPartial = lastGroup * step + step - 1 > lastEntry;
    if (cache.lastIsPartial)
        cache.points.back() = GraphPoint {};

    // The groups near what was written since the last rebuild are read again.
    auto recentLo = entryOfMs ((double) lastRecordedMs);
    recentLo = recentLo > 0 ? recentLo - 1 : 0;
    auto recentHi = recentLo;
    if (hasRecentEntries)
    {
        recentLo = std::min (recentLo, recentFirst);
        recentHi = std::max (recentHi, recentLast);
    }
    // The re-read range runs from the entry before the newest recorded moment, widened to any
    // marked range, plus a margin of four groups but at least eight entries on each side: step 1
    // gives 8 entries, step 5 gives 20.
    const auto margin = std::max (recentGroups * step, recentEntriesAtLeast);
    const auto loGroup = (recentLo > margin ? recentLo - margin : 0) / step;
    const auto hiGroup = (recentHi + margin) / step;
    // Only groups both in the re-read range and in the cache are blanked.
    for (auto g = std::max (loGroup, firstGroup); g <= std::min (hiGroup, lastGroup); ++g)
        cache.points[(std::size_t) (g - firstGroup)] = GraphPoint {};

    // Read every run of groups without a point with one call.
    for (std::size_t k = 0; k < count;)
    {
        // A negative entryIndex marks a point blanked above, still to be read.
        if (cache.points[k].entryIndex >= 0)
        {
            ++k;
            continue;
        }
        auto end = k + 1;
        while (end < count && cache.points[end].entryIndex < 0)
            ++end;
        readGroups (cache, k, end, lastEntry);
        k = end;
    }
}

void GraphPath::readGroups (PointCache& cache, std::size_t from, std::size_t to, std::uint64_t lastEntry)
{
    const auto step = cache.step;
    const auto updateRateMs = (std::int64_t) source.getUpdateRateMs();
    const auto slots = source.getSlotsPerUpdate();
    // slots between -1 and 1 shift each point's time by that many entries; any other value gives
    // no shift.
    const auto offset = (slots >= -1 && slots <= 1) ? (std::int64_t) slots : 0;

    auto fullGroups = to - from;
    // Only a run that ends at the cache's last point can hold the partial group; it is read on its
    // own over lastEntry - start + 1 entries.
    const bool cutLast = to == cache.points.size() && cache.lastIsPartial;
    if (cutLast)
        --fullGroups;

    // scratch is reused between calls and only grows in capacity, which getCacheBytes counts.
    scratch.resize (to - from);
    const auto firstIndex = (cache.firstGroup + from) * step;
    if (fullGroups > 0)
        source.readPeaks (firstIndex, step, std::span<tarn::SeriesPeak> (scratch.data(), fullGroups));
    if (cutLast)
    {
        // The newest group, cut at the last entry of the range.
        const auto start = (cache.firstGroup + to - 1) * step;
        source.readPeaks (start, lastEntry - start + 1, std::span<tarn::SeriesPeak> (scratch.data() + fullGroups, 1));
    }
    groupsRead += to - from;

    for (std::size_t k = from; k < to; ++k)
    {
        const auto& peak = scratch[k - from];
        auto& point = cache.points[k];
        point.entryIndex = (std::int64_t) peak.index;
        // The time comes from the index the read returned, not from the group's first entry.
        point.timeMs = ((std::int64_t) peak.index + offset) * updateRateMs;
        point.proportion = proportionOf (peak.value);
    }
}

// Builds one closed region per stretch of valued points, down to the baseline: the bottom, or the
// top when inverted. x is width - (nowMs - timeMs) / msPerPixel: at width 800 and 10 ms per pixel,
// a point 2000 ms old lies at x 600. A point newer than nowMs ends the walk.
juce::Path GraphPath::buildFilled (const std::vector<GraphPoint>& points, float width, float height, std::int64_t nowMs,
                                   float msPerPixel) const
{
    juce::Path shape;
    const auto baseline = inverted ? 0.0f : height;
    // A non-finite proportion is drawn at the bottom.
    const auto yOf = [height] (float proportion) { return (std::isfinite (proportion) ? proportion : 1.0f) * height; };

    bool open = false;
    bool previousHasValue = false, previousOutside = false;
    float previousX = 0.0f, previousY = 0.0f, lastX = 0.0f;

    for (const auto& point : points)
    {
        if (point.entryIndex < 0)
            continue;
        if (point.timeMs > nowMs)
            break;

        const auto x = (float) ((double) width - (double) (nowMs - point.timeMs) / (double) msPerPixel);
        const bool hasValue = point.hasValue();
        const auto y = hasValue ? yOf (point.proportion) : baseline;

        // Off-screen points are only remembered, so the first visible point can start at the left
        // edge at the previous point's height.
        if (x < 0.0f || x > width)
        {
            previousHasValue = hasValue;
            previousOutside = true;
            previousX = x;
            previousY = y;
            continue;
        }

        if (hasValue)
        {
            if (! open)
            {
                if (previousHasValue && previousOutside)
                {
                    // Enter from the left edge at the height of the point before it.
                    const auto startX = std::max (0.0f, previousX);
                    shape.startNewSubPath (startX, baseline);
                    shape.lineTo (startX, previousY);
                }
                else
                    shape.startNewSubPath (x, baseline);
                open = true;
            }
            shape.lineTo (x, y);
            lastX = x;
        }
        else if (open)
        {
            // Nothing recorded here: close the shape down to the baseline.
            shape.lineTo (lastX, baseline);
            shape.closeSubPath();
            open = false;
        }

        previousHasValue = hasValue;
        previousOutside = false;
        previousX = x;
        previousY = y;
    }

    // A shape still open after the last point is closed straight down beneath it.
    if (open)
    {
        shape.lineTo (lastX, baseline);
        shape.closeSubPath();
    }
    return shape;
}

juce::Path GraphPath::buildOpen (const std::vector<GraphPoint>& points, float width, float height, std::int64_t nowMs,
                                 float msPerPixel, float liveValue) const
{
    juce::Path line;
    // newestX is where lastRecordedMs falls; liveY is taken from the converter directly rather
    // than through proportionOf.
    const auto newestX = (float) ((double) width - (double) (nowMs - lastRecordedMs) / (double) msPerPixel);
    const auto liveY = converter->levelToY (liveValue, height);

    bool open = false;
    bool previousHasValue = false, previousOutside = false;
    float previousX = 0.0f, previousY = 0.0f;
    float lastX = 0.0f, lastY = 0.0f;
    std::int64_t lastTimeMs = 0;
    int drawn = 0;

    for (const auto& point : points)
    {
        if (point.entryIndex < 0)
            continue;
        if (point.timeMs > nowMs)
            break;

        const auto x = (float) ((double) width - (double) (nowMs - point.timeMs) / (double) msPerPixel);
        const bool hasValue = point.hasValue();
        // A point without a value only breaks the line; nothing is drawn to a baseline.
        const auto y = hasValue ? point.proportion * height : 0.0f;

        if (x < 0.0f || x > width)
        {
            previousHasValue = hasValue;
            previousOutside = true;
            previousX = x;
            previousY = y;
            continue;
        }

        if (hasValue)
        {
            if (! open)
            {
                if (previousHasValue && previousOutside)
                {
                    line.startNewSubPath (std::max (0.0f, previousX), previousY);
                    line.lineTo (x, y);
                }
                else
                    line.startNewSubPath (x, y);
                open = true;
            }
            else
            {
                // The newest moment lies between this point and the one before:
                // the line passes through the live value there.
                if (liveExtension && drawn > 1 && previousHasValue && previousX < newestX && newestX <= x)
                    line.lineTo (newestX, liveY);
                line.lineTo (x, y);
            }
            ++drawn;
            lastX = x;
            lastY = y;
            lastTimeMs = point.timeMs;
        }
        else
            open = false;

        previousHasValue = hasValue;
        previousOutside = false;
        previousX = x;
        previousY = y;
    }

    if (open && drawn > 0)
    {
        // Within 1% of the right edge the line runs on to the edge, at the live level if the last
        // point is under 50 ms older than the newest recorded moment, and flat otherwise.
        if (lastX >= width * 0.99f)
        {
            const bool isNewest = lastRecordedMs - lastTimeMs < 50;
            line.lineTo (width, isNewest && liveExtension ? liveY : lastY);
        }
        else if (liveExtension && newestX > lastX && newestX <= width && newestX > 0.0f)
            line.lineTo (newestX, liveY);
    }
    return line;
}

bool GraphPath::update (std::int64_t nowMs, std::int64_t newestMs, bool shouldBeFilled, bool shouldExtend, float liveValue)
{
    filled = shouldBeFilled;
    liveExtension = shouldExtend;
    lastRecordedMs = newestMs;

    // The flags and newestMs are stored even when nothing is drawable, and buildPreview uses the
    // ones set here.
    if (! source || source.getMaxIndex() == 0 || ! isDrawable())
        return false;

    const auto msPerPixel = converter->getHorizontalScaling();
    // The range is the main width in milliseconds, cut at nowMs so it never starts before 0: 800
    // px at 50 ms per pixel is 40,000 ms, or 10,000 ms when nowMs is 10,000.
    const auto span = (std::int64_t) std::min ((double) std::max<std::int64_t> (0, nowMs), (double) mainWidth * (double) msPerPixel);
    sample (main, nowMs - span, nowMs, msPerPixel);

    auto shape = filled ? buildFilled (main.points, (float) mainWidth, (float) mainHeight, nowMs, msPerPixel)
                        : buildOpen (main.points, (float) mainWidth, (float) mainHeight, nowMs, msPerPixel, liveValue);
    // Returns whether the main path changed; an equal shape leaves mainPath untouched.
    if (shape == mainPath)
        return false;
    mainPath.swapWithPath (shape);
    return true;
}

bool GraphPath::buildPreview (std::int64_t endMs, float msPerPixel, float liveValue)
{
    // The preview shares lastRecordedMs and the marked recent entries with the main cache, so both
    // re-read the same newest groups.
    if (! source || source.getMaxIndex() == 0 || ! isDrawable() || ! (msPerPixel > 0.0f))
        return false;

    const auto span = (std::int64_t) std::min ((double) std::max<std::int64_t> (0, endMs), (double) previewWidth * (double) msPerPixel);
    sample (preview, endMs - span, endMs, msPerPixel);

    auto shape = filled ? buildFilled (preview.points, (float) previewWidth, (float) previewHeight, endMs, msPerPixel)
                        : buildOpen (preview.points, (float) previewWidth, (float) previewHeight, endMs, msPerPixel, liveValue);
    if (shape == previewPath)
        return false;
    previewPath.swapWithPath (shape);
    return true;
}
