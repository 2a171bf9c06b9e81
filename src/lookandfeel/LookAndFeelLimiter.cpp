/*
 * The limiter panel's look, built on the base look-and-feel. The constructor sets three slider
 * colours over the base's scheme. drawComboBox paints the selector's text, frame and arrow in
 * getSelectorColour(), and positionComboBoxText hides the box's own label so the name is not drawn
 * twice. drawPopupMenuItem lists the curves in the same colour and fades the ticked one.
 * getSliderLayout changes only how bar sliders' text boxes are rounded, and getCentredValueArcFill
 * swaps the base's through-zero fill for a cyan gradient.
 */
#include "lookandfeel/LookAndFeelLimiter.h"

#include "lookandfeel/Palette.h"

LookAndFeelLimiter::LookAndFeelLimiter()
{
    setColour (juce::Slider::backgroundColourId, Palette::deepPurple);
    setColour (juce::Slider::trackColourId, Palette::mutedPurple);
    setColour (juce::Slider::textBoxOutlineColourId, Palette::mutedPurple);
}

LookAndFeelLimiter::~LookAndFeelLimiter() = default;

juce::Colour LookAndFeelLimiter::getSelectorColour()
{
    return Palette::limeGreen;
}

//==============================================================================
void LookAndFeelLimiter::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area,
                                            bool, bool, bool isHighlighted, bool isTicked, bool,
                                            const juce::String& text, const juce::String&,
                                            const juce::Drawable*, const juce::Colour*)
{
    // The curves' menu: no outline between the items; the selected curve is faded.
    g.setColour (isHighlighted ? Palette::mutedPurple.withAlpha (0x1a) : Palette::mutedPurple.withAlpha (0x66));
    // The bottom pixel row is left unpainted, so a one-pixel gap separates each item from the next
    // instead of the base's outline.
    g.fillRect (area.withHeight (area.getHeight() - 1));

    // The ticked name is drawn at alpha 0x66 of 0xff, about 40 %, while every other name is drawn
    // opaque.
    g.setColour (isTicked ? getSelectorColour().withAlpha (tickedItemAlpha) : getSelectorColour());
    g.drawText (text, getPopupMenuTextArea (area), juce::Justification::centredLeft, false);
}

void LookAndFeelLimiter::drawComboBox (juce::Graphics& g, int width, int height, bool, int, int, int, int,
                                       juce::ComboBox& box)
{
    // (The box's text colour is not remembered: the menu has its own colour.)
    fillComboBoxHover (g, box, width, height);

    // The text stops short of the arrow: a name that would run into it (the
    // longest ones in the narrow layout's 80-pixel box) is drawn narrower.
    g.setColour (getSelectorColour());
    // For an 80-pixel box the text runs from x 5 and is 80 - 5 - 20 = 55 wide, so it ends at 60,
    // before the arrow starts at 62.5. The jmax keeps the width at zero for boxes narrower than 25
    // pixels.
    g.drawFittedText (box.getText(), { 5, 0, juce::jmax (width - 5 - textClearanceOfArrow, 0), height },
                      juce::Justification::centredLeft, 1);

    // The frame comes from the base, inset 5 pixels top and bottom, and is stroked in the selector
    // colour set above.
    g.drawRoundedRectangle (getComboBoxFrame (width, height), 6.0f, 0.75f);

    const auto w = (float) width;
    juce::Path arrow;
    // The arrow is a chevron 13 pixels wide and 5 deep whose right end is 4.5 pixels from the
    // box's edge. It is stroked 0.5 wide, much thinner than the base's 2-pixel arrow.
    arrow.startNewSubPath (w - 17.5f, (float) (height / 2) - 2.0f);
    arrow.lineTo (w - 11.0f, (float) height / 2.0f + 3.0f);
    arrow.lineTo (w - 4.5f, (float) height / 2.0f - 2.0f);
    g.strokePath (arrow, juce::PathStrokeType (0.5f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
}

void LookAndFeelLimiter::positionComboBoxText (juce::ComboBox&, juce::Label& label)
{
    // drawComboBox draws the text.
    label.setVisible (false);
}

//==============================================================================
juce::Slider::SliderLayout LookAndFeelLimiter::getSliderLayout (juce::Slider& slider)
{
    auto layout = LookAndFeelOrvik::getSliderLayout (slider);

    const auto style = slider.getSliderStyle();
    if ((style == juce::Slider::LinearBar || style == juce::Slider::LinearBarVertical)
        && slider.getTextBoxPosition() != juce::Slider::NoTextBox)
    {
        // The bottom 30 %, its top rounded down.
        const int h = slider.getHeight();
        // Truncation rounds down where the base rounds to nearest. For h 45, 0.7 × 45 = 31.5 gives
        // m 31 and a box 14 high; the base would give 32 and 13.
        const int m = (int) (0.7 * h);
        layout.textBoxBounds = { 0, m, slider.getWidth(), juce::jmax (h - m, 0) };
    }
    return layout;
}

juce::FillType LookAndFeelLimiter::getCentredValueArcFill (juce::Slider& slider, int y, int height)
{
    // The base gives PostGain its lavender gradient, which stays. The base only asks for this fill
    // for ranges through zero, and any other such knob gets a vertical deep-cyan-to-cyan gradient
    // over the given height.
    if (slider.getComponentID() == "PostGain")
        return LookAndFeelOrvik::getCentredValueArcFill (slider, y, height);
    return juce::ColourGradient::vertical (Palette::deepCyan, (float) y, Palette::signalCyan, (float) (y + height));
}
