// The plug-in's whole window (TarnLimiterAudioProcessorEditor at 1600 x 900)
// over a real processor holding a three-hour session: what the message
// thread spends per second of host time.
//
// One iteration is one second as a host's window lives it: the editor's
// timer 20 times (the history graph, meters, readouts, lines), the preview
// strip's timer 15 times, each followed by a paint of
// what it invalidated (the tests' headless window collects the rectangles
// the way the framework's Linux window does; they are painted into an image
// at the scale, clipped to them). Between the timers the host plays the
// session on (one second of audio per iteration, processed outside the
// timing). The time per iteration is the message thread's CPU time per
// second, so 100 ms is 10 % of one core.
//
// - editorWindowPlaying/1, /2: the transport plays (the graph follows the
//   end of a three-hour session), at scale 1 and 2.
// - editorWindowStopped: the transport stopped, nothing changes.
// Counters: the share of each timer and of the paints (ms per second), and
// the area painted per second in full windows.
//
// Run with scripts/bench.sh editor --benchmark_filter=editorWindow.
#include "editor/TarnLimiterAudioProcessorEditor.h"
#include "processor/EngineAccess.h"
#include "processor/TarnLimiterAudioProcessor.h"
#include "support/TestPlayHead.h"
#include "support/TestSignals.h"
#include "support/gui/HeadlessWindow.h"

#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <memory>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 480;
constexpr std::uint64_t sessionEntries = 3ull * 60 * 60 * 1000 / 20; // three hours of 20 ms

double threadCpuMs()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec * 1000.0 + (double) t.tv_nsec / 1.0e6;
}

// A prepared processor whose limiter holds three hours of loud music limited
// at -1 dB (with an over every three minutes), the host's position at its
// end; it plays dense material on from there.
class ThreeHourHost
{
public:
    ThreeHourHost() : material (tarn::test::denseMaterial (sampleRate, (int) sampleRate * 4, 3)), buffer (2, blockSize)
    {
        processor.setTimelinePositionsSupplied (true);
        processor.setPlayHead (&head);
        auto view = processor.getViewState();
        view.windowWidth = 1600;
        view.windowHeight = 900;
        view.isViewExpanded = true;
        processor.setViewState (view);
        if (auto* threshold = processor.getValueTreeState().getParameter ("Threshold"))
            threshold->setValueNotifyingHost (threshold->convertTo0to1 (-1.0f));
        processor.prepareToPlay (sampleRate, blockSize);

        auto limiter = tarn::ProcessorEngineAccess::current (processor);
        const auto samplesPerEntry = limiter->getSamplesPerSlot();
        std::vector<float> threshold (sessionEntries), limited (sessionEntries), reduction (sessionEntries), output (sessionEntries);
        std::vector<tarn::OverRegion> overs;
        for (std::uint64_t i = 0; i < sessionEntries; ++i)
        {
            const auto swell = 0.5 + 0.5 * std::sin ((double) i * 0.0021) * std::sin ((double) i * 0.00013 + 1.0);
            const auto noise = (double) ((i * 2654435761u) % 1000u) / 1000.0;
            const auto input = -9.0 + 12.0 * swell + 3.0 * noise;
            threshold[i] = -1.0f;
            reduction[i] = (float) std::max (0.0, input + 1.0);
            limited[i] = (float) std::min (input, -1.0);
            output[i] = limited[i] + 0.5f;
            if (i % 9000 == 7000)
            {
                overs.push_back ({ (i + 1) * samplesPerEntry, (i + 5) * samplesPerEntry });
                for (std::uint64_t k = i; k < i + 5 && k < sessionEntries; ++k)
                    output[k] = 0.7f;
            }
        }
        using Kind = tarn::HistorySeries;
        limiter->getSeries (Kind::threshold).setRange (0, threshold.data(), sessionEntries);
        limiter->getSeries (Kind::limitedLevel).setRange (0, limited.data(), sessionEntries);
        limiter->getSeries (Kind::gainReduction).setRange (0, reduction.data(), sessionEntries);
        limiter->getSeries (Kind::outputLevel).setRange (0, output.data(), sessionEntries);
        limiter->restoreOverRegions (overs);

        // The host stands at the end of the session and plays on from there.
        head.playing = false;
        head.position = (juce::int64) (sessionEntries * samplesPerEntry);
        play (blockSize);
        head.playing = true;
        play ((int) sampleRate);
        processor.waitUntilHistoryStored();
    }

    ~ThreeHourHost() { processor.releaseResources(); }

    // Plays samples of dense material at the host's position (whole blocks).
    void play (int samples)
    {
        juce::MidiBuffer midi;
        for (int done = 0; done < samples; done += blockSize)
        {
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < blockSize; ++i)
                    buffer.setSample (c, i, material[(cursor + (size_t) i) % material.size()]);
            cursor = (cursor + blockSize) % material.size();
            processor.processBlock (buffer, midi);
            head.advance (blockSize);
        }
    }

    TarnLimiterAudioProcessor processor;
    tarn::test::TestPlayHead head;

