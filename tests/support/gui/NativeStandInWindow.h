#pragma once

// Xlib stays in its own file (its macros, KeyPress among them, clash with
// the framework's names).
namespace tarn::test
{
// An unmapped 1 x 1 X window on the framework's display (DISPLAY, else
// :0.0), made through the test program's own connection on first use and
// kept until the program ends (the framework's connection buffers its
// requests, so a window it may still name is never destroyed under it); 0
// when there is no display.
unsigned long nativeStandInWindow();
} // namespace tarn::test
