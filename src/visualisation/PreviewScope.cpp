/*
 * Implements the draggable window. A ComponentDragger moves it on a press and drag, and a
 * ZoomDraggingComponent child covering the whole window handles its edges, with this object as
 * both its target and its constrainer. Each press, release, and resize start or end goes through
 * interaction(), which repaints and calls onInteraction. A press or a resize start also sets
 * userMoved.
 */
#include "visualisation/PreviewScope.h"

PreviewScope::PreviewScope (int edge, bool gradient)
    : edgeWidth (edge), drawGradient (gradient), resizer (*this, *this, edge)
{
    setMinimumWidth (getMinimumWindowWidth());
    setMouseCursor (juce::MouseCursor::DraggingHandCursor);
    addAndMakeVisible (resizer);
    resizer.onResizeStart = [this]
    {
        setUserMoved (true);
        interaction();
    };
    resizer.onResizeEnd = [this] { interaction(); };
}

void PreviewScope::setUserMoved (bool moved)
{
    // An unchanged value returns without a repaint.
    if (userMoved == moved)
        return;
    userMoved = moved;
    repaint();
}

void PreviewScope::interaction()
{
    repaint();
    if (onInteraction)
        onInteraction();
}

void PreviewScope::resized() { resizer.setBounds (getLocalBounds()); }

void PreviewScope::mouseDown (const juce::MouseEvent& e)
{
    // Set directly rather than through setUserMoved, because interaction() below repaints anyway.
    userMoved = true;
    mouseIsDown = true;
    dragger.startDraggingComponent (this, e);
    interaction();
}

void PreviewScope::mouseDrag (const juce::MouseEvent& e) { dragger.dragComponent (this, e, this); }

void PreviewScope::mouseUp (const juce::MouseEvent&)
{
    mouseIsDown = false;
    interaction();
}

void PreviewScope::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds();
    const auto w = bounds.getWidth(), h = bounds.getHeight();

    if (drawGradient)
    {
        g.setGradientFill (juce::ColourGradient::vertical (juce::Colours::white.withAlpha ((juce::uint8) 0x33), 0.0f,
                                                           juce::Colours::white.withAlpha ((juce::uint8) 0), (float) h));
        g.fillRect (bounds);
    }

    // Resizing is tested first: a resize start also sets userMoved, yet the outline stays white
    // for the whole edge drag.
    g.setColour (isResizing() ? juce::Colours::white : userMoved ? juce::Colours::lightblue : juce::Colours::grey);
    g.drawRect (bounds, 1);

    // Brackets: a bar of one edge width at each side, with a square tick at
    // the inner top and bottom corners.
    const auto e = edgeWidth;
    g.setColour (juce::Colours::lightblue.withAlpha ((juce::uint8) 0x80));
    g.fillRect (0, 0, e, h);
    g.fillRect (w - e, 0, e, h);
    // Example with edge 5 and width 100: bars at x 0 to 5 and 95 to 100, and ticks at x 5 to 10
    // and 90 to 95, each at the top and the bottom.
    g.fillRect (e, 0, e, e);
    g.fillRect (e, h - e, e, e);
    g.fillRect (w - 2 * e, 0, e, e);
    g.fillRect (w - 2 * e, h - e, e, e);
}