private:
    std::vector<float> material;
    juce::AudioBuffer<float> buffer;
    std::size_t cursor = 0;
};

struct Costs
{
    double editorTick = 0.0, previewTimer = 0.0, paint = 0.0, paintedArea = 0.0;
    double paintAfter[3] {}; // the paint's share of each timer (editor, -, strip)
    int paintAfterTimer = 0;
};

void runWindow (benchmark::State& state, bool playing)
{
    const auto scale = (float) state.range (0);
    ThreeHourHost host;
    std::unique_ptr<juce::AudioProcessorEditor> created (host.processor.createEditorIfNeeded());
    auto& editor = dynamic_cast<TarnLimiterAudioProcessorEditor&> (*created);
    tarn::test::HeadlessWindow window (editor);
    auto& preview = editor.getVisualization().getPreviewSection();

    juce::Image image (juce::Image::ARGB, (int) (1600 * scale), (int) (900 * scale), true);
    const auto paint = [&] (Costs& costs)
    {
        const auto dirty = window.getPendingRepaints();
        if (dirty.isEmpty())
            return;
        const auto start = threadCpuMs();
        {
            juce::Graphics g (image);
            g.addTransform (juce::AffineTransform::scale (scale));
            g.reduceClipRegion (dirty);
            editor.paintEntireComponent (g, true);
        }
        const auto spent = threadCpuMs() - start;
        costs.paint += spent;
        costs.paintAfter[costs.paintAfterTimer] += spent;
        for (const auto& r : dirty)
            costs.paintedArea += (double) r.getWidth() * r.getHeight() / (1600.0 * 900.0);
        window.resetRepaintCounters();
    };

    // A first frame in full, then the window settles.
    window.resetRepaintCounters();
    editor.repaint();
    Costs ignored;
    for (int i = 0; i < 10; ++i)
    {
        editor.timerCallback();
        preview.timerCallback();
        paint (ignored);
    }
    if (! playing)
    {
        host.head.playing = false;
        host.play (blockSize);
        host.processor.waitUntilHistoryStored();
        for (int i = 0; i < 60; ++i)
        {
            editor.timerCallback();
            preview.timerCallback();
            paint (ignored);
        }
    }

    // The timers' moments within one second, in ms: whichever comes next runs.
    struct Event
    {
        double atMs;
        int timer; // 0 editor (with the history graph), 2 preview strip
    };
    std::vector<Event> second;
    for (int k = 0; k < 20; ++k)
        second.push_back ({ k * 50.0, 0 });
    for (int k = 0; k < 15; ++k)
        second.push_back ({ k * 1000.0 / 15.0 + 2.0, 2 });
    std::sort (second.begin(), second.end(), [] (const Event& a, const Event& b) { return a.atMs < b.atMs; });

    Costs costs;
    int seconds = 0;
    for (auto _ : state)
    {
        double playedMs = 0.0;
        for (const auto& event : second)
        {
            if (playing && event.atMs >= playedMs + 10.0)
            {
                // The host's audio thread: not the window's cost.
                state.PauseTiming();
                const auto ms = event.atMs - playedMs;
                host.play ((int) std::lround (ms / 10.0) * blockSize);
                playedMs += std::lround (ms / 10.0) * 10.0;
                state.ResumeTiming();
            }

            const auto start = threadCpuMs();
            costs.paintAfterTimer = event.timer;
            if (event.timer == 0)
            {
                editor.timerCallback();
                costs.editorTick += threadCpuMs() - start;
            }
            else
            {
                preview.timerCallback();
                costs.previewTimer += threadCpuMs() - start;
            }
            paint (costs);
        }
        if (playing)
        {
            state.PauseTiming();
            host.play ((int) std::lround ((1000.0 - playedMs) / 10.0) * blockSize);
            state.ResumeTiming();
        }
        ++seconds;
    }

    const auto perSecond = [&] (double ms) { return ms / std::max (1, seconds); };
    state.SetLabel ("scale " + std::to_string ((int) scale));
    state.counters["editorMs"] = perSecond (costs.editorTick);
    state.counters["previewMs"] = perSecond (costs.previewTimer);
    state.counters["paintMs"] = perSecond (costs.paint);
    state.counters["paintEditorMs"] = perSecond (costs.paintAfter[0]);
    state.counters["paintPreviewMs"] = perSecond (costs.paintAfter[2]);
    state.counters["windowsPainted"] = perSecond (costs.paintedArea);
    state.counters["corePercent"] = perSecond (costs.editorTick + costs.previewTimer + costs.paint) / 10.0;
}

void editorWindowPlaying (benchmark::State& state) { runWindow (state, true); }
void editorWindowStopped (benchmark::State& state) { runWindow (state, false); }
} // namespace

BENCHMARK (editorWindowPlaying)->Arg (1)->Arg (2)->Unit (benchmark::kMillisecond)->Iterations (10);
BENCHMARK (editorWindowStopped)->Arg (1)->Unit (benchmark::kMillisecond)->Iterations (10);
