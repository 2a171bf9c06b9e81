#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// The speech bubble under the editor's format notification button, shown in
// hosts where the recorded history cannot be kept with the project: it says
// that remetering is not supported for this plug-in format in this host and
// to use the reset button, and, in Ableton Live and Bitwig Studio, which
// format to use instead. It is a plain child (no veil): the editor toggles
// its visibility and places it at 278 x 75 under the button.
//
// The host and the format are fixed when it is made (the framework's host
// type and the processor's wrapper type); tests pass them in. Message thread only.
class FormatCompatibilityPopupMessage : public juce::Component
{
public:
    // The processor's wrapper type, the framework's host type.
    explicit FormatCompatibilityPopupMessage (const juce::AudioProcessor& processor);
    FormatCompatibilityPopupMessage (juce::AudioProcessor::WrapperType wrapperType, const juce::PluginHostType& host);
    ~FormatCompatibilityPopupMessage() override;

    // "Remetering is not supported for <format> in <host>. Please use reset button to clear history."
    static juce::String getMessageText (juce::AudioProcessor::WrapperType wrapperType, const juce::PluginHostType& host);
    // Which format to use instead, for the hosts where one remeters (else empty).
    static juce::String getHintText (const juce::PluginHostType& host);

    const juce::String& getMessageText() const noexcept { return messageText; }
    const juce::String& getHintText() const noexcept { return hintText; }

    // The texts' font (Open Sans Light, height 12, by default).
    void setFont (const juce::Font& newFont);
    const juce::Font& getFont() const noexcept { return font; }

    // The bubble, its arrow pointing up at the button from the top centre.
    juce::Path createBubblePath() const;
    // The bubble's body, 10 in from every side (never negative).
    juce::Rectangle<int> getBodyArea() const noexcept;
    // The body less 4 on every side: where the texts go.
    juce::Rectangle<int> getTextArea() const noexcept;

    void paint (juce::Graphics& g) override;

protected:
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

private:
    const juce::String messageText, hintText;
    juce::Font font;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FormatCompatibilityPopupMessage)
};
