// The value-bar pop-out: its two forms' layouts, its value texts bound to a
// real parameter tree in both directions, keyboard and screen-reader access,
// and pictures of each form and range in build/snapshots/editor/.
#include "editor/ControlSlider.h"
#include "lookandfeel/Palette.h"
#include "processor/TarnLimiterAudioProcessor.h"
#include "support/gui/HeadlessWindow.h"
#include "support/gui/Snapshots.h"
#include "editor/WidgetTestHelpers.h"

#include <gtest/gtest.h>

namespace
{
using namespace tarn::test;

using ControlSliderTest = LookAndFeelTest;

//==============================================================================
TEST_F (ControlSliderTest, LayoutOfTheHorizontalAndVerticalForms)
{
    struct Case
    {
        const char* name;
        bool vertical;
        int width, height;
        juce::Rectangle<int> bar, label;
    };
    // Horizontal worked case: the bar is 360 - 2 × 30 = 300 wide, starts 10 down and is 50 high.
    // Vertical worked case: the label sits right under the bar at 22 + 460 = 482. In both odd
    // cases the extra pixel goes into the bar's length only.
    const Case cases[] = {
        { "horizontal", false, 360, 64, { 30, 10, 300, 50 }, {} },
        { "vertical", true, 78, 500, { 22, 22, 35, 460 }, { 12, 482, 52, 15 } },
        // An odd size: integer halves.
        { "horizontal-odd", false, 361, 65, { 30, 10, 301, 50 }, {} },
        { "vertical-odd", true, 79, 501, { 22, 22, 35, 461 }, { 12, 483, 52, 15 } },
    };

    // The one host is shared by all four cases, since each control here only reads its parameter
    // and nothing changes it.
    ParameterHost host;
    for (const auto& c : cases)
    {
        ControlSlider control (host.parameters, "Level");
        control.setVertical (c.vertical);
        control.setSize (c.width, c.height);

        EXPECT_EQ (control.getBar().getBounds(), c.bar) << c.name;
        EXPECT_EQ (control.isVerticalForm(), c.vertical) << c.name;
        // The value label is shown in the vertical form only, because the horizontal form shows
        // the value in the bar's own text box.
        EXPECT_EQ (control.getValueLabel().isVisible(), c.vertical) << c.name;
        if (c.vertical)
        {
            EXPECT_EQ (control.getValueLabel().getBounds(), c.label) << c.name;
            EXPECT_EQ (control.getBar().getSliderStyle(), juce::Slider::LinearBarVertical) << c.name;
            // The vertical form has no text box at all, not merely a hidden one.
            EXPECT_EQ (findTextBox (control.getBar()), nullptr) << c.name;
        }
        else
        {
            EXPECT_EQ (control.getBar().getSliderStyle(), juce::Slider::LinearBar) << c.name;
            auto* box = findTextBox (control.getBar());
            ASSERT_NE (box, nullptr) << c.name;
            EXPECT_TRUE (box->isVisible()) << c.name;
            // The horizontal text box can be edited, so a value can be typed in.
            EXPECT_TRUE (box->isEditable()) << c.name;
            // The bottom 30 % of the bar.
            EXPECT_EQ (box->getBounds(), juce::Rectangle<int> (0, 35, c.bar.getWidth(), 15)) << c.name;
        }
    }
}

TEST_F (ControlSliderTest, SwitchingFormsSwapsTheTextBoxAndTheLabel)
{
    ParameterHost host;
    ControlSlider control (host.parameters, "Time");
    // The suffix is set before any form switch, so it must survive the text box being removed and
    // made again.
    control.setSuffix ("ms");

    control.setVertical (true);
    control.setSize (78, 500);
    EXPECT_EQ (findTextBox (control.getBar()), nullptr);
    EXPECT_TRUE (control.getValueLabel().isVisible());

    // Switching back and resizing creates the text box again, hides the label and swaps which
    // widget the value shows in.
    control.setVertical (false);
    control.setSize (360, 64);
    ASSERT_NE (findTextBox (control.getBar()), nullptr);
    EXPECT_TRUE (findTextBox (control.getBar())->isVisible());
    EXPECT_FALSE (control.getValueLabel().isVisible());
    // The new box shows the parameter's current value, 1000 here, with the suffix joined directly
    // without a blank. It is not left empty.
    EXPECT_EQ (findTextBox (control.getBar())->getText(), "1000ms");
}

//==============================================================================
// Value texts. The parameters' defaults differ from the values set, so each
// case is a real change coming from the host.

struct TextCase
{
    const char* name;
    const char* parameterId;
    const char* suffix;
    juce::NormalisableRange<double> range;
    double value;
    const char* text;
    PaletteColour colour;
};

// Each value has a different number of decimals: a whole number, two decimals (from the 0.01 step)
// and a text without a suffix. The colour is used only by the picture checks.
const TextCase textCases[] = {
    { "Time", "Time", "ms", { 1.0, 5000.0, 1.0 }, 250.0, "250ms", Palette::limeGreen },
    { "Level", "Level", "dBFS", { -60.0, 0.0, 0.01 }, -6.25, "-6.25dBFS", Palette::thresholdOrange },
    { "Amount", "Amount", "", { 0.0, 1.0, 0.01 }, 0.5, "0.5", Palette::limeGreen },
};

// Places a control at (10, 10) on a stage 20 pixels larger in each direction, for example 360 x 64
// on 380 x 84. It also configures the control the same way for both forms.
struct ControlStage
{
    ControlStage (ParameterHost& host, const TextCase& c, bool vertical)
        : control (host.parameters, c.parameterId), stage (vertical ? 98 : 380, vertical ? 520 : 84)
    {
        auto range = c.range;
        // Only Time is skewed, with 500 at the bar's centre. This changes where a value sits along
        // the bar but not its text.
        if (juce::String (c.parameterId) == "Time")
            range.setSkewForCentre (500.0);
        control.setRange (range);
        control.setSuffix (c.suffix);
        control.setBarColour (c.colour);
        control.setVertical (vertical);
        control.setBounds (10, 10, vertical ? 78 : 360, vertical ? 500 : 64);
        stage.add (control);
    }

