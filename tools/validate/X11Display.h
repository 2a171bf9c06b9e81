#pragma once

// What the validation host asks of the X server directly, through a
// connection of its own (the framework's windows have theirs): pictures of
// the screen, the windows that exist, and pointer and key input as a user's
// devices produce it (the XTEST extension). Xlib stays in X11Display.cpp; its
// macros clash with the framework's names. One thread at a time.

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
} // namespace tarn::validate::x11
