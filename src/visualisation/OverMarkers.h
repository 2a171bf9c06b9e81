#pragma once

#include "history/OverRegions.h"

#include <juce_graphics/juce_graphics.h>

#include <cstdint>
#include <vector>

// The red marks where the output went over 0 dBFS, as the preview strip and
// the overview bar draw them: each region from 20 ms before its first point
// to its last, on a scale of msPerPixel from startMs; regions closer than 3
// pixels merged, each at least 2 pixels wide, clipped at the left edge.
namespace OverMarkers
{
std::vector<juce::Rectangle<float>> layOut (const std::vector<tarn::OverRegion>& regions, float sampleRate, double startMs,
                                            double msPerPixel, float width, float top, float height);

void draw (juce::Graphics&, const std::vector<juce::Rectangle<float>>& marks);
} // namespace OverMarkers
