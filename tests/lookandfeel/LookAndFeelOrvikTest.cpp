// The look's colour set-up, fonts, slider layout, slider text boxes and shapes.
#include "lookandfeel/Fonts.h"
#include "lookandfeel/LookAndFeelOrvik.h"
#include "lookandfeel/Palette.h"
#include "lookandfeel/LookAndFeelFixture.h"

#include <gtest/gtest.h>

namespace
{
using tarn::test::LookAndFeelTest;

// Renders a colour as "0x" plus its lowercase ARGB string with alpha, so a comparison fails on any
// channel and the failure message shows both colours readably instead of raw integers.
std::string hex (juce::Colour c) { return "0x" + c.toDisplayString (true).toLowerCase().toStdString(); }
} // namespace

// Checks the look's own colour overrides and the midnight-scheme colours it leaves alone, one
// table row per colour id.
TEST_F (LookAndFeelTest, ColoursAreTheMidnightSchemeWithOurMenusEditorsBrowsersAndPanels)
{
    struct Case
    {
        const char* name;
        int colourId;
        // The expected colour as a packed 0xAARRGGBB value; palette rows read their argb member so
        // literal and palette entries fit the same field.
        juce::uint32 argb;
    };
    // Rows with 0x00000000 expect a fully transparent colour, so those components paint no
    // background of their own.
    const Case cases[] = {
        // Ours.
        { "menu background", juce::PopupMenu::backgroundColourId, 0xff2a1d4a },
        { "menu text", juce::PopupMenu::textColourId, Palette::midGrey.argb },
        { "text editor background", juce::TextEditor::backgroundColourId, 0x00000000 },
        { "text editor text", juce::TextEditor::textColourId, Palette::paleGrey.argb },
        { "text editor outline", juce::TextEditor::outlineColourId, Palette::mutedPurple.argb },
        { "path box background", juce::FileBrowserComponent::currentPathBoxBackgroundColourId, Palette::mutedPurple.argb },
        { "path box text", juce::FileBrowserComponent::currentPathBoxTextColourId, Palette::paleGrey.argb },
        { "filename box background", juce::FileBrowserComponent::filenameBoxBackgroundColourId, 0x00000000 },
        { "filename box text", juce::FileBrowserComponent::filenameBoxTextColourId, Palette::paleGrey.argb },
        { "path box arrow", juce::FileBrowserComponent::currentPathBoxArrowColourId, Palette::paleGrey.argb },
        { "file list text", juce::DirectoryContentsDisplayComponent::textColourId, Palette::midGrey.argb },
        { "file list highlighted text", juce::DirectoryContentsDisplayComponent::highlightedTextColourId, Palette::paleGrey.argb },
        { "file list highlight", juce::DirectoryContentsDisplayComponent::highlightColourId, Palette::deepPurple.argb },
        { "tree background", juce::TreeView::backgroundColourId, 0x00000000 },
        { "list background", juce::ListBox::backgroundColourId, 0x00000000 },
        { "side panel title", juce::SidePanel::titleTextColour, Palette::mutedPurple.argb },
        { "side panel background", juce::SidePanel::backgroundColour, Palette::deepPurple.argb },
        { "side panel shadow", juce::SidePanel::shadowBaseColour, Palette::shadowPurple.argb },
        { "dismiss button", juce::SidePanel::dismissButtonNormalColour, Palette::mutedPurple.argb },
        { "dismiss button over", juce::SidePanel::dismissButtonOverColour, Palette::mutedPurple.argb },
        { "dismiss button down", juce::SidePanel::dismissButtonDownColour, Palette::mutedPurple.argb },
        // The midnight scheme's, kept: tooltips, knob backgrounds, windows.
        { "tooltip background", juce::TooltipWindow::backgroundColourId, 0xff606073 },
        { "tooltip text", juce::TooltipWindow::textColourId, 0xffffffff },
        { "tooltip outline", juce::TooltipWindow::outlineColourId, 0x00000000 },
        { "knob background arc", juce::Slider::rotarySliderOutlineColourId, 0xff191926 },
        { "window background", juce::ResizableWindow::backgroundColourId, 0xff2f2f3a },
    };
    // Each id is looked up on the look itself, not on a component, so the test sees the look's
    // defaults; the row's name is streamed into any failure message.
    for (const auto& c : cases)
        EXPECT_EQ (hex (laf.findColour (c.colourId)), hex (juce::Colour (c.argb))) << c.name;

    // The base scheme must still equal the stock midnight one, so the overrides above sit on top
    // of it rather than replacing it.
    EXPECT_EQ (laf.getCurrentColourScheme(), juce::LookAndFeel_V4::getMidnightColourScheme());
    // 0x66 is 102 of 255, so the menu item colour is the muted purple at about 40 % opacity.
    EXPECT_EQ (hex (laf.getMenuItemColour()), hex (Palette::mutedPurple.withAlpha (0x66)));
    EXPECT_EQ (hex (laf.getComboTextColour()), hex (Palette::transparentBlack));
}

