// The round radio-style button: its drawing on and off, the inner mark
// fading back in five steps after a click, the timer idle otherwise, radio
// groups, keyboard and screen readers; pictures in build/snapshots/editor/.
#include "editor/ToggleNodeButton.h"
#include "lookandfeel/Palette.h"
#include "support/gui/HeadlessWindow.h"
#include "support/gui/Snapshots.h"
#include "editor/WidgetTestHelpers.h"

#include <gtest/gtest.h>

namespace
{
using namespace tarn::test;

using ToggleNodeButtonTest = LookAndFeelTest;

// Buttons of the dither panel's size and colours in a row on a stage, each at (10 + 30 i, 10).
struct NodeStage
{
    explicit NodeStage (int count, int radioGroup = 0) : stage (count * 30 + 10, 40)
    {
        for (int i = 0; i < count; ++i)
        {
            auto& b = *buttons.emplace_back (std::make_unique<ToggleNodeButton>());
            b.ringColour = Palette::activeGreen;
            b.fillColour = Palette::mutedPurple;
            b.setRadioGroupId (radioGroup);
            b.setBounds (10 + 30 * i, 10, 20, 20);
            stage.add (b);
        }
    }

    // Runs the fade to its end as the timer would.
    void finishFades()
    {
        for (auto& b : buttons)
            while (b->isFading())
                b->timerCallback();
    }

    juce::Point<float> centreOf (size_t i) const { return buttons[i]->getBounds().getCentre().toFloat(); }

