// The preview strip and its scope: following the newest data, the user
// taking the scope (drag, edge drags, clicks) and following resuming; the
// overview bar of long recordings.
#include "visualisation/HistorySessions.h"
#include "visualisation/LimiterHistoryView.h"
#include "visualisation/PictureHelpers.h"

#include "lookandfeel/Palette.h"
#include "support/gui/HeadlessWindow.h"
#include "support/gui/Snapshots.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using namespace tarn::test;

// A graph in a desktop window (real mouse dispatch), read through a supplier.
struct WindowedGraph
{
    WindowedGraph (HistoryTimes::LimiterSupplier supplier, int width, int height)
        : view (converter, std::move (supplier))
    {
        view.setSize (width, height);
        window = std::make_unique<HeadlessWindow> (view);
        view.tick();
    }

    PreviewSection& preview() { return view.getPreviewSection(); }
    PreviewScope& scope() { return preview().getScope(); }
    juce::Point<float> scopeCentre() { return scope().getBounds().getCentre().toFloat(); }

    // Presses the scope at its centre, drags it by dx, ticking while it is
    // held (as the timer would), and lets go.
    void dragScope (float dx)
    {
        const auto from = scopeCentre();
        window->press (from);
        window->dragTo (from + juce::Point<float> (dx, 0.0f));
        view.tick();
        window->release();
        view.tick();
    }

    SnapshotPair picture (const juce::String& name) { return snapshotOver (view, "visualisation/" + name); }

    // The host plays on while the view ticks every 40 ms, as its timer does.
    void playWhileTicking (HostSession& session, double seconds)
    {
        for (int i = 0; i < (int) std::lround (seconds / 0.04); ++i)
        {
            session.play (0.04);
            view.tick();
        }
        session.waitForHistory();
        view.tick();
    }

    std::shared_ptr<ScalingValueConverter> converter = std::make_shared<ScalingValueConverter> (16.0f, 50.0f);
    LimiterHistoryView view;
    std::unique_ptr<HeadlessWindow> window;
};
} // namespace

TEST (PreviewSection, TheUserTakesTheScopeAndFollowingResumesOverTheNewestDataOrAfterALocate)
{
    // 20 s recorded and the host still playing; a 300-pixel graph shows 15 s.
    HostSession session;
    session.setParameter ("Threshold", -1.0f);
    session.play (20.0);
    session.waitForHistory();
    WindowedGraph graph (session.supplier(), 300, 300);
    auto& preview = graph.preview();

    EXPECT_TRUE (preview.isFollowing());
    EXPECT_EQ (graph.view.getViewEndMs(), graph.view.getLastRecordedMs());
    EXPECT_FALSE (graph.view.getPlayHeadX().has_value()); // the newest moment at the right edge
    const auto msPerStripPixel = preview.getStripMsPerPixel();
    EXPECT_NEAR (msPerStripPixel, 20000.0 / 300.0, 0.5);
    EXPECT_NEAR (graph.scope().getWidth(), 15000.0 / msPerStripPixel, 1.0);
    EXPECT_EQ (graph.scope().getRight(), 300);

    // Dragged 60 pixels into the past, the view stays there while recording goes on.
    graph.dragScope (-60.0f);
    EXPECT_FALSE (preview.isFollowing());
    EXPECT_TRUE (graph.scope().isUserMoved());
    const auto pastEnd = graph.view.getViewEndMs();
    EXPECT_NEAR ((double) pastEnd, (double) graph.view.getLastRecordedMs() - 60.0 * msPerStripPixel, 2.0 * msPerStripPixel);
    graph.playWhileTicking (session, 2.0);
    EXPECT_EQ (graph.view.getViewEndMs(), pastEnd);
    EXPECT_FALSE (preview.isFollowing());
    // The newest moment lies beyond the right edge (the strip marks it).
    EXPECT_FALSE (graph.view.getPlayHeadX().has_value());
    graph.picture ("PreviewSection-scrolled-back");

    // Put back over the newest data, the scope follows again.
    graph.dragScope (200.0f);

    EXPECT_TRUE (preview.isFollowing());
    graph.view.tick();
    EXPECT_EQ (graph.view.getViewEndMs(), graph.view.getLastRecordedMs());
    graph.playWhileTicking (session, 1.0);
    EXPECT_EQ (graph.view.getViewEndMs(), graph.view.getLastRecordedMs());

    // Taken again; then the host locates to 3 s and plays: following resumes,
    // with the newest moment half a view before the right edge.
    graph.dragScope (-80.0f);
    EXPECT_FALSE (preview.isFollowing());
    session.locate (3.0);
    session.play (1.0);
    session.waitForHistory();
    graph.view.tick();
    EXPECT_TRUE (preview.isFollowing());
    EXPECT_NEAR ((double) graph.view.getViewEndMs(), (double) graph.view.getLastRecordedMs() + 7500.0, 1.0);
    ASSERT_TRUE (graph.view.getPlayHeadX().has_value());
    EXPECT_NEAR (*graph.view.getPlayHeadX(), 150.0f, 0.5f);

    // A click on the strip beside the scope centres the scope there (a
    // click inside it does nothing).
    const auto scopeBefore = graph.scope().getBounds();
    graph.window->click ({ (float) scopeBefore.getX() + 10.0f, 30.0f });
    EXPECT_TRUE (preview.isFollowing());
    EXPECT_EQ (graph.scope().getBounds(), scopeBefore);
    graph.window->click ({ 250.0f, 30.0f });
    graph.view.tick();
    EXPECT_FALSE (preview.isFollowing());
    EXPECT_EQ (graph.scope().getX(), 250 - scopeBefore.getWidth() / 2);
    EXPECT_NEAR ((double) preview.getViewStartMs(), (double) graph.scope().getX() * preview.getStripMsPerPixel(), preview.getStripMsPerPixel());
}

