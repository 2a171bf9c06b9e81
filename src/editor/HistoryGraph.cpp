/*
 * Gives the history visualisation a screen-reader description that is built only when a reader
 * asks for it. describe reads the visible span, the recorded length, the emphasis mode and the
 * over regions from the history view. It also reads a series peak and the host sample rate from
 * the processor's limiter. formatDuration renders the spans as whole seconds, minutes or hours.
 */
#include "editor/HistoryGraph.h"

#include "editor/Readouts.h"
#include "processor/TarnLimiterAudioProcessor.h"
#include "visualisation/HistoryTimes.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace
{
// The handler has a fixed title, and it asks the graph for a fresh description each time one is
// requested.
class GraphAccessibilityHandler final : public juce::AccessibilityHandler
{
public:
    explicit GraphAccessibilityHandler (HistoryGraph& graphToUse)
        : juce::AccessibilityHandler (graphToUse, juce::AccessibilityRole::image), graph (graphToUse)
    {
    }

    juce::String getTitle() const override { return "History Graph"; }
    juce::String getDescription() const override { return graph.describe(); }

private:
    HistoryGraph& graph;
};
} // namespace

HistoryGraph::HistoryGraph (TarnLimiterAudioProcessor& processorToUse)
    : Visualization (processorToUse), processor (processorToUse)
{
    setTitle ("History Graph");
}

HistoryGraph::~HistoryGraph() = default;

juce::String HistoryGraph::formatDuration (std::int64_t milliseconds)
{
    // Rounds to the nearest second, with halves rounding up, and clamps negatives to 0. For
    // example, 73 499 ms gives 73 s, shown as "1 min 13 s", and 7 500 000 ms gives "2 h 5 min".
    const auto seconds = std::max<std::int64_t> (0, (milliseconds + 500) / 1000);
    const auto hours = seconds / 3600, minutes = (seconds / 60) % 60, rest = seconds % 60;
    if (hours > 0)
        return juce::String (hours) + " h " + juce::String (minutes) + " min";
    if (minutes > 0)
        return juce::String (minutes) + " min " + juce::String (rest) + " s";
    return juce::String (rest) + " s";
}

juce::String HistoryGraph::describe()
{
    auto& view = getHistoryView();
    const auto limiter = processor.getLimiter();
    const auto recorded = view.getRecordedMs();
    if (! limiter || recorded <= 0)
        return "Nothing recorded yet.";

    // When the visible span reaches back past 0, the start is clamped there and the text says "the
    // first".
    const auto endMs = std::max<std::int64_t> (0, view.getViewEndMs());
    const auto startMs = std::max<std::int64_t> (0, endMs - view.getVisibleSpanMs());
    juce::String text = "Shows " + (startMs == 0 ? juce::String ("the first ") : juce::String ("the last "))
                        + formatDuration (endMs - startMs) + " of " + formatDuration (recorded) + " recorded.";

    // The emphasised curve's highest value in view, from the series' bucket peaks.
    const bool output = view.getEmphasisMode() == 2;
    // Emphasis mode 2 reads the output level series; every other mode reads the limited level.
    const auto series = limiter.getSeries (output ? tarn::HistorySeries::outputLevel : tarn::HistorySeries::limitedLevel);
    const auto samplesPerEntry = (double) series.getSamplesPerUpdate();
    if (samplesPerEntry > 0.0 && endMs > startMs)
    {
        // Converts milliseconds to a sample index at the series' rate, floored, then to an entry
        // index, truncated. At 48 000 Hz with 512 samples per entry, 1500 ms gives 72 000 samples,
        // then 140.6, which becomes entry 140.
        const auto entryOf = [&] (std::int64_t ms)
        { return (std::uint64_t) (std::floor ((double) ms * (double) series.getSampleRate() / 1000.0) / samplesPerEntry); };
        const auto first = entryOf (startMs);
        // The end is clamped to the last entry the series holds. If the view begins after it,
        // first exceeds last and no peak is reported.
        const auto last = std::min (entryOf (endMs), series.getMaxIndex());
        std::array<tarn::SeriesPeak, 1> peak {};
        if (last >= first)
        {
            // All entries from first to last are read into a single peak bucket.
            series.readPeaks (first, last - first + 1, peak);
            const auto value = peak[0].value;
            // Finite values and minus infinity are printed; NaN and plus infinity add nothing.
            if (std::isfinite (value) || value == -std::numeric_limits<float>::infinity())
                text << " Highest " << (output ? "output true peak" : "true peak") << " in view: "
                     << ReadoutHold::format (value) << " dBFS.";
        }
    }

    int overs = 0;
    const auto rate = limiter.getHostSampleRate();
    for (const auto& region : view.getOverRegions())
    {
        // The overlap test includes both ends, so a region that only touches the edge of the view
        // still counts.
        const auto ms = HistoryTimes::overRegionMs (region, rate);
        if (ms.endMs >= (double) startMs && ms.startMs <= (double) endMs)
            ++overs;
    }
    text << " Overs above 0 dBFS in view: " << overs << ".";
    return text;
}

std::unique_ptr<juce::AccessibilityHandler> HistoryGraph::createAccessibilityHandler()
{
    return std::make_unique<GraphAccessibilityHandler> (*this);
}
