// The visualisation as the editor hosts it: layout, the grid and the lines,
// the meters, the factor written back, an idle window that repaints nothing,
// a history reset, and pictures of the whole block.
#include "visualisation/HistorySessions.h"
#include "visualisation/PictureHelpers.h"
#include "visualisation/Visualization.h"

#include "lookandfeel/Palette.h"
#include "support/gui/HeadlessWindow.h"
#include "support/gui/Snapshots.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
using namespace tarn::test;
using tarn::HistorySeries;

Visualization::Settings settings (int channels = 2) { return { 16.0f, 50.0f, channels }; }
} // namespace

TEST (Visualization, LaysOutTheGraphScalesMetersAndGrid)
{
    struct Case
    {
        int channels, gap, meterWidth;
    };
    // n = channels + 1 meters; d = 100 / n: gap 10 and width 15 from d = 25 on,
    // d - 15 and 15 below it, 2 and d - 2 from d = 16 down.
    for (const auto& c : { Case { 1, 10, 15 }, Case { 2, 10, 15 }, Case { 4, 5, 15 }, Case { 7, 2, 10 } })
    {
        SCOPED_TRACE (c.channels);
        Visualization v ([] { return tarn::LimiterView(); }, settings (c.channels));
        v.setSize (1600, 900);
        EXPECT_EQ (v.getHistoryView().getBounds(), juce::Rectangle<int> (0, 0, 1460, 900));
        EXPECT_EQ (v.getLeftScale().getBounds(), juce::Rectangle<int> (1460 + c.gap / 2, 100, 20, 800));
        auto x = v.getLeftScale().getRight();
        ASSERT_EQ ((int) v.getMultimeters().size(), c.channels);
        for (const auto& meter : v.getMultimeters())
        {
            EXPECT_EQ (meter->getBounds(), juce::Rectangle<int> (x, 100, c.meterWidth, 800));
            x += c.meterWidth + c.gap;
        }
        EXPECT_EQ (v.getReductionMeter().getBounds(), juce::Rectangle<int> (x, 100, c.meterWidth, 800));
        EXPECT_EQ (v.getRightScale().getBounds(), juce::Rectangle<int> (x + c.meterWidth, 100, 20, 800));
        EXPECT_EQ (v.getHorizontalLines().getBounds(), juce::Rectangle<int> (0, 100, v.getRightScale().getX(), 800));
        EXPECT_EQ (v.getHorizontalLines().getPositions(), v.getRightScale().getSortedLabelPositions());
        EXPECT_LE (v.getRightScale().getRight(), 1600);
    }

    // 140 pixels or narrower: no graph.
    Visualization narrow ([] { return tarn::LimiterView(); }, settings());
    narrow.setSize (140, 400);
    EXPECT_FALSE (narrow.getHistoryView().isVisible());
    EXPECT_EQ (narrow.getLeftScale().getX(), 5);
}

