#pragma once

#include "processor/LimiterView.h"
#include "visualisation/GraphPoint.h"
#include "visualisation/ScalingValueConverter.h"

#include <juce_graphics/juce_graphics.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// One curve of the history graph: samples one history series, decimates it to
// one point per 2.5 pixels (the largest value of each group of entries, so no
// peak is lost), keeps the points, and turns them into a shape for the main
// graph and one for the preview strip.
//
// Decimation. A group holds R = max (1, floor (msPerPixel * 2.5 / 20)) entries
// and starts at a multiple of R, so a group keeps its entries while the view
// scrolls and the picture does not shimmer. The groups' peaks are read from
// the series by ranges (HistorySeriesView::readPeaks, answered from sector
// maxima), never value by value.
//
// Point caches. Each shape has one: the points of the groups it showed last,
// keyed by group. A group is read again only when it is new to the view, when
// it lies near the entries written since the last update (markRecentEntries:
// within four groups, and at least eight entries, of them) or when the cache
// was emptied (a new source, a new vertical factor, a new zoom). So a cache
// holds about one point per 2.5 pixels of its width, whatever the length of
// the session, and a tick reads only the newest few groups.
//
// Shapes. Filled (the levels and the gain reduction): closed areas down to
// the baseline (the bottom; the top when inverted), split where nothing was
// recorded. Open (the threshold): a line through the points, restarting after
// gaps, which can be extended to the newest moment with a live value.
//
// The source is a view of one series of the limiter, held only from setSource
// to releaseSource (one timer tick). Message thread only.
class GraphPath
{
public:
    static constexpr float pixelsPerPoint = 2.5f;

    explicit GraphPath (std::shared_ptr<ScalingValueConverter> converter);
    ~GraphPath();

    GraphPath (const GraphPath&) = delete;
    GraphPath& operator= (const GraphPath&) = delete;

    // Binds the series (of the limiter with the given serial). A series of
    // another limiter empties both caches.
    void setSource (tarn::HistorySeriesView series, std::uint64_t limiterSerial);
    // Lets go of the series (and so of the limiter) until the next setSource;
    // the caches stay.
    void releaseSource();
    bool hasSource() const noexcept { return static_cast<bool> (source); }
    std::uint64_t getSourceSerial() const noexcept { return sourceSerial; }

    // A disabled or hidden path is neither rebuilt nor drawn.
    void setEnabled (bool shouldBeEnabled) noexcept { enabled = shouldBeEnabled; }
    bool isEnabled() const noexcept { return enabled; }
    void setHidden (bool shouldBeHidden) noexcept { hidden = shouldBeHidden; }
    bool isHidden() const noexcept { return hidden; }
    bool isDrawable() const noexcept { return enabled && ! hidden; }

    // A closed area (true) or an open line, and whether the open line goes on
    // to the newest moment with a live value. update stores both too; the
    // view sets them when it binds the source, so that the preview shapes,
    // built before the main one, have them from the first tick on.
    void setStyle (bool shouldBeFilled, bool shouldExtend) noexcept
    {
        filled = shouldBeFilled;
        liveExtension = shouldExtend;
    }

    // Inverted: the values are reductions (positive dB), drawn downwards from the top.
    void setInverted (bool shouldBeInverted);
    bool isInverted() const noexcept { return inverted; }

    // Drawing areas: the main graph (the view's width, its height less 100;
    // 400 x 400 at first) and the preview strip (the view's width, 50).
    void setMainSize (std::int64_t width, std::int64_t height);
    void setPreviewSize (std::int64_t width, std::int64_t height);
    std::int64_t getMainWidth() const noexcept { return mainWidth; }
    std::int64_t getMainHeight() const noexcept { return mainHeight; }
    std::int64_t getPreviewWidth() const noexcept { return previewWidth; }
    std::int64_t getPreviewHeight() const noexcept { return previewHeight; }

    // The entries that may have been written since the previous tick (those
    // the newest position swept over). Both caches read the groups near them
    // again at their next rebuild. Without a call, the entry of the newest
    // moment passed to update is used.
    void markRecentEntries (std::uint64_t firstEntry, std::uint64_t lastEntry);

    // Rebuilds the main shape for the range ending at nowMs at the
    // converter's milliseconds per pixel. Does nothing without a source,
    // when nothing beyond the first entry was written, or when the path is
    // hidden or disabled. Returns whether the shape changed.
    bool update (std::int64_t nowMs, std::int64_t lastRecordedMs, bool filled, bool liveExtension, float liveValue);

    // Rebuilds the preview shape for the range ending at endMs at the given
    // milliseconds per pixel, by the same rules. Returns whether it changed.
    bool buildPreview (std::int64_t endMs, float msPerPixel, float liveValue);

    // Empties both point caches (every point is read again).
    void clearCaches();
    // Drops both shapes (and the caches): nothing is drawn until the next rebuild.
    void clearShapes();

    const juce::Path& getMainPath() const noexcept { return mainPath; }
    const juce::Path& getPreviewPath() const noexcept { return previewPath; }
    bool isFilled() const noexcept { return filled; }
    bool hasLiveExtension() const noexcept { return liveExtension; }
    std::int64_t getLastRecordedMs() const noexcept { return lastRecordedMs; }

    // The cached points (in entry order), for inspection.
    const std::vector<GraphPoint>& getMainPoints() const noexcept { return main.points; }
    const std::vector<GraphPoint>& getPreviewPoints() const noexcept { return preview.points; }
    // The entries per point of each cache (0 while empty).
    std::uint64_t getMainStep() const noexcept { return main.step; }
    std::uint64_t getPreviewStep() const noexcept { return preview.step; }
    // How many groups were read from the series since construction.
    std::uint64_t getGroupsRead() const noexcept { return groupsRead; }
    // Bytes the caches hold (capacity of their vectors).
    std::size_t getCacheBytes() const noexcept;

private:
    struct PointCache
    {
        std::vector<GraphPoint> points; // points[k] is the peak of group firstGroup + k
        std::uint64_t firstGroup = 0;
        std::uint64_t step = 0;         // entries per group; 0 while empty
        bool lastIsPartial = false;     // the newest group was cut at the range's end
    };

    // Brings the cache to the groups of [fromMs, toMs]; reads the groups that are new or recent.
    void sample (PointCache&, std::int64_t fromMs, std::int64_t toMs, float msPerPixel);
    void readGroups (PointCache&, std::size_t from, std::size_t to, std::uint64_t lastEntry);
    float proportionOf (float value) const noexcept;
    std::uint64_t entryOfMs (double ms) const noexcept;

    juce::Path buildFilled (const std::vector<GraphPoint>&, float width, float height, std::int64_t nowMs, float msPerPixel) const;
    juce::Path buildOpen (const std::vector<GraphPoint>&, float width, float height, std::int64_t nowMs, float msPerPixel, float liveValue) const;

    std::shared_ptr<ScalingValueConverter> converter;
    ScalingValueConverter::Listener converterListener;

    tarn::HistorySeriesView source;
    std::uint64_t sourceSerial = 0;
    bool bound = false;
    float missingValue = GraphPoint::noValue;

    bool enabled = true, hidden = false, inverted = false;
    bool filled = false, liveExtension = false;
    std::int64_t mainWidth = 400, mainHeight = 400, previewWidth = 400, previewHeight = 50;
    std::int64_t lastRecordedMs = 0;

    bool hasRecentEntries = false;
    std::uint64_t recentFirst = 0, recentLast = 0;

    PointCache main, preview;
    std::vector<tarn::SeriesPeak> scratch;
    std::uint64_t groupsRead = 0;

    juce::Path mainPath, previewPath;
};
