#pragma once

#include "visualisation/Visualization.h"

class TarnLimiterAudioProcessor;

// The editor's history graph: the visualisation of the processor's limiter,
// which screen readers meet as an image titled "History Graph" whose
// description says what it shows at the moment it is asked: how much of the
// recording is in view, the highest true peak there (of the emphasised
// curve) and how many overs. Nothing is computed until a screen reader asks.
//
// Message thread only.
class HistoryGraph final : public Visualization
{
public:
    explicit HistoryGraph (TarnLimiterAudioProcessor& processor);
    ~HistoryGraph() override;

    // "Shows the last 1 min 13 s of 2 min 30 s recorded. Highest true peak
    // in view: -1.0 dBFS. Overs above 0 dBFS in view: 2." (or that nothing
    // has been recorded yet).
    juce::String describe();

    // 45 s, 1 min 13 s, 2 h 5 min.
    static juce::String formatDuration (std::int64_t milliseconds);

private:
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    TarnLimiterAudioProcessor& processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HistoryGraph)
};
