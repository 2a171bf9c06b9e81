#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The resizer over a preview window: its left and right edges (the only
// parts that take the mouse) resize the window, which zooms the view it
// selects. Draws nothing; the window draws its own edges.
class ZoomDraggingComponent : public juce::ResizableBorderComponent
{
public:
    ZoomDraggingComponent (juce::Component& window, juce::ComponentBoundsConstrainer& constrainer, int edgeWidth);

    // True from a press on an edge to its release.
    bool isResizing() const noexcept { return resizing; }

    // Called when a resize starts and when it ends.
    std::function<void()> onResizeStart, onResizeEnd;

    void paint (juce::Graphics&) override {}
    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

private:
    bool resizing = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ZoomDraggingComponent)
};
