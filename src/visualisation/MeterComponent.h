#pragma once

#include "visualisation/ScalingValueConverter.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// The gain-reduction meter: a translucent pink bar hanging from the top, its
// length the reduction as a proportion of the height. The editor writes the
// proportion (or feeds the largest reduction of the last tick) and calls
// update(), which repaints only when the bar changed.
class MeterComponent : public juce::Component
{
public:
    explicit MeterComponent (std::shared_ptr<ScalingValueConverter> converter);

    // 0 (no reduction) to 1 (the whole height); values outside are drawn clamped.
    void setReductionProportion (float proportion);
    float getReductionProportion() const noexcept { return reductionProportion; }
    // Repaints if the proportion differs from the one drawn.
    void update();

    // One tick of the editor: the largest gain reduction (a positive dB
    // number; -inf or NaN when there is none, as when the limiter is not
    // engaged) lifts the bar at once to 1 - clamp (10^(-|g| / V), 0, 1) when
    // that is at least its length; otherwise the bar shortens by fallPerTick
    // (not below 0). Then update().
    void feedReduction (float reductionDb);
    static constexpr float fallPerTick = 0.07f;

    void paint (juce::Graphics&) override;

private:
    std::shared_ptr<ScalingValueConverter> converter;
    float reductionProportion = 0.0f;
    float drawnProportion = 0.0f;
    juce::Colour backgroundColour;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MeterComponent)
};
