#include "dialogs/BlurBackgroundComponent.h"

#include "lookandfeel/Palette.h"

BlurBackgroundComponent::BlurBackgroundComponent() : backgroundColour (Palette::deepPurple)
{
    setBufferedToImage (true);
    setFocusContainerType (FocusContainerType::keyboardFocusContainer);
    setVisible (false);
}

BlurBackgroundComponent::~BlurBackgroundComponent() { followFocus (false); }

//==============================================================================
void BlurBackgroundComponent::show()
{
    if (shown)
    {
        // Already up (the editor shows the error window on every timer tick
        // while an error stands): keep covering the parent, take no new
        // picture (it would hold the dialogue itself) and tell no one again.
        if (auto* parent = getParentComponent())
        {
            if (! isVisible())
                appear (*parent);
            else
            {
                setBounds (parent->getLocalBounds());
                toFront (false);
            }
        }
        return;
    }

    shown = true;
    const juce::Component::BailOutChecker checker (this);
    listeners.callChecked (checker, [this] (Listener& l) { l.dialogueVisibilityChanged (*this, true); });
    if (checker.shouldBailOut())
        return;

    // The listener may have resized the parent: measure it only now.
    if (auto* parent = getParentComponent())
        appear (*parent);
}

void BlurBackgroundComponent::appear (juce::Component& parent)
{
    setBounds (parent.getLocalBounds());
    takeSnapshot();
    toFront (false);
    focusMovedByKeyboard = false;
    setVisible (true);
    followFocus (true);
    moveFocusIn();
}

void BlurBackgroundComponent::hide()
{
    if (! shown)
        return;
    shown = false;

    const bool hadFocus = hasKeyboardFocus (true);
    const auto returnFocusTo = focusBeforeShowing;
    focusBeforeShowing = nullptr;

    followFocus (false);
    setVisible (false);
    snapshot = {}; // the next show() takes a new one
    if (hadFocus && returnFocusTo != nullptr && returnFocusTo->isShowing())
        returnFocusTo->grabKeyboardFocus();

    const juce::Component::BailOutChecker checker (this);
    listeners.callChecked (checker, [this] (Listener& l) { l.dialogueVisibilityChanged (*this, false); });
}

void BlurBackgroundComponent::addListener (Listener* listener) { listeners.add (listener); }

void BlurBackgroundComponent::removeListener (Listener* listener) { listeners.remove (listener); }

void BlurBackgroundComponent::setRequiredSize (int width, int height) noexcept
{
    requiredWidth = width;
    requiredHeight = height;
}

void BlurBackgroundComponent::setPreviousSize (int width, int height) noexcept
{
    previousWidth = width;
    previousHeight = height;
}

void BlurBackgroundComponent::setBackgroundColour (juce::Colour colour)
{
    if (colour != backgroundColour)
    {
        backgroundColour = colour;
        repaint();
    }
}

//==============================================================================
void BlurBackgroundComponent::takeSnapshot()
{
    auto* parent = getParentComponent();
    if (parent == nullptr)
        return;

    // A shown dialogue stays out of its own picture: at alpha 0 the
    // framework skips it while the parent paints.
    const bool hideSelf = isVisible() && getAlpha() > 0.0f;
    if (hideSelf)
        setAlpha (0.0f);
    // At the window's pixel density (a host's scale factor of 2 draws the
    // window at twice the pixels), so the picture behind stays sharp.
    const auto scale = juce::jlimit (1.0f, 4.0f, juce::Component::getApproximateScaleFactorForComponent (parent));
    snapshot = parent->createComponentSnapshot (parent->getLocalBounds(), true, scale);
    if (hideSelf)
        setAlpha (1.0f);

    repaint();
}

void BlurBackgroundComponent::resized()
{
    // A hidden dialogue takes its picture when it is shown.
    if (isVisible())
        takeSnapshot();
}

