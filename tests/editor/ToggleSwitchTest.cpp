// The pill-shaped switch: where its text and knob go in each state, texts
// that would not fit drawn smaller and whole, hover, binding to a parameter,
// keyboard and screen readers; pictures in build/snapshots/editor/.
#include "editor/ToggleSwitch.h"
#include "lookandfeel/Palette.h"
#include "processor/TarnLimiterAudioProcessor.h"
#include "support/gui/HeadlessWindow.h"
#include "support/gui/Snapshots.h"
#include "editor/WidgetTestHelpers.h"

#include <gtest/gtest.h>

namespace
{
using namespace tarn::test;

using ToggleSwitchTest = LookAndFeelTest;

// A switch on a panel-coloured stage at (10, 10).
struct SwitchStage
{
    // The stage is 20 pixels larger in each direction, so the switch at (10, 10) has a 10-pixel
    // margin of stage on every side; its colours come from the arguments, with the highlight
    // always paleGrey.
    SwitchStage (int width, int height, const char* onText, const char* offText,
                 juce::Colour normal = Palette::limeGreen, juce::Colour knob = Palette::signalCyan)
        : stage (width + 20, height + 20)
    {
        toggle.onText = onText;
        toggle.offText = offText;
        toggle.normalColour = normal;
        // The hover and pressed tests expect the outline and the text in this colour whenever the
        // switch is over or down.
        toggle.highlightColour = Palette::paleGrey;
        // The first test finds the knob by a colour test on its pixels and expects signalCyan at
        // its centre, so most stages keep this default.
        toggle.knobColour = knob;
        toggle.setBounds (10, 10, width, height);
        stage.add (toggle);
    }

    Stage stage;
    ToggleSwitch toggle;
};

// The ink of the switch's text in a picture: the pixels that differ from a
// picture of the same switch without its texts (the outline and the knob are
// drawn in the same colours), in switch-stage coordinates.
juce::Rectangle<float> textInk (SwitchStage& s, const juce::Image& image, float scale)
{
    // The texts are saved, blanked, rendered and restored, so the caller's switch ends as it
    // began; the blank render uses the same scale as the given picture, so the two pixel grids
    // line up.
    const auto onText = s.toggle.onText, offText = s.toggle.offText;
    s.toggle.onText = s.toggle.offText = {};
    const auto blank = renderComponent (s.stage, scale);
    s.toggle.onText = onText;
    s.toggle.offText = offText;

    const juce::Image::BitmapData blankData (blank, juce::Image::BitmapData::readOnly);
    // Left and top start past the far edge and right and bottom at -1, so the first differing
    // pixel sets all four; right still at -1 means no pixel differed.
    int left = image.getWidth(), top = image.getHeight(), right = -1, bottom = -1;
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto a = data.getPixelColour (x, y), b = blankData.getPixelColour (x, y);
            // A pixel counts when its channel differences sum to more than 24, e.g. 10 in each
            // channel gives 30 and counts, while faint rendering noise does not.
            if (std::abs (a.getRed() - b.getRed()) + std::abs (a.getGreen() - b.getGreen()) + std::abs (a.getBlue() - b.getBlue()) > 24)
            {
                left = juce::jmin (left, x);
                right = juce::jmax (right, x);
                top = juce::jmin (top, y);
                bottom = juce::jmax (bottom, y);
            }
        }
    // No differing pixel, e.g. for empty texts, gives an empty rectangle, which callers assert
    // against.
    if (right < 0)
        return {};
    // Right and bottom are inclusive, hence the +1; dividing by the scale returns stage units,
    // e.g. 20 pixels wide at scale 2 gives 10.
    return juce::Rectangle<int> (left, top, right - left + 1, bottom - top + 1).toFloat() / scale;
}

