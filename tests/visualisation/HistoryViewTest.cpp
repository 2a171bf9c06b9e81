// The history graph over recordings the real limiter made from real audio,
// played through a processor whose host supplies timeline positions: what the
// graph shows, where, and that replaying a passage re-meters exactly it.
#include "visualisation/HistorySessions.h"
#include "visualisation/LimiterHistoryView.h"
#include "visualisation/PictureHelpers.h"

#include "lookandfeel/Palette.h"
#include "support/gui/HeadlessWindow.h"
#include "support/gui/Snapshots.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

namespace
{
using namespace tarn::test;
using tarn::HistorySeries;

// The graph as the editor shows it, 600 x 400 (a 600 x 300 curve area) at
// 50 ms per pixel, over the editor's background.
struct Graph
{
    explicit Graph (HistoryTimes::LimiterSupplier supplier, int width = 600, int height = 400)
        : view (converter, std::move (supplier))
    {
        view.setSize (width, height);
    }

    // x of a moment in the main graph.
    float xOf (double ms) const
    {
        return (float) view.getWidth() - (float) (((double) view.getViewEndMs() - ms) / (double) converter->getHorizontalScaling());
    }
    // y of a level in the main graph (view coordinates).
    float yOf (float db) const
    {
        return (float) LimiterHistoryView::graphTop + converter->levelToY (db, (float) (view.getHeight() - LimiterHistoryView::graphTop));
    }

    juce::Image render (float scale = 1.0f) { return renderOver (view, Palette::deepPurple, scale); }

    // A picture of one curve alone.
    juce::Image renderOnly (GraphPath& only)
    {
        GraphPath* all[] { &view.getThresholdPath(), &view.getLimitedLevelPath(), &view.getGainReductionPath(), &view.getOutputPath() };
        for (auto* path : all)
            path->setEnabled (path == &only);
        auto image = render();
        for (auto* path : all)
            path->setEnabled (true);
        return image;
    }

    SnapshotPair picture (const juce::String& name) { return snapshotOver (view, "visualisation/" + name); }

    std::shared_ptr<ScalingValueConverter> converter = std::make_shared<ScalingValueConverter> (16.0f, 50.0f);
    LimiterHistoryView view;
};

// The row of the threshold line in a column (the most orange pixel), or -1.
int lineRow (const juce::Image& image, int x)
{
    int best = -1, bestScore = 40;
    for (int y = LimiterHistoryView::graphTop; y < image.getHeight(); ++y)
    {
        const auto c = image.getPixelAt (x, y);
        const auto score = (int) c.getRed() - (int) c.getBlue();
        if (score > bestScore)
            best = y, bestScore = score;
    }
    return best;
}

// The first row of the cyan area in a column, or -1.
int areaTop (const juce::Image& image, int x)
{
    for (int y = LimiterHistoryView::graphTop; y < image.getHeight(); ++y)
    {
        const auto c = image.getPixelAt (x, y);
        if ((int) c.getGreen() - (int) c.getRed() > 30)
            return y;
    }
    return -1;
}

// Points by the group they stand for.
std::map<std::int64_t, GraphPoint> byGroup (const std::vector<GraphPoint>& points, std::uint64_t step)
{
    std::map<std::int64_t, GraphPoint> groups;
    for (const auto& point : points)
        groups[point.entryIndex / (std::int64_t) step] = point;
    return groups;
}
} // namespace

