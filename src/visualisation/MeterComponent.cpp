/*
 * Draws a gain-reduction bar hanging from the top over an opaque background and holds its length
 * between ticks. feedReduction lifts the bar at once or lets it fall by a fixed step. update
 * repaints only when the clamped length changes.
 */
#include "visualisation/MeterComponent.h"

#include "lookandfeel/Palette.h"

#include <algorithm>
#include <cmath>

namespace
{
// NaN draws as no bar, and any other value is clamped to 0..1.
float drawable (float proportion) { return std::isnan (proportion) ? 0.0f : std::clamp (proportion, 0.0f, 1.0f); }
} // namespace

MeterComponent::MeterComponent (std::shared_ptr<ScalingValueConverter> c)
    : converter (std::move (c)),
      backgroundColour (Palette::deepPurple)
{
    jassert (converter != nullptr);
    setOpaque (true);
    setInterceptsMouseClicks (false, false);
}

void MeterComponent::setReductionProportion (float proportion) { reductionProportion = proportion; }

void MeterComponent::update()
{
    // Compares the clamped value, so 1.2 followed by 1.5 draws the same full bar and repaints
    // nothing.
    const auto next = drawable (reductionProportion);
    if (next == drawnProportion)
        return;
    drawnProportion = next;
    repaint();
}

void MeterComponent::feedReduction (float reductionDb)
{
    const auto target = 1.0f - converter->levelToProportion (-std::abs (reductionDb));
    // A non-finite reduction never lifts the bar. A smaller finite target does not hold it either:
    // a length of 0.5 with a target of 0.3 falls to 0.43.
    if (std::isfinite (reductionDb) && target >= reductionProportion)
        reductionProportion = target;
    else if (reductionProportion > 0.0f)
        reductionProportion = std::max (0.0f, reductionProportion - fallPerTick);
    update();
}

void MeterComponent::paint (juce::Graphics& g)
{
    g.fillAll (backgroundColour);
    const auto proportion = drawable (reductionProportion);
    if (proportion > 0.0f)
    {
        g.setColour (Palette::reductionPink.withAlpha (0x66));
        g.fillRect (0.0f, 0.0f, (float) getWidth(), proportion * (float) getHeight());
    }
}
