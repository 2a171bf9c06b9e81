// The logo in the editor's top row (110 x 20, or 20 x 20 when narrow) and in
// the information window (220 x 40): scale and vertical shift, the mark at
// the left end, and the sharper logo at scale 2.
#include "dialogs/DialogueFixture.h"
#include "dialogs/Title.h"

#include "TarnResources.h"

#include <gtest/gtest.h>

namespace
{
using namespace tarn::test;

TEST (Title, LogoIsTheEmbeddedPicture)
{
    const auto logo = juce::ImageCache::getFromMemory (TarnResources::TarnLogo_png, TarnResources::TarnLogo_pngSize);
    const auto twice = juce::ImageCache::getFromMemory (TarnResources::TarnLogo2x_png, TarnResources::TarnLogo2x_pngSize);
    EXPECT_EQ (logo.getBounds(), juce::Rectangle<int> (0, 0, 217, 40));
    EXPECT_EQ (twice.getBounds(), juce::Rectangle<int> (0, 0, 434, 80));
    EXPECT_TRUE (logo.hasAlphaChannel());
    EXPECT_EQ (logo.getPixelAt (0, 0).getAlpha(), 0) << "transparent background";
    EXPECT_EQ (logo.getPixelAt (216, 39).getAlpha(), 0);
    EXPECT_EQ (Title().getBounds(), juce::Rectangle<int> (0, 0, 516, 102));
}

TEST_F (DialogueTest, TitleScalesTheLogoToFillAndCentresItVertically)
{
    struct Case
    {
        int width, height;
        float scale, width_drawn, shift;
    };
    const Case cases[] = {
        { 110, 20, 110.0f / 217.0f, 110.0f, -0.1382f }, // 110 x 20.28, shifted up by 0.14
        { 20, 20, 0.5f, 108.5f, 0.0f },                 // only the left 20 pixels show
        { 220, 40, 220.0f / 217.0f, 220.0f, -0.2765f },
    };
    for (const auto& c : cases)
    {
        const auto t = Title::getLogoTransform (c.width, c.height);
        EXPECT_NEAR (t.mat00, c.scale, 1e-4f) << c.width << " x " << c.height;
        EXPECT_NEAR (t.mat11, c.scale, 1e-4f);
        EXPECT_NEAR (t.mat02, 0.0f, 1e-6f) << "left-aligned";
        EXPECT_NEAR (t.mat12, c.shift, 1e-3f);
        EXPECT_NEAR (217.0f * t.mat00, c.width_drawn, 1e-3f);

        // The picture on the editor's background.
        Stage stage (c.width, c.height);
        Title title;
        title.setBounds (0, 0, c.width, c.height);
        stage.add (title);
        const auto pictures = snapshot (stage, "dialogs/Title-" + juce::String (c.width) + "x" + juce::String (c.height));
        for (const auto& [image, scale] : bothScales (pictures))
        {
            // The mark: the lake at the bottom of its disc and the sky above
            // the ceiling are cyan; the mountain is dark.
            const float s = c.scale;
            EXPECT_TRUE (pixelIsAtScale (image, scale, 20 * s, 33 * s + c.shift, Palette::signalCyan, 40)) << c.width << " @" << scale;
            EXPECT_TRUE (pixelIsAtScale (image, scale, 20 * s, 6 * s + c.shift, Palette::signalCyan, 40)) << c.width << " @" << scale;
            EXPECT_TRUE (pixelIsAtScale (image, scale, 22 * s, 24 * s + c.shift, Palette::deepPurple, 20)) << c.width << " @" << scale;
            // Background around the disc.
            EXPECT_TRUE (pixelIsAtScale (image, scale, 0.5f, 0.5f, Palette::deepPurple, 2)) << c.width << " @" << scale;
        }
        if (c.width > 40)
        {
            // "Tarn Limiter 2" in pale grey after the mark.
            const auto text = inkIn (pictures.scale1, { (int) (44 * c.scale), 0, c.width, c.height }, Palette::deepPurple, 120);
            EXPECT_FALSE (text.isEmpty());
            EXPECT_GT (text.getRight(), (int) (170 * c.scale));
        }
    }
}

TEST_F (DialogueTest, TitleAtScaleTwoDrawsTheLogoMadeForIt)
{
    // The pale ceiling line of the mark is 1.5 logo pixels high: at scale 2
    // in the 217 x 40 layout it must be a solid line of three image pixels,
    // which only the logo drawn at twice the resolution gives.
    Stage stage (217, 40);
    Title title;
    title.setBounds (0, 0, 217, 40);
    stage.add (title);
    const auto image = renderComponent (stage, 2.0f);
    EXPECT_TRUE (pixelIs (image, 40, 20, Palette::paleGrey, 12));
    EXPECT_TRUE (pixelIs (image, 40, 22, Palette::paleGrey, 12));
    EXPECT_TRUE (pixelIs (image, 40, 18, Palette::signalCyan, 12));
}
} // namespace
