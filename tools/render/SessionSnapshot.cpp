#include "SessionSnapshot.h"

#include "editor/TarnLimiterAudioProcessorEditor.h"
#include "processor/TarnLimiterAudioProcessor.h"
#include "visualisation/HistoryTimes.h"
#include "visualisation/PreviewSection.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <cmath>

namespace tarn::render
{
namespace
{
juce::File fileFromArgument (const std::string& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (juce::String (path));
}

std::string quoted (const juce::File& file)
{
    return "'" + file.getFullPathName().toStdString() + "'";
}

// The graph's width in a window of the given width (the expanded layout:
// the visualisation is W - 70 wide, of which the meters take 140).
int graphWidthFor (int windowWidth)
{
    return std::max (1, windowWidth - 70 - 140);
}
} // namespace

float SessionSnapshot::fittingScaling (std::int64_t recordedMs, int width)
{
    const auto pixels = (double) std::max (1, width);
    const auto fitting = (double) std::max<std::int64_t> (0, recordedMs) / pixels;
    const auto longest = (double) PreviewSection::defaultMaxOverviewSpanMs / pixels;
    return (float) std::clamp (fitting, (double) PreviewSection::closestZoomMsPerPixel, longest);
}

SessionSnapshot::SessionSnapshot (TarnLimiterAudioProcessor& processorToUse, const RenderOptions& options,
                                  std::int64_t fileSamplesToUse, double sampleRate)
    : processor (processorToUse),
      file (fileFromArgument (options.snapshotFile)),
      width (options.snapshotWidth),
      height (options.snapshotHeight),
      scale (options.snapshotScale),
      fileSamples (fileSamplesToUse),
      // The file's end leaves the limiter a latency after it went in.
      ticksFrom (std::max<std::int64_t> (0, fileSamplesToUse + processorToUse.getLatencySamples() - (std::int64_t) sampleRate)),
      tickInterval (std::max<std::int64_t> (1, (std::int64_t) std::llround (sampleRate / 20.0))),
      nextTick (ticksFrom),
      drawAt (fileSamplesToUse + processorToUse.getLatencySamples()),
      viewBefore (processorToUse.getViewState())
{
    // An expanded window of the asked size, scaled to the file's length for a start.
    auto view = viewBefore;
    view.windowWidth = width;
    view.windowHeight = height;
    view.isViewExpanded = true;
    view.horizontalScaling = fittingScaling ((std::int64_t) (1000.0 * (double) fileSamples / sampleRate), graphWidthFor (width));
    processor.setViewState (view);

    editor.reset (processor.createEditorIfNeeded());
    if (dynamic_cast<TarnLimiterAudioProcessorEditor*> (editor.get()) == nullptr)
        throw RenderError (RenderError::processingError, "the processor made no editor to draw");
}

SessionSnapshot::~SessionSnapshot()
{
    editor.reset();
    processor.setViewState (viewBefore);
}

void SessionSnapshot::blockProcessed (std::int64_t position)
{
    if (written)
        return;

    auto& window = static_cast<TarnLimiterAudioProcessorEditor&> (*editor);
    while (nextTick <= position && nextTick < drawAt)
    {
        // The meters read what the history worker stored: let it catch up
        // with the render, which runs far faster than real time.
        processor.waitUntilHistoryStored (std::chrono::milliseconds (1000));
        window.timerCallback();
        nextTick += tickInterval;
    }

    if (position >= drawAt)
        draw();
}

void SessionSnapshot::draw()
{
    auto& window = static_cast<TarnLimiterAudioProcessorEditor&> (*editor);
    processor.waitUntilHistoryStored (std::chrono::milliseconds (5000));

    // The whole recording across the graph. A loaded session may go on
    // beyond the file: the graph, following, keeps the newest moment half a
    // view from its right edge, so it spans twice what lies after it.
    auto& graph = window.getVisualization();
    const auto limiter = processor.getLimiter();
    const auto recordedMs = (std::int64_t) HistoryTimes::recordedMs (limiter);
    const auto newestMs = (std::int64_t) HistoryTimes::lastRecordedMs (limiter);
    const auto spanMs = std::max (recordedMs, 2 * (recordedMs - std::min (newestMs, recordedMs)));
    graph.getConverter()->setHorizontalScaling (fittingScaling (spanMs, graph.getHistoryView().getWidth()));

    for (int i = 0; i < 3; ++i)
    {
        graph.getHistoryView().tick();
        graph.getPreviewSection().timerCallback();
    }
    window.timerCallback();

    const auto image = window.createComponentSnapshot (window.getLocalBounds(), true, scale);

    file.deleteFile();
    juce::FileOutputStream stream (file);
    juce::PNGImageFormat png;
    if (stream.failedToOpen() || ! png.writeImageToStream (image, stream))
        throw RenderError (RenderError::fileError, "cannot write the snapshot " + quoted (file) + ": "
                                                       + stream.getStatus().getErrorMessage().toStdString());
    stream.flush();
    written = true;
}

} // namespace tarn::render