// Whether the text is drawn in the one colour and not the other.
bool textIsDrawnIn (SwitchStage& s, const juce::Image& image, float scale, juce::Colour colour, juce::Colour other)
{
    // The ink box is scaled back to image pixels and rounded outward so every edge pixel of the
    // text is scanned.
    const auto ink = (textInk (s, image, scale) * scale).getSmallestIntegerContainer();
    int nearer = 0, farther = 0;
    const auto distance = [] (juce::Colour a, juce::Colour b)
    { return std::abs (a.getRed() - b.getRed()) + std::abs (a.getGreen() - b.getGreen()) + std::abs (a.getBlue() - b.getBlue()); };
    for (int y = ink.getY(); y < ink.getBottom(); ++y)
        for (int x = ink.getX(); x < ink.getRight(); ++x)
        {
            // Only pixels of about either colour count (edges blend with the background).
            const auto p = image.getPixelAt (x, y);
            // A pixel within 60 of both colours counts as the wanted one, because it is tested
            // first; pixels near neither, such as blended edges, are ignored.
            if (distance (p, colour) < 60)
                ++nearer;
            else if (distance (p, other) < 60)
                ++farther;
        }
    // True needs at least one pixel in the wanted colour and none in the other one.
    return nearer > 0 && farther == 0;
}

//==============================================================================
TEST_F (ToggleSwitchTest, TextAndKnobPlacesOnAndOff)
{
    struct Case
    {
        const char* name;
        int width, height;
        bool on;
        juce::Rectangle<int> text;
        juce::Rectangle<float> knob;
    };
    // Knob side = height - 4 at inset 2; text starts at the height when off and at 2 when on,
    // width - height - 3 wide: 58x16 gives knob 12 at x 2 or 44 (58 - 2 - 12) and text width 39;
    // 60x20 gives knob 16 at 2 or 42 and text width 37.
    const Case cases[] = {
        { "off", 58, 16, false, { 16, 0, 39, 16 }, { 2.0f, 2.0f, 12.0f, 12.0f } },
        { "on", 58, 16, true, { 2, 0, 39, 16 }, { 44.0f, 2.0f, 12.0f, 12.0f } },
        // The narrow layout's size.
        { "narrow-off", 60, 20, false, { 20, 0, 37, 20 }, { 2.0f, 2.0f, 16.0f, 16.0f } },
        { "narrow-on", 60, 20, true, { 2, 0, 37, 20 }, { 42.0f, 2.0f, 16.0f, 16.0f } },
    };

    for (const auto& c : cases)
    {
        // The layout functions are checked on their own before any drawing.
        EXPECT_EQ (ToggleSwitch::getTextArea (c.width, c.height, c.on), c.text) << c.name;
        EXPECT_EQ (ToggleSwitch::getKnobBounds (c.width, c.height, c.on), c.knob) << c.name;

        SwitchStage s (c.width, c.height, "Auto", "Off");
        s.toggle.setToggleState (c.on, juce::dontSendNotification);
        const auto pictures = snapshot (s.stage, juce::String ("editor/ToggleSwitch-") + c.name);

        // Expected rectangles are in switch coordinates, so the switch's position (10, 10) is
        // added to reach stage coordinates.
        const auto origin = s.toggle.getPosition().toFloat();
        for (const auto& [image, scale] : bothScales (pictures))
        {
            // The knob, in its colour, where it belongs; nothing of it at the other end.
            const auto knob = boundsWhere (image, [] (juce::Colour p) { return p.getBlue() > 120 && p.getRed() < 90; }).toFloat() / scale;
            // One pixel of slack allows for antialiased knob edges at either scale.
            EXPECT_NEAR (knob.getX(), origin.x + c.knob.getX(), 1.0f) << c.name << " @" << scale;
            EXPECT_NEAR (knob.getY(), origin.y + c.knob.getY(), 1.0f) << c.name << " @" << scale;
            EXPECT_NEAR (knob.getWidth(), c.knob.getWidth(), 1.0f) << c.name << " @" << scale;
            EXPECT_NEAR (knob.getHeight(), c.knob.getHeight(), 1.0f) << c.name << " @" << scale;
            EXPECT_TRUE (pixelIsAtScale (image, scale, origin.x + c.knob.getCentreX(), origin.y + c.knob.getCentreY(), Palette::signalCyan))
                << c.name << " @" << scale;

            // The text, centred in its part.
            const auto area = c.text + s.toggle.getPosition();
            // The text's ink is found by the blank-picture difference at this picture's scale.
            const auto ink = textInk (s, image, scale);
            ASSERT_FALSE (ink.isEmpty()) << c.name << " @" << scale;
            EXPECT_NEAR (ink.getCentreX(), area.toFloat().getCentreX(), 1.5f) << c.name << " @" << scale;
            EXPECT_NEAR (ink.getCentreY(), area.toFloat().getCentreY(), 1.5f) << c.name << " @" << scale;

            // The pill's outline: whole along the top and bottom edges and at
            // both rounded ends (none of it outside the bounds), the corners clear.
            const auto middle = origin.x + (float) c.width / 2.0f;
            // Sampling half a pixel inside the top and bottom edges shows the outline lies within
            // the bounds and not clipped off.
            EXPECT_TRUE (pixelIsAtScale (image, scale, middle, origin.y + 0.5f, Palette::limeGreen)) << c.name << " @" << scale;
            EXPECT_TRUE (pixelIsAtScale (image, scale, middle, origin.y + (float) c.height - 0.5f, Palette::limeGreen)) << c.name << " @" << scale;
            // The rounded ends are antialiased, hence the wider tolerance of 60.
            for (const float end : { 0.5f, (float) c.width - 0.5f })
                EXPECT_TRUE (pixelIsAtScale (image, scale, origin.x + end, origin.y + (float) c.height / 2.0f, Palette::limeGreen, 60))
                    << c.name << " end " << end << " @" << scale;
            // At the corner the pill is rounded away, so the stage colour must show through.
            EXPECT_TRUE (pixelIsAtScale (image, scale, origin.x + 0.5f, origin.y + 0.5f, Palette::deepPurple, 12)) << c.name << " @" << scale;
        }
    }
}