TEST (Visualization, TheThresholdLineTheHoverLineAndTheScaleFactor)
{
    float written = 0.0f;
    Visualization v ([] { return tarn::LimiterView(); }, settings());
    v.onVerticalScalingChanged = [&] (float factor) { written = factor; };
    v.setSize (1600, 900);

    // The threshold-drag line at -6 dB: 10^(-6 / 16) of the scale's height above the bottom.
    v.setThresholdLineLevel (-6.0f);
    const auto height = std::pow (10.0f, -6.0f / 16.0f) * 800.0f;
    EXPECT_NEAR (v.getThresholdLineHeight(), height, 1.0e-3f);
    EXPECT_EQ (v.getThresholdLine().getBounds(), juce::Rectangle<int> (v.getLeftScale().getX(), (int) std::floor (900.0f - height), 1600 - v.getLeftScale().getX(), 1));
    EXPECT_EQ (v.getThresholdLine().getBounds().getX(), v.getLeftScale().getX());
    EXPECT_EQ (v.getThresholdLine().getBounds().getRight(), 1600);

    // The hover line and the level under the pointer on both scales.
    v.setPointerHeight (500.0f);
    EXPECT_TRUE (v.getHoverLine().isVisible());
    EXPECT_EQ (v.getHoverLine().getBounds(), juce::Rectangle<int> (0, 500, 1600, 1));
    EXPECT_TRUE (v.getLeftScale().getShowPointerValue());
    EXPECT_EQ (v.getRightScale().getPointerY(), 400.0f);
    v.setPointerHeight (std::nullopt);
    EXPECT_FALSE (v.getHoverLine().isVisible());
    EXPECT_FALSE (v.getRightScale().getShowPointerValue());

    // Dragging a scale changes the factor: the grid takes the new labels, the
    // line follows, the graph's caches are emptied, the factor is written back.
    v.getHistoryView().getOutputPath().setMainSize (10, 10); // any state the change must clear
    v.getConverter()->setVerticalScaling (24.0f);
    EXPECT_EQ (written, 24.0f);
    EXPECT_EQ (v.getHorizontalLines().getPositions(), v.getRightScale().getSortedLabelPositions());
    EXPECT_NEAR (v.getThresholdLineHeight(), std::pow (10.0f, -6.0f / 24.0f) * 800.0f, 1.0e-3f);
    EXPECT_EQ (v.getHistoryView().getOutputPath().getMainStep(), 0u);
}

TEST (Visualization, MetersFollowTheLimitersChannelsAndWindows)
{
    HostSession session;
    session.setParameter ("Threshold", -6.0f);
    session.play (1.0);
    session.waitForHistory();
    Visualization v (session.supplier(), settings (1));
    v.setSize (1600, 900);
    EXPECT_EQ (v.getMultimeters().size(), 1u);

    const auto limiter = session.limiter();
    v.updateMeters (limiter);
    ASSERT_EQ (v.getMultimeters().size(), 2u); // the limiter is stereo
    EXPECT_EQ (v.getMultimeters()[1]->getX(), v.getLeftScale().getRight() + 25);
    const auto level = v.getConverter()->levelToProportion (limiter.channelWindowPeak (HistorySeries::limitedLevel, 1));
    EXPECT_NEAR (v.getMultimeters()[1]->getLevel (0), level, 1.0e-6f);
    EXPECT_GT (v.getReductionMeter().getReductionProportion(), 0.0f);

    v.setEmphasisMode (2);
    EXPECT_EQ (v.getMultimeters()[0]->getDisplayedIndex(), 1);
    EXPECT_EQ (v.getHistoryView().getEmphasisMode(), 2);
    EXPECT_EQ (v.getPreviewSection().getEmphasisMode(), 2);

    // Bypassed: the meters fall.
    session.processor.setEngagedRequest (false);
    session.play (0.1);
    ASSERT_FALSE (session.limiter().isLimiterEngaged());
    const auto before = v.getMultimeters()[0]->getLevel (1);
    v.updateMeters (session.limiter());
    EXPECT_LT (v.getMultimeters()[0]->getLevel (1), before);
}

