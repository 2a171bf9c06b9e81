/*
 * Paints the pill switch from three static geometry helpers and describes it to screen readers
 * through a private accessibility handler. paintButton draws the outline, then the state text in
 * the font from getTextFont inside the area from getTextArea, then the knob from getKnobBounds.
 * All three helpers take the same width, height and state, so the text always sits at the end the
 * knob leaves free. The handler reports the switch as checkable, and as checked while it is on,
 * and gives the state text as a read-only value.
 */
#include "editor/ToggleSwitch.h"

namespace
{
// The switch for screen readers: a toggle button whose value is the text of
// its current state ("Auto", "Manual"), pressed or toggled like the framework's.
class SwitchAccessibilityHandler final : public juce::AccessibilityHandler
{
public:
    // Press goes through triggerClick, so listeners and attachments see an ordinary click; toggle
    // flips the state with notification. The lambdas and StateText hold references to the switch,
    // so the handler must not outlive it.
    explicit SwitchAccessibilityHandler (ToggleSwitch& switchToWrap)
        : juce::AccessibilityHandler (switchToWrap, juce::AccessibilityRole::toggleButton,
                                      juce::AccessibilityActions()
                                          .addAction (juce::AccessibilityActionType::press, [&switchToWrap] { switchToWrap.triggerClick(); })
                                          .addAction (juce::AccessibilityActionType::toggle,
                                                      [&switchToWrap] { switchToWrap.setToggleState (! switchToWrap.getToggleState(), juce::sendNotification); }),
                                      Interfaces { std::make_unique<StateText> (switchToWrap) }),
          toggleSwitch (switchToWrap)
    {
    }

    juce::AccessibleState getCurrentState() const override
    {
        auto state = juce::AccessibilityHandler::getCurrentState().withCheckable();
        return toggleSwitch.getToggleState() ? state.withChecked() : state;
    }

    juce::String getTitle() const override
    {
        const auto title = juce::AccessibilityHandler::getTitle();
        // An empty title falls back to the button text.
        return title.isNotEmpty() ? title : toggleSwitch.getButtonText();
    }

    juce::String getHelp() const override { return toggleSwitch.getTooltip(); }

private:
    class StateText final : public juce::AccessibilityTextValueInterface
    {
    public:
        explicit StateText (ToggleSwitch& s) : toggleSwitch (s) {}

        bool isReadOnly() const override { return true; }
        juce::String getCurrentValueAsString() const override
        {
            const auto& text = toggleSwitch.getStateText();
            if (text.isNotEmpty())
                return text;
            // When the current state's text is empty, the value falls back to On or Off.
            return toggleSwitch.getToggleState() ? "On" : "Off";
        }
        // Writes are ignored, matching isReadOnly.
        void setValueAsString (const juce::String&) override {}

    private:
        ToggleSwitch& toggleSwitch;
    };

    ToggleSwitch& toggleSwitch;
};
} // namespace

ToggleSwitch::ToggleSwitch() = default;
ToggleSwitch::~ToggleSwitch() = default;

juce::Rectangle<int> ToggleSwitch::getTextArea (int width, int height, bool on)
{
    // For 60 x 20 the available width is 37. When on, the text spans x 2 to 39, left of the knob
    // at 42. When off, it spans 20 to 57, right of the knob at 2.
    const int available = width - height - 3;
    return { on ? 2 : height, 0, juce::jmax (available, 0), height };
}

juce::Rectangle<float> ToggleSwitch::getKnobBounds (int width, int height, bool on)
{
    // The knob is inset 2 px and its diameter is H - 4, clamped at zero for heights under four.
    const auto diameter = (float) juce::jmax (height - 4, 0);
    return { on ? (float) (width - height + 2) : 2.0f, 2.0f, diameter, diameter };
}

juce::Font ToggleSwitch::getTextFont (const juce::Font& base, const juce::String& text, int width, int height)
{
    auto font = base.withHeight ((float) height / 1.2f);
    const auto available = (float) (width - height - 3);
    const auto textWidth = font.getStringWidthFloat (text);
    // For height 20 the font is about 16.7 high. Text measuring 50 px against 37 available is
    // scaled by 37/50. When no width is available, the font keeps its height.
    if (textWidth > available && available > 0.0f)
        font = font.withHeight (font.getHeight() * available / textWidth);
    return font;
}

void ToggleSwitch::paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool)
{
    const int w = getWidth();
    const int h = getHeight();
    const bool on = getToggleState();
    // A disabled switch shows at half strength.
    const float alpha = isEnabled() ? 1.0f : 0.5f;

    const auto colour = (shouldDrawButtonAsHighlighted ? highlightColour : normalColour).withMultipliedAlpha (alpha);
    g.setColour (colour);
    // The outline lies inside the bounds (a line along the edge would lose
    // its outer half, and the pill its rounded ends).
    g.drawRoundedRectangle (getLocalBounds().toFloat().reduced (0.5f), (float) (h / 2) - 0.5f, 1.0f);

    const auto& text = getStateText();
    g.setFont (getTextFont (g.getCurrentFont(), text, w, h));
    // Ellipses are off: getTextFont has already fitted the text to the area.
    g.drawText (text, getTextArea (w, h, on), juce::Justification::centred, false);

    g.setColour (knobColour.withMultipliedAlpha (alpha));
    g.fillEllipse (getKnobBounds (w, h, on));
}

bool ToggleSwitch::keyPressed (const juce::KeyPress& key)
{
    // Space presses it as Enter does (the framework's buttons take Enter only).
    if (isEnabled() && key == juce::KeyPress::spaceKey)
    {
        triggerClick();
        return true;
    }
    return juce::ToggleButton::keyPressed (key);
}

std::unique_ptr<juce::AccessibilityHandler> ToggleSwitch::createAccessibilityHandler()
{
    return std::make_unique<SwitchAccessibilityHandler> (*this);
}
