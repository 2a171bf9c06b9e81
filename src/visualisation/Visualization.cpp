/*
 * Builds the right-hand block around one shared ScalingValueConverter, which every child draws
 * with. On each editor tick, updateMeters first matches the meter count to the limiter's channels
 * and then feeds each meter its window peaks. When the right-hand scale rebuilds its labels, it
 * hands their heights to the grid and moves the threshold line. A change of the vertical factor
 * does the same and then reports the new factor outward. resized lays the side block out left to
 * right: left scale, channel meters, reduction meter, right scale.
 */
#include "visualisation/Visualization.h"

#include "lookandfeel/Palette.h"
#include "processor/TarnLimiterAudioProcessor.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
constexpr int sideWidth = 140;   // the scales and meters right of the graph
constexpr int scaleWidth = 20;
constexpr int scalesTop = 100;   // where the scales, meters and grid start
// The range a drag on either scale keeps the vertical factor in; it replaces the scales' own
// default range.
constexpr float minimumScaling = 10.0f, maximumScaling = 100.0f;

Visualization::Settings settingsOf (TarnLimiterAudioProcessor& processor)
{
    const auto view = processor.getViewState();
    Visualization::Settings settings;
    settings.verticalScaling = view.verticalScaling;
    settings.horizontalScaling = view.horizontalScaling;
    // At least one meter, even when the processor reports no input channels.
    settings.numChannels = std::max (1, processor.getTotalNumInputChannels());
    return settings;
}
} // namespace

// The supplier and the callback capture the processor by reference, so the processor must outlive
// this component.
Visualization::Visualization (TarnLimiterAudioProcessor& processor)
    : Visualization ([&processor] { return processor.getLimiter(); }, settingsOf (processor))
{
    onVerticalScalingChanged = [&processor] (float verticalScaling)
    {
        // Read, change one field, write back, so the other view settings are kept.
        auto view = processor.getViewState();
        view.verticalScaling = verticalScaling;
        processor.setViewState (view);
    };
}

// The converter is declared first among the members, so it exists before each child that is handed
// it here.
Visualization::Visualization (HistoryTimes::LimiterSupplier supplier, Settings settings)
    : converter (std::make_shared<ScalingValueConverter> (settings.verticalScaling, settings.horizontalScaling)),
      reductionMeter (converter),
      rightScale (converter),
      leftScale (converter),
      historyView (converter, std::move (supplier))
{
    // Only the children take clicks (the scales' drags); this component itself ignores them.
    setInterceptsMouseClicks (false, true);

    for (auto* scale : { &rightScale, &leftScale })
    {
        scale->setHighlightFirstLabel (false);
        scale->setScalingRange (minimumScaling, maximumScaling);
    }
    lines.setLineColour (Palette::mutedPurple.withAlpha (0x80));
    thresholdLine.setFill (juce::FillType (Palette::thresholdOrange.toColour()));
    hoverLine.setFill (juce::FillType (juce::Colours::white.withAlpha ((juce::uint8) 0x64)));

    // Back to front: the graph, the meters, the scales, the grid, the lines.
    addAndMakeVisible (historyView);
    reductionMeter.setOpaque (true);
    addAndMakeVisible (reductionMeter);
    addAndMakeVisible (rightScale);
    addAndMakeVisible (leftScale);
    addAndMakeVisible (lines);
    addAndMakeVisible (thresholdLine);
    addChildComponent (hoverLine);
    // Creates the meters and lays everything out; resized sets the grid positions directly, so the
    // callback below is not needed for the first layout.
    setNumChannels (settings.numChannels);

    // The grid and the meters step at the right-hand scale's labels.
    rightScale.onLabelsChanged = [this]
    {
        lines.setPositions (rightScale.getLabelPositions());
        placeThresholdLine();
    };
    converterListener = converter->addListener ([this] { verticalScalingChanged(); });
    historyView.startTicking();
}

Visualization::~Visualization()
{
    // Stops the graph's timer before any member is destroyed.
    historyView.stopTicking();
    // Members are destroyed in reverse declaration order, so lines goes before rightScale;
    // clearing the callback keeps a late label rebuild from touching it.
    rightScale.onLabelsChanged = nullptr;
}

void Visualization::verticalScalingChanged()
{
    // The scales rebuilt their labels (and the grid took them) and the graph's
    // paths emptied their caches on their own; the line follows the factor.
    lines.setPositions (rightScale.getLabelPositions());
    placeThresholdLine();
    if (onVerticalScalingChanged)
        onVerticalScalingChanged (converter->getVerticalScaling());
}

void Visualization::setEmphasisMode (int mode)
{
    historyView.setEmphasisMode (mode);
    for (auto& meter : multimeters)
        meter->setDisplayedIndex (mode == 2 ? 1 : 0);
}

void Visualization::setPaused (bool shouldBePaused) { historyView.setPaused (shouldBePaused); }

