/*
 * Converts parameter values to and from the text hosts show, using each table entry's TextKind,
 * and turns the shared parameter table into JUCE ranges and the value-tree layout. createLayout
 * builds every parameter from rangeOf, existsIn, categoryOf and lambdas that call
 * ParameterText::toText and fromText. sanitiseRestoredTree and keepMirroredValues both walk a
 * parameter tree, look each child up by its "id" through find, and rewrite only its "value".
 */
#include "processor/Parameters.h"

#include <cmath>

namespace tarn
{

juce::String ParameterText::fromDecibels (float value) { return juce::String (value, 1) + "dB"; }
// trimCharactersAtEnd removes any run of trailing 'd' and 'B' characters, so "-6.0dB" parses as
// -6.0.
float ParameterText::toDecibels (const juce::String& text) { return (float) text.trimCharactersAtEnd ("dB").getDoubleValue(); }
juce::String ParameterText::fromTruePeak (float value) { return juce::String (value, 1) + "dBFS"; }
float ParameterText::toTruePeak (const juce::String& text) { return (float) text.trimCharactersAtEnd ("dBFS").getDoubleValue(); }
// The int cast truncates towards zero, so 249.7 is shown as "249ms".
juce::String ParameterText::fromReleaseTime (float value) { return juce::String ((int) value) + "ms"; }
float ParameterText::toReleaseTime (const juce::String& text) { return (float) text.trimCharactersAtEnd ("ms").getDoubleValue(); }
juce::String ParameterText::fromReactivity (float value) { return "X" + juce::String (value, 2); }
float ParameterText::toReactivity (const juce::String& text) { return (float) text.trimCharactersAtStart ("X").getDoubleValue(); }
// Any value above 0 reads "Auto". On the way back only the exact text "Auto" gives 1, and any
// other text gives 0 (Manual).
juce::String ParameterText::fromSwitch (float value) { return value > 0.0f ? "Auto" : "Manual"; }
float ParameterText::toSwitch (const juce::String& text) { return text == "Auto" ? 1.0f : 0.0f; }

juce::String ParameterText::fromReleaseCurve (float value)
{
    // The value truncated to an index; a NaN or a value off the list shows
    // no name.
    const auto& names = parameters::releaseCurveNames;
    // NaN fails both comparisons. A value of -0.5 passes and truncates to index 0 ("Linear"), and
    // 2.7 truncates to 2 ("Transparent").
    if (! (value > -1.0f && value < (float) names.size()))
        return {};
    return names[(std::size_t) (int) value];
}

float ParameterText::toReleaseCurve (const juce::String& text)
{
    // An unknown name gives -1, which lies below the ReleaseCurve range start of 0.
    return (float) parameters::releaseCurveIndex (text.toRawUTF8());
}

juce::String ParameterText::toText (parameters::TextKind kind, float value)
{
    using parameters::TextKind;
    switch (kind)
    {
        case TextKind::decibels:     return fromDecibels (value);
        case TextKind::truePeak:     return fromTruePeak (value);
        case TextKind::milliseconds: return fromReleaseTime (value);
        case TextKind::reactivity:   return fromReactivity (value);
        case TextKind::autoOrManual: return fromSwitch (value);
        case TextKind::releaseCurve: return fromReleaseCurve (value);
    }
    // Reached only for a kind outside the enumerators.
    return {};
}

float ParameterText::fromText (parameters::TextKind kind, const juce::String& text)
{
    using parameters::TextKind;
    switch (kind)
    {
        case TextKind::decibels:     return toDecibels (text);
        case TextKind::truePeak:     return toTruePeak (text);
        case TextKind::milliseconds: return toReleaseTime (text);
        case TextKind::reactivity:   return toReactivity (text);
        case TextKind::autoOrManual: return toSwitch (text);
        case TextKind::releaseCurve: return toReleaseCurve (text);
    }
    return 0.0f;
}

namespace parameters
{
    juce::NormalisableRange<float> rangeOf (const Definition& definition)
    {
        juce::NormalisableRange<float> range (definition.start, definition.end, definition.interval, definition.skew);
        // This replaces the skew passed to the constructor. Release Time, with centre 500 between
        // 1 and 5000, puts 500 ms at mid travel.
        if (definition.centre != 0.0f)
            range.setSkewForCentre (definition.centre);
        return range;
    }

