#pragma once

#include "visualisation/ScalingValueConverter.h"
#include "visualisation/VerticalScale.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <limits>
#include <memory>
#include <vector>

// A vertical peak meter for one channel with several entries (the limiter's
// true peak and the output's): it draws the bar of one entry at a time, in
// flat colour steps that change at the scale's label heights (brighter towards
// the top), and a peak mark for every entry. The editor's timer feeds it
// (update); it only stores, falls and draws.
//
// Ballistics: a new level above the bar lifts it at once and sets the entry's
// peak mark; otherwise the bar falls by fallPerUpdate dB per update of that
// entry (20 dB in fallTimeMs when updates arrive every update interval) but
// never below the level it is fed. The peak mark fades as the bar falls away
// from it (its opacity is the bar's proportion of the peak's) and disappears
// when the bar reaches the bottom. A peak at or above the over level is
// marked red, one outside the warning levels yellow.
//
// Repaints only when something it draws changed. Message thread only.
class MultimeterComponent : public juce::Component
{
public:
    struct ColourSet
    {
        juce::Colour base, mark, top;
    };

    // Entry 0 gets the limiter's colours (deepCyan, signalCyan, signalCyan),
    // the others the output's (deepViolet, signalLavender, signalLavender).
    MultimeterComponent (std::shared_ptr<ScalingValueConverter> converter, VerticalScale& scale,
                         int updateIntervalMs = 20, int entryCount = 2);
    ~MultimeterComponent() override;

    // Feeds one entry a level in dB (-inf, or NaN, while there is no signal).
    // An index out of range is ignored.
    void update (unsigned index, float levelDb);

    // Which entry's bar is drawn (the marks of all are).
    void setDisplayedIndex (int index);
    int getDisplayedIndex() const noexcept { return displayedIndex; }

    void setColourSet (int index, ColourSet colours);
    ColourSet getColourSet (int index) const;
    // A peak at or above overLevelDb (0 by default) is marked red; one above
    // upperDb (0) or below lowerDb (-inf) yellow.
    void setOverLevel (int index, float overLevelDb);
    void setWarnLevels (int index, float upperDb, float lowerDb);

    // The interval between updates of an entry; the fall per update follows
    // it at once.
    void setUpdateIntervalMs (int intervalMs);
    int getUpdateIntervalMs() const noexcept { return updateIntervalMs; }
    float getFallPerUpdate() const noexcept { return fallPerUpdate.load(); }
    static constexpr float fallTimeMs = 1700.0f;

    int getNumEntries() const noexcept { return (int) entries.size(); }
    // The bar and the peak of an entry as proportions of the height (0 to 1),
    // and the peak mark's opacity.
    float getLevel (int index) const;
    float getPeak (int index) const;
    float getPeakAlpha (int index) const;

    void paint (juce::Graphics&) override;

private:
    struct Entry
    {
        float level = 0.0f, peak = 0.0f, peakAlpha = 1.0f;
        ColourSet colours;
        float overLevel = 0.0f;
        float upperWarnLevel = 0.0f;
        float lowerWarnLevel = -std::numeric_limits<float>::infinity();
    };

    float fallOneStep (float proportion) const;
    void verticalScalingChanged (float previousScaling);

    std::shared_ptr<ScalingValueConverter> converter;
    VerticalScale& scale;
    ScalingValueConverter::Listener converterListener;
    float scalingOfLevels;
    std::vector<Entry> entries;
    juce::Colour backgroundColour;
    int updateIntervalMs;
    std::atomic<float> fallPerUpdate { 0.0f };
    int displayedIndex = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MultimeterComponent)
};
