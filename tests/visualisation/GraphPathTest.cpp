// One curve of the history graph: decimation to the largest value of each
// group, gaps, the inverted reduction, the open line's live end and the point
// caches.
#include "visualisation/GraphPath.h"
#include "visualisation/HistorySessions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{
using tarn::HistorySeries;
using namespace tarn::test;

constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();

// A limiter without a worker whose series the test writes directly, and one
// path over a 600 x 300 main area and a 600 x 50 preview.
struct PathFixture
{
    PathFixture()
    {
        path.setMainSize (600, 300);
        path.setPreviewSize (600, 50);
    }

    void write (HistorySeries kind, std::uint64_t start, std::vector<float> values)
    {
        engine->getSeries (kind).setRange (start, values.data(), values.size());
    }

    void fill (HistorySeries kind, std::uint64_t start, std::uint64_t count, float value)
    {
        write (kind, start, std::vector<float> (count, value));
    }

    void bind (HistorySeries kind) { path.setSource (tarn::LimiterView (engine, nullptr).getSeries (kind), engine->getSerial()); }

    // The proportion of the height (from the top) of a level.
    float proportion (float db) const { return 1.0f - converter->levelToProportion (db); }

    std::shared_ptr<tarn::HistoryTruePeakBrickWallLimiter> engine = std::make_shared<tarn::HistoryTruePeakBrickWallLimiter> (
        512, 2, 50, 0, 48000.0f, 9.0f, 4.0f, tarn::HistoryTruePeakBrickWallLimiter::WorkerMode::manual);
    std::shared_ptr<ScalingValueConverter> converter = std::make_shared<ScalingValueConverter> (16.0f, 50.0f);
    GraphPath path { converter };
};

int countSubPaths (const juce::Path& path)
{
    int count = 0;
    for (juce::Path::Iterator it (path); it.next();)
        if (it.elementType == juce::Path::Iterator::startNewSubPath)
            ++count;
    return count;
}

// The ms at which entry i's point stands (the end of its interval).
std::int64_t pointMs (std::uint64_t entry) { return (std::int64_t) (entry + 1) * 20; }
} // namespace

TEST (GraphPath, EachPointIsTheLargestValueOfItsGroupSoASpikeSurvivesEveryZoom)
{
    PathFixture f;
    f.fill (HistorySeries::limitedLevel, 0, 60000, -30.0f);
    f.write (HistorySeries::limitedLevel, 30000, { -2.0f });       // one entry
    f.write (HistorySeries::limitedLevel, 30100, { notANumber, -40.0f }); // NaN counts as silence
    f.bind (HistorySeries::limitedLevel);

    for (float msPerPixel : { 6.0f, 8.0f, 20.0f, 50.0f, 137.0f, 400.0f, 1000.0f, 1900.0f })
    {
        SCOPED_TRACE (msPerPixel);
        f.converter->setHorizontalScaling (msPerPixel);
        // The spike 150 pixels left of the right edge.
        const auto now = pointMs (30000) + (std::int64_t) std::llround (150.0 * msPerPixel);
        f.path.update (now, now, true, false, 0.0f);

        const auto step = (std::uint64_t) std::max (1.0f, std::floor (msPerPixel * 2.5f / 20.0f));
        ASSERT_EQ (f.path.getMainStep(), step);

        // Every point comes from its own group; the spike's group shows the spike.
        const auto& points = f.path.getMainPoints();
        ASSERT_FALSE (points.empty());
        const auto firstGroup = (std::uint64_t) points.front().entryIndex / step;
        bool sawSpike = false;
        for (size_t k = 0; k < points.size(); ++k)
        {
            const auto& point = points[k];
            ASSERT_GE (point.entryIndex, 0);
            EXPECT_EQ ((std::uint64_t) point.entryIndex / step, firstGroup + k);
            EXPECT_EQ (point.timeMs, pointMs ((std::uint64_t) point.entryIndex));
            if ((std::uint64_t) point.entryIndex / step == 30000 / step)
            {
                sawSpike = true;
                EXPECT_EQ (point.entryIndex, 30000);
                EXPECT_FLOAT_EQ (point.proportion, f.proportion (-2.0f));
            }
            else if (point.entryIndex < 60000)
            {
                EXPECT_GE (point.proportion, f.proportion (-30.0f) - 1.0e-6f) << point.entryIndex;
            }
        }
        EXPECT_TRUE (sawSpike);

        // The shape reaches up to the spike, 150 pixels from the right edge.
        const auto bounds = f.path.getMainPath().getBounds();
        EXPECT_NEAR (bounds.getY(), f.proportion (-2.0f) * 300.0f, 1.0e-3f);
        EXPECT_NEAR (bounds.getBottom(), 300.0f, 1.0e-3f);
        EXPECT_EQ (countSubPaths (f.path.getMainPath()), 1);
    }

    // At one entry per point the NaN entry is its own point, at the bottom.
    f.converter->setHorizontalScaling (6.0f);
    f.path.update (pointMs (30200), pointMs (30200), true, false, 0.0f);
    for (const auto& point : f.path.getMainPoints())
    {
        if (point.entryIndex == 30100)
            EXPECT_EQ (point.proportion, 1.0f);
    }
}

