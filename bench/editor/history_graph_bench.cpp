// The history graph over a three-hour stereo session (540 000 values per
// series, over regions included), the visualisation at 1600 x 900: one tick
// of the history view plus one full paint of the visualisation into an image,
// at scale 1 and 2,
// - following the play head (the host plays on: two new entries per tick),
// - scrolled back an hour (the user moved the strip and the scope there;
//   the host plays on),
// and the tick alone when nothing changed (transport stopped). And what a
// window really does per tick while following: the tick plus a paint of only
// the areas it asked to repaint (collected by the tests' headless window).
//
// The same two with every fill drawn by the framework's own pixel loops
// (FrameworkDrawing), the picture being the same: what the vector blends of
// FastFill save, measured under the same load.
//
// Counters: cacheKiB, the four curves' point caches, for this session and
// (cacheKiB10min) for a ten-minute one: they depend on the width, not on the
// session's length; workingTicks per iteration.
//
// Run with scripts/bench.sh editor --benchmark_filter=History.
#include "support/gui/HeadlessWindow.h"
#include "visualisation/FastFill.h"
#include "visualisation/HistorySessions.h"
#include "visualisation/Visualization.h"

#include "lookandfeel/Palette.h"

#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <optional>

namespace
{
using tarn::test::SyntheticSession;

std::vector<std::uint64_t> overEntries (std::uint64_t entries)
{
    std::vector<std::uint64_t> overs;
    for (std::uint64_t e = 7000; e + 10 < entries; e += 9000) // one every three minutes
        overs.push_back (e);
    return overs;
}

std::size_t cacheBytes (Visualization& v)
{
    auto& view = v.getHistoryView();
    return view.getThresholdPath().getCacheBytes() + view.getLimitedLevelPath().getCacheBytes()
           + view.getGainReductionPath().getCacheBytes() + view.getOutputPath().getCacheBytes();
}

// A click the way the framework delivers it, for a component not on the desktop.
void click (juce::Component& component, juce::Point<float> position)
{
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    const auto now = juce::Time::getCurrentTime();
    const juce::MouseEvent down (source, position, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), 1.0f, 0.0f,
                                 0.0f, 0.0f, 0.0f, &component, &component, now, position, now, 1, false);
    component.mouseDown (down);
}

struct Session
{
    explicit Session (std::uint64_t entries)
        : history (entries, overEntries (entries)),
          visualization (history.supplier(), { 16.0f, 50.0f, 2 })
    {
        visualization.setSize (1600, 900);
        visualization.setEmphasisMode (1);
        visualization.setThresholdLineLevel (-1.0f);
        history.startRecording();
        for (int i = 0; i < 4; ++i)
            tick();
    }

    void tick()
    {
        history.record (2); // the host plays on: 40 ms
        visualization.getHistoryView().tick();
    }

    SyntheticSession history;
    Visualization visualization;
};

// The visualisation draws over the editor's background (the editor's own
// paint, not counted here: about 0.6 ms at scale 1 and 2.4 ms at scale 2 for
// this area); the image keeps the previous frame, which costs the same.
void paintInto (juce::Image& image, juce::Component& component, float scale)
{
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (scale));
    component.paintEntireComponent (g, true);
}

