// The window's buttons through the framework's real mouse dispatch: bypass
// with its overlay, reset, the information window and the size rules while a
// dialogue is up, the format notification, the emphasis switch and the
// hidden dither controls.
#include "editor/EditorTestHelpers.h"

#include "editor/EditorComponentIds.h"
#include "lookandfeel/Icons.h"
#include "lookandfeel/Palette.h"
#include "processor/EngineAccess.h"
#include "support/gui/HeadlessWindow.h"
#include "support/gui/Snapshots.h"

#include <gtest/gtest.h>

namespace
{
using namespace tarn::test;
using Editor = TarnLimiterAudioProcessorEditor;

juce::Point<float> centreOf (juce::Component& c, juce::Component& in)
{
    return in.getLocalArea (c.getParentComponent(), c.getBounds()).getCentre().toFloat();
}

// The bypass button as it is drawn while on, next to a fresh one with the
// icon and the on-state colours it starts with.
bool looksLikeAFreshBypassButtonWhenOn (juce::ShapeButton& button)
{
    juce::ShapeButton fresh ("bypass", Palette::paleGrey, Palette::mutedPurple, Palette::paleGrey);
    fresh.setOnColours (Palette::mutedPurple, Palette::paleGrey, Palette::paleGrey);
    fresh.shouldUseOnColours (true);
    fresh.setShape (Icons::createBypassPath(), false, true, true);
    fresh.setBounds (button.getLocalBounds());
    fresh.setToggleState (true, juce::dontSendNotification);

    const bool wasOn = button.getToggleState();
    button.setToggleState (true, juce::dontSendNotification);
    const auto a = renderComponent (button, 1.0f), b = renderComponent (fresh, 1.0f);
    button.setToggleState (wasOn, juce::dontSendNotification);
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;
    return true;
}

TEST (EditorButtons, BypassShowsTheOverlayAndItsResumeEngagesAgain)
{
    EditorSession s;
    s.setWindow (1000, 600);
    auto& e = s.open();
    HeadlessWindow window (e);
    s.playAndShow (0.5);
    ASSERT_TRUE (s.processor().isLimiterEngaged());

    window.click (centreOf (e.getBypassButton(), e));
    EXPECT_TRUE (e.isBypassed());
    EXPECT_FALSE (s.processor().getEngagedRequest());
    EXPECT_TRUE (e.getBypassOverlay().isShown());
    EXPECT_TRUE (e.getBypassOverlay().isVisible());
    EXPECT_EQ (e.getBypassOverlay().getBounds(), e.getLocalBounds());
    EXPECT_TRUE (e.getBypassButton().getToggleState()); // red under the veil
    EXPECT_FALSE (boundsOfColour (renderComponent (e.getBypassButton()), Palette::alertRed).isEmpty());
    EXPECT_FALSE (e.isResizingEnabled());
    EXPECT_EQ (e.getWidth(), 1000); // the overlay needs no more room
    s.session.play (0.1);
    EXPECT_FALSE (s.processor().isLimiterEngaged());

    // The resume button hides it: engaged again, the button as it was.
    window.click (centreOf (e.getBypassOverlay().getResumeButton(), e));
    EXPECT_FALSE (e.isBypassed());
    EXPECT_FALSE (e.getBypassOverlay().isShown());
    EXPECT_TRUE (s.processor().getEngagedRequest());
    EXPECT_FALSE (e.getBypassButton().getToggleState());
    EXPECT_TRUE (looksLikeAFreshBypassButtonWhenOn (e.getBypassButton()));
    EXPECT_TRUE (e.isResizingEnabled());
    s.session.play (0.1);
    EXPECT_TRUE (s.processor().isLimiterEngaged());

    // A click anywhere on the overlay resumes too.
    window.click (centreOf (e.getBypassButton(), e));
    ASSERT_TRUE (e.isBypassed());
    window.click ({ 30.0f, 500.0f });
    EXPECT_FALSE (e.isBypassed());
    EXPECT_TRUE (s.processor().getEngagedRequest());
}

TEST (EditorButtons, ADialogueGrowsTheWindowLocksItAndGivesItBack)
{
    // A window narrower than the information window (450 x 460): asked for
    // 450 x 200 it takes the narrow layout, 278 wide and as tall as the
    // column of controls (555). (No layout has a window smaller both ways:
    // the collapsed strip is 580 wide.)
    EditorSession s;
    s.setWindow (800, 300);
    auto& e = s.open();
    e.setSize (450, 200); // the host makes it narrow and low
    const auto before = e.getBounds();
    ASSERT_EQ (e.getLayout(), Editor::Layout::narrow);
    EXPECT_EQ (before.getWidth(), 278);
    EXPECT_EQ (before.getHeight(), 555);
    HeadlessWindow window (e);

    window.click (centreOf (e.getInformationButton(), e));
    EXPECT_TRUE (e.getInformationWindow().isShown());
    EXPECT_EQ (e.getInformationWindow().getPreviousWidth(), before.getWidth());
    EXPECT_EQ (e.getInformationWindow().getPreviousHeight(), before.getHeight());
    EXPECT_EQ (e.getWidth(), 450);
    EXPECT_EQ (e.getHeight(), 555);
    EXPECT_EQ (e.getLayout(), Editor::Layout::narrow); // kept while the dialogue is up
    EXPECT_FALSE (e.isResizingEnabled());
    EXPECT_FALSE (e.isResizable());
    EXPECT_EQ (e.getInformationWindow().getBounds(), e.getLocalBounds());
    // The snapshot behind it covers the grown window.
    EXPECT_EQ (e.getInformationWindow().getSnapshot().getWidth(), e.getWidth());

    e.getInformationWindow().hide();
    EXPECT_EQ (e.getBounds(), before);
    EXPECT_TRUE (e.isResizingEnabled());
    EXPECT_TRUE (e.isResizable());
    EXPECT_EQ (e.getLayout(), Editor::Layout::narrow);

    // Exactly as asked: a window smaller both ways grows to 450 x 460.
    s.setWindow (580, 135, false);
    auto& strip = s.open();
    HeadlessWindow stripWindow (strip);
    ASSERT_EQ (strip.getLayout(), Editor::Layout::collapsed);
    stripWindow.click (centreOf (strip.getInformationButton(), strip));
    EXPECT_EQ (strip.getWidth(), 580);
    EXPECT_EQ (strip.getHeight(), 460);
    EXPECT_EQ (strip.getLayout(), Editor::Layout::collapsed); // the strip does not expand behind it
    EXPECT_FALSE (s.view().isViewExpanded);
    strip.getInformationWindow().hide();
    EXPECT_EQ (strip.getWidth(), 580);
    EXPECT_EQ (strip.getHeight(), 135);
    EXPECT_FALSE (strip.isResizingEnabled()); // the strip stays locked
}

TEST (EditorButtons, TheInformationWindowOnASmallWindow)
{
    // The window a dialogue returns to is the one it was shown on.
    EditorSession s;
    s.setWindow (1000, 600);
    auto& e = s.open();
    e.setSize (300, 200);
    const auto before = e.getBounds(); // 278 wide: the narrow layout
    e.getInformationWindow().show();
    EXPECT_EQ (e.getWidth(), 450);
    EXPECT_EQ (e.getHeight(), std::max (460, before.getHeight()));
    EXPECT_FALSE (e.isResizable());
    e.getInformationWindow().hide();
    EXPECT_EQ (e.getBounds(), before);
    EXPECT_TRUE (e.isResizable());
}

TEST (EditorButtons, TheFormatNotificationShowsAndHidesItsMessage)
{
    // A host where the session cannot be kept: the processor does not know
    // the host and no one said it supplies timeline positions.
    EditorSession s;
    s.processor().setTimelinePositionsSupplied (false);
    s.setWindow (1000, 600);
    auto& e = s.open();
    HeadlessWindow window (e);
    ASSERT_TRUE (e.getFormatNotificationButton().isVisible());
    EXPECT_TRUE (e.getFormatNotificationDot().isVisible());
    EXPECT_FALSE (e.getFormatCompatibilityMessage().isVisible());
    EXPECT_EQ (e.getFormatNotificationButton().getButtonText(), "Undefined");

    window.click (centreOf (e.getFormatNotificationButton(), e));
    EXPECT_TRUE (e.getFormatCompatibilityMessage().isVisible());
    EXPECT_FALSE (e.getFormatNotificationDot().isVisible());
    EXPECT_TRUE (s.view().hasCompatibilityMessageBeenShown);
    window.click (centreOf (e.getFormatNotificationButton(), e));
    EXPECT_FALSE (e.getFormatCompatibilityMessage().isVisible());
    EXPECT_FALSE (e.getFormatNotificationDot().isVisible());

    // A press on the window (its top row) or on the controls hides the message.
    window.click (centreOf (e.getFormatNotificationButton(), e));
    ASSERT_TRUE (e.getFormatCompatibilityMessage().isVisible());
    window.click ({ 500.0f, 20.0f });
    EXPECT_FALSE (e.getFormatCompatibilityMessage().isVisible());
    window.click (centreOf (e.getFormatNotificationButton(), e));
    window.click (centreOf (e.getLimiterControls().getCurveSelector(), e));
    EXPECT_FALSE (e.getFormatCompatibilityMessage().isVisible());
    window.pressKey (juce::KeyPress (juce::KeyPress::escapeKey)); // the curve menu

    // The dot stays away when the window is opened again.
    s.close();
    auto& reopened = s.open();
    EXPECT_TRUE (reopened.getFormatNotificationButton().isVisible());
    EXPECT_FALSE (reopened.getFormatNotificationDot().isVisible());

    // Where the session is kept, neither the button nor the dot.
    EditorSession supported;
    auto& other = supported.open();
    EXPECT_FALSE (other.getFormatNotificationButton().isVisible());
    EXPECT_FALSE (other.getFormatNotificationDot().isVisible());
}

TEST (EditorButtons, ResetClearsTheHistory)
{
    EditorSession s;
    auto& e = s.open();
    HeadlessWindow window (e);
    s.playAndShow (1.0);
    const auto before = s.processor().getLimiter().getLimiterSerial();
    ASSERT_GT (s.processor().getLimiter().getMaxPosition(), 0u);

    window.click (centreOf (e.getResetButton(), e));
    EXPECT_TRUE (s.processor().isResetPending());
    s.session.play (0.2); // the fresh limiter fades in
    s.session.waitForHistory();
    EXPECT_NE (s.processor().getLimiter().getLimiterSerial(), before);
    s.tick();
    // Nothing of the first second is left (the host's position goes on).
    const auto series = s.processor().getLimiter().getSeries (tarn::HistorySeries::limitedLevel);
    EXPECT_EQ (series.get (10), series.getFillValue());
    EXPECT_NE (series.get (series.getMaxIndex()), series.getFillValue());
}

TEST (EditorButtons, TheEmphasisSwitchAndTheDitherControls)
{
    EditorSession s;
    auto& e = s.open();
    HeadlessWindow window (e);
    using RO = Editor::Readout;
    ASSERT_EQ (e.getCaption (RO::primaryPeak).getText(), "True Peak");

    window.click (centreOf (e.getEmphasisSwitch(), e));
    EXPECT_TRUE (s.view().isEmphasisOnTruePeakOutput);
    EXPECT_EQ (e.getVisualization().getEmphasisMode(), 2);
    EXPECT_EQ (e.getVisualization().getPreviewSection().getEmphasisMode(), 2);
    for (const auto& meter : e.getVisualization().getMultimeters())
        EXPECT_EQ (meter->getDisplayedIndex(), 1);
    EXPECT_EQ (e.getCaption (RO::primaryPeak).getText(), "True Peak Output");
    EXPECT_EQ (e.getCaption (RO::secondaryPeak).getText(), "True Peak");
    EXPECT_EQ (e.getReadout (RO::primaryPeak).findColour (juce::Label::textColourId), juce::Colour (Palette::signalLavender));
    EXPECT_EQ (e.getCaption (RO::primaryPeak).findColour (juce::Label::textColourId), Palette::signalLavender.withAlpha (0xcc));
    EXPECT_EQ (e.getUnit (RO::primaryPeak).findColour (juce::Label::textColourId), Palette::signalLavender.withAlpha (0xb2));
    EXPECT_EQ (e.getReadout (RO::secondaryPeak).findColour (juce::Label::textColourId), juce::Colour (Palette::signalCyan));
    EXPECT_EQ (e.getMainMeterLabel().findColour (juce::Label::textColourId), juce::Colour (Palette::signalLavender));
    EXPECT_EQ (e.getEmphasisSwitch().knobColour, juce::Colour (Palette::signalLavender));

    window.click (centreOf (e.getEmphasisSwitch(), e));
    EXPECT_FALSE (s.view().isEmphasisOnTruePeakOutput);
    EXPECT_EQ (e.getVisualization().getEmphasisMode(), 1);
    EXPECT_EQ (e.getCaption (RO::primaryPeak).findColour (juce::Label::textColourId), Palette::signalCyan.withAlpha (0xcc));
    EXPECT_EQ (e.getCaption (RO::secondaryPeak).findColour (juce::Label::textColourId), juce::Colour (Palette::signalLavender));

    // The dither controls are not shown, but kept in step with the processor.
    auto& dither = e.getDitherPanel();
    EXPECT_EQ (dither.getSelectedNoiseShape(), s.processor().getDitherNoiseShape());
    dither.getNoiseShapeButton (2)->triggerClick();
    dispatchPendingMessages();
    EXPECT_EQ (s.processor().getDitherNoiseShape(), 2);
    EXPECT_EQ (tarn::ProcessorEngineAccess::current (s.processor()) != nullptr, true);
    dither.ditherSwitch.triggerClick();
    dispatchPendingMessages();
    EXPECT_TRUE (s.processor().getIsDitherActive());
}
} // namespace

namespace
{
TEST (EditorButtons, AnOutsideCheckerFindsEveryButtonByItsId)
{
    EditorSession s;
    s.processor().setTimelinePositionsSupplied (false); // the format notification button shows
    auto& e = s.open();
    HeadlessWindow window (e);
    struct Case
    {
        const char* id;
        juce::Component* button;
    };
    const Case cases[] {
        { "bypass", &e.getBypassButton() },
        { "reset", &e.getResetButton() },
        { "infoButton", &e.getInformationButton() },
        { "expandButton", &e.getExpandButton() },
        { "formatNotificationButton", &e.getFormatNotificationButton() },
        { "emphasisSwitch", &e.getEmphasisSwitch() },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (e.findChildWithID (c.id), c.button) << c.id;
        EXPECT_TRUE (c.button->isShowing()) << c.id;
    }
    // The top row's buttons are also named by their IDs, left to right.
    int x = -1;
    for (const auto* id : tarn::editorIds::topRow)
    {
        auto* button = e.findChildWithID (id);
        ASSERT_NE (button, nullptr) << id;
        EXPECT_EQ (button->getName(), id);
        EXPECT_GT (button->getX(), x) << id;
        x = button->getX();
    }
}
} // namespace
