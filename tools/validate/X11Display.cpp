#include "X11Display.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>

#include <poll.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace tarn::validate::x11
{
namespace
{
::Display* connection = nullptr;
bool tried = false;

std::atomic<int> errors { 0 };
std::mutex lastErrorMutex;
std::string lastErrorText;

// Set while this connection asks about windows that may be gone by the time
// the server reads the request (watching a window another client is
// destroying): those errors are expected, not the plug-in's.
std::atomic<bool> quietOwnErrors { false };

int damageEventBase = 0, damageErrorBase = 0;
bool damageKnown = false, damageAvailable = false;
Damage damage = 0; // the drawing watched

int countError (::Display* display, XErrorEvent* event)
{
    if (display == connection && quietOwnErrors.load())
        return 0;
    ++errors;
    // XGetErrorText looks the text up locally; it sends no request.
    char text[128] = {};
    XGetErrorText (display, event->error_code, text, sizeof (text) - 1);
    char line[256];
    std::snprintf (line, sizeof (line), "%s on request %d.%d (resource 0x%lx)", text, (int) event->request_code,
                   (int) event->minor_code, (unsigned long) event->resourceid);
    std::lock_guard<std::mutex> lock (lastErrorMutex);
    lastErrorText = line;
    return 0;
}

void collect (::Window window, std::vector<unsigned long>& out)
{
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (XQueryTree (connection, window, &root, &parent, &children, &count) == 0)
        return;
    for (unsigned int i = 0; i < count; ++i)
    {
        out.push_back (children[i]);
        collect (children[i], out);
    }
    if (children != nullptr)
        XFree (children);
}
} // namespace

void initialiseThreads()
{
    static bool done = false;
    if (! done)
        XInitThreads();
    done = true;
}

bool open()
{
    if (! tried)
    {
        tried = true;
        if (std::getenv ("DISPLAY") != nullptr)
            connection = XOpenDisplay (nullptr);
        if (connection != nullptr)
        {
            // A desktop's window manager defines these atoms; on a bare X
            // server (Xvfb) they do not exist, and the framework, which only
            // looks them up, then sends requests naming atom 0 (BadAtom) for
            // every window it makes. Defining them makes the server look
            // like a desktop, so that the errors left to count are real.
            // They last as long as the server (this connection keeps it
            // from resetting).
            for (const char* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "WM_CHANGE_STATE", "WM_STATE",
                                      "_NET_WM_PING", "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL",
                                      "_NET_WM_WINDOW_TYPE_COMBO", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN",
                                      "_NET_WM_STATE_FULLSCREEN", "_NET_FRAME_EXTENTS", "_NET_WORKAREA",
                                      "_NET_WM_ALLOWED_ACTIONS", "_MOTIF_WM_HINTS" })
                XInternAtom (connection, name, False);
            // Keys go to the window under the pointer, as on a desktop whose
            // focus follows the mouse (windows may still take the focus).
            XSetInputFocus (connection, PointerRoot, RevertToPointerRoot, CurrentTime);
            XSync (connection, False);
        }
    }
    return connection != nullptr;
}

bool isOpen() { return connection != nullptr; }

std::string displayName()
{
    return connection != nullptr ? DisplayString (connection) : "";
}

void installErrorHandler()
{
    XSetErrorHandler (countError);
}

int errorCount() { return errors.load(); }

std::string lastError()
{
    std::lock_guard<std::mutex> lock (lastErrorMutex);
    return lastErrorText;
}