void Visualization::setNumChannels (int numChannels)
{
    // A negative count counts as zero; an unchanged count returns without laying out again.
    numChannels = std::max (0, numChannels);
    if ((int) multimeters.size() == numChannels)
        return;

    while ((int) multimeters.size() < numChannels)
    {
        auto meter = std::make_shared<MultimeterComponent> (converter, rightScale, 20, 2);
        meter->setColourSet (0, { Palette::deepCyan, Palette::signalCyan, Palette::signalCyan });
        meter->setColourSet (1, { Palette::deepViolet, Palette::signalLavender, Palette::signalLavender });
        meter->setDisplayedIndex (historyView.getEmphasisMode() == 2 ? 1 : 0);
        // In front of the graph, behind the gain-reduction meter.
        addAndMakeVisible (*meter, getIndexOfChildComponent (&reductionMeter));
        multimeters.push_back (std::move (meter));
    }
    while ((int) multimeters.size() > numChannels)
    {
        removeChildComponent (multimeters.back().get());
        multimeters.pop_back();
    }
    resized();
}

void Visualization::updateMeters (const tarn::LimiterView& limiter)
{
    // An empty limiter view leaves the meters as they are.
    if (! limiter)
        return;
    setNumChannels (limiter.getNumChannels());

    // While bypassed, every meter is fed -inf.
    constexpr auto silence = -std::numeric_limits<float>::infinity();
    const bool engaged = limiter.isLimiterEngaged();
    for (size_t c = 0; c < multimeters.size(); ++c)
    {
        auto& meter = *multimeters[c];
        meter.update (0, engaged ? limiter.channelWindowPeak (tarn::HistorySeries::limitedLevel, (int) c) : silence);
        meter.update (1, engaged ? limiter.channelWindowPeak (tarn::HistorySeries::outputLevel, (int) c) : silence);
    }
    reductionMeter.feedReduction (engaged ? limiter.windowPeak (tarn::HistorySeries::gainReduction) : silence);
}

void Visualization::setThresholdLineLevel (float levelDb)
{
    thresholdLineLevel = levelDb;
    placeThresholdLine();
}

void Visualization::placeThresholdLine()
{
    const auto f = converter->levelToProportion (thresholdLineLevel); // NaN counts as 0
    // The scales stand down to this component's bottom, so a height above the scale's bottom is
    // also a height above this bottom.
    thresholdLineHeight = f * (float) rightScale.getHeight();
    // On a whole pixel row, like the grid, so that it stays one crisp pixel high.
    const auto y = std::floor ((float) getHeight() - thresholdLineHeight);
    const auto left = (float) leftScale.getX();
    // From the left scale to the right edge, never a negative width.
    thresholdLine.setRectangle (juce::Rectangle<float> (left, y, std::max (0.0f, (float) getWidth() - left), 1.0f));
}

void Visualization::setPointerHeight (std::optional<float> y)
{
    if (! y)
    {
        hoverLine.setVisible (false);
        rightScale.hidePointerValue();
        leftScale.hidePointerValue();
        return;
    }
    hoverLine.setRectangle (juce::Rectangle<float> (0.0f, *y, (float) getWidth(), 1.0f));
    hoverLine.setVisible (true);
    // y is in this component's coordinates; each scale gets it relative to its own top.
    rightScale.showPointerValueAt (*y - (float) rightScale.getY());
    leftScale.showPointerValueAt (*y - (float) leftScale.getY());
}

Visualization::Layout Visualization::getLayout() const noexcept
{
    // n counts the channel meters plus the reduction meter. Two channels give n = 3, d = 33, gap
    // 10, width 15; four give n = 5, d = 20, gap 5, width 15; six give n = 7, d = 14, gap 2, width
    // 12.
    const auto n = (int) multimeters.size() + 1;
    const auto d = n > 100 ? 0 : 100 / n;
    const auto gap = d <= 16 ? 2 : d < 25 ? d - 15 : 10;
    const auto meterWidth = d <= 16 ? d - 2 : 15;
    return { n, meterWidth, gap };
}

void Visualization::resized()
{
    const auto width = getWidth(), height = getHeight();
    const auto layout = getLayout();
    const auto columnHeight = std::max (0, height - scalesTop);

    // At 140 pixels wide or less the graph is hidden and the side block starts at x = 0.
    const bool hasGraph = width > sideWidth;
    if (hasGraph)
        historyView.setBounds (0, 0, width - sideWidth, height);
    historyView.setVisible (hasGraph);

    leftScale.setBounds (layout.gap / 2 + (hasGraph ? width - sideWidth : 0), scalesTop, scaleWidth, columnHeight);
    auto x = leftScale.getRight();
    for (auto& meter : multimeters)
    {
        meter->setBounds (x, scalesTop, layout.meterWidth, columnHeight);
        x += layout.meterWidth + layout.gap;
    }
    reductionMeter.setBounds (x, scalesTop, layout.meterWidth, columnHeight);
    rightScale.setBounds (reductionMeter.getRight(), scalesTop, scaleWidth, columnHeight);

    // The grid spans from the left edge to the right scale, with the scale's own top and height,
    // so the label heights serve as its row positions unchanged.
    lines.setBounds (0, rightScale.getY(), rightScale.getX(), rightScale.getHeight());
    lines.setLayout (layout.meterWidth, layout.meterCount, layout.gap, width - sideWidth);
    lines.setPositions (rightScale.getLabelPositions());
    placeThresholdLine();
}