TEST (LimiterHistoryView, TenSecondsAtFiftyMsPerPixelInASixHundredPixelGraph)
{
    HostSession session;
    session.setParameter ("Threshold", -1.0f);
    session.play (10.0);
    session.stop();
    session.waitForHistory();

    Graph graph (session.supplier());
    graph.view.tick();
    auto& preview = graph.view.getPreviewSection();

    // The strip: 0 ... 30 s at 50 ms per pixel, from time 0.
    EXPECT_EQ (preview.getPreviewMsPerPixel(), 50.0f);
    EXPECT_EQ (preview.getPreviewEndMs(), 30000);
    // The main view: 0 ... 10 s, ending at the right edge.
    EXPECT_EQ (preview.getViewStartMs(), 0u);
    EXPECT_EQ (preview.getViewEndMs(), 10000u);
    EXPECT_EQ (graph.view.getViewEndMs(), 10000);
    // The scope covers the whole recording: 200 pixels at x = 0.
    EXPECT_EQ (preview.getScope().getBounds(), juce::Rectangle<int> (0, 0, 200, 50));
    EXPECT_TRUE (preview.isFollowing());

    const auto pictures = graph.picture ("HistoryView-ten-seconds");
    for (const auto& [image, s] : { std::pair { pictures.scale1, 1 }, std::pair { pictures.scale2, 2 } })
    {
        SCOPED_TRACE (s);
        // The scope's bracket ends at x = 200: light blue inside, the dimmed strip outside.
        EXPECT_GT (image.getPixelAt (198 * s, 25 * s).getBlue(), 0x90);
        EXPECT_LT (image.getPixelAt (202 * s, 25 * s).getBlue(), 0x40);
        // Curves in the strip left of x = 200 only.
        EXPECT_NE (image.getPixelAt (100 * s, 45 * s), image.getPixelAt (300 * s, 45 * s));
    }
    // The recording fills the right third of the main graph: the threshold
    // line at -1 dB there, nothing left of x = 400.
    const auto line = graph.renderOnly (graph.view.getThresholdPath());
    EXPECT_NEAR (lineRow (line, 510), graph.yOf (-1.0f), 1.5);
    EXPECT_EQ (lineRow (line, 390), -1);
    const auto area = graph.renderOnly (graph.view.getLimitedLevelPath());
    EXPECT_NEAR (areaTop (area, 510), graph.yOf (-1.0f), 3.0);
    EXPECT_EQ (areaTop (area, 390), -1);
}

TEST (LimiterHistoryView, ReplayingAPassageRemetersExactlyThatSpan)
{
    HostSession session;
    session.setParameter ("Threshold", -1.0f);
    session.play (20.0);
    session.stop();
    session.waitForHistory();

    Graph graph (session.supplier());
    graph.view.tick();
    ASSERT_EQ (graph.view.getViewEndMs(), 20000);
    const auto step = graph.view.getThresholdPath().getMainStep();
    ASSERT_EQ (step, 6u); // 50 ms per pixel: six entries per point
    const auto thresholdBefore = byGroup (graph.view.getThresholdPath().getMainPoints(), step);
    const auto levelBefore = byGroup (graph.view.getLimitedLevelPath().getMainPoints(), step);
    const auto lineBefore = graph.renderOnly (graph.view.getThresholdPath());
    const auto areaBefore = graph.renderOnly (graph.view.getLimitedLevelPath());
    const auto xBefore = [&] (double ms) { return (int) std::lround (600.0 - (20000.0 - ms) / 50.0); };
    graph.picture ("HistoryView-before-remetering");

    // Seconds 5 to 10 again, at -6 dB.
    session.setParameter ("Threshold", -6.0f);
    session.locate (5.0);
    session.play (5.0);
    session.stop();
    session.waitForHistory();
    graph.view.tick();
    graph.picture ("HistoryView-after-remetering");

    // On the points: the entries 250 ... 499 (5.02 s ... 10 s) were written
    // again. Groups wholly inside show the new threshold and levels below it
    // (the first entry of the replay may record the higher threshold of the
    // block in which it changed); groups wholly outside are exactly as before.
    const auto thresholdAfter = byGroup (graph.view.getThresholdPath().getMainPoints(), step);
    const auto levelAfter = byGroup (graph.view.getLimitedLevelPath().getMainPoints(), step);
    const auto p = [&] (float db) { return 1.0f - graph.converter->levelToProportion (db); };
    int inside = 0, outside = 0;
    for (const auto& [group, point] : thresholdAfter)
    {
        const auto first = group * (std::int64_t) step, last = first + (std::int64_t) step - 1;
        if (first >= 251 && last <= 499)
        {
            ++inside;
            EXPECT_FLOAT_EQ (point.proportion, p (-6.0f)) << group;
            EXPECT_NE (point.proportion, thresholdBefore.at (group).proportion) << group;
            EXPECT_GE (levelAfter.at (group).proportion, p (-5.9f)) << group;
            EXPECT_LE (levelBefore.at (group).proportion, p (-2.0f)) << group;
        }
        else if (last < 250 || first > 499)
        {
            ++outside;
            ASSERT_TRUE (thresholdBefore.count (group)) << group;
            EXPECT_EQ (point, thresholdBefore.at (group)) << group;
            EXPECT_EQ (levelAfter.at (group), levelBefore.at (group)) << group;
        }
    }
    EXPECT_EQ (inside, 41);
    EXPECT_GE (outside, 120);

    // On the pixels, one curve at a time: inside the span the line and the
    // top of the area moved from -1 dB down to -6 dB; outside they stayed
    // (within a pixel: the view now ends 10 ms earlier, at the recording's
    // end rather than at the play head).
    const auto lineAfter = graph.renderOnly (graph.view.getThresholdPath());
    const auto areaAfter = graph.renderOnly (graph.view.getLimitedLevelPath());
    const auto yMinus1 = graph.yOf (-1.0f), yMinus6 = graph.yOf (-6.0f);
    for (double t = 250.0; t < 19800.0; t += 100.0) // between the time line's ticks
    {
        SCOPED_TRACE (t);
        const auto x = xBefore (t);
        const auto xAfter = (int) std::lround (graph.xOf (t));
        ASSERT_LE (std::abs (x - xAfter), 1);
        EXPECT_NEAR (lineRow (lineBefore, x), yMinus1, 1.5);
        if (t > 5300.0 && t < 9700.0)
        {
            EXPECT_NEAR (lineRow (lineAfter, xAfter), yMinus6, 1.5);
            EXPECT_GE (areaTop (areaAfter, xAfter), (int) yMinus6 - 1);
            EXPECT_LT (areaTop (areaBefore, x), (int) graph.yOf (-2.5f));
        }
        else if (t < 4700.0 || t > 10300.0)
        {
            EXPECT_NEAR (lineRow (lineAfter, xAfter), lineRow (lineBefore, x), 1);
            EXPECT_NEAR (areaTop (areaAfter, xAfter), areaTop (areaBefore, x), 1);
        }
    }
}

