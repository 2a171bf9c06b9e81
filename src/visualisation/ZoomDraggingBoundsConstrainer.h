#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The bounds rules of the preview's windows: the framework's constrainer
// (minimum width, kept inside the parent) plus a lowest top edge, so that a
// window dragged upwards stops below the overview bar.
class ZoomDraggingBoundsConstrainer : public juce::ComponentBoundsConstrainer
{
public:
    ZoomDraggingBoundsConstrainer();

    // A top edge above this (parent coordinates) is moved down to it.
    void setMinimumY (int y) noexcept { minimumY = y; }
    int getMinimumY() const noexcept { return minimumY; }

    // Keeps the component wholly inside its parent.
    void keepFullyInside() noexcept;

    void checkBounds (juce::Rectangle<int>& bounds, const juce::Rectangle<int>& previousBounds,
                      const juce::Rectangle<int>& limits, bool isStretchingTop, bool isStretchingLeft,
                      bool isStretchingBottom, bool isStretchingRight) override;

private:
    int minimumY = 0;
};
