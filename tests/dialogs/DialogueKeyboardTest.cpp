// Keyboard and screen readers: the dialogues take the focus when shown, Tab
// cycles through their buttons only, Enter and Space press the focused
// button, Escape closes, the focus returns where it was; and what the
// framework's accessibility handlers tell a screen reader (titles, roles,
// the press action).
#include "dialogs/BypassOverlay.h"
#include "dialogs/DialogueBox.h"
#include "dialogs/DialogueFixture.h"
#include "dialogs/ErrorWindow.h"
#include "dialogs/FormatCompatibilityPopupMessage.h"
#include "dialogs/InformationWindow.h"

#include <gtest/gtest.h>

namespace
{
using namespace tarn::test;

// Key presses shared by the tests; shift-Tab moves the focus backwards.
const juce::KeyPress tab (juce::KeyPress::tabKey);
const juce::KeyPress shiftTab (juce::KeyPress::tabKey, juce::ModifierKeys::shiftModifier, 0);
const juce::KeyPress enter (juce::KeyPress::returnKey);
const juce::KeyPress space (juce::KeyPress::spaceKey);
const juce::KeyPress escape (juce::KeyPress::escapeKey);

// The component that holds the keyboard focus, or nullptr when none does.
juce::Component* focused() { return juce::Component::getCurrentlyFocusedComponent(); }

// The editor's own button that opened the dialogue, holding the focus before.
struct Opener
{
    explicit Opener (EditorStage& stage)
    {
        button.setBounds (10, 40, 60, 24);
        stage.addAndMakeVisible (button);
    }
    juce::TextButton button { "Open" };
};

TEST_F (DialogueTest, InformationWindowByKeyboard)
{
    EditorStage stage (800, 600);
    Opener opener (stage);
    InformationWindow window;
    stage.addDialogue (window);
    // The headless window is made before the grab, so the opener is on screen when it takes the
    // focus.
    HeadlessWindow headless (stage);
    opener.button.grabKeyboardFocus();
    ASSERT_EQ (focused(), &opener.button);

    window.show();
    // child throws when no child has the name, so a renamed button fails the test instead of
    // giving a null reference.
    auto& ok = child<juce::TextButton> (window, "okButton");
    auto& licence = child<juce::TextButton> (window, "licenceButton");
    EXPECT_EQ (focused(), &ok) << "OK has the focus when the window opens";

    // Tab cycles through the window's buttons and never reaches the editor behind it.
    EXPECT_TRUE (headless.pressKey (tab));
    EXPECT_EQ (focused(), &licence);
    headless.pressKey (tab);
    EXPECT_EQ (focused(), &ok);
    headless.pressKey (shiftTab);
    EXPECT_EQ (focused(), &licence);

    // A ring marks the button Tab moved to.
    const auto image = headless.getWindowImage();
    // The middle of the top edge of the licence button's bounds grown by 2.5, where the focus ring
    // is drawn.
    const auto ringPoint = licence.getBounds().toFloat().expanded (2.5f).getCentre().withY ((float) licence.getY() - 2.5f);
    EXPECT_TRUE (pixelIs (image, (int) ringPoint.x, (int) ringPoint.y, Palette::paleGrey, 90)) << ringPoint.toString();
    writeSnapshot (image, "dialogs/InformationWindow-keyboard-focus");

    // Enter presses the licence button: the licence text is revealed and can be reached with Tab.
    EXPECT_TRUE (headless.pressKey (enter));
    // The reveal is checked only after pending messages are dispatched.
    dispatchPendingMessages();
    ASSERT_TRUE (window.isLicenceTextShown());
    headless.pressKey (tab);
    // Once revealed, the read-only licence text joins the Tab order between the licence button and
    // OK, and Tab from it wraps to OK.
    EXPECT_EQ (focused(), &child<juce::TextEditor> (window, "new text editor"));
    headless.pressKey (tab);
    EXPECT_EQ (focused(), &ok);

    // Space presses OK: the window closes and the focus goes back to the opener.
    EXPECT_TRUE (headless.pressKey (space));
    dispatchPendingMessages();
    EXPECT_FALSE (window.isVisible());
    EXPECT_EQ (focused(), &opener.button);

    // Escape closes it too.
    window.show();
    EXPECT_EQ (focused(), &ok);
    EXPECT_TRUE (headless.pressKey (escape));
    // Escape hides the window without any dispatch. Together with the earlier Space, it makes two
    // hidden notices.
    EXPECT_FALSE (window.isVisible());
    EXPECT_EQ (stage.count (window, false), 2);
}

TEST_F (DialogueTest, DialogueBoxByKeyboard)
{
    EditorStage stage (580, 300);
    DialogueBox box;
    stage.addDialogue (box);
    HeadlessWindow headless (stage);
    // Sets only the message and hides Ok; Yes and No keep the visibility they already have.
    const auto ask = [&box]
    {
        box.setMessage ("Clear all recorded history?");
        box.okButton.setVisible (false);
        box.show();
    };

    struct Case
    {
        std::vector<juce::KeyPress> keys;
        bool result;
        const char* name;
    };
    // The expected answers alternate, so a key that left the previous answer in place would fail.
    // Tab from Yes reaches No, and a second Tab wraps back to Yes.
    const Case cases[] = {
        { { enter }, true, "Enter on Yes" },
        { { tab, space }, false, "Tab to No, Space" },
        { { tab, tab, space }, true, "Tab wraps to Yes" },
        { { escape }, false, "Escape answers No" },
    };
    for (const auto& c : cases)
    {
        ask();
        // Each show puts the focus on Yes, wherever it was when the box last closed.
        EXPECT_EQ (focused(), &box.yesButton) << c.name;
        for (const auto& key : c.keys)
            headless.pressKey (key);
        dispatchPendingMessages();
        EXPECT_FALSE (box.isVisible()) << c.name;
        EXPECT_EQ (box.getResult(), c.result) << c.name;
    }

    // A notice: Ok alone, pressed with Space or Escape.
    box.yesButton.setVisible (false);
    box.noButton.setVisible (false);
    box.okButton.setVisible (true);
    box.show();
    EXPECT_EQ (focused(), &box.okButton);
    headless.pressKey (tab);
    EXPECT_EQ (focused(), &box.okButton) << "nothing else to go to";
    headless.pressKey (escape);
    dispatchPendingMessages();
    EXPECT_FALSE (box.isVisible());
}

TEST_F (DialogueTest, BypassOverlayByKeyboard)
{
    // Enter and Space each press the focused resume button. Each key gets a fresh stage, so
    // exactly one hidden notice is expected every time.
    for (const auto& key : { enter, space })
    {
        EditorStage stage (580, 135);
        BypassOverlay overlay;
        stage.addDialogue (overlay);
        HeadlessWindow headless (stage);
        overlay.show();
        EXPECT_EQ (focused(), &overlay.getResumeButton());
        headless.pressKey (key);
        dispatchPendingMessages();
        EXPECT_FALSE (overlay.isVisible()) << key.getTextDescription();
        EXPECT_EQ (stage.count (overlay, false), 1);
    }
}

TEST_F (DialogueTest, ScreenReadersHearTitlesAndRoles)
{
    EditorStage stage (800, 600);
    InformationWindow information;
    ErrorWindow error;
    DialogueBox box;
    BypassOverlay overlay;
    // A host description with its type set by hand. The bubble is built for VST3 in Bitwig Studio,
    // which decides the texts checked below.
    juce::PluginHostType bitwig;
    bitwig.type = juce::PluginHostType::BitwigStudio;
    FormatCompatibilityPopupMessage bubble (juce::AudioProcessor::wrapperType_VST3, bitwig);
    for (auto* dialogue : std::initializer_list<BlurBackgroundComponent*> { &information, &error, &box, &overlay })
        stage.addDialogue (*dialogue);
    // The bubble is a plain child rather than a dialogue, so the stage is not its listener.
    stage.addAndMakeVisible (bubble);
    bubble.setBounds (531, 30, 278, 75);
    HeadlessWindow headless (stage);

    error.setMessage ("Unkown issue");
    box.setMessage ("Clear all recorded history?");
    // All four dialogues are shown before their handlers are read.
    for (auto* dialogue : std::initializer_list<BlurBackgroundComponent*> { &information, &error, &box, &overlay })
        dialogue->show();
    // triggerClick posts the click, so pending messages are dispatched to reveal the licence text
    // whose handler is checked below.
    child<juce::Button> (information, "licenceButton").triggerClick();
    dispatchPendingMessages();

    struct Case
    {
        juce::Component& component;
        juce::AccessibilityRole role;
        juce::String title;
        // Description and help default to empty, so where a case gives none, the check proves they
        // are empty.
        juce::String description = {};
        juce::String help = {};
    };
    const Case cases[] = {
        { information, juce::AccessibilityRole::dialogWindow, "About Tarn Limiter 2" },
        { child<juce::Component> (information, "okButton"), juce::AccessibilityRole::button, "OK" },
        { child<juce::Component> (information, "licenceButton"), juce::AccessibilityRole::button, "libsoxr Licence", {},
          "Show the licence of libsoxr, the sample rate converter" },
        { child<juce::Component> (information, "informationLabel"), juce::AccessibilityRole::label, "TARN" },
        { child<juce::Component> (information, "versionLabel"), juce::AccessibilityRole::label, "Limiter 2 2.0.0" },
        { child<juce::Component> (information, "creditLabel"), juce::AccessibilityRole::label,
          "Sample rate converter designed by\nRob Sykes (libsoxr)." },
        { child<juce::Component> (information, "new component"), juce::AccessibilityRole::image, "Tarn Limiter 2" },
        { child<juce::Component> (information, "new text editor"), juce::AccessibilityRole::staticText, "libsoxr licence" }, // read-only
        { error, juce::AccessibilityRole::dialogWindow, "An error occured!", "Unkown issue\n\nPlease report to Tarn Audio" },
        { box, juce::AccessibilityRole::dialogWindow, "Question", "Clear all recorded history?" },
        { box.yesButton, juce::AccessibilityRole::button, "Yes" },
        { box.noButton, juce::AccessibilityRole::button, "No" },
        { box.okButton, juce::AccessibilityRole::button, "Ok" },
        { overlay, juce::AccessibilityRole::dialogWindow, "Bypassed" },
        { overlay.getResumeButton(), juce::AccessibilityRole::button, "Resume", {}, "Resume" },
        { bubble, juce::AccessibilityRole::tooltip,
          "Remetering is not supported for VST3 in Bitwig Studio. Please use reset button to clear history.",
          "Please use VST2 for remetering support in BitWig." },
    };
    // Every component must have a handler and match its role, title, description and help exactly.
    // It must also not be ignored, and a button must offer the press action.
    for (const auto& c : cases)
    {
        auto* handler = c.component.getAccessibilityHandler();
        ASSERT_NE (handler, nullptr) << c.title;
        EXPECT_EQ (handler->getRole(), c.role) << c.title;
        EXPECT_EQ (handler->getTitle(), c.title);
        EXPECT_EQ (handler->getDescription(), c.description) << c.title;
        EXPECT_EQ (handler->getHelp(), c.help) << c.title;
        EXPECT_FALSE (handler->isIgnored()) << c.title;
        if (c.role == juce::AccessibilityRole::button)
        {
            EXPECT_TRUE (handler->getActions().contains (juce::AccessibilityActionType::press)) << c.title;
        }
    }

    // A screen reader's press closes the overlay like a click.
    ASSERT_TRUE (overlay.getResumeButton().getAccessibilityHandler()->getActions().invoke (juce::AccessibilityActionType::press));
    dispatchPendingMessages();
    EXPECT_FALSE (overlay.isVisible());
}
} // namespace