TEST (PreviewSection, EdgeDragsZoomButNeverNarrowerThanTwentyPixelsNorCloserThanSixMsPerPixel)
{
    HostSession session;
    session.setParameter ("Threshold", -1.0f);
    session.play (20.0);
    session.stop();
    session.waitForHistory();
    WindowedGraph graph (session.supplier(), 600, 300);
    auto& scope = graph.scope();
    ASSERT_EQ (scope.getBounds(), juce::Rectangle<int> (0, 0, 400, 50)); // 20 s at 50 ms per pixel

    // The right edge dragged 200 pixels left: the view covers 10 s, at 10000 / 600 ms per pixel.
    graph.window->press ({ 398.0f, 25.0f });
    EXPECT_TRUE (scope.isResizing());
    graph.window->dragTo ({ 198.0f, 25.0f });
    graph.view.tick();
    EXPECT_EQ (scope.getBounds(), juce::Rectangle<int> (0, 0, 200, 50));
    EXPECT_NEAR (graph.converter->getHorizontalScaling(), 10000.0f / 600.0f, 0.01f);
    graph.window->release();
    graph.view.tick();
    EXPECT_FALSE (scope.isResizing());
    EXPECT_NEAR (graph.converter->getHorizontalScaling(), 10000.0f / 600.0f, 0.01f);
    EXPECT_EQ (graph.view.getViewEndMs(), 10000);
    graph.picture ("PreviewSection-zoomed");

    // Dragging the left edge almost onto the right one: the scope stops where
    // the main view reaches 6 ms per pixel (3.6 s across 600 pixels; the strip
    // shows this short recording at about 20000 / 600 ms per pixel: 109 pixels).
    graph.view.tick();
    const auto e = graph.preview().getStripMsPerPixel();
    const auto narrowest = (int) std::ceil (600.0 * 6.0 / e);
    EXPECT_EQ (narrowest, 109);
    const auto right = scope.getRight();
    graph.window->press ({ (float) scope.getX() + 2.0f, 25.0f });
    graph.window->dragTo ({ (float) right - 3.0f, 25.0f });
    graph.view.tick();
    EXPECT_EQ (scope.getWidth(), narrowest);
    EXPECT_EQ (scope.getRight(), right);
    EXPECT_NEAR (graph.converter->getHorizontalScaling(), (float) (narrowest * e / 600.0), 0.01f);
    graph.window->release();
    for (int i = 0; i < 3; ++i)
        graph.view.tick();
    EXPECT_EQ (scope.getWidth(), narrowest);
    EXPECT_GE (graph.converter->getHorizontalScaling(), 6.0f);
    EXPECT_LT (graph.converter->getHorizontalScaling(), 6.1f);
    // The scope covers what the main graph shows.
    EXPECT_NEAR ((double) (graph.view.getViewEndMs() - (std::int64_t) graph.preview().getViewStartMs()),
                 600.0 * graph.converter->getHorizontalScaling(), 1.0);
    graph.picture ("PreviewSection-closest-zoom");
}

