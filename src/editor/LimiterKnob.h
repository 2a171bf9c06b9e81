#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// One rotary knob of the limiter panel: dragged up/down or left/right, its
// value in an editable text box of 38 x 17 below it (no outline), no value
// bubble. It takes keyboard focus; the arrow keys step it by its interval
// (by 1 % of the range when it has none).
//
// A knob can be made read-only while it shows a value the limiter chooses
// itself (the automatic release time, the maximizer's post gain): it then
// lets clicks through to whatever lies behind it, takes no keyboard focus,
// ignores keys, and tells screen readers its value cannot be changed.
//
// Screen readers hear its title (owners set it) and its value as shown,
// with a space between the number and the unit ("-6.0 dB", "250 ms").
//
// Message thread only.
class LimiterKnob : public juce::Slider
{
public:
    LimiterKnob();
    ~LimiterKnob() override;

    // Shows or hides the text box below the knob.
    void setTextBoxShown (bool shouldShow);
    bool isTextBoxShown() const noexcept { return getTextBoxPosition() != juce::Slider::NoTextBox; }

    void setReadOnly (bool shouldBeReadOnly);
    bool isReadOnly() const noexcept { return readOnly; }

    // The value text a screen reader reads: the shown text with a space
    // between its number and its unit ("-6.0dB" gives "-6.0 dB", "1.5s"
    // "1.5 s"; "X0.25" stays as it is).
    juce::String getSpokenValueText();
    static juce::String toSpokenText (const juce::String& shownText);

    bool keyPressed (const juce::KeyPress&) override;

    static constexpr int textBoxWidth = 38;
    static constexpr int textBoxHeight = 17;

private:
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    bool readOnly = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LimiterKnob)
};
