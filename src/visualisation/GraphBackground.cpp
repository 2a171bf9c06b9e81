/*
 * Holds a TimeLine over the whole component and passes it the end time at the shared converter's
 * horizontal scale; the converter is dereferenced on each setEndTime, so it must not be null.
 */
#include "visualisation/GraphBackground.h"

GraphBackground::GraphBackground (std::shared_ptr<ScalingValueConverter> c)
    : converter (std::move (c))
{
    jassert (converter != nullptr);
    setInterceptsMouseClicks (false, false);
    addAndMakeVisible (timeLine);
}

void GraphBackground::setEndTime (juce::int64 endTimeMs)
{
    timeLine.setRange (endTimeMs, converter->getHorizontalScaling());
}

void GraphBackground::resized() { timeLine.setBounds (getLocalBounds()); }
