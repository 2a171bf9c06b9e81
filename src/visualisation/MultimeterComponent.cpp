/*
 * Keeps a level, a peak and a peak opacity for each of several meter entries, all stored as
 * proportions of the height taken from the shared converter. update raises an entry at once and
 * otherwise lets it fall one level step per call, fading its peak mark as the bar drops below it.
 * paint draws the displayed entry as a stepped colour bar and draws the peak marks of every entry.
 * When the converter's vertical scaling changes, the stored proportions are converted to the new
 * factor so that the same levels stay at the same place.
 */
#include "visualisation/MultimeterComponent.h"

#include "lookandfeel/Palette.h"

#include <algorithm>
#include <cmath>

namespace
{
float fallFor (int intervalMs)
{
    // This is the level drop per update. Over fallTimeMs worth of updates the level falls by 20,
    // so doubling the interval doubles the drop per update.
    return (float) intervalMs * 20.0f / MultimeterComponent::fallTimeMs;
}
} // namespace

MultimeterComponent::MultimeterComponent (std::shared_ptr<ScalingValueConverter> c, VerticalScale& s,
                                          int intervalMs, int entryCount)
    : converter (std::move (c)),
      scale (s),
      scalingOfLevels (converter->getVerticalScaling()),
      entries ((size_t) std::max (1, entryCount)),
      backgroundColour (Palette::deepPurple),
      updateIntervalMs (std::max (1, intervalMs))
{
    jassert (converter != nullptr);
    fallPerUpdate.store (fallFor (updateIntervalMs));
    // Entry 0 gets the cyan colours and every other entry gets the lavender ones.
    for (size_t i = 0; i < entries.size(); ++i)
        entries[i].colours = i == 0 ? ColourSet { Palette::deepCyan, Palette::signalCyan, Palette::signalCyan }
                                    : ColourSet { Palette::deepViolet, Palette::signalLavender, Palette::signalLavender };

    // scalingOfLevels still holds the old factor when the listener fires. verticalScalingChanged
    // reads it as the previous scaling and then stores the new one.
    converterListener = converter->addListener ([this] { verticalScalingChanged (scalingOfLevels); });
    setOpaque (true);
    setInterceptsMouseClicks (false, false);
}

MultimeterComponent::~MultimeterComponent() = default;

float MultimeterComponent::fallOneStep (float proportion) const
{
    constexpr auto smallest = ScalingValueConverter::smallestProportion;
    // This also rejects NaN. Anything below the smallest drawable proportion counts as no bar.
    if (! (proportion >= smallest))
        return 0.0f;
    const auto v = converter->getVerticalScaling();
    // With p = 10^(L / V), v * log10(p) recovers the level L, so the result is the proportion of L
    // minus the drop. For example, v = 20 and p = 0.5 gives L = -6.02, and a drop of 2 gives
    // -8.02, which maps to 0.397.
    const auto fallen = std::pow (10.0f, (v * std::log10 (std::min (proportion, 1.0f)) - fallPerUpdate.load()) / v);
    // Below the lowest level the mapping can draw the bar is gone.
    return fallen >= smallest ? std::min (fallen, 1.0f) : 0.0f;
}

void MultimeterComponent::update (unsigned index, float levelDb)
{
    if (index >= entries.size())
        return;

    auto& entry = entries[index];
    // The entry is copied before it changes, so the component repaints only when the level, peak
    // or opacity actually changed.
    const auto before = entry;
    const auto proportion = converter->levelToProportion (levelDb);

    // A rise resets the peak to the new level even when an older peak was higher, and shows it
    // fully opaque.
    if (proportion > entry.level)
    {
        entry.level = proportion;
        entry.peak = proportion;
        entry.peakAlpha = 1.0f;
    }
    else if (entry.level > 0.0f || entry.peak > 0.0f)
    {
        // The bar falls one step but never below the incoming level. The peak's opacity follows
        // the ratio of level to peak, so level 0.3 under peak 0.6 gives 0.5.
        entry.level = std::max (proportion, fallOneStep (entry.level));
        if (entry.level > 0.0f && entry.peak > 0.0f)
            entry.peakAlpha = std::min (1.0f, entry.level / entry.peak);
        else
        {
            // Once the bar has fallen away, the peak mark is cleared as well.
            entry.peak = 0.0f;
            entry.peakAlpha = 0.0f;
        }
    }

    if (entry.level != before.level || entry.peak != before.peak || entry.peakAlpha != before.peakAlpha)
        repaint();
}

void MultimeterComponent::verticalScalingChanged (float previousScaling)
{
    // The stored proportions were taken with the previous factor: a = 10^(L / V)
    // becomes a^(V / V') for the same level L.
    const auto current = converter->getVerticalScaling();
    // Switching from V = 20 to V = 40 turns 0.1, which is level -20, into 0.1^0.5 = 0.316, which
    // is 10^(-20 / 40). Zero proportions stay at zero.
    const auto exponent = previousScaling / current;
    for (auto& entry : entries)
    {
        if (entry.level > 0.0f)
            entry.level = std::pow (entry.level, exponent);
        if (entry.peak > 0.0f)
            entry.peak = std::pow (entry.peak, exponent);
    }
    scalingOfLevels = current;
    fallPerUpdate.exchange (fallFor (updateIntervalMs));
    repaint();
}