TEST (GraphPath, WhatWasNeverRecordedSplitsAFilledShape)
{
    PathFixture f;
    // 0 ... 60 s, nothing for 10 s, 70 ... 120 s; then a whole storage block
    // (five minutes) never written, and data again after it.
    f.fill (HistorySeries::outputLevel, 0, 3000, -10.0f);
    f.fill (HistorySeries::outputLevel, 3500, 2500, -10.0f);
    f.fill (HistorySeries::outputLevel, 14000, 1000, -10.0f);
    f.fill (HistorySeries::outputLevel, 30000, 1000, -10.0f);
    f.bind (HistorySeries::outputLevel);

    for (float msPerPixel : { 20.0f, 50.0f, 200.0f, 500.0f })
    {
        SCOPED_TRACE (msPerPixel);
        f.converter->setHorizontalScaling (msPerPixel);
        const auto span = 600.0 * msPerPixel;
        const auto now = (std::int64_t) std::llround (65000.0 + span / 2.0); // the gap in the middle
        f.path.update (now, pointMs (31000), true, false, 0.0f);
        EXPECT_EQ (countSubPaths (f.path.getMainPath()), 2);
        // Nothing is drawn over the gap; there is on both sides of it.
        const auto xOf = [&] (double ms) { return 600.0f - (float) (((double) now - ms) / msPerPixel); };
        const auto margin = std::max (500.0, 2.0 * 20.0 * (double) f.path.getMainStep() + 100.0);
        EXPECT_FALSE (f.path.getMainPath().contains (xOf (65000.0), 299.0f));
        EXPECT_TRUE (f.path.getMainPath().contains (xOf (60000.0 - margin), 299.0f));
        EXPECT_TRUE (f.path.getMainPath().contains (xOf (70000.0 + margin), 299.0f));
    }

    // The never-written block between 300 s and 600 s.
    for (float msPerPixel : { 1000.0f, 2000.0f })
    {
        SCOPED_TRACE (msPerPixel);
        f.converter->setHorizontalScaling (msPerPixel);
        f.path.update (pointMs (31000), pointMs (31000), true, false, 0.0f);
        EXPECT_GE (countSubPaths (f.path.getMainPath()), 2);
        const auto middle = 600.0f - (float) ((double) pointMs (31000) - 450000.0) / msPerPixel;
        EXPECT_FALSE (f.path.getMainPath().contains (middle, 299.0f));
    }

    // At one entry per point a single slot never recorded is a gap too.
    f.write (HistorySeries::outputLevel, 36000, std::vector<float> (100, -10.0f));
    f.write (HistorySeries::outputLevel, 36101, std::vector<float> (99, -10.0f));
    f.converter->setHorizontalScaling (6.0f);
    f.path.update (pointMs (36199), pointMs (36199), true, false, 0.0f);
    EXPECT_EQ (countSubPaths (f.path.getMainPath()), 2);
}

TEST (GraphPath, TheGainReductionHangsFromTheTop)
{
    PathFixture f;
    f.fill (HistorySeries::gainReduction, 0, 500, 6.0f);
    f.write (HistorySeries::gainReduction, 200, { 12.0f, -std::numeric_limits<float>::infinity() });
    f.bind (HistorySeries::gainReduction);
    f.path.setInverted (true);
    f.path.update (pointMs (499), pointMs (499), true, false, 0.0f);

    const auto bounds = f.path.getMainPath().getBounds();
    EXPECT_FLOAT_EQ (bounds.getY(), 0.0f);
    // The deepest reduction, 12 dB, reaches 1 - 10^(-12 / 16) of the height.
    EXPECT_NEAR (bounds.getBottom(), (1.0f - std::pow (10.0f, -12.0f / 16.0f)) * 300.0f, 1.0e-3f);
    EXPECT_NEAR (f.path.getMainPoints().back().proportion, 1.0f - std::pow (10.0f, -6.0f / 16.0f), 1.0e-6f);
}

TEST (GraphPath, NothingIsBuiltUntilSomethingBeyondTheFirstEntryWasWritten)
{
    PathFixture f;
    f.bind (HistorySeries::threshold);
    EXPECT_FALSE (f.path.update (1000, 1000, false, true, -3.0f));
    EXPECT_TRUE (f.path.getMainPath().isEmpty());
    EXPECT_TRUE (f.path.getMainPoints().empty());

    // A built path stays as it is when its source has nothing (yet).
    f.fill (HistorySeries::threshold, 0, 100, -3.0f);
    EXPECT_TRUE (f.path.update (pointMs (99), pointMs (99), false, true, -3.0f));
    const auto built = f.path.getMainPath();
    PathFixture empty;
    f.path.setSource (tarn::LimiterView (empty.engine, nullptr).getSeries (HistorySeries::threshold), empty.engine->getSerial());
    EXPECT_FALSE (f.path.update (pointMs (99), pointMs (99), false, true, -3.0f));
    EXPECT_EQ (f.path.getMainPath(), built);

    // Hidden or disabled paths are not rebuilt either.
    f.bind (HistorySeries::threshold);
    f.path.setHidden (true);
    EXPECT_FALSE (f.path.update (pointMs (50), pointMs (50), false, true, -3.0f));
    f.path.setHidden (false);
    f.path.setEnabled (false);
    EXPECT_FALSE (f.path.update (pointMs (50), pointMs (50), false, true, -3.0f));
}