TEST (LimiterHistoryView, OverRegionsAreMarkedRedInTheGraphTheStripAndTheReadout)
{
    // Quiet music with three loud bursts; the limiter at -6 dB with 9 dB of
    // post gain sends the bursts to +3 dBFS.
    HostSession session;
    session.setParameter ("Threshold", -6.0f);
    session.setParameter ("PostGain", 9.0f);
    for (int burst = 0; burst < 3; ++burst)
    {
        session.play (2.0, -24.0f);
        session.play (0.5, 0.0f);
    }
    session.play (2.0, -24.0f);
    session.stop();
    session.waitForHistory();

    const auto regions = session.limiter().copyOverRegions();
    ASSERT_EQ (regions.size(), 3u);

    Graph graph (session.supplier());
    HeadlessWindow window (graph.view);
    graph.view.tick();
    ASSERT_EQ (graph.view.getOverRegions(), regions);

    // Three marks in the main graph, at the bursts' times, just above the curves.
    const auto marks = graph.view.getOverMarks();
    ASSERT_EQ (marks.size(), 3u);
    for (int i = 0; i < 3; ++i)
    {
        const auto startMs = 2000.0 + i * 2500.0;
        EXPECT_NEAR (marks[(size_t) i].getX(), graph.xOf (startMs), 3.0f) << i;
        EXPECT_NEAR (marks[(size_t) i].getRight(), graph.xOf (startMs + 500.0), 3.0f) << i;
        EXPECT_EQ (marks[(size_t) i].getY(), 95.0f);
    }

    const auto pictures = graph.picture ("HistoryView-over-regions");
    for (const auto& [image, s] : { std::pair { pictures.scale1, 1 }, std::pair { pictures.scale2, 2 } })
    {
        SCOPED_TRACE (s);
        // Three red runs in the graph's marker row and in the strip's top rows.
        EXPECT_EQ (runsOfColour (image, 97 * s, 0, 600 * s, Palette::alertRed).size(), 3u);
        EXPECT_EQ (runsWhere (image, 2 * s, 0, 600 * s, isReddish).size(), 3u);
    }

    // The read-out over the middle of the second burst shows the output in
    // red, with a red dot beside it; between the bursts it does not.
    const auto overX = (float) juce::roundToInt (graph.xOf (4750.0));
    window.moveTo ({ overX, 200.0f });
    ASSERT_TRUE (graph.view.getReadout().has_value());
    EXPECT_TRUE (graph.view.getReadout()->isOver);
    EXPECT_TRUE (graph.view.getReadout()->output.endsWith ("dbTP"));
    const auto withReadout = graph.picture ("HistoryView-over-readout");
    const auto boxX = overX - 100.0f;
    for (const auto& [image, s] : { std::pair { withReadout.scale1, 1 }, std::pair { withReadout.scale2, 2 } })
        EXPECT_TRUE (pixelIsAtScale (image, (float) s, boxX + 86.0f, 130.0f, Palette::alertRed, 8)) << s;

    window.moveTo ({ graph.xOf (3500.0), 200.0f });
    ASSERT_TRUE (graph.view.getReadout().has_value());
    EXPECT_FALSE (graph.view.getReadout()->isOver);
}