TEST_F (LookAndFeelTest, EveryFontWithoutATypefaceOfItsOwnIsOpenSansRegular)
{
    // A plain font, a bold one and one naming a family: all three must map to the same regular
    // face, so neither the bold flag nor the family name changes the typeface handed out.
    for (const auto& font : { juce::Font (14.0f), juce::Font (13.0f, juce::Font::bold), juce::Font ("Courier", 20.0f, 0) })
    {
        const auto typeface = laf.getTypefaceForFont (font);
        // ASSERT rather than EXPECT ends the test before a null typeface would be dereferenced on
        // the next lines.
        ASSERT_NE (typeface, nullptr);
        EXPECT_EQ (typeface->getName(), "Open Sans");
        EXPECT_EQ (typeface->getStyle(), "Regular");
    }

    // Installed as the default look, fonts created by name render in it...
    EXPECT_EQ (juce::Font (14.0f).getTypefacePtr()->getName(), "Open Sans");
    EXPECT_EQ (juce::Font (14.0f).getTypefacePtr()->getStyle(), "Regular");
    // ...while the shared fonts keep their own faces.
    EXPECT_EQ (Fonts::lightFont().getTypefacePtr()->getStyle(), "Light");
    EXPECT_EQ (Fonts::semiboldFont().getTypefacePtr()->getStyle(), "Semibold");

    // A default-constructed box with no size; the combo font is expected at 12 pixels for it.
    juce::ComboBox box;
    const auto comboFont = laf.getComboBoxFont (box);
    EXPECT_FLOAT_EQ (comboFont.getHeight(), 12.0f);
    EXPECT_EQ (comboFont.getTypefacePtr()->getStyle(), "Regular");
}

