// The harness itself: real dispatch of mouse and keyboard input without a
// display, repaint bookkeeping, pictures and the embedded fonts.
#include "lookandfeel/Fonts.h"
#include "lookandfeel/Palette.h"
#include "support/gui/HeadlessWindow.h"
#include "support/gui/Snapshots.h"

#include <gtest/gtest.h>

namespace
{
using tarn::test::HeadlessWindow;

// Two focusable 100-pixel buttons side by side; only the first counts its clicks.
struct TwoButtons final : juce::Component
{
    TwoButtons()
    {
        for (auto* b : { &first, &second })
        {
            addAndMakeVisible (*b);
            // Both buttons want focus, so Tab traversal has two stops.
            b->setWantsKeyboardFocus (true);
        }
        first.onClick = [this] { ++firstClicks; };
        // The window takes this 200×40 size from its content.
        setSize (200, 40);
    }
    void resized() override
    {
        first.setBounds (0, 0, 100, 40);
        second.setBounds (100, 0, 100, 40);
    }

    juce::TextButton first { "First" }, second { "Second" };
    int firstClicks = 0;
};
} // namespace

TEST (HeadlessWindow, ClickGoesThroughTheFrameworksDispatch)
{
    TwoButtons content;
    HeadlessWindow window (content);

    // Moving first makes the button's isOver state hold before the press.
    window.moveTo ({ 50, 20 });
    EXPECT_TRUE (content.first.isOver());
    window.press ({ 50, 20 });
    EXPECT_TRUE (content.first.isDown());
    window.release();
    EXPECT_EQ (content.firstClicks, 1);

    // Pressed on the button, released outside it: no click.
    window.press ({ 50, 20 });
    // The drag ends over the second button, and a TextButton only clicks when released over
    // itself.
    window.dragTo ({ 150, 20 });
    window.release();
    EXPECT_EQ (content.firstClicks, 1);
}

TEST (HeadlessWindow, TabMovesTheKeyboardFocus)
{
    TwoButtons content;
    HeadlessWindow window (content);
    // Focus is set directly; the Tab below then goes through the peer's handleKeyPress.
    content.first.grabKeyboardFocus();
    ASSERT_TRUE (content.first.hasKeyboardFocus (false));
    window.pressKey (juce::KeyPress (juce::KeyPress::tabKey));
    EXPECT_TRUE (content.second.hasKeyboardFocus (false));
}

TEST (HeadlessWindow, ComponentsHaveAccessibilityHandlers)
{
    // As in a real window: what a screen reader would ask the components.
    TwoButtons content;
    // Handlers appear only once the component sits in a window on the desktop.
    EXPECT_EQ (content.first.getAccessibilityHandler(), nullptr); // not on the desktop yet
    HeadlessWindow window (content);
    auto* handler = content.first.getAccessibilityHandler();
    ASSERT_NE (handler, nullptr);
    EXPECT_EQ (handler->getRole(), juce::AccessibilityRole::button);
    EXPECT_EQ (handler->getTitle(), "First");
}

TEST (HeadlessWindow, CountsRepaints)
{
    TwoButtons content;
    HeadlessWindow window (content);
    // Painting and resetting first keeps the repaints from construction out of the counts.
    window.paintPendingRepaints();
    window.resetRepaintCounters();

    content.second.repaint();
    EXPECT_EQ (window.getNumRepaintRequests(), 1);
    // The second button spans x 100–200, so the pending area is exactly its rectangle in content
    // coordinates.
    EXPECT_EQ (window.getPendingRepaints().getBounds(), juce::Rectangle<int> (100, 0, 100, 40));
    // The first paint draws the one dirty rectangle and clears the list, so the second paint draws
    // none.
    EXPECT_EQ (window.paintPendingRepaints(), 1);
    EXPECT_EQ (window.paintPendingRepaints(), 0);
}

TEST (HeadlessWindow, DeliversQueuedMessages)
{
    bool called = false;
    // callAsync only queues the lambda; the flag turns true once the loop delivers it, within the
    // default 5000 ms.
    juce::MessageManager::callAsync ([&] { called = true; });
    EXPECT_TRUE (tarn::test::dispatchMessagesUntil ([&] { return called; }));
}