TEST (LimiterHistoryView, ThePointerReadsTheValuesAndTheTimeUnderIt)
{
    // 0 ... 4 s, nothing from 4 s to 6 s, 6 ... 8 s; then the host's play
    // head stops at 12 s, beyond the recorded audio.
    HostSession session;
    session.setParameter ("Threshold", -1.0f);
    session.play (4.0);
    session.stop();
    session.locate (6.0);
    session.play (2.0);
    session.stop();
    session.locate (12.0);
    session.stop();
    session.waitForHistory();

    Graph graph (session.supplier());
    HeadlessWindow window (graph.view);
    graph.view.tick();
    const auto limiter = session.limiter();

    // At 3.5 s: the three values of entry 175 and the time.
    const auto x = (float) juce::roundToInt (graph.xOf (3500.0));
    window.moveTo ({ x, 250.0f });
    const auto shown = graph.view.getReadout();
    ASSERT_TRUE (shown.has_value());
    const auto t = (double) graph.view.getViewEndMs() - (600.0 - x) * 50.0;
    const auto entry = (std::uint64_t) (t / 20.0);
    EXPECT_EQ (shown->time, juce::String::formatted ("00:%02d.%02d", (int) (t / 1000.0), (int) std::fmod (t, 1000.0) / 10));
    EXPECT_EQ (shown->gainReduction, juce::String (limiter.getSeries (HistorySeries::gainReduction).get (entry), 1) + "db");
    EXPECT_EQ (shown->limitedLevel, juce::String (limiter.getSeries (HistorySeries::limitedLevel).get (entry), 1) + "dbTP");
    EXPECT_EQ (shown->output, juce::String (limiter.getSeries (HistorySeries::outputLevel).get (entry), 1) + "dbTP");
    EXPECT_FALSE (shown->isOver);
    EXPECT_EQ (shown->boxX, shown->x - 100.0f);
    graph.picture ("HistoryView-readout");

    // Where nothing was recorded (5 s) and past the recorded audio (10 s):
    // "Not Available".
    for (double ms : { 5000.0, 10000.0 })
    {
        SCOPED_TRACE (ms);
        window.moveTo ({ graph.xOf (ms), 250.0f });
        ASSERT_TRUE (graph.view.getReadout().has_value());
        EXPECT_EQ (graph.view.getReadout()->gainReduction, "Not Available");
        EXPECT_EQ (graph.view.getReadout()->limitedLevel, "Not Available");
        EXPECT_EQ (graph.view.getReadout()->output, "Not Available");
    }
    graph.picture ("HistoryView-readout-not-available");

    // Near the left edge the box stands right of the pointer; over the strip,
    // before time 0 or beyond the recording there is none.
    window.moveTo ({ 40.0f, 250.0f });
    EXPECT_FALSE (graph.view.getReadout().has_value()); // before time 0 (the graph shows 18 s of 30)
    graph.converter->setHorizontalScaling (20.0f);
    graph.view.tick();
    window.moveTo ({ 40.0f, 250.0f });
    ASSERT_TRUE (graph.view.getReadout().has_value());
    EXPECT_EQ (graph.view.getReadout()->boxX, 40.0f);
    window.moveTo ({ 300.0f, 30.0f });
    EXPECT_FALSE (graph.view.getReadout().has_value());
    window.leave();
    EXPECT_FALSE (graph.view.getReadout().has_value());
}
