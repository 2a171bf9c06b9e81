#pragma once

#include "editor/ToggleNodeButton.h"
#include "editor/ToggleSwitch.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The dither panel: a title, an on/off switch and three radio buttons for the
// noise-shaping types 0, 1 and 2 ("LOW", "MEDUIM", "HIGH"), on a rounded
// plate with a separator under the switch and a short tick between each
// radio button and its label.
//
// The panel only shows and takes the choices: its owner sets the switch and
// the chosen button from the processor's dither settings and listens to the
// switch and the three buttons (Button::Listener or onClick) to store what
// the user chose. At most one of the three buttons is on (radio group 1).
//
// Message thread only.
class DitherComponent : public juce::Component
{
public:
    // Switches on the button of the given type (0 low, 1 medium, 2 high; any
    // other type switches none on) without notification; the three buttons
    // are enabled or not as given. The switch starts off.
    DitherComponent (int noiseShapeType, bool buttonsEnabled);
    ~DitherComponent() override;

    ToggleNodeButton lowButton, mediumButton, highButton;
    // The plate's outline (also the separator and the ticks) and its fill.
    juce::Colour panelOutlineColour, panelFillColour;

private:
    juce::Label titleLabel, noiseShapingLabel, lowLabel, mediumLabel, highLabel;

public:
    ToggleSwitch ditherSwitch;

    // The button of a noise-shaping type, null for a type without one.
    ToggleNodeButton* getNoiseShapeButton (int type) noexcept;
    // The type whose button is on; -1 when none is.
    int getSelectedNoiseShape() const noexcept;
    // The label beside a type's button, null for a type without one.
    const juce::Label* getTypeLabel (int type) const noexcept;

    static constexpr int radioGroupId = 1;
    static constexpr float cornerSize = 12.0f;

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DitherComponent)
};
