#pragma once

#include "visualisation/HistoryTimes.h"
#include "visualisation/HorizontalLines.h"
#include "visualisation/LimiterHistoryView.h"
#include "visualisation/MeterComponent.h"
#include "visualisation/MultimeterComponent.h"
#include "visualisation/ScalingValueConverter.h"
#include "visualisation/VerticalScale.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class TarnLimiterAudioProcessor;

// The right-hand block of the editor: the history graph on the left and, on
// the right, a level scale, one peak meter per channel, the gain-reduction
// meter and a second level scale, with the decibel grid across all of it, the
// orange threshold-drag line and the pointer's hover line. It owns the scale
// factors every child draws with.
//
// Layout (W x H): the graph takes (0, 0, W - 140, H) while W > 140; the
// scales and meters stand from y = 100 down in the 140 pixels on the right.
//
// What the editor calls (message thread):
// - setEmphasisMode (1 or 2): which true peak is the main one, for the graph,
//   the strip and the meters (displayed entry 0 or 1) together;
// - setPaused (the visualisation is hidden), setLimiterEngaged (bypass);
// - updateMeters (limiter) on every editor tick: the meters' count follows
//   the limiter's channels, and they get its windows (or -inf when bypassed);
// - setThresholdLineLevel (dB) when the threshold slider moves, and
//   placeThresholdLine on every tick (it follows the vertical factor);
// - setPointerHeight (y or nothing): the hover line and the level under the
//   pointer on both scales, while the pointer is over the graph area.
// The history view's 40 ms timer runs by itself.
class Visualization : public juce::Component
{
public:
    struct Settings
    {
        float verticalScaling = ScalingValueConverter::defaultVerticalScaling;
        float horizontalScaling = ScalingValueConverter::defaultHorizontalScaling;
        int numChannels = 2;
    };

    // For the editor: reads the processor's current limiter, takes the scale
    // factors from its saved view state and writes the vertical factor back
    // there whenever the user drags a scale.
    explicit Visualization (TarnLimiterAudioProcessor&);
    // With any limiter supplier (offline rendering, tests).
    Visualization (HistoryTimes::LimiterSupplier supplier, Settings settings);
    ~Visualization() override;

    // Called with the new vertical factor after the user changed it.
    std::function<void (float)> onVerticalScalingChanged;

    std::shared_ptr<ScalingValueConverter> getConverter() const noexcept { return converter; }
    LimiterHistoryView& getHistoryView() noexcept { return historyView; }
    PreviewSection& getPreviewSection() noexcept { return historyView.getPreviewSection(); }
    VerticalScale& getLeftScale() noexcept { return leftScale; }
    VerticalScale& getRightScale() noexcept { return rightScale; }
    HorizontalLines& getHorizontalLines() noexcept { return lines; }
    MeterComponent& getReductionMeter() noexcept { return reductionMeter; }
    const std::vector<std::shared_ptr<MultimeterComponent>>& getMultimeters() const noexcept { return multimeters; }
    juce::DrawableRectangle& getThresholdLine() noexcept { return thresholdLine; }
    juce::DrawableRectangle& getHoverLine() noexcept { return hoverLine; }

    void setEmphasisMode (int mode);
    int getEmphasisMode() const noexcept { return historyView.getEmphasisMode(); }
    void setPaused (bool shouldBePaused);
    void setLimiterEngaged (bool engaged) { historyView.setLimiterEngaged (engaged); }

    // One meter per channel: adds or drops meters at the end and lays out again.
    void setNumChannels (int numChannels);
    // The editor's meter work for one tick.
    void updateMeters (const tarn::LimiterView& limiter);

    // The level (dB) of the threshold-drag line, and its placement at the
    // current vertical factor (re-set only when it moved).
    void setThresholdLineLevel (float levelDb);
    float getThresholdLineLevel() const noexcept { return thresholdLineLevel; }
    void placeThresholdLine();
    // The line's height above the bottom, f * h (f the level's proportion,
    // h the right-hand scale's height).
    float getThresholdLineHeight() const noexcept { return thresholdLineHeight; }

    // The pointer's height in this component while it is over the graph
    // area (below the top of the scales), or nothing.
    void setPointerHeight (std::optional<float> y);

    // The layout's numbers, for the editor and the grid.
    struct Layout
    {
        int meterCount, meterWidth, gap;
    };
    Layout getLayout() const noexcept;

    void resized() override;

private:
    void verticalScalingChanged();

    std::shared_ptr<ScalingValueConverter> converter;
    MeterComponent reductionMeter;
    std::vector<std::shared_ptr<MultimeterComponent>> multimeters;
    VerticalScale rightScale, leftScale;
    LimiterHistoryView historyView;
    HorizontalLines lines;
    juce::DrawableRectangle thresholdLine, hoverLine;
    ScalingValueConverter::Listener converterListener;

    float thresholdLineLevel = 0.0f;
    float thresholdLineHeight = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Visualization)
};
