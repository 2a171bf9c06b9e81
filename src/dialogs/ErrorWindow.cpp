/*
 * Paints the error notice over the base's veil. The accessible description is kept equal to the
 * drawn body text, and both are updated only when the message actually changes.
 */
#include "dialogs/ErrorWindow.h"

#include "lookandfeel/Fonts.h"
#include "lookandfeel/Palette.h"

ErrorWindow::ErrorWindow()
{
    setName ("ErrorWindow");
    setTitle (headline);
    // The message is still empty here, so the description starts as the report request alone.
    setDescription (getBodyText());
    setRequiredSize (300, 400);
}

ErrorWindow::~ErrorWindow() = default;

void ErrorWindow::setMessage (const juce::String& text)
{
    if (text != message)
    {
        message = text;
        setDescription (getBodyText());
        repaint();
    }
}

void ErrorWindow::paint (juce::Graphics& g)
{
    paintBackground (g);

    const float w = (float) getWidth(), h = (float) getHeight();
    // The panel is 400 high and centred vertically. For a height of 400, top is 0, the headline
    // fills y 20 to 60, and the body's first baseline is at y 120.
    const float top = h * 0.5f - 200.0f;
    g.setGradientFill (juce::ColourGradient (Palette::nightPurple, 0.0f, top, Palette::deepPurple, w, top + 400.0f, true));
    g.fillRect (0.0f, top, w, 400.0f);

    g.setColour (Palette::alertRed);
    g.setFont (Fonts::semiboldFont().withHeight (35.0f));
    g.drawText (headline, juce::Rectangle<int> (0, (int) (top + 20.0f), getWidth(), 40), juce::Justification::centred, true);

    g.setFont (Fonts::regularFont().withHeight (15.0f));
    g.drawMultiLineText (getBodyText(), 100, (int) (h * 0.5f - 80.0f), getWidth() - 100, juce::Justification::left, 0.0f);
}
