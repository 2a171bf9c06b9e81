/*
 * Keeps a preview window inside its parent and below a lowest top edge: on-screen amounts too
 * large to meet keep the whole window inside, and checkBounds then moves a top edge above minimumY
 * down to it.
 */
#include "visualisation/ZoomDraggingBoundsConstrainer.h"

ZoomDraggingBoundsConstrainer::ZoomDraggingBoundsConstrainer() { keepFullyInside(); }

void ZoomDraggingBoundsConstrainer::keepFullyInside() noexcept
{
    // An on-screen amount larger than any component keeps all of it on screen.
    constexpr int all = 0x3fffffff;
    setMinimumOnscreenAmounts (all, all, all, all);
}

void ZoomDraggingBoundsConstrainer::checkBounds (juce::Rectangle<int>& bounds, const juce::Rectangle<int>& previousBounds,
                                                 const juce::Rectangle<int>& limits, bool isStretchingTop,
                                                 bool isStretchingLeft, bool isStretchingBottom, bool isStretchingRight)
{
    juce::ComponentBoundsConstrainer::checkBounds (bounds, previousBounds, limits, isStretchingTop, isStretchingLeft,
                                                   isStretchingBottom, isStretchingRight);
    // Runs after the base check so that nothing undoes it; setY keeps the height, so y -5 with
    // minimumY 20 becomes y 20 with the same height.
    if (bounds.getY() < minimumY)
        bounds.setY (minimumY);
}
