#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <limits>

// The peak hold of one numeric readout. Every editor tick feeds it the
// latest value (or tells it there is none, while the limiter is bypassed):
// a higher value replaces the held one at once; otherwise the held value
// stays for holdTicks ticks and then takes whatever comes next.
struct ReadoutHold
{
    int holdTicks = 20;
    int counter = 0;
    float heldValue = -std::numeric_limits<float>::infinity();

    // A tick with a value (NaN counts as minus infinity).
    void feed (float value) noexcept;
    // A tick without one: the held value drops to minus infinity once the
    // hold has run out.
    void idle() noexcept;

    // The held value as shown: one decimal in fixed notation ("-0.3",
    // "12.0"), "-inf" for minus infinity.
    juce::String getText() const { return format (heldValue); }
    static juce::String format (float value);
};

// A numeric readout: a label whose text is a number. Screen readers hear it
// by its caption ("True Peak", "Gain Reduction") with the number and its
// unit as the value ("-1.0 dBFS"); the caption and unit labels themselves
// are left out of the accessibility tree. The caption and unit are read
// from the labels given, so they follow the emphasis.
class ReadoutLabel : public juce::Label
{
public:
    ReadoutLabel() = default;
    ~ReadoutLabel() override = default;

    // The labels whose texts name this readout and its unit (they must
    // outlive it).
    void describeWith (const juce::Label& caption, const juce::Label& unit);

    juce::String getSpokenTitle() const;
    juce::String getSpokenValue() const;

private:
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    const juce::Label* captionLabel = nullptr;
    const juce::Label* unitLabel = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ReadoutLabel)
};

// A unit beside a readout ("dBFS", "dB"), written upwards: the text runs
// from the bottom of the label to its top, in the label's font, colour
// (Label::textColourId) and justification along its length. The label is
// laid out as the tall, narrow rectangle it covers; only its drawing is
// turned (a turned component would cost the window a clip of its own on
// every repaint, wherever that is).
class UnitLabel : public juce::Label
{
public:
    UnitLabel() = default;
    ~UnitLabel() override = default;

    void paint (juce::Graphics&) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UnitLabel)
};
