#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The maker's logo (217 x 40, transparent background) in the editor's top row
// and in the information window. The logo fills the height or the width,
// whichever needs the larger scale, left-aligned and centred vertically;
// what extends beyond the component is cut off, so a title 20 pixels wide
// shows only the mark at the logo's left end.
//
// The logo is decoded once through the framework's image cache and shared by
// every title; where the drawing scale asks for more pixels than the logo
// has (a window at scale 2), the logo drawn at twice the resolution is used
// instead, laid out exactly alike. Message thread only.
class Title : public juce::Component
{
public:
    Title();
    ~Title() override;

    // The logo's size in the layout.
    static constexpr int logoWidth = 217, logoHeight = 40;

    // The transform that places a logo of logoWidth x logoHeight in the
    // given size (scale, then the vertical shift).
    static juce::AffineTransform getLogoTransform (int width, int height);

    void paint (juce::Graphics& g) override;

protected:
    // An image titled with the product's name, for screen readers.
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

private:
    juce::Image logo, logoAtTwice;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Title)
};