// Each row sets a slider's style, size and text-box size, then compares the rectangles the look
// returns. The rows bear out a thumb radius of 12, or half the width when that is less (10 wide
// gives 5), a text box no taller than H - 15, and bars that put the text in the bottom 30 %
// rounded down and inset the bar by one pixel.
TEST_F (LookAndFeelTest, SliderLayout)
{
    using S = juce::Slider;
    struct Case
    {
        const char* name;
        S::SliderStyle style;
        S::TextEntryBoxPosition position;
        // textWidth and textHeight are what the text box asks for; the layout may shrink them, as
        // the too-wide and too-tall rows show.
        int width, height, textWidth, textHeight;
        // Horizontal rows lose 2 x 12 in width, so 200 gives 176; a 50-wide box in a 60-wide
        // slider is cut to 30, half the width; a 30-high box in 40 is cut to 40 - 15 = 25, leaving
        // 15. Bars: 50 x 0.3 = 15 at y = 35, 64 x 0.3 = 19.2 becomes 19 at y = 45, 460 x 0.3 = 138
        // at y = 322, and a 1 x 1 bar gets 0 for both heights.
        juce::Rectangle<int> sliderArea, textArea;
    };
    // Knob: 64 - 17 leaves a 47-high slider and (50 - 38) / 2 = 6 centres the box. Vertical, 200
    // high: 200 - 20 = 180, less 2 x 12 = 156 from y = 12. At 34 high the box may take only 34 -
    // 15 = 19, and 15 - 24 clamps to 0; at 60 high, 60 - 20 - 24 = 16.
    const Case cases[] = {
        // The knobs of the limiter panel: text box below, 38 x 17.
        { "knob", S::RotaryHorizontalVerticalDrag, S::TextBoxBelow, 50, 64, 38, 17, { 0, 0, 50, 47 }, { 6, 47, 38, 17 } },
        // A vertical slider without a text box still loses the text-box
        // height at the bottom, then the thumb radius at both ends.
        { "vertical, no text box", S::LinearVertical, S::NoTextBox, 40, 200, 80, 20, { 0, 12, 40, 156 }, {} },
        // Lower than 35 pixels: the text box may take no more than H - 15.
        { "vertical, 34 high", S::LinearVertical, S::NoTextBox, 40, 34, 80, 20, { 0, 12, 40, 0 }, {} },
        { "vertical, 60 high", S::LinearVertical, S::NoTextBox, 40, 60, 80, 20, { 0, 12, 40, 16 }, {} },
        { "narrow vertical", S::LinearVertical, S::NoTextBox, 10, 200, 80, 20, { 0, 5, 10, 170 }, {} },
        { "vertical, text below", S::LinearVertical, S::TextBoxBelow, 40, 200, 30, 20, { 0, 12, 40, 156 }, { 5, 180, 30, 20 } },
        { "two values", S::TwoValueVertical, S::NoTextBox, 40, 200, 80, 20, { 0, 12, 40, 156 }, {} },
        // Horizontal styles take the thumb radius off the sides; the height
        // still loses the text box, even when it sits at the left.
        { "horizontal, text left", S::LinearHorizontal, S::TextBoxLeft, 200, 40, 50, 20, { 12, 0, 176, 20 }, { 0, 10, 50, 20 } },
        { "horizontal, text right, too wide", S::LinearHorizontal, S::TextBoxRight, 60, 40, 50, 20, { 12, 0, 36, 20 }, { 30, 10, 30, 20 } },
        { "horizontal, text above", S::LinearHorizontal, S::TextBoxAbove, 200, 40, 50, 30, { 12, 0, 176, 15 }, { 75, 0, 50, 25 } },
        // Bars: the value text in the bottom 30 %, the bar inside a 1-pixel border.
        { "horizontal bar", S::LinearBar, S::TextBoxBelow, 300, 50, 0, 0, { 1, 1, 298, 48 }, { 0, 35, 300, 15 } },
        { "horizontal bar, 64 high", S::LinearBar, S::TextBoxBelow, 300, 64, 0, 0, { 1, 1, 298, 62 }, { 0, 45, 300, 19 } },
        { "vertical bar", S::LinearBarVertical, S::NoTextBox, 35, 460, 0, 0, { 1, 1, 33, 458 }, {} },
        { "vertical bar with text", S::LinearBarVertical, S::TextBoxBelow, 35, 460, 0, 0, { 1, 1, 33, 458 }, { 0, 322, 35, 138 } },
        { "tiny bar", S::LinearBar, S::TextBoxBelow, 1, 1, 0, 0, { 1, 1, 0, 0 }, { 0, 1, 1, 0 } },
        { "empty rotary", S::Rotary, S::TextBoxBelow, 0, 0, 38, 17, { 0, 0, 0, 0 }, { 0, 0, 0, 0 } },
    };

    for (const auto& c : cases)
    {
        juce::Slider slider (c.style, c.position);
        slider.setLookAndFeel (&laf);
        // The constructor takes only the text-box position, so the row's box size is set here;
        // setSize follows so the layout is computed for the final bounds.
        slider.setTextBoxStyle (c.position, false, c.textWidth, c.textHeight);
        slider.setSize (c.width, c.height);
        const auto layout = laf.getSliderLayout (slider);
        EXPECT_EQ (layout.sliderBounds, c.sliderArea) << c.name;
        EXPECT_EQ (layout.textBoxBounds, c.textArea) << c.name;
        // Detaching the look before the slider leaves scope means the slider holds no pointer to
        // it when destroyed.
        slider.setLookAndFeel (nullptr);
    }
}

