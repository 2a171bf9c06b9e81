/*
 * Builds the notice's two texts once, from the wrapper type and the host given to the constructor.
 * It paints them inside a speech bubble whose arrow points up from the top centre. The bubble
 * passes mouse clicks through and reports itself to accessibility as a tooltip.
 */
#include "dialogs/FormatCompatibilityPopupMessage.h"

#include "lookandfeel/Fonts.h"
#include "lookandfeel/Palette.h"

FormatCompatibilityPopupMessage::FormatCompatibilityPopupMessage (const juce::AudioProcessor& processor)
    : FormatCompatibilityPopupMessage (processor.wrapperType, juce::PluginHostType())
{
}

FormatCompatibilityPopupMessage::FormatCompatibilityPopupMessage (juce::AudioProcessor::WrapperType wrapperType,
                                                                  const juce::PluginHostType& host)
    : messageText (getMessageText (wrapperType, host)),
      hintText (getHintText (host)),
      font (Fonts::lightFont().withHeight (12.0f))
{
    setName ("FormatCompatibilityPopupMessage");
    setTitle (messageText);
    setDescription (hintText);
    // Neither the bubble nor its children take clicks, so they reach whatever lies under it.
    setInterceptsMouseClicks (false, false);
}

FormatCompatibilityPopupMessage::~FormatCompatibilityPopupMessage() = default;

juce::String FormatCompatibilityPopupMessage::getMessageText (juce::AudioProcessor::WrapperType wrapperType,
                                                              const juce::PluginHostType& host)
{
    return juce::String ("Remetering is not supported for ") + juce::AudioProcessor::getWrapperTypeDescription (wrapperType)
           + " in " + host.getHostDescription() + ". Please use reset button to clear history.";
}

juce::String FormatCompatibilityPopupMessage::getHintText (const juce::PluginHostType& host)
{
    // Only these two hosts get a hint. Any other host yields an empty string, which paint() checks
    // to choose the layout.
    if (host.isAbletonLive())
        return "Please use VST2 for remetering support in Ableton.";
    if (host.isBitwigStudio())
        return "Please use VST2 for remetering support in BitWig.";
    return {};
}

void FormatCompatibilityPopupMessage::setFont (const juce::Font& newFont)
{
    font = newFont;
    repaint();
}

juce::Rectangle<int> FormatCompatibilityPopupMessage::getBodyArea() const noexcept
{
    // At the editor's 278 x 75 the body is (10, 10, 258, 55). Below 20 in either dimension it
    // shrinks to zero instead of going negative.
    return { 10, 10, juce::jmax (0, getWidth() - 20), juce::jmax (0, getHeight() - 20) };
}

juce::Rectangle<int> FormatCompatibilityPopupMessage::getTextArea() const noexcept
{
    const auto body = getBodyArea();
    // The origin is fixed at 14 (the body's 10 plus 4). At 278 x 75 this gives (14, 14, 250, 47).
    return { 14, 14, juce::jmax (0, body.getWidth() - 8), juce::jmax (0, body.getHeight() - 8) };
}

juce::Path FormatCompatibilityPopupMessage::createBubblePath() const
{
    juce::Path bubble;
    // The arrow tip is at the centre of the top edge, 139 for a width of 278. The corners have
    // radius 12 and the arrow's base is a tenth of the width, 27 there.
    bubble.addBubble (getBodyArea().toFloat(), getLocalBounds().toFloat(),
                      { (float) (getWidth() / 2), 0.0f }, 12.0f, (float) (getWidth() / 10));
    return bubble;
}

void FormatCompatibilityPopupMessage::paint (juce::Graphics& g)
{
    g.setColour (Palette::mutedPurple);
    g.fillPath (createBubblePath());

    const auto area = getTextArea();
    // Once the bubble is too small there is no room for text, but the bubble itself has already
    // been painted.
    if (area.isEmpty())
        return;

    // Up to two lines each, never squeezed sideways: the framework would
    // rather squash a text onto one line than wrap it.
    g.setColour (Palette::paleGrey);
    g.setFont (font);
    g.drawFittedText (messageText, area,
                      hintText.isEmpty() ? juce::Justification::centred : juce::Justification::centredTop, 2, 1.0f);
    if (hintText.isNotEmpty())
        g.drawFittedText (hintText, area, juce::Justification::centredBottom, 2, 1.0f);
}

std::unique_ptr<juce::AccessibilityHandler> FormatCompatibilityPopupMessage::createAccessibilityHandler()
{
    return std::make_unique<juce::AccessibilityHandler> (*this, juce::AccessibilityRole::tooltip);
}