TEST (PreviewSection, ALongRecordingGetsTheOverviewBarAndAClickOnItJumps)
{
    // 40 minutes, with three overs; the graph 1460 pixels wide like the editor's.
    SyntheticSession session (120000, { 20000, 70000, 110000 });
    WindowedGraph graph (session.supplier(), 1460, 500);
    for (int i = 0; i < 3; ++i)
        graph.view.tick();
    auto& preview = graph.preview();
    auto& bar = preview.getFullOverview();
    const auto recorded = graph.view.getRecordedMs();
    ASSERT_EQ (recorded, 2400000);

    // The bar stands above the strip, which moves 8 pixels down.
    EXPECT_EQ (preview.getBandHeight(), 8.0f);
    EXPECT_TRUE (bar.isVisible());
    EXPECT_EQ (bar.getBounds(), juce::Rectangle<int> (0, 0, 1460, 8));
    EXPECT_EQ (graph.scope().getY(), 8);
    EXPECT_EQ (graph.scope().getHeight(), 42);
    EXPECT_EQ (graph.view.getOutputPath().getPreviewHeight(), 42);
    // Following: the strip shows the last 30 minutes, its window sits at the bar's right end.
    EXPECT_EQ (preview.getOverviewSpanMs(), 1800000u);
    EXPECT_EQ (preview.getOverviewStartMs() + preview.getOverviewSpanMs(), (std::uint64_t) recorded);
    EXPECT_NEAR (bar.getScope().getX(), 1460.0 * (double) preview.getOverviewStartMs() / (double) recorded, 1.0);
    EXPECT_NEAR (bar.getScope().getWidth(), 1460.0 * 0.75, 1.0);
    EXPECT_FALSE (bar.isUserMoved());
    auto pictures = graph.picture ("PreviewSection-overview-bar");
    for (const auto& [image, s] : { std::pair { pictures.scale1, 1 }, std::pair { pictures.scale2, 2 } })
    {
        SCOPED_TRACE (s);
        // The bar: green where recorded, red over marks at its top; the strip below it.
        EXPECT_TRUE (pixelIsAtScale (image, (float) s, 100.0f, 4.0f, Palette::activeGreen));
        EXPECT_EQ (runsWhere (image, 1 * s, 0, 1460 * s, isReddish).size(), 3u);
        // In the strip (the last 30 minutes) two of the overs.
        EXPECT_EQ (runsWhere (image, 10 * s, 0, 1460 * s, isReddish).size(), 2u);
    }

    // A click on the bar left of its window: the window is centred there, and
    // the strip shows the first 30 minutes.
    graph.window->click ({ 100.0f, 4.0f });
    graph.view.tick();
    graph.view.tick();
    EXPECT_EQ (bar.getScope().getX(), 0);
    EXPECT_EQ (preview.getOverviewStartMs(), 0u);
    EXPECT_TRUE (bar.isUserMoved());
    EXPECT_EQ (preview.getOverviewSpanMs(), 1800000u);
    pictures = graph.picture ("PreviewSection-overview-jumped");
    EXPECT_EQ (runsWhere (pictures.scale1, 10, 0, 1460, isReddish).size(), 2u);

    // The main view still follows the newest data, beyond the strip: no
    // scope. A click on the strip brings the main view there.
    EXPECT_FALSE (graph.scope().isVisible());
    graph.window->click ({ 700.0f, 30.0f });
    graph.view.tick();
    EXPECT_TRUE (graph.scope().isVisible());
    EXPECT_NEAR (graph.scope().getBounds().getCentreX(), 700, 1);
    EXPECT_NEAR ((double) preview.getViewStartMs(), (700.0 - graph.scope().getWidth() / 2.0) * 1800000.0 / 1460.0, 1500.0);

    // Holding the scope at the strip's right end scrolls the strip on, 100
    // strip pixels per tick, no further than the end of the recording.
    graph.window->press (graph.scopeCentre());
    graph.window->dragTo (graph.scopeCentre() + juce::Point<float> (2000.0f, 0.0f));
    const auto start = preview.getOverviewStartMs();
    graph.view.tick();
    EXPECT_NEAR ((double) (preview.getOverviewStartMs() - start), 100.0 * 1800000.0 / 1460.0, 1.0);
    for (int i = 0; i < 10; ++i)
        graph.view.tick();
    EXPECT_EQ (preview.getOverviewStartMs(), (std::uint64_t) recorded - 1800000u);
    graph.window->release();
    graph.view.tick();

    // An edge dragged almost onto the other: no narrower than 20 pixels (at
    // this strip scale that is 24.7 s, 16.9 ms per pixel in the main view).
    const auto right = graph.scope().getRight();
    graph.window->press ({ (float) graph.scope().getX() + 2.0f, 30.0f });
    EXPECT_TRUE (graph.scope().isResizing());
    graph.window->dragTo ({ (float) right - 2.0f, 30.0f });
    graph.view.tick();
    EXPECT_EQ (graph.scope().getWidth(), 20);
    EXPECT_NEAR (graph.converter->getHorizontalScaling(), 20.0f * 1800000.0f / 1460.0f / 1460.0f, 0.05f);
    graph.window->release();
    graph.view.tick();
    EXPECT_EQ (graph.scope().getWidth(), 20);
}
