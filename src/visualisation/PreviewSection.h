#pragma once

#include "history/HistoryTruePeakBrickWallLimiter.h"
#include "processor/LimiterView.h"
#include "visualisation/FullOverview.h"
#include "visualisation/GraphPath.h"
#include "visualisation/PreviewScope.h"
#include "visualisation/ScalingValueConverter.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <memory>
#include <vector>

// The 50-pixel strip at the top of the history graph: a compressed picture of
// the recording (up to 30 minutes of it) with a window, the scope, that
// selects what the main graph shows. Dragging the scope scrolls; dragging its
// edges zooms (never closer than 6 ms per pixel); clicking the strip beside
// it moves it there. Left alone, the scope follows the newest data: it
// stands at the end of the recording, or, while a passage inside the
// recording is replayed, keeps the newest position half a view from its
// right edge. Following stops when the user takes the scope and resumes when
// the user puts it back over the newest position, or when the newest
// position jumps (a locate in the host, a new take). Holding the scope at
// either end of the strip scrolls the strip.
//
// A recording longer than the strip holds gets the FullOverview bar above
// the strip (which moves 8 pixels down); its own window selects the part of
// the recording the strip shows, and follows the newest data the same way.
//
// The history view's tick calls updateRange (the range rules) and the
// section builds the curves' preview shapes. The strip repaints at most at
// 15 Hz, and only when its picture changed. Message thread only.
class PreviewSection : public juce::Component, private juce::Timer
{
public:
    static constexpr std::uint64_t defaultMaxOverviewSpanMs = 1800000; // 30 minutes
    static constexpr float closestZoomMsPerPixel = 6.0f;
    static constexpr float overviewBandHeight = 8.0f;
    static constexpr int timerHz = 15;

    // The curves the strip draws, in this drawing order: output, limiter
    // true peak, threshold, gain reduction.
    PreviewSection (std::shared_ptr<GraphPath> output, std::shared_ptr<GraphPath> limitedLevel,
                    std::shared_ptr<GraphPath> threshold, std::shared_ptr<GraphPath> gainReduction,
                    std::shared_ptr<ScalingValueConverter> converter);
    ~PreviewSection() override;

    // The range rules, once per history-view tick, with that tick's limiter
    // (the paths are bound to its series), then the preview shapes.
    void updateRange (const tarn::LimiterView& limiter, const std::vector<tarn::OverRegion>& overRegions);

    // Whether the next tick must run the range rules even if the recording
    // did not change: the user is holding or has just moved a window.
    bool needsUpdate() const noexcept;

    // The main view's range: viewEndMs is what the history view draws up to.
    std::uint64_t getViewStartMs() const noexcept { return viewStartMs; }
    std::uint64_t getViewEndMs() const noexcept { return viewEndMs; }
    std::uint64_t getViewLengthMs() const noexcept { return viewLengthMs; }
    // The part of the recording the strip shows.
    std::uint64_t getOverviewStartMs() const noexcept { return overviewStartMs; }
    std::uint64_t getOverviewSpanMs() const noexcept { return overviewSpanMs; }
    std::uint64_t getMaxOverviewSpanMs() const noexcept { return maxOverviewSpanMs; }
    std::uint64_t getLastRecordedMs() const noexcept { return lastRecordedMs; }
    std::uint64_t getRecordedMs() const noexcept { return recordedMs; }
    // Milliseconds per strip pixel: max (horizontal factor, span / width).
    double getStripMsPerPixel() const noexcept;
    // The range and scale the preview shapes were built for.
    std::int64_t getPreviewEndMs() const noexcept { return previewEndMs; }
    float getPreviewMsPerPixel() const noexcept { return previewMsPerPixel; }
    // 8 while the overview bar is shown, else 0.
    float getBandHeight() const noexcept { return bandHeight; }
    // Whether the main view follows the newest data.
    bool isFollowing() const noexcept { return ! scope.isUserMoved(); }

    PreviewScope& getScope() noexcept { return scope; }
    FullOverview& getFullOverview() noexcept { return fullOverview; }

    // 0: every curve; 1: the limiter's true peak emphasised (the output
    // faint); 2: the output emphasised (output and gain reduction only).
    void setEmphasisMode (int mode);
    int getEmphasisMode() const noexcept { return emphasisMode; }

    // While paused (the visualisation is hidden) the timer repaints nothing.
    void setPaused (bool shouldBePaused) noexcept { paused = shouldBePaused; }
    bool isPaused() const noexcept { return paused; }

    // The 15 Hz timer: repaints the strip if its picture changed, the
    // section is visible and wider than 0 and not paused.
    void timerCallback() override;
    bool hasPendingRepaint() const noexcept { return pictureChanged; }

    // Called after a press on the strip, a window or an edge (the history
    // view ticks at once, so the main graph answers without delay).
    std::function<void()> onUserInteraction;

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;

    struct PreviewCurve
    {
        std::shared_ptr<GraphPath> path;
        tarn::HistorySeries series; // whose live value the curve gets
        juce::Colour startColour, endColour;
        bool filled;
    };
    const std::vector<PreviewCurve>& getCurves() const noexcept { return curves; }

private:
    struct State
    {
        std::uint64_t overviewStartMs, overviewSpanMs, viewStartMs, viewEndMs, lastRecordedMs, maxOverviewSpanMs;
        float bandHeight;
        juce::Rectangle<int> scopeBounds;
        bool following, overviewFollowing;
        friend bool operator== (const State&, const State&) = default;
    };
    State state() const;

    void placeScope (double msPerStripPixel);
    void updateFullOverview (const tarn::LimiterView&, const std::vector<tarn::OverRegion>&, bool recordingIsLong);
    void buildPreviews (const tarn::LimiterView&);
    void interaction();

    std::shared_ptr<ScalingValueConverter> converter;
    std::vector<PreviewCurve> curves;

    std::uint64_t overviewStartMs = 0, overviewSpanMs = 0;
    std::uint64_t lastRecordedMs = 0, recordedMs = 0, previousLastRecordedMs = 0;
    std::uint64_t viewStartMs = 0, viewEndMs = 0, viewLengthMs = 0;
    std::uint64_t maxOverviewSpanMs = defaultMaxOverviewSpanMs;
    std::int64_t previewEndMs = 0;
    float previewMsPerPixel = 0.0f;
    double resizeMsPerPixel = 0.0; // the strip's scale when an edge drag began
    bool scopeMoved = false;
    bool paused = false;
    bool pictureChanged = false;
    bool settling = false;
    float bandHeight = 0.0f;
    int emphasisMode = 0;

    std::vector<tarn::OverRegion> overRegions;
    float sampleRate = 44800.0f;

    PreviewScope scope;
    FullOverview fullOverview;
    juce::Colour backgroundColour, fillColour;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PreviewSection)
};
