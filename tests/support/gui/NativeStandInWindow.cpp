#include "support/gui/NativeStandInWindow.h"

#include <X11/Xlib.h>

#include <cstdlib>

namespace tarn::test
{
unsigned long nativeStandInWindow()
{
    static const unsigned long window = []
    {
        // The display the framework connects to: DISPLAY, or :0.0 when it
        // is unset. The connection stays open: the window lives as long as
        // it does.
        const char* name = std::getenv ("DISPLAY");
        auto* display = XOpenDisplay (name != nullptr && *name != 0 ? name : ":0.0");
        if (display == nullptr)
            return 0ul;
        const auto made = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, 1, 1, 0, 0, 0);
        // Wait for the server, so that the window exists before the
        // framework's own connection names it.
        XSync (display, False);
        return (unsigned long) made;
    }();
    return window;
}
} // namespace tarn::test
