// The veiled backdrop every dialogue shares: the picture of the window taken
// when it is shown (after the listener resized the window), the veil over it,
// the listeners' notices, and the cases without a listener or a parent.
#include "dialogs/BlurBackgroundComponent.h"
#include "dialogs/DialogueFixture.h"

#include <gtest/gtest.h>

namespace
{
using namespace tarn::test;

// Paints only the shared background, so its pixels are the picture and the veil alone.
struct PlainDialogue final : BlurBackgroundComponent
{
    void paint (juce::Graphics& g) override { paintBackground (g); }
};

struct RecordingListener final : BlurBackgroundComponent::Listener
{
    RecordingListener (std::vector<juce::String>& logIn, juce::String nameIn) : log (logIn), name (std::move (nameIn)) {}
    // Appends "<name> shown" or "<name> hidden" to a shared log, so the order of calls across
    // listeners can be checked.
    void dialogueVisibilityChanged (BlurBackgroundComponent&, bool isShown) override
    {
        log.push_back (name + (isShown ? " shown" : " hidden"));
    }
    std::vector<juce::String>& log;
    juce::String name;
};

TEST_F (DialogueTest, VeilLiesOverThePictureOfTheWindowWhateverItHolds)
{
    EditorStage stage (800, 600);
    PlainDialogue dialogue;
    stage.addDialogue (dialogue);
    // Rendered before show, this is the unveiled reference for each pixel checked.
    const auto window = renderComponent (stage);

    dialogue.show();
    ASSERT_TRUE (dialogue.isVisible());
    EXPECT_EQ (dialogue.getBounds(), stage.getLocalBounds());
    // At scale 1 the picture has exactly the stage's size in pixels.
    EXPECT_EQ (dialogue.getSnapshot().getBounds(), stage.getLocalBounds()) << "taken at scale 1";

    const auto pictures = snapshot (dialogue, "dialogs/BlurBackground-veil");
    const auto block = stage.solidBlock().getCentre();
    // The block's centre plus spots at the edges and in the middle, so that wherever a point lies
    // it reads as window under veil.
    const juce::Point<int> points[] = { block, { 400, 20 }, { 300, 580 }, { 700, 90 }, { 5, 300 } };
    for (const auto p : points)
    {
        EXPECT_TRUE (pixelIs (pictures.scale1, p.x, p.y, veiled (window.getPixelAt (p.x, p.y)))) << p.toString();
        // At scale 2 the picture is stretched: uniform areas keep their colour.
        EXPECT_TRUE (pixelIsAtScale (pictures.scale2, 2.0f, (float) p.x + 0.25f, (float) p.y + 0.25f,
                                     veiled (window.getPixelAt (p.x, p.y)), 3))
            << p.toString();
    }
    // The veil of the default colour is 0xb223183e.
    EXPECT_EQ (Palette::deepPurple.withAlpha (BlurBackgroundComponent::veilAlpha).getARGB(), 0xb223183eu);
    // The block's colour seen through the fixed veil colour.
    EXPECT_TRUE (pixelIs (pictures.scale1, block.x, block.y, juce::Colour (Palette::signalLavender).overlaidWith (juce::Colour (0xb223183e))));

    // Another veil colour is drawn at the same alpha.
    dialogue.setBackgroundColour (Palette::alertRed);
    // Only the veil colour changed; the block must still show through at the same alpha.
    const auto red = renderComponent (dialogue);
    EXPECT_TRUE (pixelIs (red, block.x, block.y,
                          juce::Colour (Palette::signalLavender).overlaidWith (Palette::alertRed.withAlpha (0xb2))));
}

TEST_F (DialogueTest, DialogueShownInASmallerWindowIsPhotographedAfterTheListenerEnlargedIt)
{
    EditorStage stage (300, 200);
    PlainDialogue dialogue;
    // Larger than the 300 by 200 stage, so showing must make the listener enlarge the window
    // first.
    dialogue.setRequiredSize (450, 460);
    stage.addDialogue (dialogue);

    dialogue.show();
    ASSERT_EQ (stage.notices.size(), 1u);
    // The notice carries the old width, 300: it came before the window grew.
    EXPECT_EQ (stage.notices[0].stageBounds.getWidth(), 300) << "the listener hears of it before anything is measured";
    // The old size is kept so that hide can restore 300 by 200.
    EXPECT_EQ (dialogue.getPreviousWidth(), 300);
    EXPECT_EQ (dialogue.getPreviousHeight(), 200);
    EXPECT_EQ (stage.getWidth(), 450);
    EXPECT_EQ (stage.getHeight(), 460);
    EXPECT_EQ (dialogue.getBounds(), juce::Rectangle<int> (0, 0, 450, 460));

    // The picture is of the enlarged window: its lavender block sits where
    // only the larger window has it.
    const auto& picture = dialogue.getSnapshot();
    ASSERT_EQ (picture.getBounds(), juce::Rectangle<int> (0, 0, 450, 460));
    const auto block = stage.solidBlock().getCentre();
    // (410, 435) lies outside a 300 by 200 window, so seeing lavender there proves the picture was
    // taken after the enlargement.
    EXPECT_EQ (block, juce::Point<int> (410, 435));
    EXPECT_TRUE (pixelIs (picture, block.x, block.y, Palette::signalLavender));
    EXPECT_TRUE (pixelIs (renderComponent (dialogue), block.x, block.y, veiled (Palette::signalLavender)));

    dialogue.hide();
    EXPECT_FALSE (dialogue.isVisible());
    EXPECT_EQ (stage.getBounds().getWidth(), 300);
    EXPECT_EQ (stage.getBounds().getHeight(), 200);
    // The stage's counts for this dialogue show one show notice and one hide notice.
    EXPECT_EQ (stage.count (dialogue, true), 1);
    EXPECT_EQ (stage.count (dialogue, false), 1);
    EXPECT_FALSE (dialogue.getSnapshot().isValid()) << "a hidden dialogue keeps no picture";
}

TEST_F (DialogueTest, ListenersHearShowAndHideOnceEachLastRegisteredFirst)
{
    juce::Component parent;
    parent.setSize (400, 300);
    PlainDialogue dialogue;
    parent.addChildComponent (dialogue);

    std::vector<juce::String> log;
    RecordingListener first (log, "first"), second (log, "second");
    dialogue.addListener (&first);
    dialogue.addListener (&second);

    dialogue.show();
    const auto pixels = dialogue.getSnapshot().getPixelData();
    // A second show while shown sends no notice and keeps the picture; a second hide likewise
    // sends none.
    dialogue.show(); // as the editor does on every tick while an error stands
    EXPECT_EQ (dialogue.getSnapshot().getPixelData(), pixels) << "no new picture of a shown dialogue";
    dialogue.hide();
    dialogue.hide();
    // The last registered listener hears first, for both show and hide.
    EXPECT_EQ (log, (std::vector<juce::String> { "second shown", "first shown", "second hidden", "first hidden" }));

    // Shown again later: heard again.
    dialogue.show();
    dialogue.removeListener (&second);
    dialogue.hide();
    // 4 earlier entries plus two "shown" and one "first hidden" make 7; the removed listener no
    // longer hears.
    EXPECT_EQ (log.size(), 7u);
    EXPECT_EQ (log.back(), "first hidden");
}

TEST_F (DialogueTest, WithoutListenersShowAndHideStillWork)
{
    juce::Component parent;
    parent.setSize (400, 300);
    juce::Component sibling;
    PlainDialogue dialogue;
    parent.addChildComponent (dialogue);
    parent.addAndMakeVisible (sibling);

    dialogue.show();
    EXPECT_TRUE (dialogue.isVisible());
    EXPECT_TRUE (dialogue.isShown());
    EXPECT_EQ (dialogue.getBounds(), parent.getLocalBounds());
    EXPECT_EQ (dialogue.getSnapshot().getBounds(), parent.getLocalBounds());
    // Showing moves the dialogue in front of a sibling added after it.
    EXPECT_EQ (parent.getChildren().getLast(), &dialogue) << "in front of its siblings";

    dialogue.hide();
    EXPECT_FALSE (dialogue.isVisible());
    EXPECT_FALSE (dialogue.isShown());
}

TEST_F (DialogueTest, WithoutParentOnlyTheListenersHearOfIt)
{
    PlainDialogue dialogue;
    std::vector<juce::String> log;
    RecordingListener listener (log, "editor");
    dialogue.addListener (&listener);

    dialogue.show();
    // With no parent nothing is sized, pictured or made visible, but listeners are still told.
    EXPECT_FALSE (dialogue.isVisible());
    EXPECT_FALSE (dialogue.getSnapshot().isValid());
    EXPECT_TRUE (dialogue.getBounds().isEmpty());
    dialogue.hide(); // the listener hears the end of what it heard begin
    EXPECT_EQ (log, (std::vector<juce::String> { "editor shown", "editor hidden" }));
}

TEST_F (DialogueTest, ListenerThatDeletesTheDialogueEndsTheShow)
{
    juce::Component parent;
    parent.setSize (400, 300);
    auto dialogue = std::make_unique<PlainDialogue>();
    parent.addChildComponent (*dialogue);

    std::vector<juce::String> log;
    RecordingListener first (log, "first");
    // Registered last, so it is called first, and it deletes the dialogue inside the notice.
    struct Deleter final : BlurBackgroundComponent::Listener
    {
        std::unique_ptr<PlainDialogue>& owned;
        explicit Deleter (std::unique_ptr<PlainDialogue>& o) : owned (o) {}
        void dialogueVisibilityChanged (BlurBackgroundComponent&, bool) override { owned.reset(); }
    } deleter (dialogue);
    dialogue->addListener (&first);
    dialogue->addListener (&deleter);

    dialogue->show();
    // show must stop as soon as the dialogue is gone: "first" is never called, and the destroyed
    // component has left its parent.
    EXPECT_EQ (dialogue, nullptr);
    EXPECT_TRUE (log.empty()) << "the listeners after the one that deleted it are not called";
    EXPECT_EQ (parent.getNumChildComponents(), 0);
}

TEST_F (DialogueTest, ResizedWhileShownRetakesThePictureWithoutTheDialogue)
{
    EditorStage stage (580, 300);
    PlainDialogue dialogue;
    stage.addDialogue (dialogue);
    dialogue.show();

    // The window changes size while the dialogue is shown; the next show must refit it and retake
    // the picture.
    stage.setSize (700, 320); // a host that resizes regardless
    dialogue.show();          // keeps covering the window
    EXPECT_EQ (dialogue.getBounds(), stage.getLocalBounds());
    ASSERT_EQ (dialogue.getSnapshot().getBounds(), stage.getLocalBounds());
    const auto block = stage.solidBlock().getCentre();
    // The new picture is taken with the dialogue hidden, so the block is unveiled in it, and the
    // alpha is back to 1.
    EXPECT_TRUE (pixelIs (dialogue.getSnapshot(), block.x, block.y, Palette::signalLavender)) << "not veiled twice";
    EXPECT_EQ (dialogue.getAlpha(), 1.0f);
    EXPECT_TRUE (pixelIs (renderComponent (dialogue), block.x, block.y, veiled (Palette::signalLavender)));
    // Refitting sends no second show notice.
    EXPECT_EQ (stage.count (dialogue, true), 1);
}

TEST_F (DialogueTest, EmptySnapshotLeavesTheVeil)
{
    juce::Component parent;
    PlainDialogue dialogue;
    parent.addChildComponent (dialogue);
    // A parent of zero size gives no picture to take.
    dialogue.show(); // a parent of no size: no picture
    EXPECT_FALSE (dialogue.getSnapshot().isValid());

    dialogue.setBounds (0, 0, 40, 30);
    const auto picture = renderComponent (dialogue);
    // With no picture, the pixel is the veil colour itself.
    EXPECT_TRUE (pixelIs (picture, 20, 15, juce::Colour (0xb223183e)));
}
} // namespace
