// The window by keyboard and screen reader: Tab in reading order, the
// readouts with their captions and units, the buttons by name, and the graph
// described as it is now.
#include "editor/EditorTestHelpers.h"
#include "editor/WidgetTestHelpers.h"

#include "support/gui/HeadlessWindow.h"

#include <gtest/gtest.h>

namespace
{
using namespace tarn::test;
using RO = TarnLimiterAudioProcessorEditor::Readout;

// Walks the window with Tab from the first control, records each distinct control reached, and
// then checks one Shift-Tab.
TEST (EditorAccessibility, TabMovesThroughTheControlsInReadingOrder)
{
    EditorSession s;
    s.processor().setTimelinePositionsSupplied (false); // the format notification button shows
    s.session.setParameter ("AutoRelease", 0.0f);
    s.setWindow (1600, 900);
    auto& e = s.open();
    HeadlessWindow window (e);
    auto& controls = e.getLimiterControls();
    using Knob = LimiterControls::Knob;

    // These are the fourteen controls, in the order Tab must visit them.
    const std::vector<juce::Component*> expected {
        &e.getFormatNotificationButton(), &e.getBypassButton(), &e.getResetButton(), &e.getInformationButton(),
        &e.getExpandButton(), &e.getEmphasisSwitch(), &e.getThresholdSlider().getMinMaxSlider(),
        &controls.getKnob (Knob::preGain), &controls.getKnob (Knob::threshold), &controls.getKnob (Knob::release),
        &controls.getAutoReleaseSwitch(), &controls.getCurveSelector(), &controls.getKnob (Knob::postGain),
        &controls.getMaximizerSwitch()
    };

    // Tab stops, as the controls they belong to (a knob's value box, which
    // Tab opens for typing, counts as its knob), each named when it is seen.
    const auto controlOf = [&] (juce::Component* c) -> juce::Component*
    {
        // Climbs from the focused component through its parents to the first one in the list, so a
        // knob's inner value box maps to the knob. Anything outside the list gives null.
        for (; c != nullptr; c = c->getParentComponent())
            if (std::find (expected.begin(), expected.end(), c) != expected.end())
                return c;
        return nullptr;
    };
    e.getFormatNotificationButton().grabKeyboardFocus();
    std::vector<juce::Component*> order { controlOf (juce::Component::getCurrentlyFocusedComponent()) };
    // Stops once as many controls are recorded as expected, or after 40 presses if some control is
    // never reached.
    for (int presses = 0; presses < 40 && order.size() < expected.size(); ++presses)
    {
        window.pressKey (juce::KeyPress (juce::KeyPress::tabKey));
        auto* control = controlOf (juce::Component::getCurrentlyFocusedComponent());
        // Two stops in a row inside the same control, such as a knob and then its value box, count
        // once.
        if (control != order.back())
            order.push_back (control);
    }
    juce::StringArray names;
    for (auto* c : order)
        names.add (c == nullptr ? juce::String ("<not a control>") : c->getTitle());
    EXPECT_EQ (order, expected) << names.joinIntoString (", ");

    // Shift-Tab goes back.
    window.pressKey (juce::KeyPress (juce::KeyPress::tabKey, juce::ModifierKeys::shiftModifier, 0));
    // When the order matched, focus ends on the maximizer switch, so one Shift-Tab lands on the
    // post-gain knob, second to last.
    EXPECT_EQ (controlOf (juce::Component::getCurrentlyFocusedComponent()), expected[expected.size() - 2]);
}

TEST (EditorAccessibility, ReadoutsButtonsAndTheGraphAreAnnounced)
{
    EditorSession s;
    s.session.setParameter ("Threshold", -1.0f);
    s.setWindow (1600, 900);
    auto& e = s.open();
    HeadlessWindow window (e);

    EXPECT_EQ (announce (e.getVisualization()).title, "History Graph");
    // Before playback nothing is recorded, so the description is the fixed empty text.
    EXPECT_EQ (e.getVisualization().getAccessibilityHandler()->getDescription(), "Nothing recorded yet.");

    s.playAndShow (12.0);
    const auto primary = announce (e.getReadout (RO::primaryPeak));
    EXPECT_EQ (primary.title, "True Peak");
    // The value is the readout's text with its unit appended, which is why the unit label itself
    // is silent below.
    EXPECT_EQ (primary.value, e.getReadout (RO::primaryPeak).getText() + " dBFS");
    EXPECT_EQ (announce (e.getReadout (RO::gainReduction)).title, "Gain Reduction");
    EXPECT_EQ (announce (e.getReadout (RO::gainReduction)).value, e.getReadout (RO::gainReduction).getText() + " dB");
    EXPECT_EQ (announce (e.getReadout (RO::secondaryPeak)).title, "True Peak Output");
    // The captions and units are not read twice.
    EXPECT_EQ (e.getCaption (RO::primaryPeak).getAccessibilityHandler(), nullptr);
    EXPECT_EQ (e.getUnit (RO::primaryPeak).getAccessibilityHandler(), nullptr);

    // The emphasis switch is the main meter's choice; the readouts follow it.
    const auto meter = announce (e.getEmphasisSwitch());
    EXPECT_EQ (meter.title, "Main Meter");
    EXPECT_EQ (meter.value, "Limiter");
    e.getEmphasisSwitch().triggerClick();
    // The switch's effect is checked only after pending messages are dispatched.
    dispatchPendingMessages();
    EXPECT_EQ (announce (e.getEmphasisSwitch()).value, "Output");
    // With Output chosen, the primary readout takes the title the secondary readout had before.
    EXPECT_EQ (announce (e.getReadout (RO::primaryPeak)).title, "True Peak Output");

    for (auto* button : { &e.getBypassButton(), &e.getResetButton(), &e.getInformationButton(), &e.getExpandButton() })
    {
        const auto a = announce (*button);
        EXPECT_EQ (a.role, juce::AccessibilityRole::button);
        EXPECT_TRUE (a.title.isNotEmpty());
    }
    EXPECT_EQ (announce (e.getExpandButton()).title, "Collapse View");

    // The graph says what it shows now.
    const auto description = e.getVisualization().getAccessibilityHandler()->getDescription();
    // All 12 s recorded fit the view, so the description speaks of the first 12 s of 12 s.
    EXPECT_TRUE (description.startsWith ("Shows the first 12 s of 12 s recorded.")) << description;
    EXPECT_TRUE (description.contains ("Highest output true peak in view: ")) << description;
    EXPECT_TRUE (description.contains ("Overs above 0 dBFS in view: 0.")) << description;
}

TEST (EditorAccessibility, TheGraphDescriptionCountsOversAndKnowsTheSpan)
{
    // formatDuration takes milliseconds: 45000 is 45 s; 73400 is 73.4 s, shown as 1 min 13 s with
    // the fraction dropped; 7500000 is 7500 s, or 125 min, shown as 2 h 5 min without seconds.
    EXPECT_EQ (HistoryGraph::formatDuration (45000), "45 s");
    EXPECT_EQ (HistoryGraph::formatDuration (73400), "1 min 13 s");
    EXPECT_EQ (HistoryGraph::formatDuration (7500000), "2 h 5 min");

    // Loud enough after the limiter to go over 0 dBFS at the output.
    EditorSession s;
    s.session.setParameter ("Threshold", -0.5f);
    s.session.setParameter ("PostGain", 3.0f);
    s.setWindow (800, 600);
    auto view = s.view();
    view.horizontalScaling = 10.0f; // 590 pixels of graph: 5.9 s
    s.processor().setViewState (view);
    auto& e = s.open();
    HeadlessWindow window (e);
    s.playAndShow (20.0, 0.0f, 4);
    const auto overs = e.getVisualization().getHistoryView().getOverRegions().size();
    // ASSERT stops here when no over regions were found, since the description checks below depend
    // on them.
    ASSERT_GT (overs, 0u);
    const auto description = e.getVisualization().describe();
    // Twenty seconds are recorded against about 5.9 s in view, so the description speaks of the
    // last part rather than the first.
    EXPECT_TRUE (description.startsWith ("Shows the last ")) << description;
    EXPECT_TRUE (description.contains (" of 20 s recorded.")) << description;
    const auto highest = description.fromFirstOccurrenceOf ("Highest true peak in view: ", false, false);
    // The text after the caption parses as a leading number, which must lie within 0.15 of the
    // -0.5 threshold.
    EXPECT_NEAR (highest.getFloatValue(), -0.5f, 0.15f) << description;
    EXPECT_FALSE (description.contains ("Overs above 0 dBFS in view: 0.")) << description;
}
} // namespace
