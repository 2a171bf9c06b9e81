// The editor's drawing: what one frame costs each component, painted into an
// image at scale 1 and at scale 2 (a HiDPI host), and the work that only a
// change of the vertical factor or the height should cause.
//
// Run with scripts/bench.sh editor [Google Benchmark arguments].

#include "visualisation/HorizontalLines.h"
#include "visualisation/MultimeterComponent.h"
#include "visualisation/ScalingValueConverter.h"
#include "visualisation/TimeLine.h"
#include "visualisation/VerticalScale.h"

#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace
{
// Paints the component alone (its own paint, not its children or a cached
// image) into an image of its size times the scale, as a repaint would.
void paintLoop (benchmark::State& state, juce::Component& component)
{
    const auto scale = (float) state.range (0);
    juce::Image image (juce::Image::ARGB, juce::roundToInt ((float) component.getWidth() * scale),
                       juce::roundToInt ((float) component.getHeight() * scale), true);
    for (auto _ : state)
    {
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (scale));
        component.paint (g);
        benchmark::ClobberMemory();
    }
    state.SetLabel ("scale " + std::to_string ((int) scale));
}

std::shared_ptr<ScalingValueConverter> editorConverter() { return std::make_shared<ScalingValueConverter> (16.0f, 50.0f); }

// The level scale, 20 x 700, V = 16. The labels are built once, at the first
// resize; the counter shows that painting builds none.
void verticalScalePaint (benchmark::State& state)
{
    VerticalScale scale (editorConverter());
    scale.setHighlightFirstLabel (false);
    scale.setSize (20, 700);
    const auto builds = scale.getLabelBuildCount();
    paintLoop (state, scale);
    state.counters["labelBuilds"] = benchmark::Counter ((double) (scale.getLabelBuildCount() - builds));
    state.counters["labels"] = (double) scale.getLabels().size();
}

// What a change of the vertical factor costs the scale: a rebuild of its labels.
void verticalScaleLabelBuild (benchmark::State& state)
{
    auto converter = editorConverter();
    VerticalScale scale (converter);
    scale.setSize (20, 700);
    const auto builds = scale.getLabelBuildCount();
    bool flip = false;
    for (auto _ : state)
    {
        converter->setVerticalScaling ((flip = ! flip) ? 16.5f : 16.0f);
        benchmark::DoNotOptimize (scale.getLabels().data());
    }
    state.counters["labelBuilds"] = benchmark::Counter ((double) (scale.getLabelBuildCount() - builds),
                                                        benchmark::Counter::kAvgIterations);
}

// A channel's meter, 15 x 700, its bar at -2.5 dB in steps at the scale's
// labels with both peak marks.
void multimeterPaint (benchmark::State& state)
{
    auto converter = editorConverter();
    VerticalScale scale (converter);
    scale.setSize (20, 700);
    MultimeterComponent meter (converter, scale, 50, 2);
    meter.setSize (15, 700);
    meter.update (0, -2.5f);
    meter.update (1, -0.4f);
    paintLoop (state, meter);
}

// The time line across a 1600-pixel graph, 650 high, at the default zoom an
// hour into a session: 17 ticks with labels.
void timeLinePaint (benchmark::State& state)
{
    TimeLine line;
    line.setSize (1600, 650);
    line.setRange (3725000, 50.0f);
    paintLoop (state, line);
}

// The decibel grid under a 1600 x 700 window: bands across the graph and
// ticks over three meter columns.
void horizontalLinesPaint (benchmark::State& state)
{
    VerticalScale scale (editorConverter());
    scale.setSize (20, 600);
    HorizontalLines lines;
    lines.setSize (1550, 600);
    lines.setLayout (15, 3, 10, 1460);
    lines.setPositions (scale.getLabelPositions());
    paintLoop (state, lines);
}
} // namespace

BENCHMARK (verticalScalePaint)->Arg (1)->Arg (2)->Unit (benchmark::kMicrosecond);
BENCHMARK (verticalScaleLabelBuild)->Unit (benchmark::kMicrosecond);
BENCHMARK (multimeterPaint)->Arg (1)->Arg (2)->Unit (benchmark::kMicrosecond);
BENCHMARK (timeLinePaint)->Arg (1)->Arg (2)->Unit (benchmark::kMicrosecond);
BENCHMARK (horizontalLinesPaint)->Arg (1)->Arg (2)->Unit (benchmark::kMicrosecond);

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    ::benchmark::Initialize (&argc, argv);
    if (::benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;
    ::benchmark::RunSpecifiedBenchmarks();
    ::benchmark::Shutdown();
    return 0;
}