TEST (Visualization, AnIdleWindowRepaintsNothing)
{
    // Recorded, then stopped; the host keeps calling the plug-in while stopped.
    // Once its output has gone silent the limiter starts afresh, which notes
    // the threshold at the stopped play head once; from then on nothing changes.
    HostSession session;
    session.setParameter ("Threshold", -1.0f);
    session.play (10.0);
    session.stop();
    for (int block = 0; block < 20; ++block)
        session.stoppedBlock();
    session.waitForHistory();

    Visualization v (session.supplier(), settings());
    v.setSize (1600, 900);
    v.setEmphasisMode (1);
    HeadlessWindow window (v);
    auto& view = v.getHistoryView();
    auto& preview = v.getPreviewSection();
    for (int i = 0; i < 4; ++i)
    {
        view.tick();
        preview.timerCallback();
    }
    window.moveTo ({ 1400.0f, 400.0f }); // the pointer rests over the graph, with its read-out
    ASSERT_TRUE (view.getReadout().has_value());
    window.paintPendingRepaints();
    window.resetRepaintCounters();
    const auto workingTicks = view.getWorkingTickCount();

    // Five seconds of timers: 125 ticks of the graph, 75 of the strip.
    for (int tick = 0; tick < 125; ++tick)
    {
        for (int block = 0; block < 4; ++block)
            session.stoppedBlock();
        view.tick();
        if (tick % 5 < 3)
            preview.timerCallback();
    }
    session.waitForHistory();
    view.tick();
    EXPECT_EQ (window.getNumRepaintRequests(), 0);
    EXPECT_EQ (view.getWorkingTickCount(), workingTicks);

    // A change shows at once: the threshold moved while stopped rewrites the
    // slot the host stopped at, and the line's live end moves.
    session.setParameter ("Threshold", -3.0f);
    session.stoppedBlock();
    session.stop();
    view.tick();
    EXPECT_GT (window.getNumRepaintRequests(), 0);
    EXPECT_EQ (view.getWorkingTickCount(), workingTicks + 1);

    // Paused (the visualisation hidden), nothing happens at all.
    window.resetRepaintCounters();
    v.setPaused (true);
    session.play (1.0);
    session.waitForHistory();
    view.tick();
    preview.timerCallback();
    EXPECT_EQ (window.getNumRepaintRequests(), 0);
    EXPECT_EQ (view.getWorkingTickCount(), workingTicks + 1);
}

TEST (Visualization, RepaintingOnlyWhatChangedDrawsWhatAFullPaintDraws)
{
    // The host plays while the timers tick; the window repaints only the
    // areas the ticks invalidated, onto what it showed before. At every step
    // that must be the picture a full paint gives, to the pixel.
    HostSession session;
    session.setParameter ("Threshold", -3.0f);
    session.setParameter ("PostGain", 2.0f);
    session.play (6.0);
    session.waitForHistory();

    Visualization v (session.supplier(), settings());
    v.setSize (700, 400);
    v.setEmphasisMode (1);
    HeadlessWindow window (v);
    auto& view = v.getHistoryView();
    auto& preview = v.getPreviewSection();
    window.moveTo ({ 450.0f, 250.0f }); // a read-out over the moving graph

    const auto graphArea = (double) (560 * 350);
    double repaintedWhileFollowing = 0.0;
    int followingTicks = 0;
    for (int tick = 0; tick < 90; ++tick)
    {
        if (tick == 40)
            window.click ({ 200.0f, 30.0f }); // the user scrolls back; the play head goes on
        if (tick == 60)
            session.locate (2.0); // a jump: following again
        session.play (0.04);
        session.waitForHistory();
        view.tick();
        if (tick % 5 < 3)
            preview.timerCallback();

        if (tick >= 2 && tick < 40)
        {
            auto inGraph = window.getPendingRepaints();
            inGraph.clipTo (juce::Rectangle<int> (0, 50, 560, 350));
            double area = 0.0;
            for (const auto& r : inGraph)
                area += (double) r.getWidth() * r.getHeight();
            repaintedWhileFollowing += area / graphArea;
            ++followingTicks;
        }
        window.paintPendingRepaints();
        if (tick % 6 == 5)
        {
            SCOPED_TRACE (tick);
            preview.timerCallback(); // the strip catches up at its own 15 Hz
            const auto shown = window.getWindowImage();
            const auto full = renderOver (v, juce::Colours::black);
            int differing = 0;
            juce::Rectangle<int> where;
            for (int y = 0; y < full.getHeight(); ++y)
                for (int x = 0; x < full.getWidth(); ++x)
                    if (shown.getPixelAt (x, y) != full.getPixelAt (x, y))
                    {
                        ++differing;
                        where = where.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : where.getUnion ({ x, y, 1, 1 });
                    }
            EXPECT_EQ (differing, 0) << where.toString();
            if (differing > 0)
            {
                writeSnapshot (shown, "visualisation/zz-shown-" + juce::String (tick));
                writeSnapshot (full, "visualisation/zz-full-" + juce::String (tick));
            }
        }
    }
    // Following, a tick repaints about a fifth of the graph: the rows the
    // curves' outlines pass through, the time line's ticks, the newest end.
    EXPECT_LT (repaintedWhileFollowing / followingTicks, 0.5) << repaintedWhileFollowing / followingTicks;
}