    // Returns the text of whichever widget the current form uses. The placeholder for a missing
    // box turns a crash into a readable mismatch.
    juce::String shownText()
    {
        if (control.isVerticalForm())
            return control.getValueLabel().getText();
        auto* box = findTextBox (control.getBar());
        return box != nullptr ? box->getText() : "<no text box>";
    }

    // Members are destroyed in reverse order, so the stage, which holds the control as a child,
    // goes before the control.
    ControlSlider control;
    Stage stage;
};

TEST_F (ControlSliderTest, ValueTextsFollowTheParameterInBothForms)
{
    for (const bool vertical : { false, true })
        for (const auto& c : textCases)
        {
            const auto name = juce::String (c.name) + (vertical ? "-vertical" : "-horizontal");
            ParameterHost host;
            ControlStage s (host, c, vertical);
            HeadlessWindow window (s.stage);

            // The change arrives from the host side, so the bar and its text must be updated
            // through the parameter binding, not by the test.
            host.setFromHost (c.parameterId, (float) c.value);
            EXPECT_NEAR (s.control.getBar().getValue(), c.value, 1.0e-5) << name;
            EXPECT_EQ (s.shownText(), c.text) << name;
            // The bar's own formatting gives the same text as the widget, suffix included.
            EXPECT_EQ (s.control.getBar().getTextFromValue (c.value), c.text) << name;
            // Screen readers read the same text, units included.
            EXPECT_EQ (announce (s.control.getBar()).value, c.text) << name;

            // The picture: the plate, the bar in the colour, the text under it.
            const auto pictures = snapshot (s.stage, "editor/ControlSlider-" + name);
            // The plate's colour is mutedPurple at alpha 0xe6 composited over the deepPurple
            // background.
            const auto plate = over (Palette::deepPurple, Palette::mutedPurple.withAlpha (0xe6));
            const auto bar = s.control.getBar().getBounds() + s.control.getPosition();
            const auto textArea = vertical ? s.control.getValueLabel().getBounds() + s.control.getPosition()
                                           : juce::Rectangle<int> (bar.getX(), bar.getY() + 35, bar.getWidth(), 15);
            for (const auto& [image, scale] : bothScales (pictures))
            {
                // Plate inside, rounded corners outside.
                EXPECT_TRUE (pixelIsAtScale (image, scale, 14.5f, 14.5f, plate)) << name << " @" << scale;
                // At 10.5, 10.5 the control's own corner lies outside the rounded plate, so only
                // the background shows there.
                EXPECT_TRUE (pixelIsAtScale (image, scale, 10.5f, 10.5f, Palette::deepPurple)) << name << " @" << scale;
                // The outline of the bar, one pixel in.
                EXPECT_TRUE (pixelIsAtScale (image, scale, (float) bar.getX() + 1.5f, (float) bar.getY() + 10.5f, c.colour))
                    << name << " @" << scale;

                // The text: in its area, centred under the bar, whole.
                const auto ink = boundsWhere (clipAtScale (image, textArea, scale), differsFrom (plate, 80)).toFloat() / scale;
                ASSERT_FALSE (ink.isEmpty()) << name << " @" << scale;
                // Adding the area's x turns the ink's centre into stage coordinates, to compare
                // with the bar's centre.
                EXPECT_NEAR (ink.getCentreX() + (float) textArea.getX(), (float) bar.getCentreX(), 2.5f) << name << " @" << scale;
                const auto font = vertical ? s.control.getValueLabel().getFont() : findTextBox (s.control.getBar())->getFont();
                const auto whole = inkOf (c.text, font);
                // Comparing with the font's width for the whole text catches a cut or shortened
                // text.
                EXPECT_NEAR (ink.getWidth(), whole.getWidth(), 2.0f) << name << " @" << scale;
                EXPECT_GT (ink.getX(), 0.0f) << name << " @" << scale;
                EXPECT_LT (ink.getRight(), (float) textArea.getWidth()) << name << " @" << scale;
            }
        }
}

TEST_F (ControlSliderTest, MovingTheBarWritesTheParameter)
{
    ParameterHost host;
    // Uses textCases[1], Level. Its host value of -30 lies in the middle of -60 to 0, leaving room
    // to move both ways.
    ControlStage s (host, textCases[1], false); // Level, -60 ... 0 in steps of 0.01
    HeadlessWindow window (s.stage);
    host.setFromHost ("Level", -30.0f);
    auto& bar = s.control.getBar();

    // A press does not make the value jump to the pointer.
    const auto barCentre = (bar.getBounds() + s.control.getPosition()).getCentre().toFloat();
    // The press lands 120 pixels right of the centre, yet the parameter stays at -30.
    window.press (barCentre + juce::Point<float> (120.0f, 0.0f));
    EXPECT_FLOAT_EQ (host.getPlain ("Level"), -30.0f);
    // Dragging moves it relative to where it started.
    window.dragTo (barCentre + juce::Point<float> (150.0f, 0.0f));
    window.release();
    EXPECT_GT (bar.getValue(), -30.0);
    EXPECT_LT (bar.getValue(), 0.0);
    EXPECT_NEAR (host.getPlain ("Level"), bar.getValue(), 1.0e-4);
    // After the drag, the text box must show the control's format for the new value.
    EXPECT_EQ (findTextBox (bar)->getText(), s.control.getValueText (bar.getValue()));
}

TEST_F (ControlSliderTest, TheFirstValueAlreadyUsesTheValueText)
{
    // The attachment installs the parameter's own text when it is made and
    // changes nothing when the value equals the bar's: the control's format
    // still shows from the start.
    TarnLimiterAudioProcessor processor;
    // PreGain defaults to 0 dB, the bar's own starting value, so attaching triggers no value
    // change.
    ControlSlider control (processor.getValueTreeState(), "PreGain"); // default 0 dB: no change on attaching
    control.setSuffix ("dB");
    control.setSize (360, 64);
    // Whole values are shown without decimals. The label holds the same text even though the
    // horizontal form hides it.
    EXPECT_EQ (findTextBox (control.getBar())->getText(), "0dB");
    EXPECT_EQ (control.getValueLabel().getText(), "0dB");
}

TEST_F (ControlSliderTest, BoundToTheRealProcessorInBothDirections)
{
    // The pop-outs of the limiter panel as the panel sets them up.
    struct Case
    {
        const char* parameterId;
        juce::NormalisableRange<double> range;
        double skewCentre; // 0: none
        const char* suffix;
        float fromHost;
        const char* hostText;
        const char* title;
    };
    // The skew centres and suffixes match what the panel uses, with 0 meaning no skew. Each host
    // value lies away from the ends, so one step up or down stays inside the range.
    const Case cases[] = {
        { "PreGain", { -20.0, 20.0, 0.1 }, 0.0, "dB", -6.0f, "-6dB", "Pre Gain" },
        { "Threshold", { -60.0, 0.0, 0.1 }, -6.0, "dBFS", -12.5f, "-12.5dBFS", "Threshold" },
        { "ReleaseTime", { 1.0, 5000.0, 1.0 }, 500.0, "ms", 250.0f, "250ms", "Release Time" },
        { "AutoReleaseReactivity", { 0.01, 10.0, 0.01 }, 2.0, "", 0.5f, "0.5", "Auto Release Reactivity" },
    };

    TarnLimiterAudioProcessor processor;
    auto& tree = processor.getValueTreeState();
    for (const auto& c : cases)
    {
        Stage stage (380, 84);
        ControlSlider control (tree, c.parameterId);
        auto range = c.range;
        if (c.skewCentre != 0.0)
            range.setSkewForCentre (c.skewCentre);
        control.setRange (range);
        control.setSuffix (c.suffix);
        control.setBounds (10, 10, 360, 64);
        stage.add (control);
        HeadlessWindow window (stage);

        // Host to control.
        auto* parameter = tree.getParameter (c.parameterId);
        // setValueNotifyingHost takes a normalised value, so the plain value is converted first.
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (c.fromHost));
        EXPECT_NEAR (control.getBar().getValue(), c.fromHost, 1.0e-4) << c.parameterId;
        EXPECT_EQ (findTextBox (control.getBar())->getText(), c.hostText) << c.parameterId;

        // Keyboard to parameter: the bar takes the focus, an arrow moves it by its interval.
        control.getBar().grabKeyboardFocus();
        ASSERT_TRUE (control.getBar().hasKeyboardFocus (false)) << c.parameterId;
        EXPECT_TRUE (window.pressKey (juce::KeyPress (juce::KeyPress::upKey))) << c.parameterId;
        // Worked: one up-arrow press adds one interval, so for PreGain -6 + 0.1 = -5.9.
        const auto up = c.fromHost + c.range.interval;
        EXPECT_NEAR (control.getBar().getValue(), up, 1.0e-4) << c.parameterId;
        // The parameter is compared after converting back from 0 to 1, so the wider tolerance
        // covers the rounding.
        EXPECT_NEAR (parameter->convertFrom0to1 (parameter->getValue()), up, 1.0e-3) << c.parameterId;
        EXPECT_TRUE (window.pressKey (juce::KeyPress (juce::KeyPress::leftKey))) << c.parameterId;
        EXPECT_TRUE (window.pressKey (juce::KeyPress (juce::KeyPress::downKey))) << c.parameterId;
        // Left lowers the value like down. From -5.9, one left and one down step give -6.1, one
        // interval below the host value.
        EXPECT_NEAR (parameter->convertFrom0to1 (parameter->getValue()), c.fromHost - c.range.interval, 1.0e-3) << c.parameterId;

        // Screen readers: the parameter's name, a slider, the value with its unit.
        const auto a = announce (control.getBar());
        EXPECT_EQ (a.title, c.title);
        EXPECT_EQ (a.role, juce::AccessibilityRole::slider) << c.parameterId;
        EXPECT_EQ (a.value, control.getValueText (control.getBar().getValue())) << c.parameterId;
        EXPECT_TRUE (a.value.endsWith (c.suffix)) << c.parameterId;
        // The plate and the repeated label are no elements of their own.
        EXPECT_TRUE (control.getAccessibilityHandler() == nullptr || control.getAccessibilityHandler()->isIgnored()) << c.parameterId;
        EXPECT_FALSE (control.getValueLabel().isAccessible()) << c.parameterId;
    }
}

