#include "support/gui/HeadlessWindow.h"
#include "support/gui/NativeStandInWindow.h"

namespace juce
{
// The framework's own step of the message loop (juce_linux_Messaging.cpp):
// delivers one message if there is one and returns whether it did.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace tarn::test
{
class HeadlessWindow::Peer final : public juce::ComponentPeer
{
public:
    Peer (juce::Component& component, int styleFlags, HeadlessWindow& ownerIn)
        : juce::ComponentPeer (component, styleFlags), owner (ownerIn), bounds (component.getBounds())
    {
    }

    // The framework gives components their accessibility handlers only in a
    // window with a handle, and it hands the handle to the X server as a
    // window where it sets the mouse cursor (whenever the component under
    // the pointer shows another cursor). A made-up handle there is a
    // BadWindow error, which ends a program that has installed no X error
    // handler (the framework installs one only in its own applications). So,
    // with a display, the handle is a real (unmapped) window; without one, a
    // token that the framework only compares.
    void* getNativeHandle() const override
    {
        if (const auto window = nativeStandInWindow())
            return reinterpret_cast<void*> (window);
        return const_cast<Peer*> (this);
    }
    void setVisible (bool) override {}
    void setTitle (const juce::String&) override {}
    void setBounds (const juce::Rectangle<int>& newBounds, bool) override
    {
        bounds = newBounds;
        handleMovedOrResized();
    }
    juce::Rectangle<int> getBounds() const override { return bounds; }
    juce::Point<float> localToGlobal (juce::Point<float> p) override { return p + bounds.getPosition().toFloat(); }
    juce::Point<float> globalToLocal (juce::Point<float> p) override { return p - bounds.getPosition().toFloat(); }
    using juce::ComponentPeer::globalToLocal;
    using juce::ComponentPeer::localToGlobal;
    void setMinimised (bool) override {}
    bool isMinimised() const override { return false; }
    void setFullScreen (bool) override {}
    bool isFullScreen() const override { return false; }
    void setIcon (const juce::Image&) override {}
    bool contains (juce::Point<int> localPos, bool) const override { return bounds.withZeroOrigin().contains (localPos); }
    OptionalBorderSize getFrameSizeIfPresent() const override { return {}; }
    juce::BorderSize<int> getFrameSize() const override { return {}; }
    bool setAlwaysOnTop (bool) override { return true; }
    void toFront (bool takeKeyboardFocus) override
    {
        handleBroughtToFront();
        if (takeKeyboardFocus)
            grabFocus();
    }
    void toBehind (juce::ComponentPeer*) override {}
    bool isFocused() const override { return focused; }
    void grabFocus() override
    {
        if (! focused)
        {
            focused = true;
            handleFocusGain();
        }
    }
    void textInputRequired (juce::Point<int>, juce::TextInputTarget&) override {}
    void repaint (const juce::Rectangle<int>& area) override
    {
        ++owner.numRepaintRequests;
        owner.pendingRepaints.add (area.getIntersection (bounds.withZeroOrigin()));
    }
    void performAnyPendingRepaintsNow() override { owner.paintPendingRepaints(); }
    void setAlpha (float) override {}
    juce::StringArray getAvailableRenderingEngines() override { return { "Software Renderer" }; }

private:
    HeadlessWindow& owner;
    juce::Rectangle<int> bounds;
    bool focused = false;
};

class HeadlessWindow::Host final : public juce::Component
{
public:
    explicit Host (HeadlessWindow& ownerIn) : owner (ownerIn) { setOpaque (true); }

    juce::ComponentPeer* createNewPeer (int styleFlags, void*) override { return new Peer (*this, styleFlags, owner); }

    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::black); }

    void childBoundsChanged (juce::Component* child) override { setSize (child->getWidth(), child->getHeight()); }

private:
    HeadlessWindow& owner;
};

bool hasDisplay()
{
    return juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr;
}

HeadlessWindow::HeadlessWindow (juce::Component& contentIn)
    : content (contentIn), host (std::make_unique<Host> (*this))
{
    // Away from the screen's corner, so that the pointer can leave the window.
    host->setTopLeftPosition (windowPosition);
    host->setSize (juce::jmax (1, content.getWidth()), juce::jmax (1, content.getHeight()));
    host->addAndMakeVisible (content);
    content.setTopLeftPosition (0, 0);
    host->addToDesktop (0);
    host->setVisible (true);
    getPeer().grabFocus();
    resetRepaintCounters();
}

HeadlessWindow::~HeadlessWindow()
{
    if (! buttonsDown.isAnyMouseButtonDown())
        leave();
    else
        release();
    host->removeChildComponent (&content);
    host->removeFromDesktop();
    host.reset();
}