// A rotary knob and a vertical bar get the same text-box colours, so any difference between their
// labels comes from the slider style alone.
TEST_F (LookAndFeelTest, SliderTextBoxes)
{
    juce::Slider knob (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::TextBoxBelow);
    juce::Slider bar (juce::Slider::LinearBarVertical, juce::Slider::TextBoxBelow);
    for (auto* slider : { &knob, &bar })
    {
        slider->setColour (juce::Slider::textBoxTextColourId, Palette::signalCyan);
        slider->setColour (juce::Slider::textBoxBackgroundColourId, Palette::deepPurple);
        slider->setColour (juce::Slider::textBoxOutlineColourId, Palette::transparentWhite);
        slider->setColour (juce::Slider::textBoxHighlightColourId, Palette::deepViolet);
    }

    // createSliderTextBox hands back a new label; the unique_ptrs own the labels and delete them
    // at the end of the test.
    const std::unique_ptr<juce::Label> knobText (laf.createSliderTextBox (knob));
    const std::unique_ptr<juce::Label> barText (laf.createSliderTextBox (bar));

    for (auto* label : { knobText.get(), barText.get() })
    {
        EXPECT_EQ (label->getJustificationType(), juce::Justification::centred);
        EXPECT_FLOAT_EQ (label->getMinimumHorizontalScale(), 0.1f);
        // The editor exists only while shown, so it is opened to read its keyboard type and then
        // closed with hideEditor (true), which discards any edit.
        label->showEditor();
        ASSERT_NE (label->getCurrentTextEditor(), nullptr);
        EXPECT_EQ (label->getCurrentTextEditor()->getKeyboardType(), juce::TextInputTarget::decimalKeyboard);
        label->hideEditor (true);
        // Each text-box colour set on the slider must reach the label under both its Label and its
        // TextEditor id, so the label and the editor it opens look alike.
        EXPECT_EQ (hex (label->findColour (juce::Label::textColourId)), hex (Palette::signalCyan));
        EXPECT_EQ (hex (label->findColour (juce::TextEditor::textColourId)), hex (Palette::signalCyan));
        EXPECT_EQ (hex (label->findColour (juce::Label::outlineColourId)), hex (Palette::transparentWhite));
        EXPECT_EQ (hex (label->findColour (juce::TextEditor::outlineColourId)), hex (Palette::transparentWhite));
        EXPECT_EQ (hex (label->findColour (juce::TextEditor::highlightColourId)), hex (Palette::deepViolet));
    }

    // Knobs: the slider's text-box background; bars: see-through, a
    // translucent editor while typing, and a smaller font on the narrow bar.
    EXPECT_EQ (hex (knobText->findColour (juce::Label::backgroundColourId)), hex (Palette::deepPurple));
    EXPECT_EQ (hex (knobText->findColour (juce::TextEditor::backgroundColourId)), hex (Palette::deepPurple));
    EXPECT_FLOAT_EQ (knobText->getFont().getHeight(), 15.0f);
    EXPECT_EQ (hex (barText->findColour (juce::Label::backgroundColourId)), hex (Palette::transparentBlack));
    // 0xb2 is 178 of 255, so the editor background is the deep purple at about 70 % opacity.
    EXPECT_EQ (hex (barText->findColour (juce::TextEditor::backgroundColourId)), hex (Palette::deepPurple.withAlpha (0xb2)));
    EXPECT_FLOAT_EQ (barText->getFont().getHeight(), 12.0f);
}