TEST_F (ToggleSwitchTest, TextsThatWouldNotFitAreDrawnSmallerNeverCut)
{
    struct Case
    {
        const char* name;
        const char* text;
        int width, height;
        bool on;
        bool fitsAtFullSize;
    };
    const Case cases[] = {
        { "Auto", "Auto", 58, 16, true, true },
        { "Manual", "Manual", 58, 16, false, true },
        { "ON", "ON", 58, 16, true, true },
        { "OFF", "OFF", 58, 16, false, true },
        { "long", "Automatic", 58, 16, true, false },
        { "long-narrow", "Automatic", 60, 20, false, false },
    };

    for (const auto& c : cases)
    {
        SwitchStage s (c.width, c.height, c.text, c.text);
        s.toggle.setToggleState (c.on, juce::dontSendNotification);
        // The same space as the text area's width: 58 - 16 - 3 = 39 for the wide switch.
        const auto available = (float) (c.width - c.height - 3);

        // The full-size font height is height / 1.2, e.g. about 13.33 for a switch 16 high.
        const auto full = juce::Font ((float) c.height / 1.2f);
        const auto font = ToggleSwitch::getTextFont (juce::Font(), c.text, c.width, c.height);
        // Each case states whether its text fits at full size, so both branches of getTextFont are
        // exercised.
        EXPECT_EQ (full.getStringWidthFloat (c.text) <= available, c.fitsAtFullSize) << c.name;
        if (c.fitsAtFullSize)
        {
            EXPECT_FLOAT_EQ (font.getHeight(), full.getHeight()) << c.name;
        }
        else
        {
            // Smaller in proportion: the text is exactly as wide as the space.
            EXPECT_LT (font.getHeight(), full.getHeight()) << c.name;
            // A text that is too wide is scaled down until its width equals the space, within
            // 0.01.
            EXPECT_NEAR (font.getStringWidthFloat (c.text), available, 0.01f) << c.name;
        }

        const auto pictures = snapshot (s.stage, juce::String ("editor/ToggleSwitch-text-") + c.name);
        const auto area = ToggleSwitch::getTextArea (c.width, c.height, c.on) + s.toggle.getPosition();
        // The ink of the whole text in the chosen font; a drawn width within 1.5 of it shows no
        // glyph was cut off.
        const auto whole = inkOf (c.text, font);
        for (const auto& [image, scale] : bothScales (pictures))
        {
            // Every glyph drawn: the ink is as wide as the whole text's.
            const auto ink = textInk (s, image, scale);
            EXPECT_NEAR (ink.getWidth(), whole.getWidth(), 1.5f) << c.name << " @" << scale;
            // Half a pixel of slack lets antialiasing spill over the text area's edges.
            EXPECT_GE (ink.getX(), (float) area.getX() - 0.5f) << c.name << " @" << scale;
            EXPECT_LE (ink.getRight(), (float) area.getRight() + 0.5f) << c.name << " @" << scale;
        }
    }
}