juce::ComponentPeer& HeadlessWindow::getPeer() const
{
    auto* peer = host->getPeer();
    jassert (peer != nullptr);
    return *peer;
}

void HeadlessWindow::mouseEvent (juce::Point<float> position, juce::ModifierKeys buttons)
{
    lastPosition = position;
    clock += 20;
    auto modifiers = gestureModifiers.withoutMouseButtons().withFlags (buttons.getRawFlags());
    juce::ModifierKeys::currentModifiers = modifiers;
    // Where a display exists, the real pointer goes there too: the framework
    // reads the live pointer position for hover (isMouseOver, getMouseXYRelative).
    if (hasDisplay())
        juce::Desktop::setMousePosition (getPeer().localToGlobal (position).roundToInt());
    getPeer().handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, position, modifiers,
                                juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                juce::Time::currentTimeMillis() + clock);
}

void HeadlessWindow::moveTo (juce::Point<float> position) { mouseEvent (position, buttonsDown); }

void HeadlessWindow::press (juce::Point<float> position, juce::ModifierKeys modifiers)
{
    gestureModifiers = modifiers.withoutMouseButtons();
    auto button = modifiers.isAnyMouseButtonDown() ? modifiers.withOnlyMouseButtons()
                                                   : juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
    if (lastPosition != position || ! content.isMouseOver (true))
        mouseEvent (position, {});
    buttonsDown = button;
    mouseEvent (position, buttonsDown);
}

void HeadlessWindow::dragTo (juce::Point<float> position, int steps)
{
    const auto from = lastPosition;
    steps = juce::jmax (1, steps);
    for (int i = 1; i <= steps; ++i)
        mouseEvent (from + (position - from) * ((float) i / (float) steps), buttonsDown);
}

void HeadlessWindow::release()
{
    buttonsDown = {};
    mouseEvent (lastPosition, {});
    gestureModifiers = {};
    juce::ModifierKeys::currentModifiers = {};
}

void HeadlessWindow::click (juce::Point<float> position, juce::ModifierKeys modifiers)
{
    press (position, modifiers);
    release();
}

void HeadlessWindow::doubleClick (juce::Point<float> position)
{
    click (position);
    click (position);
}

void HeadlessWindow::wheel (juce::Point<float> position, float deltaY)
{
    if (lastPosition != position)
        moveTo (position);
    juce::MouseWheelDetails details;
    details.deltaX = 0.0f;
    details.deltaY = deltaY;
    details.isReversed = false;
    details.isSmooth = false;
    details.isInertial = false;
    clock += 20;
    getPeer().handleMouseWheel (juce::MouseInputSource::InputSourceType::mouse, position,
                                juce::Time::currentTimeMillis() + clock, details);
}

void HeadlessWindow::leave()
{
    mouseEvent (-windowPosition.toFloat(), {});
}

bool HeadlessWindow::pressKey (const juce::KeyPress& key)
{
    juce::ModifierKeys::currentModifiers = key.getModifiers();
    const bool used = getPeer().handleKeyPress (key);
    juce::ModifierKeys::currentModifiers = {};
    return used;
}

void HeadlessWindow::resetRepaintCounters()
{
    pendingRepaints.clear();
    numRepaintRequests = 0;
}

int HeadlessWindow::paintPendingRepaints()
{
    const auto size = host->getLocalBounds();
    if (! backing.isValid() || backing.getBounds() != size)
    {
        backing = juce::Image (juce::Image::ARGB, juce::jmax (1, size.getWidth()), juce::jmax (1, size.getHeight()), true);
        pendingRepaints = size;
    }

    pendingRepaints.clipTo (size);
    const int painted = pendingRepaints.getNumRectangles();
    if (painted > 0)
    {
        // One image over the bounding box of the dirty rectangles, as the
        // framework's Linux window does.
        juce::Graphics g (backing);
        g.reduceClipRegion (pendingRepaints);
        getPeer().handlePaint (g.getInternalContext());
    }
    pendingRepaints.clear();
    return painted;
}

juce::Image HeadlessWindow::getWindowImage()
{
    paintPendingRepaints();
    return backing.createCopy();
}

int dispatchPendingMessages()
{
    int delivered = 0;
    while (juce::dispatchNextMessageOnSystemQueue (true))
        ++delivered;
    return delivered;
}

bool dispatchMessagesUntil (const std::function<bool()>& predicate, int timeoutMilliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMilliseconds;
    while (! predicate())
    {
        if (juce::Time::getMillisecondCounter() >= end)
            return predicate();
        // The framework's own loop step, as MessageManager::runDispatchLoopUntil
        // does it (that one is compiled out with modal loops disabled).
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
    }
    return true;
}
} // namespace tarn::test