// Directions 0 to 3 point up, right, down and left; every probe point sits half a pixel inside the
// 10 x 10 square, so containment is tested away from the path's edges. createPointerPath is called
// on the class, so no fixture is needed.
TEST (LookAndFeelShapes, PointerPointsUpRightDownAndLeft)
{
    // A 10-pixel pointer at (20, 30): the tip lies in the middle of the side
    // it points to; the two corners of that side are cut off.
    struct Case
    {
        int direction;
        juce::Point<float> tip, cutCorner, keptCorner;
    };
    const Case cases[] = {
        { 0, { 25.0f, 30.5f }, { 20.5f, 30.5f }, { 20.5f, 39.5f } },
        { 1, { 29.5f, 35.0f }, { 29.5f, 30.5f }, { 20.5f, 30.5f } },
        { 2, { 25.0f, 39.5f }, { 29.5f, 39.5f }, { 29.5f, 30.5f } },
        { 3, { 20.5f, 35.0f }, { 20.5f, 39.5f }, { 29.5f, 39.5f } },
    };
    for (const auto& c : cases)
    {
        const auto path = LookAndFeelOrvik::createPointerPath (20.0f, 30.0f, 10.0f, c.direction);
        const auto bounds = path.getBounds();
        // In every direction the bounds stay the full square from (20, 30), so cutting the corners
        // never shrinks or moves the shape.
        EXPECT_NEAR (bounds.getX(), 20.0f, 1.0e-4f) << c.direction;
        EXPECT_NEAR (bounds.getY(), 30.0f, 1.0e-4f) << c.direction;
        EXPECT_NEAR (bounds.getWidth(), 10.0f, 1.0e-4f) << c.direction;
        EXPECT_NEAR (bounds.getHeight(), 10.0f, 1.0e-4f) << c.direction;
        EXPECT_TRUE (path.contains (c.tip)) << c.direction;
        EXPECT_FALSE (path.contains (c.cutCorner)) << c.direction;
        EXPECT_TRUE (path.contains (c.keptCorner)) << c.direction;
    }
}

// The rows fit radius = width / 2 - 2, floored at 0 (50 gives 23, 20 gives 8, so the height plays
// no part), lineWidth = radius / 2 capped at 8 (23 gives 8, 8 gives 4), and arcRadius = radius -
// lineWidth / 2 (23 - 4 = 19).
TEST (LookAndFeelShapes, KnobGeometryFollowsTheWidth)
{
    struct Case
    {
        int x, y, width, height;
        float radius, lineWidth, arcRadius, centreX, centreY;
    };
    const Case cases[] = {
        { 0, 0, 50, 47, 23.0f, 8.0f, 19.0f, 25.0f, 23.5f },   // a knob of the limiter panel
        { 10, 20, 60, 60, 28.0f, 8.0f, 24.0f, 40.0f, 50.0f }, // the line stops growing at 8
        { 0, 0, 20, 40, 8.0f, 4.0f, 6.0f, 10.0f, 20.0f },     // small: a line half the radius
        { 0, 0, 3, 3, 0.0f, 0.0f, 0.0f, 2.0f, 2.0f },         // nothing to draw
    };
    for (const auto& c : cases)
    {
        const auto g = LookAndFeelOrvik::getRotaryGeometry (c.x, c.y, c.width, c.height);
        EXPECT_FLOAT_EQ (g.radius, c.radius);
        EXPECT_FLOAT_EQ (g.lineWidth, c.lineWidth);
        EXPECT_FLOAT_EQ (g.arcRadius, c.arcRadius);
        // In the first three rows the centre is the rectangle's middle, for example (10 + 60 / 2,
        // 20 + 60 / 2) = (40, 50).
        EXPECT_FLOAT_EQ (g.centre.x, c.centreX);
        EXPECT_FLOAT_EQ (g.centre.y, c.centreY);
    }
}
