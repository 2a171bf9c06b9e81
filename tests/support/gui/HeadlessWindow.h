#pragma once

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace tarn::test
{
// A desktop window that needs no display: the content component sits in a
// top-level component whose peer is our own. Mouse and keyboard input go
// through the framework's real dispatch (ComponentPeer::handleMouseEvent and
// handleKeyPress), so hover, press, drag, buttons, focus and Tab traversal
// behave as in a host's window. Repaints are collected instead of drawn, so a
// test can count what a component asked to repaint and paint it on demand.
//
// Positions are in the content's coordinates. Message thread only.
class HeadlessWindow
{
public:
    explicit HeadlessWindow (juce::Component& content);
    ~HeadlessWindow();

    HeadlessWindow (const HeadlessWindow&) = delete;
    HeadlessWindow& operator= (const HeadlessWindow&) = delete;

    juce::Component& getContent() const noexcept { return content; }
    juce::ComponentPeer& getPeer() const;

    // Mouse gestures. press/dragTo/release keep the button down between them;
    // the modifiers (shift, alt, ...) apply to the whole gesture.
    void moveTo (juce::Point<float> position);
    void press (juce::Point<float> position, juce::ModifierKeys modifiers = {});
    void dragTo (juce::Point<float> position, int steps = 4);
    void release();
    void click (juce::Point<float> position, juce::ModifierKeys modifiers = {});
    void doubleClick (juce::Point<float> position);
    void wheel (juce::Point<float> position, float deltaY);
    // Moves the pointer out of the window (mouseExit for whatever it was over).
    void leave();

    // A key press delivered to the focused component, as the host's window
    // would deliver it. Returns whether a component used it.
    bool pressKey (const juce::KeyPress& key);

    // The rectangles repainted since the last call (content coordinates);
    // paintPendingRepaints() draws them into the backing image like the
    // window would, and returns how many rectangles were drawn.
    const juce::RectangleList<int>& getPendingRepaints() const noexcept { return pendingRepaints; }
    int paintPendingRepaints();
    int getNumRepaintRequests() const noexcept { return numRepaintRequests; }
    void resetRepaintCounters();
    // What the window shows now (content size), with every pending repaint drawn.
    juce::Image getWindowImage();

    // The window's top-left corner on the screen.
    static constexpr juce::Point<int> windowPosition { 100, 100 };

private:
    class Peer;
    class Host;

    void mouseEvent (juce::Point<float> position, juce::ModifierKeys buttons);

    juce::Component& content;
    std::unique_ptr<Host> host;
    juce::ModifierKeys gestureModifiers, buttonsDown;
    juce::Point<float> lastPosition;
    juce::int64 clock = 0;
    juce::RectangleList<int> pendingRepaints;
    int numRepaintRequests = 0;
    juce::Image backing;
};

// Whether the framework has a display (an X server, such as Xvfb). Without
// one, input still goes through the framework's dispatch, but what reads the
// live pointer position (Component::isMouseOver, getMouseXYRelative) sees
// none; tests of that skip themselves (see TARN_REQUIRE_DISPLAY) and CTest
// runs them under Xvfb.
bool hasDisplay();
#define TARN_REQUIRE_DISPLAY()                                                            \
    do                                                                                    \
    {                                                                                     \
        if (! ::tarn::test::hasDisplay())                                                 \
            GTEST_SKIP() << "needs a display (run under xvfb-run; CTest does)";           \
    } while (false)

// Delivers the messages that are waiting on the message queue (async
// updates, callAsync, timer callbacks that are due), without blocking.
// Returns how many were delivered.
int dispatchPendingMessages();

// Runs the message loop until the predicate holds or the timeout passes.
// Returns whether the predicate held.
bool dispatchMessagesUntil (const std::function<bool()>& predicate, int timeoutMilliseconds = 5000);
} // namespace tarn::test