void MultimeterComponent::setDisplayedIndex (int index)
{
    // Out-of-range indices are clamped, so asking for 5 with two entries shows entry 1.
    index = juce::jlimit (0, (int) entries.size() - 1, index);
    if (displayedIndex == index)
        return;
    displayedIndex = index;
    repaint();
}

void MultimeterComponent::setColourSet (int index, ColourSet colours)
{
    // Indices outside the entries are ignored here and in the other per-entry setters. The getters
    // return defaults for them.
    if (! juce::isPositiveAndBelow (index, (int) entries.size()))
        return;
    entries[(size_t) index].colours = colours;
    repaint();
}

MultimeterComponent::ColourSet MultimeterComponent::getColourSet (int index) const
{
    return juce::isPositiveAndBelow (index, (int) entries.size()) ? entries[(size_t) index].colours : ColourSet {};
}

void MultimeterComponent::setOverLevel (int index, float overLevelDb)
{
    if (! juce::isPositiveAndBelow (index, (int) entries.size()))
        return;
    entries[(size_t) index].overLevel = overLevelDb;
    repaint();
}

void MultimeterComponent::setWarnLevels (int index, float upperDb, float lowerDb)
{
    if (! juce::isPositiveAndBelow (index, (int) entries.size()))
        return;
    entries[(size_t) index].upperWarnLevel = upperDb;
    entries[(size_t) index].lowerWarnLevel = lowerDb;
    repaint();
}

void MultimeterComponent::setUpdateIntervalMs (int intervalMs)
{
    updateIntervalMs = std::max (1, intervalMs);
    fallPerUpdate.exchange (fallFor (updateIntervalMs));
}

float MultimeterComponent::getLevel (int index) const
{
    return juce::isPositiveAndBelow (index, (int) entries.size()) ? entries[(size_t) index].level : 0.0f;
}

float MultimeterComponent::getPeak (int index) const
{
    return juce::isPositiveAndBelow (index, (int) entries.size()) ? entries[(size_t) index].peak : 0.0f;
}

float MultimeterComponent::getPeakAlpha (int index) const
{
    return juce::isPositiveAndBelow (index, (int) entries.size()) ? entries[(size_t) index].peakAlpha : 0.0f;
}

void MultimeterComponent::paint (juce::Graphics& g)
{
    g.fillAll (backgroundColour);

    const auto width = (float) getWidth();
    const auto height = (float) getHeight();
    if (width <= 0.0f || height <= 0.0f)
        return;

    // The bar, in flat steps that change at the label heights (on whole
    // pixels, like the grid's ticks): each step takes the ramp's colour at its
    // lower edge, from the base colour darkened (bottom) to the top colour
    // brightened (top).
    const auto& shown = entries[(size_t) displayedIndex];
    if (shown.level > 0.0f)
    {
        const auto bottomColour = shown.colours.base.withMultipliedBrightness (0.7f);
        const auto topColour = shown.colours.top.withMultipliedBrightness (2.0f);
        const auto rampAt = [&] (float position)
        { return position <= 0.0f ? bottomColour : bottomColour.interpolatedWith (topColour, std::min (position, 1.0f)); };

        // With a height of 200, a level of 0.5 and a label at 150, the first step fills 100..150
        // in the ramp colour at 0.25. The last step fills 150..200 in the bottom colour.
        auto stepTop = height - shown.level * height;
        for (auto position : scale.getSortedLabelPositions())
        {
            const auto y = std::floor (position);
            // Labels above the bar's top are skipped, and the loop stops at the first label at or
            // below the bottom. This relies on the label positions being sorted.
            if (y <= stepTop)
                continue;
            if (y >= height)
                break;
            g.setColour (rampAt (1.0f - y / height));
            g.fillRect (0.0f, stepTop, width, y - stepTop);
            stepTop = y;
        }
        // The last step, below the lowest grid line, ends at the bottom: the
        // ramp's bottom colour (so it too differs from the step above it).
        g.setColour (rampAt (0.0f));
        g.fillRect (0.0f, stepTop, width, height - stepTop);
    }

    // Peak marks of every entry, kept inside the meter at the bottom.
    for (const auto& entry : entries)
    {
        if (! (entry.peak > 0.0f && entry.peakAlpha > 0.0f))
            continue;

        float thickness = 4.0f;
        // A peak at or above the entry's over level draws a thick red mark. A peak outside its
        // warning band draws a thick yellow mark. Any other peak draws a thin mark in the entry's
        // own colour, faded by its opacity.
        if (converter->levelToProportion (entry.overLevel) <= entry.peak)
            g.setColour (Palette::alertRed);
        else if (entry.peak > converter->levelToProportion (entry.upperWarnLevel)
                 || entry.peak < converter->levelToProportion (entry.lowerWarnLevel))
            g.setColour (Palette::noticeYellow);
        else
        {
            thickness = 1.5f;
            g.setColour (entry.colours.mark.withAlpha ((juce::uint8) juce::roundToInt (entry.peakAlpha * 255.0f)));
        }
        // Keeps the whole mark visible near the bottom. A peak of 0.01 on a height of 200 would
        // start at 198 but is drawn from 196.
        const auto top = std::min (height - entry.peak * height, height - thickness);
        g.fillRect (0.0f, top, width, thickness);
    }
}
