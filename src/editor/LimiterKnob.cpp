/*
 * Implements the panel's rotary knob: the constructor sets its drag style, text box and focus;
 * setReadOnly switches clicks, focus and keys off together; and arrow-key steps and screen-reader
 * edits are each wrapped in a drag notification. Screen readers reach the knob through
 * KnobAccessibilityHandler, whose Value interface reads and writes the knob directly and speaks
 * the text from getSpokenValueText.
 */
#include "editor/LimiterKnob.h"

#include "lookandfeel/Palette.h"

namespace
{
// The knob for screen readers: a slider whose value is read with its unit
// spaced off, and set (by assistive technology) like a drag of the knob, so
// that a bound parameter sees a whole gesture.
class KnobAccessibilityHandler final : public juce::AccessibilityHandler
{
public:
    explicit KnobAccessibilityHandler (LimiterKnob& knobToWrap)
        : juce::AccessibilityHandler (knobToWrap, juce::AccessibilityRole::slider, juce::AccessibilityActions(),
                                      Interfaces { std::make_unique<Value> (knobToWrap) }),
          knob (knobToWrap)
    {
    }

    juce::String getHelp() const override { return knob.getTooltip(); }

private:
    class Value final : public juce::AccessibilityValueInterface
    {
    public:
        explicit Value (LimiterKnob& k) : knob (k) {}

        bool isReadOnly() const override { return knob.isReadOnly(); }
        double getCurrentValue() const override { return knob.getValue(); }
        void setValue (double newValue) override
        {
            if (knob.isReadOnly())
                return;
            // The scoped notification brackets the change with drag start and end, so an
            // attachment sees one begin-change-end gesture.
            const juce::Slider::ScopedDragNotification gesture (knob);
            knob.setValue (newValue, juce::sendNotificationSync);
        }
        juce::String getCurrentValueAsString() const override { return knob.getSpokenValueText(); }
        void setValueAsString (const juce::String& text) override { setValue (knob.getValueFromText (text)); }
        // With no interval, the step is 1 % of the range: a range of -24 to 0 gives 0.24.
        AccessibleValueRange getRange() const override
        {
            const auto interval = knob.getInterval();
            return { { knob.getMinimum(), knob.getMaximum() },
                     interval > 0.0 ? interval : knob.getRange().getLength() * 0.01 };
        }

    private:
        LimiterKnob& knob;
    };

    LimiterKnob& knob;
};
} // namespace

LimiterKnob::LimiterKnob()
{
    setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    setTextBoxStyle (juce::Slider::TextBoxBelow, false, textBoxWidth, textBoxHeight);
    setColour (juce::Slider::textBoxOutlineColourId, Palette::transparentBlack);
    // No value bubble: the panel shows a pop-out bar while a knob is dragged.
    setPopupDisplayEnabled (false, false, nullptr, 2000);
    setWantsKeyboardFocus (true);
}

LimiterKnob::~LimiterKnob() = default;

void LimiterKnob::setTextBoxShown (bool shouldShow)
{
    // Skips the restyle when nothing changes, so a repeated call does not reset the text box.
    if (shouldShow != isTextBoxShown())
        setTextBoxStyle (shouldShow ? juce::Slider::TextBoxBelow : juce::Slider::NoTextBox, false, textBoxWidth, textBoxHeight);
}

void LimiterKnob::setReadOnly (bool shouldBeReadOnly)
{
    readOnly = shouldBeReadOnly;
    // Passing false for both the knob and its children lets a click fall to the component behind,
    // such as the reactivity knob.
    setInterceptsMouseClicks (! readOnly, ! readOnly);
    setWantsKeyboardFocus (! readOnly);
    // A knob that turns read-only while focused would otherwise keep the focus it can no longer
    // use.
    if (readOnly && hasKeyboardFocus (true))
        giveAwayKeyboardFocus();
}

juce::String LimiterKnob::toSpokenText (const juce::String& shownText)
{
    const auto text = shownText.trim();
    // The unit: the letters after the last digit.
    int end = text.length();
    while (end > 0 && juce::CharacterFunctions::isLetter (text[end - 1]))
        --end;
    // Trace for "-6.0dB": end stops at 4 after 'B' and 'd', and text[3] is '0', giving "-6.0 dB".
    // "X0.25" ends in a digit, so end equals the length and it comes back unchanged; "dB" alone
    // leaves end at 0.
    if (end == 0 || end == text.length() || ! juce::CharacterFunctions::isDigit (text[end - 1]))
        return text;
    return text.substring (0, end) + " " + text.substring (end);
}

juce::String LimiterKnob::getSpokenValueText()
{
    return toSpokenText (getTextFromValue (getValue()));
}

bool LimiterKnob::keyPressed (const juce::KeyPress& key)
{
    if (readOnly)
        return false;
    const bool isStep = ! key.getModifiers().isAnyModifierKeyDown()
                        && (key.isKeyCode (juce::KeyPress::upKey) || key.isKeyCode (juce::KeyPress::downKey)
                            || key.isKeyCode (juce::KeyPress::leftKey) || key.isKeyCode (juce::KeyPress::rightKey));
    if (! isStep)
        return juce::Slider::keyPressed (key);
    // Each step is a whole gesture for the host, like a short drag.
    const ScopedDragNotification gesture (*this);
    // Only unmodified arrow keys get the gesture; other keys were passed on above without one.
    return juce::Slider::keyPressed (key);
}

std::unique_ptr<juce::AccessibilityHandler> LimiterKnob::createAccessibilityHandler()
{
    return std::make_unique<KnobAccessibilityHandler> (*this);
}