TEST (Visualization, AHistoryResetClearsTheGraph)
{
    HostSession session;
    session.setParameter ("Threshold", -1.0f);
    session.play (5.0);
    session.stop();
    session.waitForHistory();
    Visualization v (session.supplier(), settings());
    v.setSize (800, 500);
    HeadlessWindow window (v);
    auto& view = v.getHistoryView();
    view.tick();
    ASSERT_FALSE (view.getOutputPath().getMainPath().isEmpty());

    session.processor.resetHistory();
    for (int i = 0; i < 20 && session.processor.isResetPending(); ++i)
        session.stoppedBlock();
    ASSERT_FALSE (session.processor.isResetPending());
    window.resetRepaintCounters();
    view.tick();
    // The fresh limiter has recorded nothing: no levels; the threshold it
    // notes at the stopped play head at most.
    for (auto* path : { &view.getLimitedLevelPath(), &view.getGainReductionPath(), &view.getOutputPath() })
    {
        EXPECT_TRUE (path->getMainPath().isEmpty());
        EXPECT_TRUE (path->getPreviewPath().isEmpty());
    }
    EXPECT_LT (view.getThresholdPath().getMainPath().getBounds().getWidth(), 5.0f);
    EXPECT_GT (window.getNumRepaintRequests(), 0);
    snapshotOver (v, "visualisation/Visualization-after-reset");
}

TEST (Visualization, PicturesOfAThreeHourSession)
{
    SyntheticSession session (540000, { 100000, 300000, 520000, 539000 });
    Visualization v (session.supplier(), settings());
    v.setSize (1600, 900);
    v.setThresholdLineLevel (-1.0f);
    HeadlessWindow window (v);
    auto& view = v.getHistoryView();
    const auto limiter = session.limiter();
    for (int i = 0; i < 3; ++i)
        view.tick();
    v.updateMeters (limiter);

    for (int mode : { 1, 2 })
    {
        v.setEmphasisMode (mode);
        const auto pictures = snapshotOver (v, "visualisation/Visualization-three-hours-emphasis-" + juce::String (mode));
        for (const auto& [image, s] : { std::pair { pictures.scale1, 1 }, std::pair { pictures.scale2, 2 } })
        {
            SCOPED_TRACE (s);
            // The overview bar, the strip below it, the over mark of the newest minutes in the graph.
            EXPECT_TRUE (pixelIsAtScale (image, (float) s, 700.0f, 4.0f, Palette::activeGreen));
            EXPECT_FALSE (runsWhere (image, 97 * s, 0, 1460 * s, isReddish).empty());
            // The threshold-drag line across the scales and meters.
            EXPECT_TRUE (pixelIsAtScale (image, (float) s, 1590.0f, std::floor (900.0f - v.getThresholdLineHeight()), Palette::thresholdOrange, 2));
        }
    }

    // Scrolled back by an hour through the strip's window and the bar.
    window.click ({ 300.0f, 4.0f });
    view.tick();
    window.click ({ 700.0f, 30.0f });
    view.tick();
    view.tick();
    EXPECT_FALSE (v.getPreviewSection().isFollowing());
    window.moveTo ({ 700.0f, 500.0f });
    snapshotOver (v, "visualisation/Visualization-three-hours-scrolled-back");
}
