#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// A pill-shaped two-state switch: the text of the current state beside a
// round knob at the left end (off) or the right end (on). A click toggles it;
// so do Enter and Space while it has the keyboard focus.
//
// The state is the button's toggle state: owners bind it to a parameter with
// the framework's ButtonAttachment or read it in a button listener. Owners set
// the texts and colours below directly and repaint when they change them, and
// give the switch a title (setTitle) for screen readers, which announce the
// title, the role "toggle button" and the current state's text as its value.
//
// Message thread only.
class ToggleSwitch : public juce::ToggleButton
{
public:
    ToggleSwitch();
    ~ToggleSwitch() override;

    juce::String onText;        // shown while on
    juce::String offText;       // shown while off
    juce::Colour normalColour;    // outline and text
    juce::Colour highlightColour; // outline and text while the pointer is over the switch or it is pressed
    juce::Colour knobColour;      // the round knob

    // The text of the current state.
    const juce::String& getStateText() const noexcept { return getToggleState() ? onText : offText; }

    // Geometry for a switch of W x H: where the state text is centred (the
    // part the knob leaves free) and where the knob sits.
    static juce::Rectangle<int> getTextArea (int width, int height, bool on);
    static juce::Rectangle<float> getKnobBounds (int width, int height, bool on);
    // The font the text is drawn in: height H / 1.2, made smaller when the
    // text would be wider than the text area, so it is never cut.
    static juce::Font getTextFont (const juce::Font& base, const juce::String& text, int width, int height);

    bool keyPressed (const juce::KeyPress&) override;

protected:
    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ToggleSwitch)
};