TEST_F (ToggleSwitchTest, HoverChangesOutlineAndTextNotTheKnob)
{
    // The knob gets the normal colour too, so a knob that changed with hover would show as
    // paleGrey at its centre.
    SwitchStage s (58, 16, "Auto", "Manual", Palette::limeGreen, Palette::limeGreen);
    s.toggle.setToggleState (true, juce::dontSendNotification);
    HeadlessWindow window (s.stage);

    const auto origin = s.toggle.getPosition().toFloat();
    struct Step
    {
        const char* name;
        bool over;
        juce::Colour lines;
    };
    // (29, 8) is the middle of the 58x16 switch; leave() puts the mouse off it for the normal
    // step.
    for (const auto& step : { Step { "normal", false, Palette::limeGreen }, Step { "hover", true, Palette::paleGrey } })
    {
        if (step.over)
            window.moveTo (origin + juce::Point<float> (29.0f, 8.0f));
        else
            window.leave();
        ASSERT_EQ (s.toggle.isOver(), step.over) << step.name;
        const auto pictures = snapshot (s.stage, juce::String ("editor/ToggleSwitch-") + step.name);
        for (const auto& [image, scale] : bothScales (pictures))
        {
            EXPECT_TRUE (textIsDrawnIn (s, image, scale, step.lines, step.over ? Palette::limeGreen : Palette::paleGrey)) << step.name << " @" << scale;
            // The outline: one pixel along the top edge, inside the bounds.
            EXPECT_TRUE (pixelIsAtScale (image, scale, origin.x + 29.0f, origin.y + 0.5f, step.lines)) << step.name << " @" << scale;
            // 15.5 is half a pixel above the bottom edge of a switch 16 high.
            EXPECT_TRUE (pixelIsAtScale (image, scale, origin.x + 29.0f, origin.y + 15.5f, step.lines)) << step.name << " @" << scale;
            // The knob keeps its colour.
            EXPECT_TRUE (pixelIsAtScale (image, scale, origin.x + 50.0f, origin.y + 8.0f, Palette::limeGreen)) << step.name << " @" << scale;
        }
    }

    // Pressed counts as highlighted too.
    window.press (origin + juce::Point<float> (29.0f, 8.0f));
    // The mouse stays over the switch while pressed; only the scale-2 picture is checked here.
    EXPECT_TRUE (s.toggle.isDown());
    const auto pressed = snapshot (s.stage, "editor/ToggleSwitch-pressed");
    EXPECT_TRUE (textIsDrawnIn (s, pressed.scale2, 2.0f, Palette::paleGrey, Palette::limeGreen));
    window.release();
}

TEST_F (ToggleSwitchTest, DisabledSwitchShowsAtHalfStrength)
{
    // At stage (18, 18), switch (8, 8), the centre of the off-state knob, the knob's colour drawn
    // at half alpha over the stage is expected.
    SwitchStage s (58, 16, "ON", "OFF", Palette::mutedPurple, Palette::mutedPurple);
    s.toggle.setEnabled (false);
    const auto pictures = snapshot (s.stage, "editor/ToggleSwitch-disabled");
    for (const auto& [image, scale] : bothScales (pictures))
        EXPECT_TRUE (pixelIsAtScale (image, scale, 18.0f, 18.0f, over (Palette::deepPurple, Palette::mutedPurple.withAlpha (0x80)), 3)) << scale;
}

