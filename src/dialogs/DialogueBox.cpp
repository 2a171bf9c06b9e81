/*
 * Draws the message and the answer buttons over a gradient band on the base's veil. Each button
 * press is turned into a stored answer, the box is hidden, and then a change is broadcast, so
 * owners read getResult() once that message arrives.
 */
#include "dialogs/DialogueBox.h"

#include "lookandfeel/Fonts.h"
#include "lookandfeel/Palette.h"

DialogueBox::DialogueBox() : bandColour (Palette::deepPurple), textColour (Palette::paleGrey)
{
    setTitle ("Question");

    const std::pair<juce::TextButton*, const char*> buttons[] = {
        { &yesButton, "Yes" }, { &noButton, "No" }, { &okButton, "Ok" }
    };
    for (const auto& [button, text] : buttons)
    {
        button->setButtonText (text);
        button->addListener (this);
        addAndMakeVisible (*button);
    }
}

DialogueBox::~DialogueBox() = default;

void DialogueBox::setMessage (const juce::String& text)
{
    if (text != message)
    {
        message = text;
        setDescription (message); // read by screen readers with the dialogue
        repaint();
    }
}

void DialogueBox::setBandColour (juce::Colour colour)
{
    bandColour = colour;
    repaint();
}

void DialogueBox::setTextColour (juce::Colour colour)
{
    textColour = colour;
    repaint();
}

juce::Rectangle<int> DialogueBox::getBandArea() const noexcept
{
    // For a 400-high box the band runs from y 100 to y 300.
    return { 0, getHeight() / 2 - 100, getWidth(), 200 };
}

void DialogueBox::paint (juce::Graphics& g)
{
    paintBackground (g);

    const auto band = getBandArea();
    // A radial gradient centred on the band's top-left corner, reaching bandColour at its
    // bottom-right corner.
    g.setGradientFill (juce::ColourGradient (Palette::nightPurple, (float) band.getX(), (float) band.getY(),
                                             bandColour, (float) band.getRight(), (float) band.getBottom(), true));
    g.fillRect (band);

    g.setColour (textColour);
    g.setFont (Fonts::regularFont().withHeight (15.0f));
    // The text area is the whole box moved up by 40, so the message is centred 40 above the
    // middle, clear of the buttons that start 10 below it.
    g.drawText (message, juce::Rectangle<int> (0, -40, getWidth(), getHeight()), juce::Justification::centred, true);
}

void DialogueBox::resized()
{
    BlurBackgroundComponent::resized();
    layOut();
}

void DialogueBox::layOut()
{
    const int w = getWidth(), h = getHeight();
    yesButton.setBounds (w / 2 - 50, h / 2 + 10, 40, 25);
    noButton.setBounds (w / 2 + 10, h / 2 + 10, 40, 25);
    // Ok overlaps the places of Yes and No, so the owner shows only one of the two groups at a
    // time.
    okButton.setBounds (w / 2 - 20, h / 2 + 10, 40, 25);
}

bool DialogueBox::keyPressed (const juce::KeyPress& key)
{
    if (key == juce::KeyPress::escapeKey)
    {
        if (noButton.isVisible())
            noButton.triggerClick();
        else if (okButton.isVisible())
            okButton.triggerClick();
        // Escape is consumed even when neither No nor Ok is visible.
        return true;
    }
    return BlurBackgroundComponent::keyPressed (key);
}

void DialogueBox::buttonClicked (juce::Button* button)
{
    // Ok matches neither branch, so the previous answer stands.
    if (button == &yesButton)
        result = true;
    else if (button == &noButton)
        result = false;

    // hide() runs before the change is sent, so the box is already out of view when owners read
    // the answer; the guard pointer is taken before hide() runs.
    const juce::Component::SafePointer<DialogueBox> self (this);
    hide();
    if (self != nullptr) // a listener may have deleted the box
        sendChangeMessage();
}
