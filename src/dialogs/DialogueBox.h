#pragma once

#include "dialogs/BlurBackgroundComponent.h"

// A question or a notice over the veiled window: a message in a band across
// the middle and the buttons the owner chose. A question shows Yes and No
// (the owner hides Ok), a notice only Ok (the owner hides Yes and No); the
// owner sets the message and the buttons' visibility before show().
//
// Every press hides the box and sends one change message (asynchronously, to
// the change listeners); the owner then reads the answer. Yes sets it true,
// No false, Ok leaves it as it was. Escape answers No when No is shown, else
// presses Ok when Ok is shown.
//
// Message thread only.
class DialogueBox : public BlurBackgroundComponent,
                    public juce::ChangeBroadcaster,
                    private juce::Button::Listener
{
public:
    DialogueBox();
    ~DialogueBox() override;

    juce::TextButton yesButton, noButton, okButton;

    // The question or notice (drawn centred, with an ellipsis if too long).
    void setMessage (const juce::String& text);
    const juce::String& getMessage() const noexcept { return message; }

    // The last answer: true after Yes, false after No (false before the first).
    bool getResult() const noexcept { return result; }

    // The colours of the band's outer end and of the message.
    void setBandColour (juce::Colour colour);
    void setTextColour (juce::Colour colour);

    // The band behind the message: 200 high, centred on the middle.
    juce::Rectangle<int> getBandArea() const noexcept;

    void paint (juce::Graphics& g) override;
    void resized() override;
    bool keyPressed (const juce::KeyPress& key) override;

private:
    void buttonClicked (juce::Button* button) override;
    void layOut();

    juce::String message;
    juce::Colour bandColour, textColour;
    bool result = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DialogueBox)
};
