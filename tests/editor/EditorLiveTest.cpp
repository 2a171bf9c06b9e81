// The open window while a host plays audio through the processor on its own
// audio thread: the graph, the meters and the readouts follow.
#include "editor/EditorTestHelpers.h"

#include "support/gui/HeadlessWindow.h"
#include "support/gui/Snapshots.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

namespace
{
using namespace tarn::test;
using RO = TarnLimiterAudioProcessorEditor::Readout;

// A pixel of the graph's curves (the limiter's true peak in cyan to blue,
// the reduction in pink), not of the dark background or the grid.
bool isCurve (juce::Colour c)
{
    const int r = c.getRed(), g = c.getGreen(), b = c.getBlue();
    return (b > r + 30 && g > r + 20) || (r > 100 && r > g + 40);
}

int curvePixelsInColumn (const juce::Image& image, int x, int top, int bottom)
{
    int n = 0;
    for (int y = top; y < bottom; ++y)
        n += isCurve (image.getPixelAt (x, y)) ? 1 : 0;
    return n;
}

TEST (EditorLive, TheWindowFollowsAHostPlayingOnItsAudioThread)
{
    EditorSession s;
    s.session.setParameter ("Threshold", -1.0f);
    s.setWindow (1600, 900);
    auto& e = s.open();
    HeadlessWindow window (e);
    window.getWindowImage();

    // The host plays ten seconds of dense material, a second at a time; after
    // each second it waits until the window has drawn once more (the test
    // stands in for the display's pace; the processor itself never waits).
    constexpr int seconds = 10;
    std::atomic<int> frames { 0 };
    std::atomic<bool> finished { false };
    std::thread audio ([&]
    {
        for (int second = 0; second < seconds; ++second)
        {
            const int seen = frames.load();
            s.session.play (1.0);
            for (int now = frames.load(); now <= seen + 1; now = frames.load())
                frames.wait (now);
        }
        finished = true;
    });

    std::set<std::int64_t> recordedSeen;
    while (! finished.load())
    {
        s.tick();
        window.paintPendingRepaints();
        recordedSeen.insert (e.getVisualization().getHistoryView().getRecordedMs());
        frames.fetch_add (1);
        frames.notify_all();
    }
    audio.join();
    s.session.waitForHistory();
    s.tick (2);

    // The graph moved on with the recording while it was made.
    EXPECT_GE (recordedSeen.size(), (size_t) seconds);
    EXPECT_GE (e.getVisualization().getHistoryView().getRecordedMs(), 9900);

    // The primary readout holds the limiter's true peak as recorded.
    const auto limiter = s.processor().getLimiter();
    const auto series = limiter.getSeries (tarn::HistorySeries::limitedLevel);
    const auto last = series.getMaxIndex();
    std::array<tarn::SeriesPeak, 1> peak {};
    series.readPeaks (last - 49, 50, peak); // the last second
    const float held = e.getHold (RO::primaryPeak).heldValue;
    EXPECT_NEAR (held, peak[0].value, 0.1f);
    EXPECT_NEAR (held, -1.0f, 0.1f);
    EXPECT_EQ (e.getReadout (RO::primaryPeak).getText(), ReadoutHold::format (held));
    EXPECT_GT (e.getVisualization().getReductionMeter().getReductionProportion(), 0.0f);
    EXPECT_GT (e.getVisualization().getMultimeters()[0]->getLevel (0), 0.5f);

    // What the window shows: the curves run up to the graph's right edge
    // and only the last ten seconds (200 pixels at 50 ms a pixel) are drawn.
    const auto image = window.getWindowImage();
    writeSnapshot (image, "editor/Editor-live");
    auto& history = e.getVisualization().getHistoryView();
    const auto graph = e.getLocalArea (&history, history.getLocalBounds());
    const int top = graph.getY() + 100, bottom = graph.getBottom() - 5;
    EXPECT_GT (curvePixelsInColumn (image, graph.getRight() - 3, top, bottom), 100);
    EXPECT_GT (curvePixelsInColumn (image, graph.getRight() - 180, top, bottom), 100);
    EXPECT_EQ (curvePixelsInColumn (image, graph.getX() + 40, top, bottom), 0);
}
} // namespace
