// The about panel: its layout (worked cases at 450 x 460 and on a larger
// window), the version line, the libsoxr credit and the licence notice
// revealed by its button and gone again on reopening, closing with OK, and
// its pictures.
#include "dialogs/DialogueFixture.h"
#include "dialogs/InformationWindow.h"

#include <gtest/gtest.h>

namespace
{
using namespace tarn::test;

TEST (InformationWindow, VersionTextIsTheNameWithoutTheProductWordAndTheVersion)
{
    struct Case
    {
        const char* name;
        const char* version;
        const char* expected;
    };
    // The expected texts drop a leading "Tarn" whether or not a blank follows it. They split
    // joined capitalised words with one blank, leave a name without that word unchanged, and add
    // the version after a single blank.
    const Case cases[] = {
        { "TarnLimiterStereo", "2.0.3", "Limiter Stereo 2.0.3" },
        { "Tarn Limiter 2", "2.0.0", "Limiter 2 2.0.0" }, // single blanks, none in front
        { "TarnLimiter", "1.0", "Limiter 1.0" },
        { "Limiter", "3.1.4", "Limiter 3.1.4" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (InformationWindow::makeVersionText (c.name, c.version), c.expected) << c.name;

    // As built: the plug-in's name and the project's version.
    EXPECT_EQ (InformationWindow().getVersionText(), "Limiter 2 " JucePlugin_VersionString);
    // Pinning the version keeps the literal "Limiter 2 2.0.0" expected in the texts test in step
    // with the build.
    EXPECT_STREQ (JucePlugin_VersionString, "2.0.0");
}

TEST (InformationWindow, LicenceTextIsLibsoxrsOwnNotice)
{
    const auto text = InformationWindow::getLicenceText();
    EXPECT_TRUE (text.startsWith ("Format: ")) << "Debian's copyright file, as installed";
    EXPECT_TRUE (text.contains ("Upstream-Name: libsoxr"));
    EXPECT_TRUE (text.contains ("Rob Sykes"));
    EXPECT_TRUE (text.contains ("GNU Lesser General Public License"));
    // The credit covers libsoxr alone, so no other resampler's notice may appear.
    EXPECT_FALSE (text.containsIgnoreCase ("r8brain"));
    // In this format, a continuation line holding only " ." marks a paragraph break. The check
    // requires that none of these survive in the shown text.
    EXPECT_FALSE (text.contains ("\n .\n")) << "paragraph marks become blank lines";

    // Worked: the one leading blank of each continuation line is removed and " ." becomes an empty
    // line. The trailing newline is dropped, so the text ends with "software.".
    EXPECT_EQ (InformationWindow::makeReadable ("License: LGPL-2.1+\n This library is free\n .\n software.\n"),
               "License: LGPL-2.1+\nThis library is free\n\nsoftware.");
}

TEST_F (DialogueTest, InformationWindowLayout)
{
    struct Case
    {
        int width, height;
        juce::Point<int> panel; // top-left of the 450 x 360 panel
    };
    // The window grows to at least 450 x 460 first.
    const Case cases[] = { { 450, 460, { 0, 50 } }, { 300, 200, { 0, 50 } }, { 800, 600, { 175, 120 } }, { 801, 601, { 175, 120 } } };
    for (const auto& c : cases)
    {
        EditorStage stage (c.width, c.height);
        InformationWindow window;
        stage.addDialogue (window);
        EXPECT_EQ (window.getRequiredWidth(), 450);
        EXPECT_EQ (window.getRequiredHeight(), 460);
        window.show();

        // Every child below is offset by the panel's origin, so the whole layout moves with the
        // centred panel.
        const int t = c.panel.x, u = c.panel.y;
        EXPECT_EQ (window.getPanelArea(), juce::Rectangle<int> (t, u, 450, 360)) << c.width;
        const std::pair<const char*, juce::Rectangle<int>> bounds[] = {
            { "informationLabel", { t + 290, u + 20, 120, 40 } },
            { "versionLabel", { t + 290, u + 45, 150, 24 } },
            { "new component", { t + 50, u + 25, 220, 40 } }, // the title
            { "licenceButton", { t + 270, u + 166, 120, 24 } },
            { "creditLabel", { t + 50, u + 166, 215, 35 } },
            { "new label", { t, u + 200, 450, 63 } }, // the maker's notice
            { "okButton", { window.getWidth() / 2 - 75, u + 265, 150, 24 } },
        };
        // Children are found by their component names, including the generic ones, so renaming a
        // child breaks this lookup.
        for (const auto& [name, expected] : bounds)
            EXPECT_EQ (child<juce::Component> (window, name).getBounds(), expected) << name << " in " << c.width << " x " << c.height;
    }
}

TEST_F (DialogueTest, InformationWindowTexts)
{
    // The texts are checked without a stage or show(), so they must all be set when the window is
    // constructed.
    InformationWindow window;
    EXPECT_EQ (child<juce::Label> (window, "informationLabel").getText(), "TARN");
    EXPECT_EQ (child<juce::Label> (window, "versionLabel").getText(), "Limiter 2 2.0.0");
    EXPECT_EQ (child<juce::Label> (window, "creditLabel").getText(), "Sample rate converter designed by\nRob Sykes (libsoxr).");
    EXPECT_EQ (child<juce::TextButton> (window, "licenceButton").getButtonText(), "libsoxr Licence");
    EXPECT_EQ (child<juce::TextButton> (window, "okButton").getButtonText(), "OK");
    const auto notice = child<juce::Label> (window, "new label").getText();
    // The maker's notice must be exactly two lines.
    EXPECT_EQ (juce::StringArray::fromLines (notice).size(), 2) << notice;
    EXPECT_TRUE (notice.contains ("Tarn Limiter 2") && notice.contains ("Tarn Audio") && notice.contains ("2026"));
}

TEST_F (DialogueTest, LicenceTextIsRevealedByItsButtonAndGoneOnReopening)
{
    EditorStage stage (450, 460);
    InformationWindow window;
    stage.addDialogue (window);
    HeadlessWindow headless (stage);
    window.show();
    EXPECT_FALSE (window.isLicenceTextShown());
    // The licence editor does not exist until the button is first pressed.
    EXPECT_EQ (findChild<juce::TextEditor> (window, "new text editor"), nullptr) << "added when first needed";

    // (Pressed without the mouse: the text box appears where the pointer
    // would be, and a text cursor in this window stops X under a display.)
    child<juce::TextButton> (window, "licenceButton").triggerClick();
    // JUCE's triggerClick posts the click as a message, so the queue must be run before its effect
    // can be seen.
    dispatchPendingMessages();
    ASSERT_TRUE (window.isLicenceTextShown());
    auto& editor = child<juce::TextEditor> (window, "new text editor");
    // In window coordinates the panel is at (0, 50), so the box lies 10 in from each side of the
    // 450-wide panel and 85 below its top.
    EXPECT_EQ (editor.getBounds(), juce::Rectangle<int> (10, 135, 430, 170));
    EXPECT_EQ (editor.getText(), InformationWindow::getLicenceText());
    EXPECT_TRUE (editor.isReadOnly());
    EXPECT_TRUE (editor.isMultiLine());
    // In JUCE the last child is painted on top, so the box covers the credit and the notice
    // beneath it.
    EXPECT_EQ (window.getChildren().getLast(), &editor) << "over the credit and the notice";
    snapshot (window, "dialogs/InformationWindow-licence");

    // OK closes; the window returns to its size; reopening starts without the licence.
    headless.click (child<juce::TextButton> (window, "okButton").getBounds().getCentre().toFloat());
    EXPECT_FALSE (window.isVisible());
    EXPECT_EQ (stage.count (window, false), 1);
    // Showing again must reset the licence state, so each opening starts with the panel as first
    // laid out.
    window.show();
    EXPECT_TRUE (window.isVisible());
    EXPECT_FALSE (window.isLicenceTextShown());
}

TEST_F (DialogueTest, InformationWindowOpenedOnASmallWindowGrowsItAndReturns)
{
    EditorStage stage (300, 200);
    InformationWindow window;
    stage.addDialogue (window);
    HeadlessWindow headless (stage);
    window.show();
    // Showing on a stage smaller than 450 x 460 grows the stage to that size and stores the old
    // size.
    EXPECT_EQ (stage.getLocalBounds(), juce::Rectangle<int> (0, 0, 450, 460));
    EXPECT_EQ (window.getPreviousWidth(), 300);
    EXPECT_EQ (window.getPreviousHeight(), 200);
    headless.click (child<juce::TextButton> (window, "okButton").getBounds().getCentre().toFloat());
    // OK restores the stored 300 x 200.
    EXPECT_EQ (stage.getLocalBounds(), juce::Rectangle<int> (0, 0, 300, 200));
}

TEST_F (DialogueTest, InformationWindowPictures)
{
    struct Case
    {
        const char* name;
        int width, height;
    };
    const Case cases[] = { { "450x460", 450, 460 }, { "800x600", 800, 600 } };
    for (const auto& c : cases)
    {
        EditorStage stage (c.width, c.height);
        InformationWindow window;
        stage.addDialogue (window);
        // The stage is rendered before show(), so the expected colours can be built from exactly
        // what the veil covers.
        const auto behind = renderComponent (stage); // the window under the veil
        window.show();
        const auto pictures = snapshot (window, juce::String ("dialogs/InformationWindow-") + c.name);
        const auto panel = window.getPanelArea();
        for (const auto& [image, scale] : bothScales (pictures))
        {
            // The panel's gradient starts at nightPurple in its top-left
            // corner (at alpha 0xe6 over the veiled window) and runs out at
            // deepPurple; above the panel only the veil.
            const auto corner = panel.getPosition();
            // The expected corner colour is built in layers: the veiled background pixel first,
            // then nightPurple at alpha 0xe6 composited over it.
            EXPECT_TRUE (pixelIsAtScale (image, scale, corner.x + 0.5f, corner.y + 0.5f,
                                         veiled (behind.getPixelAt (corner.x, corner.y)).overlaidWith (Palette::nightPurple.withAlpha (0xe6)), 3))
                << c.name << " @" << scale;
            // A point 10.5 above the panel must be the veiled background only. The sample is taken
            // from the row at corner.y - 11, which holds that pixel's centre.
            EXPECT_TRUE (pixelIsAtScale (image, scale, corner.x + 100.5f, corner.y - 10.5f,
                                         veiled (behind.getPixelAt (corner.x + 100, corner.y - 11)), 3))
                << c.name << " @" << scale;
            // By the far corner the gradient has reached deepPurple. The wider tolerance of 8
            // allows for the gradient's last steps.
            EXPECT_TRUE (pixelIsAtScale (image, scale, panel.getRight() - 1.5f, panel.getBottom() - 1.5f, Palette::deepPurple, 8))
                << c.name << " @" << scale;
            // "TARN" in white, the version under it.
            const auto tarn = inkIn (image, scaled ({ panel.getX() + 290, panel.getY() + 20, 120, 30 }, scale), Palette::nightPurple, 160);
            ASSERT_FALSE (tarn.isEmpty());
            // The label's text starts 5 pixels in from its left edge.
            EXPECT_NEAR (tarn.getX() / scale, panel.getX() + 290 + 5, 2.0f) << "label border";
            EXPECT_TRUE (boundsOfColour (image.getClippedImage (tarn), juce::Colours::white, 8).getWidth() > 0);
            // OK's outline.
            EXPECT_TRUE (pixelIsAtScale (image, scale, c.width / 2 - 75 + 0.5f, panel.getY() + 277.5f, Palette::mutedPurple, 4));
        }
    }
}
} // namespace