TEST (GraphPath, TheThresholdLineEndsAtTheNewestMomentWithTheLiveValue)
{
    PathFixture f;
    f.fill (HistorySeries::threshold, 0, 500, -3.0f); // 10 s
    f.bind (HistorySeries::threshold);
    const auto newest = pointMs (499);

    // Following: the last point at the right edge, the line ends at the live threshold.
    f.path.update (newest, newest, false, true, -6.0f);
    auto end = f.path.getMainPath().getCurrentPosition();
    EXPECT_FLOAT_EQ (end.x, 600.0f);
    EXPECT_NEAR (end.y, f.proportion (-6.0f) * 300.0f, 1.0e-3f);
    EXPECT_EQ (countSubPaths (f.path.getMainPath()), 1);

    // Bypassed: no live value, the line keeps its last height.
    f.path.update (newest, newest, false, false, -6.0f);
    end = f.path.getMainPath().getCurrentPosition();
    EXPECT_FLOAT_EQ (end.x, 600.0f);
    EXPECT_NEAR (end.y, f.proportion (-3.0f) * 300.0f, 1.0e-3f);

    // The view runs 5 s beyond the newest moment: the line goes on to it at the live height.
    f.path.update (newest + 5000, newest, false, true, -6.0f);
    end = f.path.getMainPath().getCurrentPosition();
    EXPECT_NEAR (end.x, 500.0f, 1.0e-3f);
    EXPECT_NEAR (end.y, f.proportion (-6.0f) * 300.0f, 1.0e-3f);

    // A gap restarts the line.
    f.fill (HistorySeries::threshold, 600, 400, -3.0f);
    f.path.update (pointMs (999), pointMs (999), false, false, -3.0f);
    EXPECT_EQ (countSubPaths (f.path.getMainPath()), 2);
}

TEST (GraphPath, CachesHoldAboutOnePointPerTwoAndAHalfPixelsAndReadOnlyTheNewestGroups)
{
    using tarn::test::SyntheticSession;
    auto converter = std::make_shared<ScalingValueConverter> (16.0f, 50.0f);
    std::size_t bytesForTenMinutes = 0;

    for (std::uint64_t entries : { 30000ull, 540000ull }) // ten minutes, three hours
    {
        SCOPED_TRACE (entries);
        SyntheticSession session (entries);
        GraphPath path (converter);
        path.setMainSize (1460, 800);
        path.setPreviewSize (1460, 50);
        const auto limiter = session.limiter();
        path.setSource (limiter.getSeries (HistorySeries::outputLevel), limiter.getLimiterSerial());

        const auto newest = (std::int64_t) HistoryTimes::lastRecordedMs (limiter);
        path.markRecentEntries (entries, entries);
        path.update (newest, newest, true, true, 0.0f);
        // The strip: 30 minutes across its width (or the recording, if shorter).
        const auto stripSpan = std::min<double> (1800000.0, (double) entries * 20.0);
        path.buildPreview (newest, (float) std::max (50.0, stripSpan / 1460.0), 0.0f);

        // About one point per 2.5 pixels: W * msPerPixel / (20 ms * R), R entries per point.
        const auto pointsFor = [] (double msPerPixel, std::uint64_t step) { return (size_t) std::ceil (1460.0 * msPerPixel / (20.0 * (double) step)) + 3; };
        EXPECT_LE (path.getMainPoints().size(), pointsFor (50.0, path.getMainStep()));
        EXPECT_LE (path.getPreviewPoints().size(), pointsFor (std::max (50.0, stripSpan / 1460.0), path.getPreviewStep()));
        EXPECT_LE (path.getMainPoints().size(), 620u);
        EXPECT_LE (path.getPreviewPoints().size(), 620u);
        if (entries == 30000)
            bytesForTenMinutes = path.getCacheBytes();
        else
            EXPECT_LE (path.getCacheBytes(), bytesForTenMinutes * 11 / 10);

        // Playing on for a tick (two entries): only the groups near the newest ones are read.
        session.startRecording();
        session.record (2);
        const auto before = path.getGroupsRead();
        path.markRecentEntries (entries, entries + 2);
        path.update (newest + 40, newest + 40, true, true, 0.0f);
        const auto step = path.getMainStep();
        EXPECT_EQ (step, 6u);
        EXPECT_LE (path.getGroupsRead() - before, (2 + 2 * std::max<std::uint64_t> (4 * step, 8)) / step + 3);
    }
}
