/*
 * Resizes a preview window by dragging its side edges through the framework's border resizer, and
 * flags each drag: resizing turns true before the base press handling and false after the release,
 * and each change is followed by its optional callback.
 */
#include "visualisation/ZoomDraggingComponent.h"

ZoomDraggingComponent::ZoomDraggingComponent (juce::Component& window, juce::ComponentBoundsConstrainer& constrainer, int edgeWidth)
    : juce::ResizableBorderComponent (&window, &constrainer)
{
    // Top and bottom thickness are 0, so only the side strips take drags.
    setBorderThickness (juce::BorderSize<int> (0, edgeWidth, 0, edgeWidth));
}

void ZoomDraggingComponent::mouseDown (const juce::MouseEvent& e)
{
    resizing = true;
    juce::ResizableBorderComponent::mouseDown (e);
    if (onResizeStart)
        onResizeStart();
}

void ZoomDraggingComponent::mouseUp (const juce::MouseEvent& e)
{
    juce::ResizableBorderComponent::mouseUp (e);
    resizing = false;
    if (onResizeEnd)
        onResizeEnd();
}