//==============================================================================
TEST_F (ToggleSwitchTest, ClicksAndKeysToggleTheBoundParameter)
{
    TarnLimiterAudioProcessor processor;
    auto& tree = processor.getValueTreeState();
    auto* parameter = tree.getParameter ("AutoRelease");

    SwitchStage s (58, 16, "Auto", "Manual", Palette::limeGreen, Palette::limeGreen);
    s.toggle.setTitle ("Auto Release");
    juce::AudioProcessorValueTreeState::ButtonAttachment attachment (tree, "AutoRelease", s.toggle);
    HeadlessWindow window (s.stage);
    // The parameter's normalised value counts as auto release from 0.5 upwards.
    const auto isAuto = [&] { return parameter->getValue() >= 0.5f; };

    // The default is auto release.
    EXPECT_TRUE (s.toggle.getToggleState());
    // The state text is the on text while the switch is on.
    EXPECT_EQ (s.toggle.getStateText(), "Auto");

    // A click writes the parameter.
    window.click ({ 39.0f, 18.0f });
    // The click at stage (39, 18) lands on switch (29, 8), its middle.
    EXPECT_FALSE (s.toggle.getToggleState());
    EXPECT_FALSE (isAuto());

    // The host moves the switch.
    parameter->setValueNotifyingHost (1.0f);
    // The switch is checked straight away, with no messages dispatched first.
    EXPECT_TRUE (s.toggle.getToggleState());

    // Enter and Space press it while it has the focus.
    s.toggle.grabKeyboardFocus();
    ASSERT_TRUE (s.toggle.hasKeyboardFocus (false));
    EXPECT_TRUE (window.pressKey (juce::KeyPress (juce::KeyPress::returnKey)));
    // The toggle is checked only after pending messages are dispatched.
    dispatchPendingMessages();
    EXPECT_FALSE (isAuto());
    EXPECT_TRUE (window.pressKey (juce::KeyPress (juce::KeyPress::spaceKey)));
    dispatchPendingMessages();
    EXPECT_TRUE (isAuto());

    // Screen readers: its title, a toggle button, the state's own text.
    auto a = announce (s.toggle);
    EXPECT_EQ (a.title, "Auto Release");
    EXPECT_EQ (a.role, juce::AccessibilityRole::toggleButton);
    EXPECT_EQ (a.value, "Auto");
    auto* handler = s.toggle.getAccessibilityHandler();
    // The accessibility state is checkable and its checked flag follows the toggle state.
    EXPECT_TRUE (handler->getCurrentState().isCheckable());
    EXPECT_TRUE (handler->getCurrentState().isChecked());
    // A screen reader's toggle reaches the parameter too.
    EXPECT_TRUE (handler->getActions().invoke (juce::AccessibilityActionType::toggle));
    EXPECT_FALSE (isAuto());
    EXPECT_EQ (announce (s.toggle).value, "Manual");
    EXPECT_FALSE (handler->getCurrentState().isChecked());
}

// With both texts empty the announced value falls back to "On" or "Off".
TEST_F (ToggleSwitchTest, ScreenReadersHearOnOrOffWithoutStateTexts)
{
    ParameterHost host;
    SwitchStage s (58, 16, "", "");
    s.toggle.setTitle ("Dither");
    juce::AudioProcessorValueTreeState::ButtonAttachment attachment (host.parameters, "Switch", s.toggle);
    HeadlessWindow window (s.stage);
    EXPECT_EQ (announce (s.toggle).value, "Off");
    host.setFromHost ("Switch", 1.0f);
    EXPECT_EQ (announce (s.toggle).value, "On");
    EXPECT_EQ (announce (s.toggle).title, "Dither");
    // Rendering with empty texts must simply complete; no pixel is checked.
    renderComponent (s.stage); // nothing to draw but the pill and the knob
}
} // namespace
