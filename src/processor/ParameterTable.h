#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <string_view>

namespace tarn::parameters
{

// The plug-in's parameters, in the order the host sees them. Everything
// that names, creates, converts or checks a parameter (the processor, the
// renderer, the validation host, the tests) takes it from here.
//
// Plain data without framework types, so that programs that do not link the
// processor (the validation host) read the same table.

enum class Id
{
    threshold,
    preGain,
    autoRelease,
    releaseTime,
    autoReleaseReactivity,
    releaseCurve,
    truePeak,
    gainReduction,
    postGain,
    maxTarget,
    maximizer
};

inline constexpr std::size_t count = 11;

enum class Category
{
    generic,
    inputGain,
    outputGain,
    inputMeter,
    gainReductionMeter
};

// How a value is shown and read back (see ParameterText).
enum class TextKind
{
    decibels,     // -6.0dB
    truePeak,     // -1.0dBFS
    milliseconds, // 249ms
    reactivity,   // X1.00
    autoOrManual, // Auto / Manual
    releaseCurve  // the curve's name
};

struct Definition
{
    Id id;
    const char* identifier;
    const char* name;       // also the label
    float start, end, interval;
    float skew;             // 1: linear
    float centre;           // not 0: the skew puts this value at mid travel (JUCE's setSkewForCentre)
    float defaultValue;
    bool automatable, meta, discrete;
    // A meter: written by the processor for hosts that show plug-in meters,
    // absent from the VST and VST3 formats, and not in the mirror.
    bool meter;
    Category category;
    TextKind text;
    const char* eventName;  // the analytics event of a change; empty for none
};

// The skews for -6 dB at mid travel are ln 0.5 / ln 0.9 (-60 ... 0) and
// ln 0.5 / ln 0.8 (-30 ... 0), in single precision.
inline constexpr std::array<Definition, count> table { {
    { Id::threshold, "Threshold", "Threshold", -60.0f, 0.0f, 0.1f, 6.5788116f, 0.0f, 0.0f,
      true, false, false, false, Category::generic, TextKind::decibels, "Threshold" },
    { Id::preGain, "PreGain", "Pre Gain", -20.0f, 20.0f, 0.0f, 1.0f, 0.0f, 0.0f,
      true, false, false, false, Category::inputGain, TextKind::decibels, "Pre Gain" },
    { Id::autoRelease, "AutoRelease", "Auto Release", 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, 1.0f,
      true, false, true, false, Category::generic, TextKind::autoOrManual, "Auto Release" },
    { Id::releaseTime, "ReleaseTime", "Release Time", 1.0f, 5000.0f, 1.0f, 1.0f, 500.0f, 1.0f,
      true, false, false, false, Category::generic, TextKind::milliseconds, "" },
    { Id::autoReleaseReactivity, "AutoReleaseReactivity", "Auto Release Reactivity", 0.01f, 10.0f, 0.01f, 1.0f, 1.0f, 1.0f,
      true, false, false, false, Category::generic, TextKind::reactivity, "" },
    { Id::releaseCurve, "ReleaseCurve", "Release Curve", 0.0f, 4.0f, 1.0f, 1.0f, 0.0f, 2.0f,
      true, false, true, false, Category::generic, TextKind::releaseCurve, "" },
    { Id::truePeak, "TruePeak", "True Peak", -100.0f, 20.0f, 0.0f, 1.0f, 0.0f, 0.0f,
      false, false, false, true, Category::inputMeter, TextKind::truePeak, "" },
    { Id::gainReduction, "GainReduction", "Gain Reduction", 0.0f, 60.0f, 0.0f, 1.0f, 12.0f, 0.0f,
      false, false, false, true, Category::gainReductionMeter, TextKind::decibels, "" },
    { Id::postGain, "PostGain", "Post Gain", -20.0f, 20.0f, 0.0f, 1.0f, 0.0f, 0.0f,
      true, true, false, false, Category::outputGain, TextKind::decibels, "" },
    { Id::maxTarget, "MaxTarget", "MaxTarget", -30.0f, 0.0f, 0.1f, 3.1062839f, 0.0f, 0.0f,
      true, false, false, false, Category::generic, TextKind::decibels, "" },
    { Id::maximizer, "Maximizer", "Maximizer", 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f,
      true, false, true, false, Category::generic, TextKind::autoOrManual, "" },
} };

// The release curves, index = the value of "ReleaseCurve".
inline constexpr std::array<const char*, 5> releaseCurveNames { "Linear", "Natural", "Transparent", "Smooth", "Pumping" };

constexpr const Definition& get (Id id) noexcept
{
    return table[static_cast<std::size_t> (id)];
}

// The parameter with this identifier, or null.
constexpr const Definition* find (std::string_view identifier) noexcept
{
    for (const auto& definition : table)
        if (identifier == definition.identifier)
            return &definition;
    return nullptr;
}

// The skew in use: the fixed one, or the one for the centre as JUCE's
// NormalisableRange::setSkewForCentre computes it (single precision).
inline float skewOf (const Definition& definition) noexcept
{
    if (definition.centre == 0.0f)
        return definition.skew;
    return std::log (0.5f) / std::log ((definition.centre - definition.start) / (definition.end - definition.start));
}

// The index of a release curve's name, -1 for none.
constexpr int releaseCurveIndex (std::string_view name) noexcept
{
    for (std::size_t i = 0; i < releaseCurveNames.size(); ++i)
        if (name == releaseCurveNames[i])
            return static_cast<int> (i);
    return -1;
}

} // namespace tarn::parameters