void BlurBackgroundComponent::paintBackground (juce::Graphics& g) const
{
    g.setOpacity (1.0f);

    if (snapshot.isValid() && snapshot.getWidth() > 0 && snapshot.getHeight() > 0)
        g.drawImageTransformed (snapshot, juce::AffineTransform::scale ((float) getWidth() / (float) snapshot.getWidth(),
                                                                        (float) getHeight() / (float) snapshot.getHeight()));

    g.setColour (backgroundColour.withAlpha (veilAlpha));
    g.fillRect (getLocalBounds());
}

//==============================================================================
void BlurBackgroundComponent::moveFocusIn()
{
    if (! isShowing() || hasKeyboardFocus (true))
        return;

    focusBeforeShowing = getCurrentlyFocusedComponent();
    if (auto traverser = createKeyboardFocusTraverser())
        if (auto* first = traverser->getDefaultComponent (this))
            first->grabKeyboardFocus();
}

juce::Rectangle<float> BlurBackgroundComponent::getFocusRing() const
{
    if (! focusMovedByKeyboard)
        return {};
    auto* focused = getCurrentlyFocusedComponent();
    if (focused == nullptr || ! isParentOf (focused) || dynamic_cast<juce::Button*> (focused) == nullptr)
        return {};
    return getLocalArea (focused, focused->getLocalBounds()).toFloat().expanded (2.5f);
}

void BlurBackgroundComponent::paintOverChildren (juce::Graphics& g)
{
    const auto ring = getFocusRing();
    if (ring.isEmpty())
        return;

    g.setColour (Palette::paleGrey.withAlpha (0xb0));
    g.drawRoundedRectangle (ring, 3.0f, 1.0f);
}

bool BlurBackgroundComponent::keyPressed (const juce::KeyPress& key)
{
    // Tab moves through the dialogue's controls (it is their focus
    // container) and from now on the ring shows where the focus is.
    if (key.isKeyCode (juce::KeyPress::tabKey) && ! key.getModifiers().testFlags (juce::ModifierKeys::ctrlAltCommandModifiers))
        if (auto* focused = getCurrentlyFocusedComponent(); focused != nullptr && isParentOf (focused))
        {
            focusMovedByKeyboard = true;
            focused->moveKeyboardFocusToSibling (! key.getModifiers().isShiftDown());
            updateFocusRing();
            return true;
        }

    // Buttons answer Enter themselves; Space presses them too.
    if (key == juce::KeyPress::spaceKey)
        if (auto* button = dynamic_cast<juce::Button*> (getCurrentlyFocusedComponent()))
            if (isParentOf (button) && button->isEnabled())
            {
                button->triggerClick();
                return true;
            }

    return false;
}

void BlurBackgroundComponent::focusOfChildComponentChanged (FocusChangeType cause)
{
    if (cause == focusChangedByTabKey)
        focusMovedByKeyboard = true;
    updateFocusRing();
}

void BlurBackgroundComponent::globalFocusChanged (juce::Component*) { updateFocusRing(); }

void BlurBackgroundComponent::updateFocusRing()
{
    // Only where the ring was and where it is now.
    const auto outline = getFocusRing();
    const auto ring = outline.isEmpty() ? juce::Rectangle<int>() : outline.getSmallestIntegerContainer().expanded (1);
    if (ring == paintedFocusRing)
        return;
    repaint (paintedFocusRing);
    paintedFocusRing = ring;
    repaint (paintedFocusRing);
}

void BlurBackgroundComponent::followFocus (bool shouldFollow)
{
    // While shown, every change of focus may move the ring (a click, a
    // screen reader); the framework tells its listeners asynchronously.
    if (shouldFollow)
        juce::Desktop::getInstance().addFocusChangeListener (this);
    else
        juce::Desktop::getInstance().removeFocusChangeListener (this);
}

std::unique_ptr<juce::AccessibilityHandler> BlurBackgroundComponent::createAccessibilityHandler()
{
    return std::make_unique<juce::AccessibilityHandler> (*this, juce::AccessibilityRole::dialogWindow);
}
