/*
 * Draws the round button and drives the fade of its inner mark: each click message sets the fade
 * to zero and starts the timer, each tick adds fadeStep and repaints, and painting turns the fade
 * into the mark's alpha byte. The button listens to itself, so the destructor stops the timer and
 * removes the listener.
 */
#include "editor/ToggleNodeButton.h"

ToggleNodeButton::ToggleNodeButton()
{
    addListener (this);
    // The mark fades in the first time too.
    startTimer (fadeIntervalMs);
}

ToggleNodeButton::~ToggleNodeButton()
{
    stopTimer();
    removeListener (this);
}

juce::uint8 ToggleNodeButton::fadeToAlpha (float value) noexcept
{
    if (! (value > 0.0f)) // (NaN too)
        return 0;
    // For example, 0.2 gives 51 and 1.0 or more gives 255.
    if (value >= 1.0f)
        return 255;
    return (juce::uint8) juce::roundToInt (value * 255.0f);
}

void ToggleNodeButton::buttonClicked (juce::Button*)
{
    // Zeroing before the repaint makes the mark vanish at once; a click during a fade restarts it
    // from zero, and the running timer is not started a second time.
    fade = 0.0f;
    repaint();
    if (! isTimerRunning())
        startTimer (fadeIntervalMs);
}

void ToggleNodeButton::timerCallback()
{
    if (fade < 1.0f)
    {
        // From zero, five steps of 0.2 reach one; jmin keeps the float sum from passing one.
        fade = juce::jmin (1.0f, fade + fadeStep);
        repaint();
        if (fade >= 1.0f)
            stopTimer();
    }
    else
    {
        // A tick that finds the fade already full only stops the timer, with no repaint.
        fade = 1.0f;
        stopTimer();
    }
}

void ToggleNodeButton::paintButton (juce::Graphics& g, bool, bool)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    // A disabled button shows at half strength.
    const float alpha = isEnabled() ? 1.0f : 0.5f;

    // The disc is inset 2 px on each side and the mark 5 px; jmax keeps the sizes at zero or more
    // on very small buttons.
    const juce::Rectangle<float> disc { 2.0f, 2.0f, juce::jmax (w - 4.0f, 0.0f), juce::jmax (h - 4.0f, 0.0f) };
    g.setColour (fillColour.withMultipliedAlpha (alpha));
    g.fillEllipse (disc);
    g.setColour (ringColour.withMultipliedAlpha (alpha));
    g.drawEllipse (disc, 1.0f);

    const juce::Rectangle<float> mark { 5.0f, 5.0f, juce::jmax (w - 10.0f, 0.0f), juce::jmax (h - 10.0f, 0.0f) };
    // The fade sets the mark's alpha, and the disabled factor then scales it, so a disabled button
    // with a half-faded mark draws it at a quarter strength.
    g.setColour (ringColour.withAlpha (fadeToAlpha (fade)).withMultipliedAlpha (alpha));
    if (getToggleState())
        g.fillEllipse (mark);
    else
        g.drawEllipse (mark, 1.0f);
}

bool ToggleNodeButton::keyPressed (const juce::KeyPress& key)
{
    // Space presses it as Enter does (the framework's buttons take Enter only).
    if (isEnabled() && key == juce::KeyPress::spaceKey)
    {
        triggerClick();
        return true;
    }
    return juce::ToggleButton::keyPressed (key);
}