TEST (Snapshots, RenderAtScaleOneAndTwo)
{
    struct Square final : juce::Component
    {
        void paint (juce::Graphics& g) override
        {
            g.fillAll (Palette::deepPurple);
            g.setColour (Palette::signalCyan);
            g.fillRect (10, 10, 20, 20);
            g.setColour (Palette::paleGrey);
            g.setFont (Fonts::semiboldFont().withHeight (14.0f));
            g.drawText ("Open Sans", 0, 30, 100, 20, juce::Justification::centred);
        }
    } square;
    square.setSize (100, 50);

    // The picture at scale 2 is expected at twice the width of the one at scale 1.
    const auto pictures = tarn::test::snapshot (square, "harness/square");
    ASSERT_EQ (pictures.scale1.getWidth(), 100);
    ASSERT_EQ (pictures.scale2.getWidth(), 200);
    for (const auto& [image, scale] : { std::pair { pictures.scale1, 1.0f }, std::pair { pictures.scale2, 2.0f } })
    {
        // Both pictures are checked at the same logical points, and at scale 2 the cyan square is
        // expected at (20, 20, 40, 40).
        EXPECT_TRUE (tarn::test::pixelIsAtScale (image, scale, 5, 5, Palette::deepPurple));
        EXPECT_TRUE (tarn::test::pixelIsAtScale (image, scale, 20, 20, Palette::signalCyan));
        EXPECT_EQ (tarn::test::boundsOfColour (image, Palette::signalCyan), juce::Rectangle<int> (10, 10, 20, 20) * scale);
    }
    // The scale-2 picture is expected to be written under the snapshot folder with the @2x suffix.
    EXPECT_TRUE (tarn::test::getSnapshotFolder().getChildFile ("harness/square@2x.png").existsAsFile());
}

TEST (Fonts, TheThreeFacesAreEmbedded)
{
    // One embedded font per weight, each reporting its own style name.
    EXPECT_EQ (Fonts::regularFont().getTypefaceStyle(), "Regular");
    EXPECT_EQ (Fonts::lightFont().getTypefaceStyle(), "Light");
    EXPECT_EQ (Fonts::semiboldFont().getTypefaceStyle(), "Semibold");
    EXPECT_FLOAT_EQ (Fonts::regularFont().getHeight(), 14.0f);
    EXPECT_TRUE (Fonts::lightFont().getTypefaceName().startsWith ("Open Sans"));
}

TEST (HeadlessWindowWithDisplay, HoverFollowsTheLivePointer)
{
    // Hover reads the live pointer, which exists only with a display.
    TARN_REQUIRE_DISPLAY();
    TwoButtons content;
    HeadlessWindow window (content);
    window.moveTo ({ 150, 20 });
    EXPECT_TRUE (content.second.isMouseOver());
    // The pointer is at x=150 in the content and the second button starts at x=100, so the
    // relative position is (50, 20).
    EXPECT_EQ (content.second.getMouseXYRelative(), juce::Point<int> (50, 20));
    window.leave();
    // leave() moves the pointer to -windowPosition, the screen's origin, which is outside the
    // window.
    EXPECT_FALSE (content.isMouseOver (true));
}

// Components that change the mouse cursor (a resizer's corner, a text field,
// a custom one) as the pointer moves over them and while a drag holds one:
// the framework sets the cursor on the peer's native window. Under a display
// that goes to the X server, which ends the program on a window it does not
// know; headless it goes nowhere. Either way the gestures arrive.
TEST (HeadlessWindowWithDisplay, CursorChangesReachARealWindow)
{
    // Three areas with different cursors: two standard shapes and one built from an image.
    struct Cursors final : juce::Component
    {
        Cursors()
        {
            for (auto* c : { &ibeam, &hand, &custom })
                addAndMakeVisible (*c);
            ibeam.setMouseCursor (juce::MouseCursor::IBeamCursor);
            hand.setMouseCursor (juce::MouseCursor::PointingHandCursor);
            juce::Image image (juce::Image::ARGB, 16, 16, true);
            juce::Graphics (image).fillAll (juce::Colours::red);
            custom.setMouseCursor (juce::MouseCursor (image, 8, 8));
            setSize (300, 100);
        }
        void resized() override
        {
            ibeam.setBounds (0, 0, 100, 100);
            hand.setBounds (100, 0, 100, 100);
            custom.setBounds (200, 0, 100, 100);
        }
        struct Area final : juce::Component
        {
            void mouseDown (const juce::MouseEvent&) override { ++presses; }
            // The cursor also changes during a drag and on release, so a gesture in progress sets
            // cursors too.
            void mouseDrag (const juce::MouseEvent&) override { setMouseCursor (juce::MouseCursor::DraggingHandCursor); }
            void mouseUp (const juce::MouseEvent&) override { setMouseCursor (juce::MouseCursor::NormalCursor); }
            int presses = 0;
        };
        Area ibeam, hand, custom;
    };

    Cursors content;
    HeadlessWindow window (content);
    // The pointer sweeps across all three areas and back, forcing a cursor update at each stop.
    for (float x : { 50.0f, 150.0f, 250.0f, 150.0f, 50.0f })
    {
        window.moveTo ({ x, 50.0f });
        juce::Desktop::getInstance().getMainMouseSource().forceMouseCursorUpdate();
    }
    window.press ({ 150.0f, 50.0f });
    window.dragTo ({ 160.0f, 60.0f });
    window.release();
    window.click ({ 250.0f, 50.0f });
    // Delivers whatever messages the gestures queued before the pointer leaves.
    tarn::test::dispatchPendingMessages();
    window.leave();
    // Reaching these checks means the program survived every cursor change, and each area was
    // pressed exactly once.
    EXPECT_EQ (content.hand.presses, 1);
    EXPECT_EQ (content.custom.presses, 1);
}
