#pragma once

#include "RenderOptions.h"

#include "processor/ViewState.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdint>
#include <memory>

class TarnLimiterAudioProcessor;
class TarnLimiterAudioProcessorEditor;

namespace tarn::render
{

// The session as a picture: the plug-in's real editor, made for the
// processor the way a host makes it but never shown, drawn headless over
// the history the render recorded.
//
// The editor opens before the last pass. Through the file's last second its
// timer ticks every 50 ms of host time (the meters and readouts move as they
// would in a host); when the file's end has come out of the limiter, the
// history graph follows the end of the recording, scaled so that the whole
// recording fits the graph (up to the 30 minutes the preview strip holds; a
// longer one shows in the overview bar above it), and the window is drawn
// into a PNG file. When the file replayed only the start of a longer loaded
// session, the graph follows the newest moment as the editor does (half a
// view before its right edge, marked by a white line) and is made wide
// enough to reach the recording's end.
//
// The editor writes its view into the processor; what was there before is
// put back when the snapshot is done, so a saved state keeps the user's
// view. Main (message) thread only.
class SessionSnapshot
{
public:
    SessionSnapshot (TarnLimiterAudioProcessor& processor, const RenderOptions& options,
                     std::int64_t fileSamples, double sampleRate);
    ~SessionSnapshot();

    // After every block of the last pass: position is where the block
    // ended, in host samples. Draws the picture once the file is through.
    void blockProcessed (std::int64_t position);

    bool isWritten() const noexcept { return written; }
    const juce::File& getFile() const noexcept { return file; }

    // The editor's horizontal factor (ms per pixel) that fits a recording of
    // recordedMs into a window width wide: at least the closest zoom (6 ms a
    // pixel), at most what the preview strip holds (30 minutes).
    static float fittingScaling (std::int64_t recordedMs, int width);

private:
    void draw();

    TarnLimiterAudioProcessor& processor;
    const juce::File file;
    const int width, height;
    const float scale;
    const std::int64_t fileSamples;
    const std::int64_t ticksFrom;
    const std::int64_t tickInterval;
    std::int64_t nextTick;
    const std::int64_t drawAt;
    const tarn::ViewState viewBefore;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    bool written = false;
};

} // namespace tarn::render
