#pragma once

#include "history/OverRegions.h"
#include "visualisation/PreviewScope.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>
#include <vector>

// The 8-pixel bar above the preview strip, shown while the recording is
// longer than the strip holds (30 minutes by default): the whole recording,
// green where something was recorded and muted where nothing was, with the
// over marks, the newest position and an outline of the main view; and a
// small window (a PreviewScope) that selects the part the strip shows.
// Clicking the bar outside the window centres the window there (a jump).
//
// The preview section drives it on every tick (update, placeWindow or
// readWindow); it draws only what it was given. Message thread only.
class FullOverview : public juce::Component
{
public:
    static constexpr std::uint64_t minimumWindowSpanMs = 600000; // 10 minutes
    static constexpr float barHeight = 2.0f;

    FullOverview();

    PreviewScope& getScope() noexcept { return scope; }
    const PreviewScope& getScope() const noexcept { return scope; }
    bool isUserMoved() const noexcept { return scope.isUserMoved(); }
    void setUserMoved (bool moved) { scope.setUserMoved (moved); }

    // The recording as the bar shows it. hasData (startMs, endMs) answers
    // whether anything was recorded in a range; it is asked once per 3
    // pixels here, not while painting. Repaints when the picture changed.
    void update (std::uint64_t recordedMs, std::uint64_t lastRecordedMs, float sampleRate,
                 const std::vector<tarn::OverRegion>& overRegions,
                 const std::function<bool (std::uint64_t, std::uint64_t)>& hasData);
    // The main view's range, outlined.
    void setViewRange (std::uint64_t viewStartMs, std::uint64_t viewEndMs);

    // Milliseconds of the recording per pixel of the bar.
    double getMsPerPixel() const noexcept;

    // Places the window over [startMs, startMs + spanMs].
    void placeWindow (std::uint64_t startMs, std::uint64_t spanMs);
    // The range the window covers now.
    std::uint64_t getWindowStartMs() const noexcept;
    std::uint64_t getWindowEndMs() const noexcept;

    // Whether the window is pressed or being resized, and whether a click
    // outside it moved it since the last clearJumped.
    bool isWindowActive() const noexcept { return scope.isMouseDown() || scope.isResizing(); }
    bool hasJumped() const noexcept { return jumped; }
    void clearJumped() noexcept { jumped = false; }

    // Called after a press on the bar or its window.
    std::function<void()> onInteraction;

    std::uint64_t getRecordedMs() const noexcept { return recordedMs; }
    std::uint64_t getLastRecordedMs() const noexcept { return lastRecordedMs; }

    // The stretches the bar shows as recorded (true) or empty (false).
    struct Run
    {
        std::uint64_t startMs, endMs;
        bool hasData;
        friend bool operator== (const Run&, const Run&) = default;
    };
    const std::vector<Run>& getRuns() const noexcept { return runs; }

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;

private:
    PreviewScope scope;
    std::uint64_t recordedMs = 0, lastRecordedMs = 0;
    std::uint64_t viewStartMs = 0, viewEndMs = 0;
    float sampleRate = 44800.0f;
    std::vector<tarn::OverRegion> overRegions;
    std::vector<Run> runs, nextRuns;
    bool jumped = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FullOverview)
};
