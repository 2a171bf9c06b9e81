/*
 * Builds the dither panel's children, lays them out in one column and paints the plate under them.
 * The constructor styles the three ToggleNodeButtons as one radio group, sets up the labels and
 * the switch, then turns on the button of the given type. resized places every child from the top
 * down in fixed pixel sizes. paint draws the separator and the ticks from the bounds that resized
 * set, so it needs a layout first. getNoiseShapeButton, getSelectedNoiseShape and getTypeLabel map
 * the type numbers 0 to 2 onto the buttons and labels.
 */
#include "editor/DitherComponent.h"

#include "lookandfeel/Fonts.h"
#include "lookandfeel/Palette.h"

DitherComponent::DitherComponent (int noiseShapeType, bool buttonsEnabled)
    : panelOutlineColour (Palette::mutedPurple), panelFillColour (Palette::deepPurple)
{
    // The titles are in the loop's order low, medium, high, so index runs 0, 1, 2 alongside.
    const char* titles[] { "Low noise shaping", "Medium noise shaping", "High noise shaping" };
    int index = 0;
    for (auto* button : { &lowButton, &mediumButton, &highButton })
    {
        // Because the three buttons share one group, turning one on turns the others off.
        button->setRadioGroupId (radioGroupId, juce::dontSendNotification);
        button->ringColour = Palette::activeGreen;
        button->fillColour = Palette::mutedPurple;
        button->setTitle (titles[index++]);
        button->setEnabled (buttonsEnabled);
        addAndMakeVisible (*button);
    }

    // Only the two headings are centred; the type labels keep the default justification next to
    // their buttons.
    const auto setUpLabel = [this] (juce::Label& label, const juce::String& text, bool centred)
    {
        label.setText (text, juce::dontSendNotification);
        label.setFont (Fonts::lightFont());
        if (centred)
            label.setJustificationType (juce::Justification::centred);
        addAndMakeVisible (label);
    };
    setUpLabel (titleLabel, "Dither", true);
    setUpLabel (noiseShapingLabel, "Noise Shaping", true);
    setUpLabel (lowLabel, "LOW", false);
    setUpLabel (mediumLabel, "MEDUIM", false);
    setUpLabel (highLabel, "HIGH", false);
    // The buttons carry the type names as their titles.
    for (auto* label : { &lowLabel, &mediumLabel, &highLabel })
        label->setAccessible (false);

    ditherSwitch.onText = "ON";
    ditherSwitch.offText = "OFF";
    ditherSwitch.normalColour = Palette::mutedPurple;
    ditherSwitch.highlightColour = Palette::paleGrey;
    ditherSwitch.knobColour = Palette::mutedPurple;
    ditherSwitch.setTitle ("Dither");
    ditherSwitch.setWantsKeyboardFocus (true);
    addAndMakeVisible (ditherSwitch);

    // A type outside 0 to 2 has no button, so none starts on and getSelectedNoiseShape returns -1.
    if (auto* button = getNoiseShapeButton (noiseShapeType))
        button->setToggleState (true, juce::dontSendNotification);
}

DitherComponent::~DitherComponent() = default;

ToggleNodeButton* DitherComponent::getNoiseShapeButton (int type) noexcept
{
    switch (type)
    {
        case 0: return &lowButton;
        case 1: return &mediumButton;
        case 2: return &highButton;
        default: return nullptr;
    }
}

int DitherComponent::getSelectedNoiseShape() const noexcept
{
    // The buttons are checked in the order low, medium, high, and the first one that is on gives
    // the type.
    if (lowButton.getToggleState())
        return 0;
    if (mediumButton.getToggleState())
        return 1;
    if (highButton.getToggleState())
        return 2;
    return -1;
}

const juce::Label* DitherComponent::getTypeLabel (int type) const noexcept
{
    switch (type)
    {
        case 0: return &lowLabel;
        case 1: return &mediumLabel;
        case 2: return &highLabel;
        default: return nullptr;
    }
}

void DitherComponent::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    g.setColour (panelFillColour);
    g.fillRoundedRectangle (bounds, cornerSize);

    // The outline inside the bounds, so that no half of it is cut off.
    g.setColour (panelOutlineColour);
    // A 1-pixel stroke is centred on its path, so the outline is inset by half a pixel and its
    // corner shrunk alike to stay concentric with the fill.
    g.drawRoundedRectangle (bounds.reduced (0.5f), cornerSize - 0.5f, 1.0f);

    // Pixel rows of their own: sharp at every scale.
    const int separatorY = ditherSwitch.getBottom() + 5;
    // The separator is inset 5 pixels at each side: at a width of 200 it runs from x 5 for 190
    // pixels.
    g.fillRect (juce::Rectangle<int> (5, separatorY, getWidth() - 10, 1));

    // Each tick starts 3 pixels right of the buttons and is 5 pixels long; the labels start 7
    // pixels right of the buttons.
    const int tickX = lowButton.getRight() + 3;
    for (auto* button : { &lowButton, &mediumButton, &highButton })
        g.fillRect (juce::Rectangle<int> (tickX, button->getY() + lowButton.getHeight() / 2, 5, 1));
}

void DitherComponent::resized()
{
    const int w = getWidth();
    // With this layout, the title fills y 0 to 20, the switch 20 to 38, the heading 48 to 68, and
    // the buttons start at 68, 93 and 118.
    titleLabel.setBounds (0, 0, w, 20);
    ditherSwitch.setBounds (w / 2 - 25, titleLabel.getBottom(), 50, 18);
    noiseShapingLabel.setBounds (0, ditherSwitch.getBottom() + 10, w, 20);

    // The left margin scales with the width: 200 pixels gives 10.
    const int b = w / 20;
    lowButton.setBounds (b, noiseShapingLabel.getBottom(), 20, 20);
    mediumButton.setBounds (b, lowButton.getBottom() + 5, 20, 20);
    highButton.setBounds (b, mediumButton.getBottom() + 5, 20, 20);

    lowLabel.setBounds (lowButton.getRight() + 7, lowButton.getY(), 50, 20);
    mediumLabel.setBounds (mediumButton.getRight() + 7, mediumButton.getY(), 50, 20);
    highLabel.setBounds (highButton.getRight() + 7, highButton.getY(), 50, 20);
}
