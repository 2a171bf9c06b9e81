#pragma once

#include "processor/ParameterMirror.h"
#include "processor/ParameterTable.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace tarn
{

// The parameters' text conversions (value to text, text to value), by the
// table's TextKind.
struct ParameterText
{
    static juce::String toText (parameters::TextKind kind, float value);
    static float fromText (parameters::TextKind kind, const juce::String& text);

    static juce::String fromDecibels (float value);          // -6.0dB
    static float toDecibels (const juce::String& text);      // trims "d" and "B" from the end
    static juce::String fromTruePeak (float value);          // -1.0dBFS
    static float toTruePeak (const juce::String& text);
    static juce::String fromReleaseTime (float value);       // 249ms (truncated)
    static float toReleaseTime (const juce::String& text);
    static juce::String fromReactivity (float value);        // X1.00
    static float toReactivity (const juce::String& text);
    static juce::String fromSwitch (float value);            // Auto / Manual
    static float toSwitch (const juce::String& text);
    static juce::String fromReleaseCurve (float value);      // the curve's name, empty past the last
    static float toReleaseCurve (const juce::String& text);  // its index, -1 for none
};

namespace parameters
{
    // The range of a parameter, its skew set for its centre where it has one.
    juce::NormalisableRange<float> rangeOf (const Definition& definition);

    // Whether the parameter exists in this format: the meters are left out
    // of VST and VST3.
    bool existsIn (const Definition& definition, juce::AudioProcessor::WrapperType wrapper);

    // The parameters of the table, in its order, for the value-tree state.
    juce::AudioProcessorValueTreeState::ParameterLayout createLayout (juce::AudioProcessor::WrapperType wrapper);

    // The release-curve names as the framework's string list.
    const juce::StringArray& releaseCurveNameList();

    // The parameter tree of a state being restored ("PARAM" children with
    // "id" and "value"): a damaged or hostile state may carry values that are
    // not numbers or lie outside a parameter's range, which would reach the
    // limiter as they are. Non-finite values become the default, the rest is
    // clamped to the range.
    void sanitiseRestoredTree (juce::ValueTree& tree);

    // The parameter tree of a state being saved: a host may have set a
    // parameter to NaN, which the mirror refused; the state keeps the value
    // the limiter works with (the default for a meter).
    void keepMirroredValues (juce::ValueTree& tree, const ParameterMirror& mirror);
} // namespace parameters

} // namespace tarn
