#pragma once

// What the validation host asks of the X server directly, through a
// connection of its own (the framework's windows have theirs): pictures of
// the screen, the windows that exist, and pointer and key input as a user's
// devices produce it (the XTEST extension). Xlib stays in X11Display.cpp; its
// macros clash with the framework's names. One thread at a time.

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace tarn::validate::x11
{
// Opens the connection named by DISPLAY (once). False without a display.
bool open();
bool isOpen();
std::string displayName();

// Xlib's default error handler ends the program on the first error (the
// framework installs its own only in its stand-alone applications). A host
// counts them instead, as DAWs do. Installed once, for every connection of
// the process (the framework's and the plug-in's included).
void installErrorHandler();
int errorCount();
std::string lastError(); // "BadWindow on request 2 (X_ChangeWindowAttributes)", or empty

// Xlib must know that several threads use it (each its own connection here):
// before any other Xlib call in the process.
void initialiseThreads();

struct Picture
{
    int width = 0, height = 0;
    std::vector<uint32_t> argb; // row by row, opaque

    bool isValid() const { return width > 0 && height > 0 && argb.size() == (size_t) width * (size_t) height; }
};

// What the screen shows in the rectangle (root coordinates), windows of any
// client included.
Picture grabScreen (int x, int y, int width, int height);

// Where a window is on the screen and how large: false when it does not exist.
bool windowGeometry (unsigned long window, int& rootX, int& rootY, int& width, int& height);

// Every window below the root (any depth, any client), mapped or not.
int countAllWindows();
// The windows below this one (any depth).
std::vector<unsigned long> descendants (unsigned long window);
// The innermost window inside this one: from each window on, its largest
// child, down to one without children (an embedded plug-in's own window);
// 0 when it has no children.
unsigned long innermost (unsigned long window);

// Input as a user's devices make it, at root coordinates.
void movePointer (int rootX, int rootY);
void pressButton (int button, bool down);
void pressKey (const char* keysymName); // down and up, e.g. "Escape"

// Waits until the server has handled every request of this connection.
void sync();

//==============================================================================
// Waiting for the server's events instead of asking again and again. What
// this connection watches: the window tree (windows made, destroyed, mapped,
// unmapped, moved, resized or restacked anywhere below the root, any client's)
// once watchWindows() ran, and the drawing in one window and its inferiors
// once watchDrawing() ran. waitForEvents() returns what happened since the
// last call, waiting for the first such event until the deadline.
struct Events
{
    bool windows = false; // the tree or a window's geometry changed
    bool drawn = false;   // something was drawn in the watched window

    bool any() const { return windows || drawn; }
};

using Deadline = std::chrono::steady_clock::time_point;

// Watches every window that exists now (new ones are added as they appear).
// Idempotent.
void watchWindows();

// Watches what is drawn in this window and inside it (its child windows,
// another client's included; the root window: the whole screen), replacing
// the window watched before; 0 stops watching. False when the window does
// not exist (yet) or the server has no DAMAGE extension.
bool watchDrawing (unsigned long window);
unsigned long rootWindow();
bool hasDamageExtension();

// What happened since the last call; when nothing did, waits until something
// does or the deadline passes (then returns nothing).
Events waitForEvents (Deadline deadline);
} // namespace tarn::validate::x11