TEST_F (ControlSliderTest, AnUnknownParameterLeavesTheBarUnbound)
{
    ParameterHost host;
    // Without a matching parameter no binding is made, but the bar still works on its own.
    ControlSlider control (host.parameters, "NoSuchParameter");
    control.setSuffix ("dB");
    control.setRange ({ -20.0, 20.0, 0.1 });
    control.setSize (360, 64);
    // A synchronous change runs the value-text formatting at once, so both widgets are updated
    // before the checks.
    control.getBar().setValue (-3.5, juce::sendNotificationSync);
    EXPECT_EQ (findTextBox (control.getBar())->getText(), "-3.5dB");
    EXPECT_EQ (control.getValueLabel().getText(), "-3.5dB");
    // Drawing an unbound control must also succeed.
    renderComponent (control);
}

//==============================================================================
// Pictures of the fills the panel's pop-outs show: through zero (pre gain),
// at or below zero (threshold) and from the left (release), in both forms.

TEST_F (ControlSliderTest, PicturesOfThePanelsPopOuts)
{
    struct Case
    {
        const char* name;
        const char* parameterId;
        juce::NormalisableRange<double> range;
        const char* suffix;
        float value;
        juce::Colour colour;
    };
    // PreGain and PostGain run through zero, Threshold ends at zero, and ReleaseTime starts above
    // zero. This selects the three fill rules below. The semi-transparent colours also test the
    // fill's blending.
    const Case cases[] = {
        { "PreGain", "PreGain", { -20.0, 20.0, 0.1 }, "dB", -6.0f, Palette::signalCyan.withAlpha (0xcc) },
        { "PostGain", "PostGain", { -20.0, 20.0, 0.1 }, "dB", 4.5f, Palette::signalLavender },
        { "Threshold", "Threshold", { -60.0, 0.0, 0.1 }, "dBFS", -12.5f, Palette::thresholdOrange.withAlpha (0xcc) },
        { "ReleaseTime", "ReleaseTime", { 1.0, 5000.0, 1.0 }, "ms", 1250.0f, Palette::limeGreen },
    };

    TarnLimiterAudioProcessor processor;
    auto& tree = processor.getValueTreeState();
    for (const bool vertical : { false, true })
        for (const auto& c : cases)
        {
            const auto name = juce::String (c.name) + (vertical ? "-vertical" : "-horizontal");
            Stage stage (vertical ? 98 : 380, vertical ? 520 : 84);
            ControlSlider control (tree, c.parameterId);
            control.setRange (c.range);
            control.setSuffix (c.suffix);
            control.setBarColour (c.colour);
            control.setVertical (vertical);
            control.setBounds (10, 10, vertical ? 78 : 360, vertical ? 500 : 64);
            stage.add (control);
            auto* parameter = tree.getParameter (c.parameterId);
            // The value is set through the real parameter before the picture, so the bar shows it
            // through the binding.
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (c.value));

            const auto pictures = snapshot (stage, "editor/ControlSlider-" + name + "-popout");
            const auto plate = over (Palette::deepPurple, Palette::mutedPurple.withAlpha (0xe6));
            // The expected fill is the bar colour composited over the plate, which also accounts
            // for the alpha of 0xcc.
            const auto fill = over (plate, c.colour);
            auto& bar = control.getBar();
            const auto barOrigin = (bar.getPosition() + control.getPosition()).toFloat();
            // The value's position is measured along the bar, in the bar's own coordinates.
            const auto p = (float) bar.getPositionOfValue (c.value);
            for (const auto& [image, scale] : bothScales (pictures))
            {
                // A filled point between the value and where the fill starts, an
                // empty one beyond the value. Positions run along the bar: x
                // rightwards, y downwards (where the larger values are at the top).
                const bool throughZero = c.range.start < 0.0 && c.range.end > 0.0;
                // For a bar running through zero, the fill starts at the middle, the integer half
                // of the bar's length: 150 for a 300-wide bar.
                const float middle = (float) ((vertical ? bar.getHeight() : bar.getWidth()) / 2);
                const float towardsLarger = vertical ? -10.0f : 10.0f;
                float filled = 0.0f, empty = 0.0f;
                if (throughZero)
                {
                    // Worked for horizontal PreGain at -6: the point halfway between the value and
                    // the middle must be filled. Because the value is negative, the point 10
                    // beyond it on the far side from zero must be empty.
                    filled = (p + middle) / 2.0f;
                    empty = c.value > 0.0f ? p + towardsLarger : p - towardsLarger;
                }
                else if (c.range.end <= 0.0) // from the value to the largest
                {
                    // With a range ending at zero, the fill runs from the value towards the
                    // largest end, so one step further towards larger values is filled.
                    filled = p + towardsLarger;
                    empty = p - towardsLarger;
                }
                else // from the smallest to the value
                {
                    // With a range starting above zero, the fill runs from the start up to the
                    // value.
                    filled = p - towardsLarger;
                    empty = p + towardsLarger;
                }
                const auto at = [&] (float position)
                { return vertical ? juce::Point<float> (barOrigin.x + 17.5f, barOrigin.y + position)
                                  : juce::Point<float> (barOrigin.x + position, barOrigin.y + 16.5f); };
                EXPECT_TRUE (pixelIsAtScale (image, scale, at (filled).x, at (filled).y, fill)) << name << " @" << scale;
                EXPECT_TRUE (pixelIsAtScale (image, scale, at (empty).x, at (empty).y, plate)) << name << " @" << scale;
            }
        }
}
} // namespace
