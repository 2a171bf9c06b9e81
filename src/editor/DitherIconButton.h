#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The compact dither icon: a button drawn as five columns of six small
// squares in two shades of one colour, fading to the right, in a thin frame.
// The colour is highlightColour while the pointer is over it or it is
// pressed, else normalColour. Its toggle state is not drawn.
//
// Named and titled "Dither", with the tooltip "Dither". Message thread only.
class DitherIconButton : public juce::Button
{
public:
    DitherIconButton();
    ~DitherIconButton() override;

    juce::Colour normalColour, highlightColour;

    // The darker shade of the squares: red, green and blue times 0.71428573,
    // truncated; the same alpha.
    static juce::Colour darkerShade (juce::Colour colour);
    // The alpha of the next column: times 0.75, rounded, at most 255.
    static juce::uint8 nextColumnAlpha (juce::uint8 alpha);

    static constexpr int numColumns = 5;
    static constexpr int numRows = 6;
    static constexpr int squareSize = 3;
    static constexpr int squarePitch = 4;
    // The size the squares fill.
    static constexpr int iconWidth = (numColumns - 1) * squarePitch + squareSize;
    static constexpr int iconHeight = (numRows - 1) * squarePitch + squareSize;

protected:
    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DitherIconButton)
};
