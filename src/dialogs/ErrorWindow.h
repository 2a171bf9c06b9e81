#pragma once

#include "dialogs/BlurBackgroundComponent.h"

// The red notice over the veiled window when the audio processing caught an
// error: "An error occured!", the error's text and the request to report it.
// It offers no way to continue; it stays until the editor closes. It needs
// 300 x 400 (set as its required size).
//
// The editor sets the message and calls show() on every timer tick while the
// error stands; both cost nothing when nothing changed. Screen readers get
// the title and the whole text as the dialogue's title and description.
// Message thread only.
class ErrorWindow : public BlurBackgroundComponent
{
public:
    ErrorWindow();
    ~ErrorWindow() override;

    static constexpr const char* headline = "An error occured!";
    static constexpr const char* reportRequest = "\n\nPlease report to Tarn Audio";

    // The error's text (repaints only when it changes).
    void setMessage (const juce::String& text);
    const juce::String& getMessage() const noexcept { return message; }
    // What is drawn under the headline: the message and the report request.
    juce::String getBodyText() const { return message + reportRequest; }

    void paint (juce::Graphics& g) override;

private:
    juce::String message;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ErrorWindow)
};
