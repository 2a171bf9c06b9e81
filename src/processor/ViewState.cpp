/*
 * Moves the view state between its fields, plain numbers, the per-user settings file and the saved
 * state's XML attributes, all driven by the viewStateKeys table. get and set turn each field to
 * and from a double, so every reader and writer loops over the table and switches only on the
 * value kind. sane then rejects or bounds what was read, falling back to the value already held.
 * SharedViewState copies a whole ViewState into and out of its atomic slots, key by key, through
 * the same get and set.
 */
#include "processor/ViewState.h"

#include <algorithm>
#include <cmath>

namespace tarn
{

double ViewState::get (ViewKey key) const noexcept
{
    switch (key)
    {
        case ViewKey::horizontalScaling:                return horizontalScaling;
        case ViewKey::isViewExpanded:                   return isViewExpanded ? 1.0 : 0.0;
        case ViewKey::verticalScaling:                  return verticalScaling;
        case ViewKey::isEmphasisOnTruePeakOutput:       return isEmphasisOnTruePeakOutput ? 1.0 : 0.0;
        case ViewKey::hasCompatibilityMessageBeenShown: return hasCompatibilityMessageBeenShown ? 1.0 : 0.0;
        case ViewKey::ditherNoiseShape:                 return ditherNoiseShape;
        case ViewKey::isDitherActive:                   return isDitherActive ? 1.0 : 0.0;
        case ViewKey::windowWidth:                      return windowWidth;
        case ViewKey::windowHeight:                     return windowHeight;
    }
    // Only a value outside the enumerators reaches this line, and it reads as 0.
    return 0.0;
}

void ViewState::set (ViewKey key, double value) noexcept
{
    switch (key)
    {
        case ViewKey::horizontalScaling:                horizontalScaling = (float) value; break;
        case ViewKey::isViewExpanded:                   isViewExpanded = value != 0.0; break;
        case ViewKey::verticalScaling:                  verticalScaling = (float) value; break;
        case ViewKey::isEmphasisOnTruePeakOutput:       isEmphasisOnTruePeakOutput = value != 0.0; break;
        case ViewKey::hasCompatibilityMessageBeenShown: hasCompatibilityMessageBeenShown = value != 0.0; break;
        case ViewKey::ditherNoiseShape:                 ditherNoiseShape = (int) value; break;
        case ViewKey::isDitherActive:                   isDitherActive = value != 0.0; break;
        case ViewKey::windowWidth:                      windowWidth = (int) value; break;
        case ViewKey::windowHeight:                     windowHeight = (int) value; break;
    }
}

double ViewState::sane (ViewKey key, double value, double fallback) noexcept
{
    switch (viewStateKey (key).kind)
    {
        // Rejects NaN, infinity, zero, negatives and anything from 1e6 up. The round trip through
        // float matches what set stores, so 50.0 passes as 50.0 while -3.0 gives the fallback.
        case ViewValueKind::scaling:    return std::isfinite (value) && value > 0.0 && value < 1.0e6 ? (double) (float) value : fallback;
        case ViewValueKind::flag:       return value != 0.0 ? 1.0 : 0.0;
        // Clamps rather than falls back: a stored 50 becomes 100, and 20000 becomes 16384.
        case ViewValueKind::windowSize: return std::clamp (value, 100.0, 16384.0);
        // Passed through unchecked; any range limit on the noise shape lies with its users.
        case ViewValueKind::choice:     return value;
    }
    return fallback;
}

juce::PropertiesFile::Options ViewState::settingsFileOptions()
{
    juce::PropertiesFile::Options options;
    options.applicationName = "TarnLimiter2";
    options.filenameSuffix = ".settings";
    options.folderName = "TarnLimiter2";
    options.osxLibrarySubFolder = "Application Support";
    options.commonToAllUsers = false;
    options.ignoreCaseOfKeyNames = false;
    options.doNotSave = false;
    options.millisecondsBeforeSaving = 3000;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    options.processLock = nullptr;
    return options;
}

void ViewState::readSettings (const juce::PropertiesFile& file)
{
    for (const auto& k : viewStateKeys)
    {
        // By the table, the compatibility message flag and both dither keys are skipped, so new
        // instances start with their defaults.
        if (! k.seedsNewInstances)
            continue;
        // The current value is both the default for a missing entry and the fallback when sane
        // rejects one, so a missing or bad entry leaves the field as it is.
        const double current = get (k.key);
        double value = current;
        switch (k.kind)
        {
            case ViewValueKind::scaling:    value = file.getDoubleValue (k.name, current); break;
            case ViewValueKind::flag:       value = file.getBoolValue (k.name, current != 0.0) ? 1.0 : 0.0; break;
            case ViewValueKind::windowSize:
            case ViewValueKind::choice:     value = file.getIntValue (k.name, (int) current); break;
        }
        set (k.key, sane (k.key, value, current));
    }
}

void ViewState::writeSettings (juce::PropertiesFile& file, bool withWindowSize) const
{
    for (const auto& k : viewStateKeys)
    {
        const bool windowSize = k.kind == ViewValueKind::windowSize;
        // The window size keys have savedToSettings false, so they are written only when
        // withWindowSize is set, that is, while an editor is open.
        if (! (k.savedToSettings || (windowSize && withWindowSize)))
            continue;
        switch (k.kind)
        {
            case ViewValueKind::scaling:    file.setValue (k.name, get (k.key)); break;
            case ViewValueKind::flag:       file.setValue (k.name, get (k.key) != 0.0); break;
            case ViewValueKind::windowSize:
            // Window size and choice are stored as int; the double from get is truncated.
            case ViewValueKind::choice:     file.setValue (k.name, (int) get (k.key)); break;
        }
    }
}

void ViewState::writeAttributes (juce::XmlElement& element) const
{
    for (const auto& k : viewStateKeys)
    {
        switch (k.kind)
        {
            case ViewValueKind::scaling:    element.setAttribute (k.name, get (k.key)); break;
            // Flags become the attributes 1 or 0, which getBoolAttribute reads back.
            case ViewValueKind::flag:       element.setAttribute (k.name, get (k.key) != 0.0 ? 1 : 0); break;
            case ViewValueKind::windowSize:
            case ViewValueKind::choice:     element.setAttribute (k.name, (int) get (k.key)); break;
        }
    }
}

void ViewState::readAttributes (const juce::XmlElement& element)
{
    for (const auto& k : viewStateKeys)
    {
        // Unlike readSettings, every key is read here, and an absent attribute keeps the value
        // already held.
        const double current = get (k.key);
        double value = current;
        switch (k.kind)
        {
            case ViewValueKind::scaling:    value = element.getDoubleAttribute (k.name, current); break;
            case ViewValueKind::flag:       value = element.getBoolAttribute (k.name, current != 0.0) ? 1.0 : 0.0; break;
            case ViewValueKind::windowSize:
            case ViewValueKind::choice:     value = element.getIntAttribute (k.name, (int) current); break;
        }
        set (k.key, sane (k.key, value, current));
    }
}

ViewState SharedViewState::get() const noexcept
{
    // Starts from the defaults, but every key is then overwritten from the shared slots.
    ViewState state;
    for (const auto& k : viewStateKeys)
        state.set (k.key, get (k.key));
    return state;
}

void SharedViewState::set (const ViewState& state) noexcept
{
    // Each key is stored on its own with relaxed order, so a concurrent get may see a mix of old
    // and new keys, though never a torn value.
    for (const auto& k : viewStateKeys)
        set (k.key, state.get (k.key));
}

} // namespace tarn