void run (benchmark::State& state, bool scrolledBack, bool frameworkDrawing = false)
{
    std::optional<FastFill::ScopedFrameworkDrawing> framework;
    if (frameworkDrawing)
        framework.emplace();
    const auto scale = (float) state.range (0);
    Session session (540000);
    auto& v = session.visualization;
    if (scrolledBack)
    {
        // The overview bar's window to the second hour, the scope into the strip.
        auto& preview = v.getPreviewSection();
        click (preview.getFullOverview(), { 1460.0f * 0.45f, 4.0f });
        session.tick();
        click (preview, { 700.0f, 30.0f });
        session.tick();
        session.tick();
        if (preview.isFollowing())
            state.SkipWithError ("the view still follows the play head");
    }

    juce::Image image (juce::Image::ARGB, (int) (1600 * scale), (int) (900 * scale), true);
    {
        juce::Graphics g (image);
        g.fillAll (Palette::deepPurple);
    }
    const auto ticksBefore = v.getHistoryView().getWorkingTickCount();
    for (auto _ : state)
    {
        state.PauseTiming();
        session.history.record (2); // what the host recorded meanwhile is not the editor's cost
        state.ResumeTiming();
        v.getHistoryView().tick();
        paintInto (image, v, scale);
        benchmark::ClobberMemory();
    }

    state.SetLabel ("scale " + std::to_string ((int) scale));
    state.counters["workingTicks"] = benchmark::Counter ((double) (v.getHistoryView().getWorkingTickCount() - ticksBefore),
                                                         benchmark::Counter::kAvgIterations);
    state.counters["cacheKiB"] = (double) cacheBytes (v) / 1024.0;
    Session short_ (30000);
    state.counters["cacheKiB10min"] = (double) cacheBytes (short_.visualization) / 1024.0;
}

void historyGraphFollowing (benchmark::State& state) { run (state, false); }

// Following, as a window does it: the tick, then a paint of the rectangles it
// invalidated (everything a tick changes is invalidated; nothing else).
void historyGraphFollowingRepaint (benchmark::State& state)
{
    const auto scale = (float) state.range (0);
    Session session (540000);
    auto& v = session.visualization;
    tarn::test::HeadlessWindow window (v);
    juce::Image image (juce::Image::ARGB, (int) (1600 * scale), (int) (900 * scale), true);
    paintInto (image, v, scale);
    window.resetRepaintCounters();

    double repainted = 0.0;
    for (auto _ : state)
    {
        state.PauseTiming();
        session.history.record (2);
        state.ResumeTiming();
        v.getHistoryView().tick();
        const auto dirty = window.getPendingRepaints();
        {
            juce::Graphics g (image);
            g.addTransform (juce::AffineTransform::scale (scale));
            g.reduceClipRegion (dirty);
            v.paintEntireComponent (g, true);
        }
        benchmark::ClobberMemory();
        state.PauseTiming();
        for (const auto& r : dirty)
            repainted += (double) r.getWidth() * r.getHeight();
        window.resetRepaintCounters();
        state.ResumeTiming();
    }
    state.SetLabel ("scale " + std::to_string ((int) scale));
    state.counters["repaintedShare"] = benchmark::Counter (repainted / (1600.0 * 900.0), benchmark::Counter::kAvgIterations);
}
void historyGraphScrolledBack (benchmark::State& state) { run (state, true); }
void historyGraphFollowingFrameworkDrawing (benchmark::State& state) { run (state, false, true); }
void historyGraphScrolledBackFrameworkDrawing (benchmark::State& state) { run (state, true, true); }

// The tick with nothing new: the host stopped, the history unchanged.
void historyGraphIdleTick (benchmark::State& state)
{
    Session session (540000);
    session.history.engine->stopRecording();
    auto& view = session.visualization.getHistoryView();
    view.tick();
    view.tick();
    const auto ticksBefore = view.getWorkingTickCount();
    for (auto _ : state)
        view.tick();
    state.counters["workingTicks"] = (double) (view.getWorkingTickCount() - ticksBefore);
}
} // namespace

BENCHMARK (historyGraphFollowing)->Arg (1)->Arg (2)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK (historyGraphFollowingRepaint)->Arg (1)->Arg (2)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK (historyGraphScrolledBack)->Arg (1)->Arg (2)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK (historyGraphFollowingFrameworkDrawing)->Arg (1)->Arg (2)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK (historyGraphScrolledBackFrameworkDrawing)->Arg (1)->Arg (2)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK (historyGraphIdleTick)->Unit (benchmark::kMicrosecond);
