// The dither panel and the dither icon: the noise-shaping choice at
// construction, the radio group, the layout at 100 pixels, the icon's
// squares, screen readers, and pictures in build/snapshots/editor/.
#include "editor/DitherComponent.h"
#include "editor/DitherIconButton.h"
#include "lookandfeel/Palette.h"
#include "support/gui/HeadlessWindow.h"
#include "support/gui/Snapshots.h"
#include "editor/WidgetTestHelpers.h"

#include <gtest/gtest.h>

namespace
{
using namespace tarn::test;

using DitherComponentTest = LookAndFeelTest;

// Each case builds a panel from a type number and an enabled flag, then checks which of the three
// radio buttons is on, the shared radio group and colours, and that the dither switch starts off.
TEST_F (DitherComponentTest, TheGivenTypeIsChosenAndTheButtonsEnabledAsGiven)
{
    struct Case
    {
        int type;
        int selected; // -1: none
    };
    // Types 0 to 2 pick low, medium and high in that order; 3 and -1 fall outside that range, so
    // no button is on and getSelectedNoiseShape returns -1.
    for (const auto& c : { Case { 0, 0 }, Case { 1, 1 }, Case { 2, 2 }, Case { 3, -1 }, Case { -1, -1 } })
        for (const bool enabled : { true, false })
        {
            DitherComponent panel (c.type, enabled);
            EXPECT_EQ (panel.getSelectedNoiseShape(), c.selected) << c.type;
            EXPECT_EQ (panel.lowButton.getToggleState(), c.selected == 0) << c.type;
            EXPECT_EQ (panel.mediumButton.getToggleState(), c.selected == 1) << c.type;
            EXPECT_EQ (panel.highButton.getToggleState(), c.selected == 2) << c.type;
            for (auto* b : { &panel.lowButton, &panel.mediumButton, &panel.highButton })
            {
                EXPECT_EQ (b->isEnabled(), enabled);
                EXPECT_EQ (b->getRadioGroupId(), DitherComponent::radioGroupId);
                EXPECT_EQ (b->ringColour.getARGB(), Palette::activeGreen.argb);
                EXPECT_EQ (b->fillColour.getARGB(), Palette::mutedPurple.argb);
            }
            EXPECT_FALSE (panel.ditherSwitch.getToggleState());
        }

    DitherComponent panel (1, true);
    EXPECT_EQ (panel.ditherSwitch.onText, "ON");
    EXPECT_EQ (panel.ditherSwitch.offText, "OFF");
    EXPECT_EQ (panel.getTypeLabel (0)->getText(), "LOW");
    EXPECT_EQ (panel.getTypeLabel (1)->getText(), "MEDUIM");
    EXPECT_EQ (panel.getTypeLabel (2)->getText(), "HIGH");
    // Only indices 0 to 2 have a button; index 3 gives null.
    EXPECT_EQ (panel.getNoiseShapeButton (3), nullptr);
}

TEST_F (DitherComponentTest, OneTypeAtATimeByClickAndTheSwitchToggles)
{
    DitherComponent panel (2, true);
    // This is the same 100 by 145 size the layout test pins, so the button bounds used as click
    // points below are known.
    panel.setSize (100, 145);
    HeadlessWindow window (panel);

    int clicks[3] {};
    for (int t = 0; t < 3; ++t)
        panel.getNoiseShapeButton (t)->onClick = [&clicks, t] { ++clicks[t]; };

    window.click (panel.lowButton.getBounds().getCentre().toFloat());
    EXPECT_EQ (panel.getSelectedNoiseShape(), 0);
    EXPECT_FALSE (panel.highButton.getToggleState());
    EXPECT_EQ (clicks[0], 1);

    window.click (panel.mediumButton.getBounds().getCentre().toFloat());
    EXPECT_EQ (panel.getSelectedNoiseShape(), 1);
    EXPECT_FALSE (panel.lowButton.getToggleState());

    // A chosen type stays chosen when clicked again.
    window.click (panel.mediumButton.getBounds().getCentre().toFloat());
    EXPECT_EQ (panel.getSelectedNoiseShape(), 1);

    bool switched = false;
    // The handler reads the toggle state, so switched is true only if the switch had already
    // flipped on when onClick ran.
    panel.ditherSwitch.onClick = [&] { switched = panel.ditherSwitch.getToggleState(); };
    window.click (panel.ditherSwitch.getBounds().getCentre().toFloat());
    EXPECT_TRUE (switched);

    // Disabled buttons take no clicks.
    DitherComponent disabled (0, false);
    disabled.setSize (100, 145);
    HeadlessWindow other (disabled);
    other.click (disabled.highButton.getBounds().getCentre().toFloat());
    EXPECT_EQ (disabled.getSelectedNoiseShape(), 0);
}

TEST_F (DitherComponentTest, LayoutAt100Pixels)
{
    DitherComponent panel (1, true);
    panel.setSize (100, 145);
    EXPECT_EQ (panel.ditherSwitch.getBounds(), juce::Rectangle<int> (25, 20, 50, 18));
    // Rows start 30 below the switch's bottom edge at 38 and step 25 apart: 68, 93, 118. Each
    // label sits 7 pixels right of its 20-pixel button, at x 32.
    const int ys[] { 68, 93, 118 };
    for (int t = 0; t < 3; ++t)
    {
        EXPECT_EQ (panel.getNoiseShapeButton (t)->getBounds(), juce::Rectangle<int> (5, ys[t], 20, 20)) << t;
        EXPECT_EQ (panel.getTypeLabel (t)->getBounds(), juce::Rectangle<int> (32, ys[t], 50, 20)) << t;
    }
}

TEST_F (DitherComponentTest, ScreenReaders)
{
    DitherComponent panel (2, true);
    panel.setSize (100, 145);
    HeadlessWindow window (panel);
    auto a = announce (panel.ditherSwitch);
    EXPECT_EQ (a.title, "Dither");
    EXPECT_EQ (a.value, "OFF");
    a = announce (panel.highButton);
    EXPECT_EQ (a.title, "High noise shaping");
    EXPECT_EQ (a.role, juce::AccessibilityRole::radioButton);
    EXPECT_EQ (a.value, "On");
    EXPECT_EQ (announce (panel.lowButton).title, "Low noise shaping");
    EXPECT_EQ (announce (panel.mediumButton).title, "Medium noise shaping");
}

TEST_F (DitherComponentTest, PanelPicture)
{
    // The stage is the panel's 100 by 145 plus a 10-pixel margin on each side, which is why every
    // point below adds 10.
    Stage stage (120, 165, Palette::nightPurple);
    DitherComponent panel (1, true);
    panel.setBounds (10, 10, 100, 145);
    stage.add (panel);
    // The fade-in of the chosen mark, done.
    for (auto* b : { &panel.lowButton, &panel.mediumButton, &panel.highButton })
        for (int i = 0; i < 6; ++i)
            b->timerCallback();
    const auto pictures = snapshot (stage, "editor/DitherComponent");

    // In stage coordinates this is 10, plus the switch's bottom at 38, plus 5, which gives row 53.
    const int separatorY = 10 + panel.ditherSwitch.getBottom() + 5;
    for (const auto& s : bothScales (pictures))
    {
        // The plate, its outline and the separator in the outline colour.
        EXPECT_TRUE (pixelIsAtScale (s.image, s.scale, 10.0f + 90.0f, 10.0f + 60.0f, Palette::deepPurple));
        EXPECT_TRUE (pixelIsAtScale (s.image, s.scale, 10.0f + 50.0f, 10.0f + 0.25f, Palette::mutedPurple, 24));
        // The separator row is outline colour and the row below it is plate colour, so the
        // separator is one pixel high.
        EXPECT_TRUE (pixelIsAtScale (s.image, s.scale, 10.0f + 50.0f, (float) separatorY + 0.25f, Palette::mutedPurple));
        EXPECT_TRUE (pixelIsAtScale (s.image, s.scale, 10.0f + 50.0f, (float) separatorY + 1.25f, Palette::deepPurple));
        // Outside the rounded corner, the backdrop.
        EXPECT_TRUE (pixelIsAtScale (s.image, s.scale, 10.0f, 10.0f, Palette::nightPurple, 8));
        // A tick between each button and its label.
        for (auto* b : { &panel.lowButton, &panel.mediumButton, &panel.highButton })
        {
            // This is the button's vertical centre: for low, 10 + 68 + 10 + 0.25 = 88.25 in stage
            // coordinates.
            const float y = 10.0f + (float) (b->getY() + 10) + 0.25f;
            // All three buttons share x 5 and width 20, so low's right edge at 25 serves every
            // row. 30.5 in panel terms lies between the button and the label at 32 and must be
            // outline colour.
            EXPECT_TRUE (pixelIsAtScale (s.image, s.scale, 10.0f + (float) panel.lowButton.getRight() + 5.5f, y, Palette::mutedPurple)) << b->getTitle();
            // 1.5 past the button's edge must still be plate colour, so the tick stands apart from
            // the button.
            EXPECT_TRUE (pixelIsAtScale (s.image, s.scale, 10.0f + (float) panel.lowButton.getRight() + 1.5f, y, Palette::deepPurple)) << b->getTitle();
        }
        // The chosen type's mark, filled green at the button's centre.
        const auto centre = panel.mediumButton.getBounds().getCentre().toFloat() + juce::Point<float> (10.0f, 10.0f);
        EXPECT_TRUE (pixelIsAtScale (s.image, s.scale, centre.x, centre.y, Palette::activeGreen, 8));
    }
}

TEST_F (DitherComponentTest, IconSquaresFadeColumnByColumn)
{
    // The darker shade is pinned as an exact ARGB value. Its last three bytes reappear in the
    // column checks below, with each column's alpha byte in front.
    EXPECT_EQ (DitherIconButton::darkerShade (Palette::mutedPurple).getARGB(), 0xff3f394eu);
    // Each expected alpha is three quarters of the one before with the fraction dropped: 255 ×
    // 0.75 = 191.25 gives 191, then 143, 107 and 80.
    const juce::uint8 alphas[] { 255, 191, 143, 107, 80 };
    juce::uint8 alpha = 255;
    for (auto expected : alphas)
    {
        EXPECT_EQ (alpha, expected);
        alpha = DitherIconButton::nextColumnAlpha (alpha);
    }

    DitherIconButton icon;
    EXPECT_EQ (icon.getName(), "Dither");
    EXPECT_EQ (icon.getTooltip(), "Dither");
    // The icon has a fixed size; the 39 by 43 stage below is this size plus a 10-pixel margin on
    // each side.
    EXPECT_EQ (icon.getWidth(), 19);
    EXPECT_EQ (icon.getHeight(), 23);

    // On black: the squares' colours as drawn.
    Stage stage (39, 43, juce::Colours::black);
    icon.setTopLeftPosition (10, 10);
    stage.add (icon);
    const auto pictures = snapshot (stage, "editor/DitherIconButton");
    // The stage is black, so a translucent square shows as its colour blended over black; this
    // gives the colour to expect.
    const auto onBlack = [] (juce::uint32 argb) { return over (juce::Colours::black, juce::Colour (argb)); };
    for (const auto& s : bothScales (pictures))
    {
        // Column 0 opaque mutedPurple, inside the frame.
        EXPECT_TRUE (pixelIsAtScale (s.image, s.scale, 10.0f + 1.5f, 10.0f + 5.5f, Palette::mutedPurple));
        // Column 1: light at the top, then the darker shade at alpha 0xbf.
        EXPECT_TRUE (pixelIsAtScale (s.image, s.scale, 10.0f + 5.5f, 10.0f + 1.5f, onBlack (0xbf59516e)));
        // 0xbf is 191 and the 0x8f below is 143, the alphas of columns 1 and 2 from the sequence
        // above. The columns sit 4 pixels apart, at x 1.5, 5.5 and 9.5.
        EXPECT_TRUE (pixelIsAtScale (s.image, s.scale, 10.0f + 5.5f, 10.0f + 5.5f, onBlack (0xbf3f394e)));
        // Column 2 starts dark at alpha 143.
        EXPECT_TRUE (pixelIsAtScale (s.image, s.scale, 10.0f + 9.5f, 10.0f + 1.5f, onBlack (0x8f3f394e)));
        // Between the squares, nothing.
        EXPECT_TRUE (pixelIsAtScale (s.image, s.scale, 10.0f + 3.5f, 10.0f + 3.5f, juce::Colours::black));
    }

    // Hovered, it lights up in the highlight colour.
    HeadlessWindow window (stage);
    // The point 15, 15 lies inside the icon, which covers 10 to 29 across and 10 to 33 down on the
    // stage.
    window.moveTo ({ 15.0f, 15.0f });
    // ASSERT ends the test here if hover did not register, since the hovered picture would then
    // prove nothing.
    ASSERT_TRUE (icon.isOver());
    const auto hovered = renderComponent (stage, 1.0f);
    EXPECT_TRUE (pixelIs (hovered, 11, 15, Palette::paleGrey));
    window.leave();
}
} // namespace