Picture grabScreen (int x, int y, int width, int height)
{
    Picture picture;
    if (connection == nullptr || width <= 0 || height <= 0)
        return picture;
    const auto root = DefaultRootWindow (connection);
    XWindowAttributes attributes;
    XGetWindowAttributes (connection, root, &attributes);
    // Clip to the screen.
    const int x0 = std::max (0, x), y0 = std::max (0, y);
    const int x1 = std::min (attributes.width, x + width), y1 = std::min (attributes.height, y + height);
    if (x1 <= x0 || y1 <= y0)
        return picture;
    XImage* image = XGetImage (connection, root, x0, y0, (unsigned) (x1 - x0), (unsigned) (y1 - y0), AllPlanes, ZPixmap);
    if (image == nullptr)
        return picture;
    picture.width = x1 - x0;
    picture.height = y1 - y0;
    picture.argb.resize ((size_t) picture.width * (size_t) picture.height);
    for (int row = 0; row < picture.height; ++row)
        for (int column = 0; column < picture.width; ++column)
        {
            const auto pixel = XGetPixel (image, column, row);
            // TrueColor 24/32 bit: red, green and blue in the usual masks.
            const auto r = (uint32_t) ((pixel & image->red_mask) >> 16) & 0xff;
            const auto g = (uint32_t) ((pixel & image->green_mask) >> 8) & 0xff;
            const auto b = (uint32_t) (pixel & image->blue_mask) & 0xff;
            picture.argb[(size_t) row * (size_t) picture.width + (size_t) column] = 0xff000000u | (r << 16) | (g << 8) | b;
        }
    XDestroyImage (image);
    return picture;
}

bool windowGeometry (unsigned long window, int& rootX, int& rootY, int& width, int& height)
{
    if (connection == nullptr || window == 0)
        return false;
    XWindowAttributes attributes;
    const int before = errors.load();
    if (XGetWindowAttributes (connection, window, &attributes) == 0 || errors.load() != before)
        return false;
    ::Window child = 0;
    XTranslateCoordinates (connection, window, DefaultRootWindow (connection), 0, 0, &rootX, &rootY, &child);
    width = attributes.width;
    height = attributes.height;
    return true;
}

int countAllWindows()
{
    if (connection == nullptr)
        return 0;
    std::vector<unsigned long> all;
    collect (DefaultRootWindow (connection), all);
    return (int) all.size();
}

std::vector<unsigned long> descendants (unsigned long window)
{
    std::vector<unsigned long> all;
    if (connection != nullptr && window != 0)
        collect (window, all);
    return all;
}

unsigned long innermost (unsigned long window)
{
    if (connection == nullptr || window == 0)
        return 0;
    unsigned long found = 0;
    for (::Window current = window;;)
    {
        ::Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        if (XQueryTree (connection, current, &root, &parent, &children, &count) == 0)
            return found;
        ::Window largest = 0;
        long largestArea = -1;
        for (unsigned int i = 0; i < count; ++i)
        {
            XWindowAttributes attributes;
            if (XGetWindowAttributes (connection, children[i], &attributes) != 0
                && (long) attributes.width * attributes.height > largestArea)
            {
                largest = children[i];
                largestArea = (long) attributes.width * attributes.height;
            }
        }
        if (children != nullptr)
            XFree (children);
        if (largest == 0)
            return found;
        found = current = largest;
    }
}

void movePointer (int rootX, int rootY)
{
    if (connection == nullptr)
        return;
    XTestFakeMotionEvent (connection, DefaultScreen (connection), rootX, rootY, CurrentTime);
    XFlush (connection);
}

void pressButton (int button, bool down)
{
    if (connection == nullptr)
        return;
    XTestFakeButtonEvent (connection, (unsigned) button, down ? True : False, CurrentTime);
    XFlush (connection);
}

void pressKey (const char* keysymName)
{
    if (connection == nullptr)
        return;
    const auto code = XKeysymToKeycode (connection, XStringToKeysym (keysymName));
    if (code == 0)
        return;
    XTestFakeKeyEvent (connection, code, True, CurrentTime);
    XTestFakeKeyEvent (connection, code, False, CurrentTime);
    XFlush (connection);
}

void sync()
{
    if (connection != nullptr)
        XSync (connection, False);
}

