// The bypass overlay: the resume button's place (30 % of the window,
// centred; worked case 580 x 135), hiding by a click anywhere, on the
// button or with Escape (the listener hears it once), no enlarging of the
// window, and its pictures.
#include "dialogs/BypassOverlay.h"
#include "dialogs/DialogueFixture.h"

#include <gtest/gtest.h>

namespace
{
using namespace tarn::test;

TEST_F (DialogueTest, ResumeButtonIsCentredAtThirtyPercent)
{
    struct Case
    {
        int width, height;
        juce::Rectangle<int> button;
    };
    const Case cases[] = {
        { 580, 135, { 203, 47, 174, 40 } },
        { 800, 600, { 280, 210, 240, 180 } },
        { 278, 700, { 97, 245, 83, 210 } }, // the narrow layout: c = 83, d = 210
    };
    for (const auto& c : cases)
    {
        EditorStage stage (c.width, c.height);
        BypassOverlay overlay;
        stage.addDialogue (overlay);
        overlay.show();
        // The stage grows on show to the larger of its own size and the dialogue's required size.
        // The overlay requires 0 x 0, so the stage keeps the size it was given.
        EXPECT_EQ (stage.getWidth(), c.width) << "the overlay never enlarges the window";
        EXPECT_EQ (stage.getHeight(), c.height);
        EXPECT_EQ (overlay.getBounds(), stage.getLocalBounds());
        EXPECT_EQ (overlay.getResumeButton().getBounds(), c.button) << c.width << " x " << c.height;
    }
}

TEST_F (DialogueTest, ResumeButtonLooks)
{
    BypassOverlay overlay;
    auto& resume = overlay.getResumeButton();
    EXPECT_EQ (resume.getName(), "bypass");
    EXPECT_EQ (resume.getTooltip(), "Resume");
    EXPECT_EQ (overlay.getRequiredWidth(), 0);
    EXPECT_EQ (overlay.getRequiredHeight(), 0);
}

TEST_F (DialogueTest, ClickAnywhereOrOnResumeOrEscapeHidesTheOverlay)
{
    enum class Way { clickOnOverlay, clickOnButton, rightClickOnOverlay, escape };
    const std::pair<Way, const char*> ways[] = {
        { Way::clickOnOverlay, "click on the overlay" },
        { Way::clickOnButton, "click on resume" },
        { Way::rightClickOnOverlay, "right click" },
        { Way::escape, "Escape" },
    };
    for (const auto& [way, name] : ways)
    {
        EditorStage stage (580, 135);
        BypassOverlay overlay;
        stage.addDialogue (overlay);
        // The headless window delivers the clicks and key presses to the stage as a real window
        // would.
        HeadlessWindow window (stage);
        overlay.show();
        ASSERT_TRUE (overlay.isVisible());

        switch (way)
        {
            // The button sits at (203, 47, 174, 40). So (40, 100) lies to the left of it and below
            // it, (290, 67) is its centre, and (500, 20) lies to the right of it and above it.
            case Way::clickOnOverlay: window.click ({ 40.0f, 100.0f }); break;
            case Way::clickOnButton: window.click ({ 290.0f, 67.0f }); break;
            case Way::rightClickOnOverlay: window.click ({ 500.0f, 20.0f }, juce::ModifierKeys::rightButtonModifier); break;
            case Way::escape: window.pressKey (juce::KeyPress (juce::KeyPress::escapeKey)); break;
        }
        // Pending messages are dispatched before the check, so it holds whether the hiding happens
        // at once or is posted.
        dispatchPendingMessages();
        EXPECT_FALSE (overlay.isVisible()) << name;
        EXPECT_EQ (stage.count (overlay, true), 1) << name;
        EXPECT_EQ (stage.count (overlay, false), 1) << name;
    }
}

TEST_F (DialogueTest, BypassOverlayPictures)
{
    struct Case
    {
        const char* name;
        int width, height;
    };
    const Case cases[] = { { "collapsed-580x135", 580, 135 }, { "expanded-800x600", 800, 600 } };
    for (const auto& c : cases)
    {
        EditorStage stage (c.width, c.height);
        BypassOverlay overlay;
        stage.addDialogue (overlay);
        // The stage is rendered before the overlay is shown, so the reference pixel below comes
        // from the window without the veil.
        const auto behind = renderComponent (stage);
        overlay.show();
        const auto pictures = snapshot (overlay, juce::String ("dialogs/BypassOverlay-") + c.name);
        const auto button = overlay.getResumeButton().getBounds();
        for (const auto& [image, scale] : bothScales (pictures))
        {
            // The red power symbol in the middle of the button: its bar at
            // the top centre; elsewhere the veiled window.
            const auto symbol = juce::Rectangle<float> ((float) button.getCentreX() - button.getHeight() / 2.0f + 2.0f,
                                                        button.getY() + 2.0f, button.getHeight() - 4.0f, button.getHeight() - 4.0f);
            // The symbol is a square of the button's height less 4, centred on the button, and
            // side keeps it within the button's width less 4. For 580 x 135 the square is (270,
            // 49, 36, 36) and side is 36, so the red is sought at (290, 67 - 10.8 = 56.2).
            const auto side = juce::jmin (symbol.getWidth(), (float) button.getWidth() - 4.0f);
            EXPECT_TRUE (pixelIsAtScale (image, scale, (float) button.getCentreX(), symbol.getCentreY() - side * 0.3f, Palette::alertRed, 30))
                << c.name << " @" << scale;
            // (5.5, height - 20.5) is the centre of pixel (5, height - 21), which the button never
            // covers. That pixel must equal the unveiled render's pixel with the veil colour laid
            // over it.
            EXPECT_TRUE (pixelIsAtScale (image, scale, 5.5f, c.height - 20.5f, veiled (behind.getPixelAt (5, c.height - 21)), 3))
                << c.name << " @" << scale;
        }
    }
}
} // namespace