    bool existsIn (const Definition& definition, juce::AudioProcessor::WrapperType wrapper)
    {
        // Meters are left out of VST and VST3 only; every other wrapper gets all the table
        // entries.
        return ! (definition.meter && (wrapper == juce::AudioProcessor::wrapperType_VST || wrapper == juce::AudioProcessor::wrapperType_VST3));
    }

    namespace
    {
        juce::AudioProcessorParameter::Category categoryOf (Category category)
        {
            using C = juce::AudioProcessorParameter::Category;
            switch (category)
            {
                case Category::generic:            return C::genericParameter;
                case Category::inputGain:          return C::inputGain;
                case Category::outputGain:         return C::outputGain;
                case Category::inputMeter:         return C::inputMeter;
                case Category::gainReductionMeter: return C::compressorLimiterGainReductionMeter;
            }
            // Reached only for a category outside the enumerators.
            return C::genericParameter;
        }
    } // namespace

    juce::AudioProcessorValueTreeState::ParameterLayout createLayout (juce::AudioProcessor::WrapperType wrapper)
    {
        juce::AudioProcessorValueTreeState::ParameterLayout layout;

        for (const auto& definition : table)
        {
            // Under VST and VST3 this skips TruePeak and GainReduction, the two table entries
            // marked as meters.
            if (! existsIn (definition, wrapper))
                continue;

            // JUCE 7.0.5's LV2 wrapper lists a discrete parameter's choices
            // with normalised values against its plain range, so LV2 hosts
            // would send 0.25 for "Natural" and get "Linear": there the
            // curve is a plain 0 ... 4 number.
            const bool discrete = definition.discrete
                                  && ! (definition.id == Id::releaseCurve && wrapper == juce::AudioProcessor::wrapperType_LV2);
            // The lambdas capture only the TextKind, so each conversion depends on nothing but the
            // kind and the value.
            const auto kind = definition.text;

            // Name and label are the same string for every parameter.
            auto attributes = juce::AudioProcessorValueTreeStateParameterAttributes()
                                  .withLabel (definition.name)
                                  .withStringFromValueFunction ([kind] (float value, int) { return ParameterText::toText (kind, value); })
                                  .withValueFromStringFunction ([kind] (const juce::String& text) { return ParameterText::fromText (kind, text); })
                                  .withMeta (definition.meta)
                                  .withAutomatable (definition.automatable)
                                  .withDiscrete (discrete)
                                  .withCategory (categoryOf (definition.category));

            // Parameters are added in table order, with version hint 1 in each ParameterID.
            layout.add (std::make_unique<juce::AudioProcessorValueTreeState::Parameter> (
                juce::ParameterID { definition.identifier, 1 }, definition.name, rangeOf (definition),
                definition.defaultValue, attributes));
        }

        return layout;
    }

    void sanitiseRestoredTree (juce::ValueTree& tree)
    {
        for (auto child : tree)
        {
            // Children with an unknown id or without a "value" property are left as they are.
            const auto* definition = find (child.getProperty ("id").toString().toRawUTF8());
            if (definition == nullptr || ! child.hasProperty ("value"))
                continue;

            // Threshold 12 is clamped to 0 and -80 to -60. Clamping does not snap the value to the
            // interval.
            const auto value = (float) (double) child.getProperty ("value");
            if (! std::isfinite (value))
                child.setProperty ("value", definition->defaultValue, nullptr);
            else if (value < definition->start || value > definition->end)
                child.setProperty ("value", juce::jlimit (definition->start, definition->end, value), nullptr);
        }
    }

    void keepMirroredValues (juce::ValueTree& tree, const ParameterMirror& mirror)
    {
        for (auto child : tree)
        {
            const auto* definition = find (child.getProperty ("id").toString().toRawUTF8());
            // Only non-finite values are replaced. Finite values are kept even when out of range.
            // A meter takes its table default because the mirror holds no meter values.
            if (definition != nullptr && child.hasProperty ("value") && ! std::isfinite ((double) child.getProperty ("value")))
                child.setProperty ("value", definition->meter ? definition->defaultValue : mirror.get (definition->id), nullptr);
        }
    }

    const juce::StringArray& releaseCurveNameList()
    {
        // A function-local static is built once, on the first call, and C++ makes that first
        // initialisation thread-safe.
        static const juce::StringArray names = []
        {
            juce::StringArray list;
            for (const char* name : releaseCurveNames)
                list.add (name);
            return list;
        }();
        return names;
    }
} // namespace parameters

} // namespace tarn
