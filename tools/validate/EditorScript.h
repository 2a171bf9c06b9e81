#pragma once

// What the editor check does with the plug-in's window, as data: the sizes
// it sets as a host does (the user dragging the window's edge) and what it
// expects the editor to make of them, and the dialogues it opens and closes
// through the window with the pointer and the keyboard. The host knows the
// editor only as a window on the screen (the plug-in is a binary with its
// own copy of the framework), so everything is given in window coordinates.

#include <functional>
#include <vector>

namespace tarn::validate
{
struct WindowSize
{
    int width = 0, height = 0;
};

struct LayoutStep
{
    const char* name;      // names the screenshot: editor-<format>-<name>.png
    WindowSize requested;  // what the host sets
    WindowSize expected;   // what the editor settles at; 0 x 0: as requested
    bool everyOpening;     // false: the first opening only (edge cases)
};

// How a dialogue step reaches the window: a click at a point that depends on
// the window's size, or a key.
struct Gesture
{
    std::function<WindowSize (WindowSize window)> clickAt; // a point, as a size (x, y)
    const char* key = nullptr;                             // an X keysym name ("Escape")
};

struct DialogueStep
{
    const char* name;        // names the screenshot: editor-<format>-<name>.png
    WindowSize windowBefore; // the host sizes the window to this first (0 x 0: as it is)
    Gesture open, close;
    WindowSize whileShown;   // the window's size while the dialogue shows (0 x 0: unchanged)
};

struct EditorScript
{
    const char* description;
    std::vector<LayoutStep> layouts;
    std::vector<DialogueStep> dialogues;
};

const EditorScript& editorScript();
} // namespace tarn::validate