//==============================================================================
namespace
{
constexpr long treeMask = SubstructureNotifyMask;

// Errors of the requests made in scope are not counted (see quietOwnErrors);
// the scope ends with a round trip, so that they have all come back.
struct QuietErrors
{
    QuietErrors() { quietOwnErrors = true; }
    ~QuietErrors()
    {
        XSync (connection, False);
        quietOwnErrors = false;
    }
};

void watchTree (::Window window)
{
    XSelectInput (connection, window, treeMask);
    std::vector<unsigned long> below;
    collect (window, below);
    for (auto w : below)
        XSelectInput (connection, (::Window) w, treeMask);
}
} // namespace

void watchWindows()
{
    if (connection == nullptr)
        return;
    QuietErrors quiet;
    watchTree (DefaultRootWindow (connection));
}

bool hasDamageExtension()
{
    if (connection == nullptr)
        return false;
    if (! damageKnown)
    {
        damageKnown = true;
        int major = 0, minor = 0;
        damageAvailable = XDamageQueryExtension (connection, &damageEventBase, &damageErrorBase) != 0
                       && XDamageQueryVersion (connection, &major, &minor) != 0;
    }
    return damageAvailable;
}

unsigned long rootWindow()
{
    return connection != nullptr ? (unsigned long) DefaultRootWindow (connection) : 0ul;
}

bool watchDrawing (unsigned long window)
{
    if (! hasDamageExtension())
        return false;
    QuietErrors quiet;
    // The server frees a damage object with its window: destroying one whose
    // window has gone is an error, not counted.
    if (damage != 0)
        XDamageDestroy (connection, damage);
    damage = 0;
    if (window == 0)
        return true;
    XWindowAttributes attributes;
    if (XGetWindowAttributes (connection, (::Window) window, &attributes) == 0)
        return false;
    // One event each time the damage turns from empty to not empty; taking
    // the event empties it again (waitForEvents).
    damage = XDamageCreate (connection, (::Window) window, XDamageReportNonEmpty);
    return true;
}

Events waitForEvents (Deadline deadline)
{
    Events events;
    if (connection == nullptr)
        return events;
    for (;;)
    {
        // What Xlib has read already (any round trip reads the events that
        // came before its reply), then what the socket holds.
        std::vector<::Window> appeared;
        while (XPending (connection) > 0)
        {
            XEvent event;
            XNextEvent (connection, &event);
            switch (event.type)
            {
                case CreateNotify:
                    appeared.push_back (event.xcreatewindow.window);
                    events.windows = true;
                    break;
                case ReparentNotify:
                    appeared.push_back (event.xreparent.window);
                    events.windows = true;
                    break;
                case DestroyNotify:
                case MapNotify:
                case UnmapNotify:
                case ConfigureNotify:
                case GravityNotify:
                case CirculateNotify:
                    events.windows = true;
                    break;
                default:
                    if (damageAvailable && event.type == damageEventBase + XDamageNotify)
                    {
                        const auto& notify = reinterpret_cast<const XDamageNotifyEvent&> (event);
                        if (notify.damage == damage && damage != 0)
                        {
                            events.drawn = true;
                            XDamageSubtract (connection, damage, None, None);
                        }
                    }
                    break;
            }
        }
        if (! appeared.empty())
        {
            // A window that appears may have children by now: they are
            // watched too (their own new ones then report themselves).
            QuietErrors quiet;
            for (auto window : appeared)
                watchTree (window);
        }
        if (events.any())
            return events;

        const auto left = std::chrono::duration_cast<std::chrono::milliseconds> (deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0)
            return events;
        pollfd descriptor { ConnectionNumber (connection), POLLIN, 0 };
        const int ready = ::poll (&descriptor, 1, (int) std::min<long long> (left + 1, 60000));
        if (ready < 0 && errno != EINTR)
            return events;
    }
}
} // namespace tarn::validate::x11
