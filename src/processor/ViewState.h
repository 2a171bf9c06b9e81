#pragma once

#include <array>
#include <atomic>
#include <cstddef>

#include <juce_data_structures/juce_data_structures.h>

namespace tarn
{

// The editor's view state and the dither settings: what the saved state
// keeps besides the parameters and the session, and what the per-user
// settings file keeps to seed new instances. One table names every key,
// its default and where it is kept; the processor, the state and the
// settings file all go by it.

enum class ViewKey
{
    horizontalScaling, // ms per pixel of the history views
    isViewExpanded,
    verticalScaling,   // the views' level scale factor
    isEmphasisOnTruePeakOutput,
    hasCompatibilityMessageBeenShown,
    ditherNoiseShape,
    isDitherActive,
    windowWidth,
    windowHeight
};

// How a value is stored and what makes sense for it.
enum class ViewValueKind
{
    scaling,    // a positive finite number (double in files and states)
    flag,       // 0 or 1
    windowSize, // whole pixels, 100 ... 16384
    choice      // a whole number, stored as it comes
};

struct ViewStateKey
{
    ViewKey key;
    const char* name;
    ViewValueKind kind;
    double defaultValue;
    bool seedsNewInstances; // read from the settings file when an instance is built
    bool savedToSettings;   // written to it with every saved state (the window
                            // size only while the editor is open, see below)
};

// In the order of the saved state's attributes.
inline constexpr std::array<ViewStateKey, 9> viewStateKeys { {
    { ViewKey::horizontalScaling, "HorizontalScaling", ViewValueKind::scaling, 50.0, true, true },
    { ViewKey::isViewExpanded, "IsViewExpanded", ViewValueKind::flag, 1.0, true, true },
    { ViewKey::verticalScaling, "VerticalScaling", ViewValueKind::scaling, 16.0, true, true },
    { ViewKey::isEmphasisOnTruePeakOutput, "IsEmphasisOnTruePeakOutput", ViewValueKind::flag, 0.0, true, true },
    { ViewKey::hasCompatibilityMessageBeenShown, "HasCompatibilityMessageBeenShown", ViewValueKind::flag, 0.0, false, false },
    { ViewKey::ditherNoiseShape, "DitherNoiseShape", ViewValueKind::choice, 0.0, false, false },
    { ViewKey::isDitherActive, "IsDitherActive", ViewValueKind::flag, 0.0, false, false },
    { ViewKey::windowWidth, "WindowWidth", ViewValueKind::windowSize, 800.0, true, false },
    { ViewKey::windowHeight, "WindowHeight", ViewValueKind::windowSize, 600.0, true, false },
} };

constexpr const ViewStateKey& viewStateKey (ViewKey key) noexcept
{
    return viewStateKeys[static_cast<std::size_t> (key)];
}

constexpr double viewStateDefault (ViewKey key) noexcept
{
    return viewStateKey (key).defaultValue;
}

struct ViewState
{
    float horizontalScaling = (float) viewStateDefault (ViewKey::horizontalScaling);
    bool isViewExpanded = viewStateDefault (ViewKey::isViewExpanded) != 0.0;
    float verticalScaling = (float) viewStateDefault (ViewKey::verticalScaling);
    bool isEmphasisOnTruePeakOutput = viewStateDefault (ViewKey::isEmphasisOnTruePeakOutput) != 0.0;
    bool hasCompatibilityMessageBeenShown = viewStateDefault (ViewKey::hasCompatibilityMessageBeenShown) != 0.0;
    int ditherNoiseShape = (int) viewStateDefault (ViewKey::ditherNoiseShape);
    bool isDitherActive = viewStateDefault (ViewKey::isDitherActive) != 0.0;
    int windowWidth = (int) viewStateDefault (ViewKey::windowWidth);
    int windowHeight = (int) viewStateDefault (ViewKey::windowHeight);

    // The value of a key as a number, and setting it from one (converted to
    // the field's type; no sanity check, see sane()).
    double get (ViewKey key) const noexcept;
    void set (ViewKey key, double value) noexcept;

    // A value read from a file or a state, when it makes sense for the key;
    // otherwise the fallback.
    static double sane (ViewKey key, double value, double fallback) noexcept;

    // Where the settings file lies and how it is kept: "TarnLimiter2.settings"
    // in the folder "TarnLimiter2" of the user's application data (on Linux
    // ~/TarnLimiter2/TarnLimiter2.settings, the framework's rule), XML,
    // saved 3 s after a change or when asked.
    static juce::PropertiesFile::Options settingsFileOptions();

    // The settings file: reading the keys that seed new instances (each
    // defaulting to the value here), and writing the keys kept there, with
    // the window size when asked (an open editor's size).
    void readSettings (const juce::PropertiesFile& file);
    void writeSettings (juce::PropertiesFile& file, bool withWindowSize) const;

    // The saved state's attributes: writing all of them in table order, and
    // reading those present (each defaulting to the value here).
    void writeAttributes (juce::XmlElement& element) const;
    void readAttributes (const juce::XmlElement& element);
};

// The view state shared by the processor, the editor and the state code:
// plain words, any thread, no lock (a reader sees each value whole).
class SharedViewState
{
public:
    SharedViewState() noexcept { set (ViewState()); }

    ViewState get() const noexcept;
    void set (const ViewState& state) noexcept;

    double get (ViewKey key) const noexcept { return values[static_cast<std::size_t> (key)].load (std::memory_order_relaxed); }
    void set (ViewKey key, double value) noexcept { values[static_cast<std::size_t> (key)].store (value, std::memory_order_relaxed); }

private:
    std::array<std::atomic<double>, viewStateKeys.size()> values;
};

} // namespace tarn
