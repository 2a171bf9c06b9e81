#pragma once

#include "visualisation/ZoomDraggingBoundsConstrainer.h"
#include "visualisation/ZoomDraggingComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The window over the preview strip (and, smaller, over the overview bar)
// that selects what the view above it shows: dragging it scrolls, dragging
// its left or right edge zooms. It is its own bounds constrainer: at least
// four edge widths wide, inside its parent, below the parent's overview bar.
//
// userMoved says that the user has taken control (a press, a drag or a
// resize); the owner clears it when following resumes. The outline is white
// while an edge is dragged, light blue while the user has control, grey while
// the window follows the newest data.
class PreviewScope : public juce::Component, public ZoomDraggingBoundsConstrainer
{
public:
    PreviewScope (int edgeWidth, bool drawGradient);

    bool isUserMoved() const noexcept { return userMoved; }
    void setUserMoved (bool);
    bool isMouseDown() const noexcept { return mouseIsDown; }
    bool isResizing() const noexcept { return resizer.isResizing(); }
    int getEdgeWidth() const noexcept { return edgeWidth; }
    // Four edge widths: the narrowest the window can be dragged (its owner
    // may ask for more with setMinimumWidth).
    int getMinimumWindowWidth() const noexcept { return 4 * edgeWidth; }

    // Called after a press, a release and the start and end of a resize.
    std::function<void()> onInteraction;

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

private:
    void interaction();

    const int edgeWidth;
    const bool drawGradient;
    bool userMoved = false;
    bool mouseIsDown = false;
    juce::ComponentDragger dragger;
    ZoomDraggingComponent resizer;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PreviewScope)
};
