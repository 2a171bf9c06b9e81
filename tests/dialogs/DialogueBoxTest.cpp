// The yes/no/ok box: its layout on a 300 x 100 window, the answers (Yes sets
// true, No false, Ok keeps the last) with one asynchronous change message
// per press, and its pictures as a question and as a notice.
#include "dialogs/DialogueBox.h"
#include "dialogs/DialogueFixture.h"

#include <gtest/gtest.h>

namespace
{
using namespace tarn::test;

// Counts the change messages the box sends, so the test can tell how many arrived and when.
struct ChangeCounter final : juce::ChangeListener
{
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
    int count = 0;
};

// Sets the box up as a question, with Yes and No visible and Ok hidden, then shows it.
void askQuestion (DialogueBox& box, const juce::String& text)
{
    box.setMessage (text);
    box.yesButton.setVisible (true);
    box.noButton.setVisible (true);
    box.okButton.setVisible (false);
    box.show();
}

// Sets the box up as a notice, with Ok as the only visible button.
void giveNotice (DialogueBox& box, const juce::String& text)
{
    box.setMessage (text);
    box.yesButton.setVisible (false);
    box.noButton.setVisible (false);
    box.okButton.setVisible (true);
    box.show();
}

TEST_F (DialogueTest, DialogueBoxLayoutOnThreeHundredByOneHundred)
{
    EditorStage stage (300, 100);
    DialogueBox box;
    stage.addDialogue (box);
    askQuestion (box, "Clear all history?");

    // The box fills the 300 x 100 stage. Its band is twice that height and hangs 50 above and 50
    // below it.
    EXPECT_EQ (box.getBounds(), juce::Rectangle<int> (0, 0, 300, 100));
    EXPECT_EQ (box.getBandArea(), juce::Rectangle<int> (0, -50, 300, 200));
    struct Case
    {
        juce::TextButton& button;
        juce::Rectangle<int> bounds;
        const char* text;
    };
    // Yes and No span 100 to 140 and 160 to 200, 20 apart around x = 150, and Ok is centred on 150
    // at 130 to 170. Ok's bounds are checked even though it is hidden.
    const Case cases[] = {
        { box.yesButton, { 100, 60, 40, 25 }, "Yes" },
        { box.noButton, { 160, 60, 40, 25 }, "No" },
        { box.okButton, { 130, 60, 40, 25 }, "Ok" },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (c.button.getBounds(), c.bounds) << c.text;
        EXPECT_EQ (c.button.getButtonText(), c.text);
    }
    EXPECT_FALSE (box.getResult()) << "no answer yet";
}

TEST_F (DialogueTest, EveryPressHidesTheBoxAndSendsOneChangeMessage)
{
    EditorStage stage (400, 200);
    DialogueBox box;
    stage.addDialogue (box);
    ChangeCounter counter;
    box.addChangeListener (&counter);
    HeadlessWindow window (stage);

    struct Case
    {
        const char* press;
        bool question;
        bool resultAfter;
    };
    // The answers alternate, so a press that failed to set the answer would be caught. Each Ok
    // follows a question, which shows that Ok keeps the answer it finds.
    const Case cases[] = {
        { "Yes", true, true },
        { "Ok", false, true }, // Ok keeps the last answer
        { "No", true, false },
        { "Ok", false, false },
        { "Yes", true, true },
    };
    int expectedMessages = 0;
    for (const auto& c : cases)
    {
        if (c.question)
            askQuestion (box, "Clear all history?");
        else
            giveNotice (box, "The history was cleared.");
        ASSERT_TRUE (box.isVisible());

        auto& button = juce::String (c.press) == "Yes" ? box.yesButton : juce::String (c.press) == "No" ? box.noButton : box.okButton;
        window.click (button.getBounds().getCentre().toFloat());
        EXPECT_FALSE (box.isVisible()) << c.press;
        EXPECT_EQ (box.getResult(), c.resultAfter) << c.press;
        // Right after the click the count has not moved, because the message is only delivered by
        // the message loop.
        EXPECT_EQ (counter.count, expectedMessages) << "the change message comes asynchronously";
        ++expectedMessages;
        // Waits for the one expected message, then dispatches whatever else is pending to show
        // that no second message follows.
        EXPECT_TRUE (dispatchMessagesUntil ([&] { return counter.count == expectedMessages; }));
        dispatchPendingMessages();
        EXPECT_EQ (counter.count, expectedMessages) << "one per press";
    }
    // Five presses mean five shows and five hides.
    EXPECT_EQ (stage.count (box, true), 5);
    EXPECT_EQ (stage.count (box, false), 5);
    // The counter is destroyed before the box, so it is taken off the box's listeners first.
    box.removeChangeListener (&counter);
}

TEST_F (DialogueTest, DialogueBoxPictures)
{
    struct Case
    {
        const char* name;
        bool question;
        const char* message;
    };
    const Case cases[] = {
        { "question", true, "Clear all recorded history?" },
        { "notice", false, "The recorded history was cleared." },
    };
    for (const auto& c : cases)
    {
        EditorStage stage (580, 300);
        DialogueBox box;
        stage.addDialogue (box);
        if (c.question)
            askQuestion (box, c.message);
        else
            giveNotice (box, c.message);

        const auto pictures = snapshot (box, juce::String ("dialogs/DialogueBox-") + c.name);
        for (const auto& [image, scale] : bothScales (pictures))
        {
            // The band starts dark at its top-left corner and reaches the
            // band colour at the bottom-right; outside it the veiled window.
            EXPECT_TRUE (pixelIsAtScale (image, scale, 1.0f, 51.0f, Palette::nightPurple, 4)) << c.name << " @" << scale;
            EXPECT_TRUE (pixelIsAtScale (image, scale, 578.0f, 248.0f, Palette::deepPurple, 4)) << c.name << " @" << scale;
            // Finds the message's ink as the bounding box, in image pixels, of the pixels in the
            // strip from y 60 to 150 that differ from nightPurple by more than 100. Dividing by
            // the scale below brings it back to component coordinates.
            const auto ink = inkIn (image, scaled ({ 0, 60, 580, 90 }, scale), Palette::nightPurple, 100);
            ASSERT_FALSE (ink.isEmpty()) << c.name;
            EXPECT_NEAR (ink.getCentreX() / scale, 290.0f, 3.0f) << "message centred; " << c.name;
            EXPECT_NEAR (ink.getCentreY() / scale, 110.0f, 4.0f) << "40 above the middle; " << c.name;
            // The buttons' outlines.
            const auto& first = c.question ? box.yesButton : box.okButton;
            // The first visible button's left edge, halfway down its 25-pixel height, must show
            // the outline colour.
            EXPECT_TRUE (pixelIsAtScale (image, scale, first.getX() + 0.5f, first.getY() + 12.5f, Palette::mutedPurple, 4))
                << c.name << " @" << scale;
        }
    }
}
} // namespace
