#pragma once

#include "lookandfeel/LookAndFeelOrvik.h"

// The look of the limiter panel's six knobs and its release-curve selector.
// The knobs are the base's, except that a range through zero (pre gain) fills
// its value arc with a deep-cyan-to-cyan gradient; the post-gain knob keeps
// its lavender one. The selector draws its text, frame and arrow in lime
// green itself (the box's own label is hidden), and its menu lists the curves
// in lime green with the selected one faded.
//
// Message thread only.
class LookAndFeelLimiter : public LookAndFeelOrvik
{
public:
    LookAndFeelLimiter();
    ~LookAndFeelLimiter() override;

    void drawPopupMenuItem (juce::Graphics&, const juce::Rectangle<int>& area,
                            bool isSeparator, bool isActive, bool isHighlighted, bool isTicked, bool hasSubMenu,
                            const juce::String& text, const juce::String& shortcutKeyText,
                            const juce::Drawable* icon, const juce::Colour* textColour) override;
    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown,
                       int buttonX, int buttonY, int buttonW, int buttonH, juce::ComboBox&) override;
    void positionComboBoxText (juce::ComboBox&, juce::Label&) override;
    juce::Slider::SliderLayout getSliderLayout (juce::Slider&) override;

    // The selector's colour (text, frame, arrow and menu texts).
    static juce::Colour getSelectorColour();
    // The alpha of the selected curve's name in the open menu.
    static constexpr juce::uint8 tickedItemAlpha = 0x66;
    // The selector's text ends this far from the box's right edge, left of
    // its arrow (which begins 17.5 from the edge).
    static constexpr int textClearanceOfArrow = 20;

protected:
    juce::FillType getCentredValueArcFill (juce::Slider&, int y, int height) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LookAndFeelLimiter)
};
