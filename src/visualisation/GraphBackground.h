#pragma once

#include "visualisation/ScalingValueConverter.h"
#include "visualisation/TimeLine.h"

#include <memory>

// The grid behind the history graph: holds the time line and gives it its
// whole area. Paints nothing itself and takes no mouse input.
class GraphBackground : public juce::Component
{
public:
    explicit GraphBackground (std::shared_ptr<ScalingValueConverter> converter);

    // Moves the time line to end at endTimeMs, at the converter's
    // milliseconds per pixel.
    void setEndTime (juce::int64 endTimeMs);

    TimeLine& getTimeLine() noexcept { return timeLine; }

    void resized() override;

private:
    std::shared_ptr<ScalingValueConverter> converter;
    TimeLine timeLine;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GraphBackground)
};
