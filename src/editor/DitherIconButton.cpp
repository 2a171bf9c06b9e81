/*
 * Paints the dither icon as a grid of squares in a light and a dark shade of one colour. The light
 * shade is the highlight or normal colour, and darkerShade derives the dark one from it. After
 * each column, nextColumnAlpha lowers the alpha of both shades, so the columns fade to the right.
 * The frame takes the colour of the last square painted.
 */
#include "editor/DitherIconButton.h"

#include "lookandfeel/Palette.h"

DitherIconButton::DitherIconButton()
    : juce::Button ("Dither"), normalColour (Palette::mutedPurple), highlightColour (Palette::paleGrey)
{
    setTooltip ("Dither");
    setSize (iconWidth, iconHeight);
}

DitherIconButton::~DitherIconButton() = default;

juce::Colour DitherIconButton::darkerShade (juce::Colour colour)
{
    constexpr float factor = 0.71428573f;
    return juce::Colour ((juce::uint8) ((float) colour.getRed() * factor),
                         (juce::uint8) ((float) colour.getGreen() * factor),
                         (juce::uint8) ((float) colour.getBlue() * factor),
                         colour.getAlpha());
}

juce::uint8 DitherIconButton::nextColumnAlpha (juce::uint8 alpha)
{
    // For example, 255 gives 191, then 143 (191 × 0.75 = 143.25), then 107.
    return (juce::uint8) juce::jmin (255, juce::roundToInt ((float) alpha * 0.75f));
}

void DitherIconButton::paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool)
{
    auto light = shouldDrawButtonAsHighlighted ? highlightColour : normalColour;
    auto dark = darkerShade (light);
    juce::Colour last = light;

    for (int i = 0; i < numColumns; ++i)
    {
        for (int j = 0; j < numRows; ++j)
        {
            // Column 0 in the light shade; odd columns start light, the
            // others dark, and alternate down the column.
            const bool isLight = i == 0 || ((j % 2 == 0) == (i % 2 == 1));
            last = isLight ? light : dark;
            g.setColour (last);
            g.fillRect (i * squarePitch, j * squarePitch, squareSize, squareSize);
        }
        light = light.withAlpha (nextColumnAlpha (light.getAlpha()));
        dark = dark.withAlpha (nextColumnAlpha (dark.getAlpha()));
    }

    // The last square is column 4, row 5, which is light, so the frame uses the light shade at the
    // alpha after four reductions.
    g.setColour (last);
    g.drawRect (getLocalBounds(), 1);
}
