#pragma once

#include "visualisation/GraphBackground.h"
#include "visualisation/GraphPath.h"
#include "visualisation/HistoryTimes.h"
#include "visualisation/PreviewSection.h"
#include "visualisation/ScalingValueConverter.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <limits>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

// The scrolling history graph: what the limiter did over the whole session,
// against time. Four curves (the threshold, the limiter's true peak before
// post gain, the gain reduction hanging from the top, the output's true
// peak), red marks where the output went over 0 dBFS, a white line at the
// newest moment when the view is scrolled back, and, under the pointer, a
// read-out of the four values and the time.
//
// Layout: the preview strip (PreviewSection) takes the top 50 pixels, the
// time line the rest; the curves are drawn from y = 100 down.
//
// A 40 ms timer (tick) reads the limiter through the supplier, lets the
// preview section move the visible range, rebuilds the curves from their
// point caches and repaints what changed. A tick that finds nothing new (the
// same limiter, positions, lengths, newest values and settings, and no
// window held by the user) returns at once and repaints nothing, so an idle
// window costs nothing. When the curves moved, only the rows their outlines
// pass through (in either frame) are repainted, column chunk by chunk: every
// fill's colour depends on the row alone, so nothing else can change.
// Message thread only.
class LimiterHistoryView : public juce::Component, private juce::Timer
{
public:
    static constexpr int graphTop = 100;
    static constexpr int stripHeight = 50;
    static constexpr int timerIntervalMs = 40;

    LimiterHistoryView (std::shared_ptr<ScalingValueConverter> converter, HistoryTimes::LimiterSupplier supplier);
    ~LimiterHistoryView() override;

    // Starts or stops the 40 ms timer (the visualisation starts it).
    void startTicking() { startTimer (timerIntervalMs); }
    void stopTicking() { stopTimer(); }

    // One tick of the timer: read, move, rebuild, repaint what changed.
    void tick();

    // While paused (the visualisation is hidden) a tick does nothing.
    void setPaused (bool shouldBePaused);
    bool isPaused() const noexcept { return paused; }
    // Whether the limiter is heard (not bypassed): only then is the
    // threshold line drawn on to the newest moment with the live threshold.
    void setLimiterEngaged (bool engaged);
    bool isLimiterEngaged() const noexcept { return limiterEngaged; }
    // 0 or 1: the limiter's true peak emphasised (with the threshold line and
    // a faint output); 2: the output emphasised; anything else: no curves.
    void setEmphasisMode (int mode);
    int getEmphasisMode() const noexcept { return emphasisMode; }

    // The curves.
    GraphPath& getThresholdPath() noexcept { return thresholdPath; }
    GraphPath& getLimitedLevelPath() noexcept { return limitedLevelPath; }
    GraphPath& getGainReductionPath() noexcept { return gainReductionPath; }
    GraphPath& getOutputPath() noexcept { return outputPath; }
    PreviewSection& getPreviewSection() noexcept { return preview; }
    GraphBackground& getGraphBackground() noexcept { return background; }

    // What the last tick found.
    std::int64_t getViewEndMs() const noexcept { return viewEndMs; }
    std::int64_t getVisibleSpanMs() const noexcept { return visibleSpanMs; }
    std::int64_t getRecordedMs() const noexcept { return recordedMs; }
    std::int64_t getLastRecordedMs() const noexcept { return lastRecordedMs; }
    const std::vector<tarn::OverRegion>& getOverRegions() const noexcept { return overRegions; }
    // How many ticks did the work (found something new) since construction.
    int getWorkingTickCount() const noexcept { return workingTicks; }

    // The x of the newest moment, when it lies inside the graph (the white line).
    std::optional<float> getPlayHeadX() const;
    // The over marks of the main graph, in view coordinates.
    std::vector<juce::Rectangle<float>> getOverMarks() const;

    // The read-out for the pointer at (x, y) in view coordinates, or nothing
    // where none is shown (over the strip, outside the graph, beyond the
    // recording).
    struct Readout
    {
        float x = 0.0f;             // the pointer's x (the vertical line)
        float boxX = 0.0f;          // x' (the box is at x' + 10)
        juce::String time, output, limitedLevel, gainReduction;
        bool isOver = false;        // the output went over 0 dBFS there (red)
        friend bool operator== (const Readout&, const Readout&) = default;
    };
    std::optional<Readout> readoutAt (juce::Point<int> position) const;
    const std::optional<Readout>& getReadout() const noexcept { return readout; }

    static const juce::String notAvailableText;

    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;

private:
    // What a tick reads first, to tell whether anything changed.
    struct Inputs
    {
        std::uint64_t serial = 0, maxPosition = 0, newestPosition = 0;
        bool recording = false, engaged = true;
        std::array<std::uint64_t, 4> maxIndex {};
        std::uint64_t thresholdBits = 0;
        std::array<std::uint32_t, 4 * 24> newestValues {};
        int width = 0, height = 0;
        float horizontalScaling = 0.0f, verticalScaling = 0.0f;
        friend bool operator== (const Inputs&, const Inputs&) = default;
    };
    Inputs readInputs (const tarn::LimiterView&) const;

    void timerCallback() override { tick(); }
    void forceNextTick() noexcept { inputsValid = false; }
    void bindPaths (const tarn::LimiterView&);
    void releasePaths();
    void clearEverything();
    void setPointer (std::optional<juce::Point<int>>);
    void refreshReadout();
    void repaintReadout (const std::optional<Readout>&);
    void repaintGraph();
    void repaintChanges();
    std::array<GraphPath*, 4> paths() noexcept { return { &thresholdPath, &limitedLevelPath, &gainReductionPath, &outputPath }; }
    void fillCurve (juce::Graphics&, const GraphPath&, const juce::ColourGradient&, float opacity) const;
    void paintCurves (juce::Graphics&) const;

    std::shared_ptr<ScalingValueConverter> converter;
    HistoryTimes::LimiterSupplier supplier;
    ScalingValueConverter::Listener converterListener;

    GraphPath thresholdPath, limitedLevelPath, gainReductionPath, outputPath;
    GraphBackground background;
    PreviewSection preview;

    std::int64_t viewEndMs = 0, recordedMs = 0, visibleSpanMs = 0, lastRecordedMs = 0;
    std::uint64_t previousNewestEntry = 0;
    bool hasPreviousNewestEntry = false;
    std::vector<tarn::OverRegion> overRegions;
    float sampleRate = HistoryTimes::fallbackSampleRate;
    std::uint64_t limiterSerial = 0;
    bool ready = false, paused = false, limiterEngaged = true;
    int emphasisMode = 0;
    bool drawsSomething = false;

    Inputs lastInputs;
    bool inputsValid = false;
    int workingTicks = 0;
    std::optional<float> drawnPlayHeadX;

    // What the curves' outlines covered when last drawn, per column chunk,
    // so that a tick repaints only where one of them moved; and the over
    // marks drawn.
    struct Extent
    {
        float top = std::numeric_limits<float>::infinity();
        float bottom = -std::numeric_limits<float>::infinity();
        bool isEmpty() const noexcept { return top > bottom; }
    };
    static constexpr int repaintChunkWidth = 32;
    static std::vector<Extent> outlineExtents (const juce::Path&, std::optional<float> baseline, int width);
    std::array<std::vector<Extent>, 4> drawnExtents;
    std::vector<juce::Rectangle<float>> drawnMarks;
    bool needsFullRepaint = true;

    std::optional<juce::Point<int>> pointer;
    std::optional<Readout> readout;
    juce::Font readoutFont;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LimiterHistoryView)
};
