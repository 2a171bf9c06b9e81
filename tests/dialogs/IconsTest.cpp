// The icons of the editor's buttons and the bypass overlay: each fills the
// unit square alike, its shapes are where a user expects them, and the
// pictures show them on 20 x 20 buttons (the editor's size), on the
// overlay's 174 x 40 resume button and large, at scale 1 and 2.
#include "lookandfeel/Icons.h"
#include "dialogs/DialogueFixture.h"

#include <gtest/gtest.h>

namespace
{
using namespace tarn::test;

struct IconCase
{
    const char* name;
    juce::Path (*create)();
    std::vector<juce::Point<float>> filled; // unit-square points inside the shape
    std::vector<juce::Point<float>> empty;  // and outside it
};

const std::vector<IconCase>& iconCases()
{
    static const std::vector<IconCase> cases {
        // Bar through the gap at the top; ring open at the top, hollow inside.
        { "bypass", Icons::createBypassPath, { { 0.5f, 0.2f }, { 0.5f, 0.42f }, { 0.5f, 0.895f }, { 0.146f, 0.55f } },
          { { 0.5f, 0.72f }, { 0.3f, 0.2f }, { 0.7f, 0.2f }, { 0.5f, 0.99f } } },
        { "resume", Icons::createResumePath, { { 0.5f, 0.2f }, { 0.5f, 0.895f }, { 0.146f, 0.55f } },
          { { 0.5f, 0.72f }, { 0.3f, 0.2f } } },
        // Three quarters of a ring round the bottom, the head at the top right.
        { "reset", Icons::createResetPath, { { 0.5f, 0.866f }, { 0.167f, 0.533f }, { 0.833f, 0.533f }, { 0.7f, 0.25f } },
          { { 0.5f, 0.533f }, { 0.5f, 0.08f } } },
        // A ring with an i: dot, stem, and empty space between ring and i.
        { "information", Icons::createInformationPath, { { 0.5f, 0.317f }, { 0.5f, 0.6f }, { 0.5f, 0.075f }, { 0.075f, 0.5f } },
          { { 0.3f, 0.5f }, { 0.7f, 0.5f }, { 0.5f, 0.41f } } },
        // Corner brackets at the middle (arrows in) or at the corners (arrows out).
        { "expanded", Icons::createExpandedStatePath, { { 0.583f, 0.35f }, { 0.7f, 0.417f }, { 0.417f, 0.65f } },
          { { 0.85f, 0.5f }, { 0.5f, 0.5f }, { 0.15f, 0.5f } } },
        { "collapsed", Icons::createCollapsedStatePath, { { 0.833f, 0.167f }, { 0.7f, 0.167f }, { 0.167f, 0.833f } },
          { { 0.5f, 0.25f }, { 0.3f, 0.3f }, { 0.25f, 0.5f } } },
        // A solid triangle with the exclamation mark cut out.
        { "format notification", Icons::createFormatNotificationPath, { { 0.5f, 0.2f }, { 0.3f, 0.8f }, { 0.7f, 0.8f } },
          { { 0.5f, 0.45f }, { 0.5f, 0.733f }, { 0.1f, 0.2f } } },
    };
    return cases;
}

TEST (Icons, EachFillsTheUnitSquareWithItsShapesWhereExpected)
{
    for (const auto& c : iconCases())
    {
        const auto path = c.create();
        EXPECT_EQ (path.getBounds(), juce::Rectangle<float> (0.0f, 0.0f, 1.0f, 1.0f)) << c.name;
        for (auto p : c.filled)
            EXPECT_TRUE (path.contains (p)) << c.name << " should fill " << p.toString();
        for (auto p : c.empty)
            EXPECT_FALSE (path.contains (p)) << c.name << " should leave " << p.toString() << " empty";
    }
    EXPECT_EQ (Icons::createExpandPath (true).toString(), Icons::createExpandedStatePath().toString());
    EXPECT_EQ (Icons::createExpandPath (false).toString(), Icons::createCollapsedStatePath().toString());
}

TEST_F (DialogueTest, IconsOnTheEditorsButtonsAndLarge)
{
    // Row 1: 20 x 20 buttons as in the editor's top row; row 2: the same
    // shapes at 64 x 64; then the overlay's resume button at 174 x 40.
    const auto& cases = iconCases();
    Stage stage (40 + 72 * (int) cases.size(), 190);
    std::vector<std::unique_ptr<juce::ShapeButton>> buttons;
    for (size_t i = 0; i < cases.size(); ++i)
        for (int size : { 20, 64 })
        {
            const bool isResume = juce::String (cases[i].name) == "resume";
            auto& b = *buttons.emplace_back (std::make_unique<juce::ShapeButton> (
                cases[i].name, isResume ? Palette::alertRed : Palette::paleGrey, Palette::mutedPurple, Palette::paleGrey));
            b.setShape (cases[i].create(), false, true, true);
            b.setBounds (20 + 72 * (int) i + (size == 20 ? 22 : 0), size == 20 ? 10 : 45, size, size);
            stage.add (b);
        }
    juce::ShapeButton resume ("bypass", Palette::alertRed, Palette::mutedPurple, Palette::paleGrey);
    resume.setShape (Icons::createResumePath(), false, true, true);
    resume.setBounds (20, 130, 174, 40);
    stage.add (resume);

    const auto pictures = snapshot (stage, "dialogs/Icons");
    for (const auto& [image, scale] : bothScales (pictures))
    {
        // The 20 x 20 bypass symbol: the bar at the top centre, hollow middle.
        EXPECT_TRUE (pixelIsAtScale (image, scale, 20 + 22 + 10.0f, 10 + 5.5f, Palette::paleGrey, 40)) << scale;
        EXPECT_TRUE (pixelIsAtScale (image, scale, 20 + 22 + 10.0f, 10 + 13.5f, Palette::deepPurple, 12)) << scale;
        // The resume button's symbol: red, centred, 36 high (the shadow takes 2 a side).
        const auto area = (juce::Rectangle<int> (20, 130, 174, 40).toFloat() * scale).toNearestInt();
        const auto red = boundsOfColour (image.getClippedImage (area), Palette::alertRed, 40) + area.getPosition();
        const auto expected = juce::Rectangle<float> (20 + 87 - 18, 130 + 2, 36, 36) * scale;
        EXPECT_NEAR (red.getCentreX(), expected.getCentreX(), 2 * scale) << scale;
        EXPECT_NEAR (red.getY(), expected.getY() + 1.2f / 24 * 36 * scale, 2 * scale) << scale;
        EXPECT_NEAR (red.getBottom(), expected.getBottom() - 1.2f / 24 * 36 * scale, 2 * scale) << scale;
    }
}
} // namespace
