#pragma once

#include "dialogs/BlurBackgroundComponent.h"

// Covers the window while the plug-in is bypassed from its own bypass
// button: the veiled window with one large red resume button in the middle
// (30 % of the width and height). A click anywhere on it, the resume button,
// or Escape hides it; the editor, its listener, then engages the processing
// again. It keeps the default required size (0 x 0), so showing it never
// enlarges the window. Message thread only.
class BypassOverlay : public BlurBackgroundComponent
{
public:
    BypassOverlay();
    ~BypassOverlay() override;

    juce::ShapeButton& getResumeButton() noexcept { return resumeButton; }

    void show() override;
    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent& event) override;
    bool keyPressed (const juce::KeyPress& key) override;

private:
    void layOut();

    juce::ShapeButton resumeButton;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BypassOverlay)
};
