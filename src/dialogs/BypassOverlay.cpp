/*
 * Builds the bypass overlay on the veiled-dialogue base. It holds one resume button over the
 * middle 30 % of the overlay and has three ways out: the button, a click elsewhere on the veil and
 * Escape. All three call hide(), which the base reports to its listeners.
 */
#include "dialogs/BypassOverlay.h"

#include "lookandfeel/Icons.h"
#include "lookandfeel/Palette.h"

BypassOverlay::BypassOverlay() : resumeButton ("bypass", Palette::alertRed, Palette::mutedPurple, Palette::paleGrey)
{
    setName ("BypassOverlay");
    setTitle ("Bypassed");

    resumeButton.setShape (Icons::createResumePath(), false, true, true);
    resumeButton.setTooltip ("Resume");
    resumeButton.setTitle ("Resume");
    resumeButton.onClick = [this] { hide(); };
    addAndMakeVisible (resumeButton);
}

BypassOverlay::~BypassOverlay() = default;

void BypassOverlay::show()
{
    BlurBackgroundComponent::show();
    // Lays out again because covering the parent may leave the size unchanged, and then no
    // resized() follows.
    layOut();
}

void BypassOverlay::paint (juce::Graphics& g) { paintBackground (g); }

void BypassOverlay::resized()
{
    BlurBackgroundComponent::resized();
    layOut();
}

void BypassOverlay::layOut()
{
    // For a 600 x 400 overlay, c is 180 and d is 120, so the button sits at (210, 140).
    const int c = (int) (getWidth() * 0.3), d = (int) (getHeight() * 0.3);
    resumeButton.setBounds ((getWidth() - c) / 2, (getHeight() - d) / 2, c, d);
}

// A click on the resume button goes to the button, so this only catches clicks on the veil around
// it.
void BypassOverlay::mouseDown (const juce::MouseEvent&) { hide(); }

bool BypassOverlay::keyPressed (const juce::KeyPress& key)
{
    if (key == juce::KeyPress::escapeKey)
    {
        hide();
        return true;
    }
    return BlurBackgroundComponent::keyPressed (key);
}
