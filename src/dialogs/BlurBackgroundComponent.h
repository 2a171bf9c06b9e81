#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The base of every dialogue that covers the whole plug-in window. When shown
// it takes a picture of its parent as it looks at that moment (without the
// dialogue), stretches the picture over its whole area and lays a veil of the
// background colour at alpha 0xb2 over it: the controls stay faintly visible
// behind the dialogue and cannot be reached. No blur filter runs: a
// convolution over the window would cost far more than the one snapshot.
//
// Listeners (the editor) hear of a dialogue just before it is shown, so they
// can grow the window to the required size first, and just after it is
// hidden. Each transition is reported once: show() on a shown dialogue and
// hide() on a hidden one change nothing the listeners need to hear about.
//
// Keyboard: the dialogue is a keyboard focus container. Showing it moves the
// focus to its first control, Tab cycles through its controls only, Enter or
// Space presses the focused button, and hiding it gives the focus back to
// the component that had it before. Once Tab has moved the focus, a ring
// marks the focused button.
//
// Screen readers meet it as a dialogue window named by its title. The
// picture is dropped while the dialogue is hidden.
//
// Owners add a dialogue hidden (addChildComponent) above the other children.
// Subclasses call paintBackground() first in their paint(). Message thread only.
class BlurBackgroundComponent : public juce::Component,
                                private juce::FocusChangeListener
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        // Called before the dialogue is shown (isShown true) and after it was
        // hidden (false). A listener may resize the dialogue's parent here.
        virtual void dialogueVisibilityChanged (BlurBackgroundComponent& dialogue, bool isShown) = 0;
    };

    BlurBackgroundComponent();
    ~BlurBackgroundComponent() override;

    // Makes the dialogue appear over its whole parent: tells the listeners,
    // covers the parent, takes the snapshot, comes to the front and shows.
    // Without a parent only the listeners hear of it (it appears when shown
    // again with a parent). On a dialogue that is already shown it only
    // keeps it in front and covering its parent. Subclasses extend it and
    // call the base first.
    virtual void show();
    // Makes it disappear and then tells the listeners (nothing when it is not shown).
    void hide();
    // Between show() and hide().
    bool isShown() const noexcept { return shown; }

    void addListener (Listener* listener);
    void removeListener (Listener* listener);

    // The smallest parent size the dialogue needs (0 x 0 by default); the
    // listener grows the window to it before the dialogue is shown.
    void setRequiredSize (int width, int height) noexcept;
    int getRequiredWidth() const noexcept { return requiredWidth; }
    int getRequiredHeight() const noexcept { return requiredHeight; }

    // The parent's size before the dialogue was shown: written by the
    // listener when it is shown, read by it when it is hidden.
    void setPreviousSize (int width, int height) noexcept;
    int getPreviousWidth() const noexcept { return previousWidth; }
    int getPreviousHeight() const noexcept { return previousHeight; }

    // The colour of the veil (deepPurple by default); it is drawn at veilAlpha.
    void setBackgroundColour (juce::Colour colour);
    juce::Colour getBackgroundColour() const noexcept { return backgroundColour; }
    static constexpr juce::uint8 veilAlpha = 0xb2;

    // The picture of the parent taken by show() and by resizes while shown
    // (null while hidden).
    const juce::Image& getSnapshot() const noexcept { return snapshot; }

    // Draws the snapshot stretched over the component and the veil over it.
    void paintBackground (juce::Graphics& g) const;

    // Retakes the snapshot while shown (the dialogue follows its parent's size).
    void resized() override;

    void paintOverChildren (juce::Graphics& g) override;
    bool keyPressed (const juce::KeyPress& key) override;
    void focusOfChildComponentChanged (FocusChangeType cause) override;

protected:
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

private:
    void appear (juce::Component& parent);
    void takeSnapshot();
    void moveFocusIn();
    juce::Rectangle<float> getFocusRing() const;
    void updateFocusRing();
    void globalFocusChanged (juce::Component* focusedComponent) override;
    void followFocus (bool shouldFollow);

    int requiredWidth = 0, requiredHeight = 0;
    int previousWidth = 0, previousHeight = 0;
    juce::Image snapshot;
    juce::ListenerList<Listener> listeners;
    juce::Colour backgroundColour;
    juce::Component::SafePointer<juce::Component> focusBeforeShowing;
    juce::Rectangle<int> paintedFocusRing;
    bool focusMovedByKeyboard = false;
    bool shown = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BlurBackgroundComponent)
};