    Stage stage;
    std::vector<std::unique_ptr<ToggleNodeButton>> buttons;
};

const auto disc = over (Palette::deepPurple, Palette::mutedPurple);

juce::Colour markOverDisc (float fade)
{
    return over (disc, Palette::activeGreen.withAlpha (ToggleNodeButton::fadeToAlpha (fade)));
}

//==============================================================================
TEST_F (ToggleNodeButtonTest, FadeToAlpha)
{
    struct Case
    {
        float fade;
        int alpha;
    };
    const Case cases[] = { { -0.5f, 0 }, { 0.0f, 0 }, { 0.2f, 51 }, { 0.5f, 128 }, { 0.999f, 255 }, { 1.0f, 255 }, { 1.2f, 255 },
                           { std::numeric_limits<float>::quiet_NaN(), 0 } };
    for (const auto& c : cases)
        EXPECT_EQ ((int) ToggleNodeButton::fadeToAlpha (c.fade), c.alpha) << c.fade;
}

TEST_F (ToggleNodeButtonTest, MarkFadesBackInFiveStepsAfterAClick)
{
    NodeStage s (1);
    auto& button = *s.buttons[0];
    HeadlessWindow window (s.stage);

    // A new button fades its mark in once, then its timer stops.
    EXPECT_TRUE (button.isFading());
    EXPECT_FLOAT_EQ (button.getFade(), 0.0f);
    s.finishFades();
    EXPECT_FLOAT_EQ (button.getFade(), 1.0f);

    struct Round
    {
        const char* name;
        bool endsOn;
    };
    for (const auto& round : { Round { "on", true }, Round { "off", false } })
    {
        window.click (s.centreOf (0));
        ASSERT_EQ (button.getToggleState(), round.endsOn) << round.name;
        // The mark disappears at once ...
        EXPECT_FLOAT_EQ (button.getFade(), 0.0f) << round.name;
        EXPECT_TRUE (button.isFading()) << round.name;

        // ... and returns in five steps of 0.2, one repaint each.
        for (int step = 0; step <= 5; ++step)
        {
            if (step > 0)
            {
                window.resetRepaintCounters();
                button.timerCallback();
                EXPECT_GT (window.getNumRepaintRequests(), 0) << round.name << " step " << step;
            }
            EXPECT_NEAR (button.getFade(), 0.2f * (float) step, 1.0e-6f) << round.name << " step " << step;
            EXPECT_EQ (button.isFading(), step < 5) << round.name << " step " << step;

            const auto pictures = snapshot (s.stage, juce::String ("editor/ToggleNodeButton-") + round.name + "-step" + juce::String (step));
            const auto centre = s.centreOf (0);
            for (const auto& [image, scale] : bothScales (pictures))
            {
                // A filled dot when on; the disc's own fill in the middle of the ring when off.
                EXPECT_TRUE (pixelIsAtScale (image, scale, centre.x, centre.y, round.endsOn ? markOverDisc (button.getFade()) : disc, 3))
                    << round.name << " step " << step << " @" << scale;
                // The mark's edge (radius 5, a ring 1 wide when off) at its top, at scale 2
                // where a pixel lies inside the ring.
                if (scale > 1.0f)
                {
                    const float below = round.endsOn ? 4.25f : 4.75f;
                    EXPECT_TRUE (pixelIsAtScale (image, scale, centre.x, centre.y - below, markOverDisc (button.getFade()), 3))
                        << round.name << " step " << step << " @" << scale;
                }
            }
        }

        // Idle again: a late tick changes and repaints nothing.
        window.resetRepaintCounters();
        button.timerCallback();
        EXPECT_FLOAT_EQ (button.getFade(), 1.0f);
        EXPECT_EQ (window.getNumRepaintRequests(), 0);
    }
}

TEST_F (ToggleNodeButtonTest, TheTimerRunsTheFadeAndThenStops)
{
    NodeStage s (1);
    HeadlessWindow window (s.stage);
    auto& button = *s.buttons[0];
    s.finishFades();

    window.click (s.centreOf (0));
    ASSERT_TRUE (button.isFading());
    // The real 33 ms timer brings the mark back (about 165 ms) and stops.
    EXPECT_TRUE (dispatchMessagesUntil ([&] { return ! button.isFading(); }, 3000));
    EXPECT_FLOAT_EQ (button.getFade(), 1.0f);

    // An idle button asks for nothing.
    window.paintPendingRepaints();
    window.resetRepaintCounters();
    dispatchPendingMessages();
    EXPECT_EQ (window.getNumRepaintRequests(), 0);
    EXPECT_FALSE (button.isFading());
}

TEST_F (ToggleNodeButtonTest, RadioGroupSwitchesTheOthersOffAndTheyFadeAsRings)
{
    NodeStage s (3, 1);
    HeadlessWindow window (s.stage);
    s.buttons[0]->setToggleState (true, juce::dontSendNotification);
    s.finishFades();

    window.click (s.centreOf (1));
    EXPECT_FALSE (s.buttons[0]->getToggleState());
    EXPECT_TRUE (s.buttons[1]->getToggleState());
    EXPECT_FALSE (s.buttons[2]->getToggleState());
    // The one switched off fades back as a ring; the untouched one does not fade.
    EXPECT_TRUE (s.buttons[0]->isFading());
    EXPECT_TRUE (s.buttons[1]->isFading());
    EXPECT_FALSE (s.buttons[2]->isFading());

    s.finishFades();
    const auto pictures = snapshot (s.stage, "editor/ToggleNodeButton-radioGroup");
    for (const auto& [image, scale] : bothScales (pictures))
    {
        EXPECT_TRUE (pixelIsAtScale (image, scale, s.centreOf (0).x, s.centreOf (0).y, disc)) << scale;
        EXPECT_TRUE (pixelIsAtScale (image, scale, s.centreOf (1).x, s.centreOf (1).y, Palette::activeGreen)) << scale;
        EXPECT_TRUE (pixelIsAtScale (image, scale, s.centreOf (2).x, s.centreOf (2).y, disc)) << scale;
        // The outer ring (radius 8) and the page outside it.
        for (size_t i = 0; i < 3; ++i)
        {
            const auto c = s.centreOf (i);
            if (scale > 1.0f)
            {
                EXPECT_TRUE (pixelIsAtScale (image, scale, c.x, c.y - 7.75f, Palette::activeGreen, 3)) << i;
            }
            EXPECT_TRUE (pixelIsAtScale (image, scale, c.x - 9.5f, c.y - 9.5f, Palette::deepPurple)) << i << " @" << scale;
        }
    }
}

TEST_F (ToggleNodeButtonTest, DisabledButtonShowsAtHalfStrength)
{
    NodeStage s (2, 1);
    s.buttons[1]->setToggleState (true, juce::dontSendNotification);
    for (auto& b : s.buttons)
        b->setEnabled (false);
    s.finishFades();
    const auto pictures = snapshot (s.stage, "editor/ToggleNodeButton-disabled");
    for (const auto& [image, scale] : bothScales (pictures))
    {
        const auto halfDisc = over (Palette::deepPurple, Palette::mutedPurple.withAlpha (0x80));
        EXPECT_TRUE (pixelIsAtScale (image, scale, s.centreOf (0).x, s.centreOf (0).y, halfDisc, 3)) << scale;
        EXPECT_TRUE (pixelIsAtScale (image, scale, s.centreOf (1).x, s.centreOf (1).y, over (halfDisc, Palette::activeGreen.withAlpha (0x80)), 3))
            << scale;
    }
}

//==============================================================================
TEST_F (ToggleNodeButtonTest, KeysAndScreenReaders)
{
    NodeStage s (3, 1);
    const char* titles[] = { "Low noise shaping", "Medium noise shaping", "High noise shaping" };
    for (size_t i = 0; i < 3; ++i)
        s.buttons[i]->setTitle (titles[i]);
    ToggleNodeButton loose;
    loose.setTitle ("Loose");
    loose.setBounds (0, 0, 20, 20);
    s.stage.add (loose);
    HeadlessWindow window (s.stage);
    s.finishFades();

    // Enter presses the focused button, Space too.
    s.buttons[1]->grabKeyboardFocus();
    ASSERT_TRUE (s.buttons[1]->hasKeyboardFocus (false));
    EXPECT_TRUE (window.pressKey (juce::KeyPress (juce::KeyPress::returnKey)));
    dispatchPendingMessages();
    EXPECT_TRUE (s.buttons[1]->getToggleState());
    EXPECT_TRUE (s.buttons[1]->isFading());

    window.pressKey (juce::KeyPress (juce::KeyPress::tabKey));
    ASSERT_TRUE (s.buttons[2]->hasKeyboardFocus (false));
    EXPECT_TRUE (window.pressKey (juce::KeyPress (juce::KeyPress::spaceKey)));
    dispatchPendingMessages();
    EXPECT_TRUE (s.buttons[2]->getToggleState());
    EXPECT_FALSE (s.buttons[1]->getToggleState());

    // Titles, roles (radio buttons in a group), values.
    for (size_t i = 0; i < 3; ++i)
    {
        const auto a = announce (*s.buttons[i]);
        EXPECT_EQ (a.title, titles[i]);
        EXPECT_EQ (a.role, juce::AccessibilityRole::radioButton) << i;
        EXPECT_EQ (a.value, i == 2 ? "On" : "Off") << i;
    }
    const auto a = announce (loose);
    EXPECT_EQ (a.title, "Loose");
    EXPECT_EQ (a.role, juce::AccessibilityRole::toggleButton);
    // A screen reader's press reaches it like a click.
    EXPECT_TRUE (s.buttons[0]->getAccessibilityHandler()->getActions().invoke (juce::AccessibilityActionType::press));
    dispatchPendingMessages();
    EXPECT_TRUE (s.buttons[0]->getToggleState());
}
} // namespace
