// The error notice: its band, headline and text at 300 x 400 (the size it
// needs) and on a larger window, the report request with our name, and that
// showing it again on every tick neither repeats the notices nor repaints.
#include "dialogs/DialogueFixture.h"
#include "dialogs/ErrorWindow.h"

#include <gtest/gtest.h>

namespace
{
using namespace tarn::test;

const char* const errorText = "Limiter history could not be written: out of memory";

TEST_F (DialogueTest, ErrorWindowLayout)
{
    struct Case
    {
        int width, height;
        float top; // of the 400-high band
    };
    const Case cases[] = { { 300, 400, 0.0f }, { 200, 150, 0.0f }, { 800, 600, 100.0f } }; // the window grows to 300 x 400 first
    for (const auto& c : cases)
    {
        EditorStage stage (c.width, c.height);
        ErrorWindow window;
        stage.addDialogue (window);
        window.setMessage (errorText);
        window.show();
        const int w = window.getWidth(), h = window.getHeight();
        EXPECT_EQ (w, juce::jmax (300, c.width));
        EXPECT_EQ (h, juce::jmax (400, c.height));

        const auto size = juce::String (c.width) + "x" + juce::String (c.height);
        const auto pictures = snapshot (window, "dialogs/ErrorWindow-" + (w == c.width && h == c.height ? size : "grown-from-" + size));
        for (const auto& [image, scale] : bothScales (pictures))
        {
            // The band: nightPurple at its top-left corner, deepPurple at its far corner.
            EXPECT_TRUE (pixelIsAtScale (image, scale, 0.5f, c.top + 0.5f, Palette::nightPurple, 4)) << w << " @" << scale;
            EXPECT_TRUE (pixelIsAtScale (image, scale, w - 0.5f, c.top + 399.5f, Palette::deepPurple, 4)) << w << " @" << scale;

            // The headline in red, centred in (0, top + 20, w, 40).
            const auto headline = inkIn (image, scaled ({ 0, (int) c.top + 20, w, 40 }, scale), Palette::nightPurple, 90);
            ASSERT_FALSE (headline.isEmpty());
            EXPECT_NEAR (headline.getCentreX() / scale, w / 2.0f, 3.0f) << w;
            EXPECT_TRUE (boundsOfColour (image.getClippedImage (headline), Palette::alertRed, 6).getWidth() > 100 * scale);

            // The text starts at x = 100 with its first baseline at h / 2 - 80
            // and stays inside the window.
            const auto text = inkIn (image, scaled ({ 0, (int) c.top + 70, w, 300 }, scale), Palette::nightPurple, 90);
            ASSERT_FALSE (text.isEmpty());
            EXPECT_NEAR (text.getX() / scale, 100.0f, 2.0f) << w;
            EXPECT_LE (text.getRight() / scale, (float) w) << w;
            const auto firstLine = inkIn (image, scaled ({ 0, h / 2 - 100, w, 24 }, scale), Palette::nightPurple, 90);
            EXPECT_NEAR (firstLine.getBottom() / scale, h / 2.0f - 80.0f, 4.0f) << "baseline (descenders aside); " << w;
        }
    }
}

TEST_F (DialogueTest, ErrorWindowTextAndItsRequestToReport)
{
    ErrorWindow window;
    EXPECT_EQ (juce::String (ErrorWindow::headline), "An error occured!");
    window.setMessage ("Unkown issue");
    EXPECT_EQ (window.getBodyText(), "Unkown issue\n\nPlease report to Tarn Audio");
    EXPECT_EQ (window.getRequiredWidth(), 300);
    EXPECT_EQ (window.getRequiredHeight(), 400);
    EXPECT_EQ (window.getTitle(), "An error occured!");
    EXPECT_EQ (window.getDescription(), window.getBodyText()) << "what a screen reader reads with the dialogue";
}

TEST_F (DialogueTest, ErrorWindowShownOnEveryTickCostsNothingAfterTheFirst)
{
    EditorStage stage (580, 400);
    ErrorWindow window;
    stage.addDialogue (window);
    HeadlessWindow headless (stage);

    window.setMessage (errorText);
    window.show();
    headless.paintPendingRepaints();
    headless.resetRepaintCounters();

    for (int tick = 0; tick < 10; ++tick)
    {
        window.setMessage (errorText);
        window.show();
    }
    EXPECT_EQ (headless.getNumRepaintRequests(), 0);
    EXPECT_EQ (stage.count (window, true), 1);

    window.setMessage ("Another error");
    EXPECT_GT (headless.getNumRepaintRequests(), 0) << "a new text is drawn";
}
} // namespace
