#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// A round radio-style button: a disc with a ring, and an inner mark (a filled
// dot when on, a thin ring when off) that fades in again after each click:
// it disappears at once and returns in five steps of 0.2 on a 33 ms timer.
// The timer runs only while the mark is fading (also on creation, when the
// mark fades in the first time), so an idle button costs nothing.
//
// Owners set the colours below and, where wanted, a radio group; they give
// it a title (setTitle) for screen readers, which announce it as a toggle
// button, or a radio button in a group. Enter and Space press it while it
// has the keyboard focus.
//
// Message thread only.
class ToggleNodeButton : public juce::ToggleButton, private juce::Timer, private juce::Button::Listener
{
public:
    ToggleNodeButton();
    ~ToggleNodeButton() override;

    juce::Colour ringColour; // outer ring and inner mark
    juce::Colour fillColour; // disc behind the ring

    // The opacity of the inner mark, 0 to 1, and as an alpha byte.
    float getFade() const noexcept { return fade; }
    static juce::uint8 fadeToAlpha (float fade) noexcept;
    bool isFading() const noexcept { return isTimerRunning(); }

    // One step of the fade (the timer calls it every 33 ms while fading):
    // 0.2 more opacity and a repaint; the timer stops once the mark is opaque.
    void timerCallback() override;

    static constexpr int fadeIntervalMs = 33;
    static constexpr float fadeStep = 0.2f;

    bool keyPressed (const juce::KeyPress&) override;

protected:
    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

private:
    // Every click message of the button itself (a user's click, or being
    // switched on or off with notification, as by its radio group) hides the
    // mark and starts the fade.
    void buttonClicked (juce::Button*) override;

    float fade = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ToggleNodeButton)
};
