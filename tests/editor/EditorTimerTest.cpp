// The editor's tick over a real limiter: readouts with their peak hold, the
// meters while bypassed, the error window, an idle window, the threshold
// line with shift-drag, and the emphasis while the pointer rests on a knob.
#include "editor/EditorTestHelpers.h"

#include "support/gui/HeadlessWindow.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
using namespace tarn::test;
using Editor = TarnLimiterAudioProcessorEditor;
using RO = Editor::Readout;

juce::Point<float> centreOf (juce::Component& c, juce::Component& in)
{
    return in.getLocalArea (c.getParentComponent(), c.getBounds()).getCentre().toFloat();
}

// One editor tick after a little more of the host's audio (stored first).
void tickAfter (EditorSession& s, double seconds, float gainDb)
{
    s.session.play (seconds, gainDb);
    s.session.waitForHistory();
    s.editor->timerCallback();
}

TEST (EditorTimer, ReadoutsHoldTheirPeaks)
{
    struct Case
    {
        bool expanded;
        int primaryTicks, otherTicks;
    };
    for (const auto& c : { Case { true, 18, 20 }, Case { false, 10, 20 } })
    {
        SCOPED_TRACE (c.expanded ? "expanded" : "collapsed");
        EditorSession s;
        s.session.setParameter ("Threshold", -1.0f);
        s.setWindow (1000, 600, c.expanded);
        auto& e = s.open();
        EXPECT_EQ (e.getReadout (RO::primaryPeak).getText(), "-inf");

        // Loud programme, then quiet: the first tick of the quiet part still
        // sees the end of the loud one, which the readouts take as their peak.
        s.session.play (1.0);
        tickAfter (s, 0.06, -40.0f);
        const juce::String held[] { e.getReadout (RO::primaryPeak).getText(), e.getReadout (RO::gainReduction).getText(),
                                    e.getReadout (RO::secondaryPeak).getText() };
        EXPECT_NE (held[0], "-inf");

        // Quiet from now on: each readout keeps its peak for its hold, then drops.
        int kept[3] {};
        bool dropped[3] {};
        for (int tick = 1; tick <= 25; ++tick)
        {
            tickAfter (s, 0.05, -40.0f);
            for (int r = 0; r < 3; ++r)
            {
                const bool same = e.getReadout ((RO) r).getText() == held[r];
                if (same && ! dropped[r])
                    kept[r] = tick;
                dropped[r] = dropped[r] || ! same;
            }
        }
        EXPECT_EQ (kept[0], c.primaryTicks);
        EXPECT_EQ (kept[1], c.otherTicks);
        EXPECT_EQ (kept[2], c.otherTicks);
        EXPECT_TRUE (dropped[0] && dropped[1] && dropped[2]);

        // A higher value replaces the held one at once.
        const float quiet = e.getHold (RO::primaryPeak).heldValue;
        s.session.play (0.5);
        tickAfter (s, 0.0, 0.0f);
        EXPECT_GT (e.getHold (RO::primaryPeak).heldValue, quiet + 20.0f);
        EXPECT_EQ (e.getHold (RO::primaryPeak).counter, 0);
    }
}

TEST (EditorTimer, TheReadoutsShowTheMetersWindowsWithTheEmphasis)
{
    EditorSession s;
    s.session.setParameter ("Threshold", -3.0f);
    s.session.setParameter ("PostGain", -2.0f);
    auto& e = s.open();
    s.session.play (1.0, 3.0f);
    s.session.waitForHistory();
    e.timerCallback();
    const auto limiter = s.processor().getLimiter();
    const auto limited = limiter.windowPeak (tarn::HistorySeries::limitedLevel);
    const auto output = limiter.windowPeak (tarn::HistorySeries::outputLevel);
    EXPECT_EQ (e.getReadout (RO::primaryPeak).getText(), ReadoutHold::format (limited));
    EXPECT_EQ (e.getReadout (RO::secondaryPeak).getText(), ReadoutHold::format (output));
    EXPECT_EQ (e.getReadout (RO::gainReduction).getText(),
               ReadoutHold::format (limiter.windowPeak (tarn::HistorySeries::gainReduction)));
    EXPECT_NEAR (limited, -3.0f, 0.2f);
    EXPECT_NEAR (output, -5.0f, 0.2f);

    // With the emphasis on the output the two true peaks change places (the
    // holds keep what they held).
    e.getEmphasisSwitch().triggerClick();
    dispatchPendingMessages();
    for (int i = 0; i < 25; ++i)
        e.timerCallback();
    EXPECT_EQ (e.getReadout (RO::primaryPeak).getText(), ReadoutHold::format (output));
    EXPECT_EQ (e.getReadout (RO::secondaryPeak).getText(), ReadoutHold::format (limited));

    // The formatting: one decimal, -inf.
    EXPECT_EQ (ReadoutHold::format (-0.3f), "-0.3");
    EXPECT_EQ (ReadoutHold::format (12.0f), "12.0");
    EXPECT_EQ (ReadoutHold::format (-0.04f), "0.0");
    EXPECT_EQ (ReadoutHold::format (-std::numeric_limits<float>::infinity()), "-inf");
    EXPECT_EQ (ReadoutHold::format (std::nanf ("")), "-inf");
}

TEST (EditorTimer, AfterABypassTheMetersFallAndTheReadoutsEmpty)
{
    EditorSession s;
    s.session.setParameter ("Threshold", -6.0f);
    auto& e = s.open();
    s.playAndShow (1.0, 6.0f, 1);
    auto& reduction = e.getVisualization().getReductionMeter();
    const float start = reduction.getReductionProportion();
    ASSERT_GT (start, 0.3f);
    const float meterStart = e.getVisualization().getMultimeters()[0]->getLevel (0);
    ASSERT_GT (meterStart, 0.3f);

    e.getBypassButton().triggerClick();
    dispatchPendingMessages();
    s.session.play (0.1); // the processor crossfades to the bypass path
    ASSERT_FALSE (s.processor().isLimiterEngaged());

    float previousMeter = meterStart;
    for (int tick = 1; tick <= 20; ++tick)
    {
        e.timerCallback();
        EXPECT_NEAR (reduction.getReductionProportion(), std::max (0.0f, start - 0.07f * (float) tick), 1.0e-5f) << tick;
        const float level = e.getVisualization().getMultimeters()[0]->getLevel (0);
        EXPECT_LE (level, previousMeter) << tick;
        previousMeter = level;
        EXPECT_FALSE (e.getVisualization().getHistoryView().isLimiterEngaged());
    }
    EXPECT_LT (previousMeter, meterStart);
    // The holds ran out without a value: -inf everywhere.
    for (int r = 0; r < 3; ++r)
        EXPECT_EQ (e.getReadout ((RO) r).getText(), "-inf");
}

TEST (EditorTimer, AProcessorErrorShowsTheErrorWindowOnEveryTick)
{
    EditorSession s;
    s.setWindow (250, 300); // narrow: 278 x 555, too narrow for the error window
    auto& e = s.open();
    HeadlessWindow window (e);
    s.playAndShow (0.5);
    const auto primary = e.getReadout (RO::primaryPeak).getText();

    // Far beyond what the history can address: the worker fails and the
    // processor catches the failure in the next audio callback.
    s.session.head.position = std::numeric_limits<juce::int64>::max() / 4;
    s.session.play (0.1);
    ASSERT_FALSE (s.processor().waitUntilHistoryStored());
    s.session.play (0.1);
    ASSERT_TRUE (s.processor().hasErrorOccurred());

    e.timerCallback();
    auto& error = e.getErrorWindow();
    EXPECT_TRUE (error.isShown());
    EXPECT_TRUE (error.isVisible());
    EXPECT_EQ (error.getMessage(), "maximum memory capacity reached");
    EXPECT_EQ (e.getWidth(), 300);
    EXPECT_EQ (e.getHeight(), 555);
    EXPECT_EQ (error.getBounds(), e.getLocalBounds());
    EXPECT_FALSE (e.isResizable());
    EXPECT_EQ (e.getReadout (RO::primaryPeak).getText(), primary); // nothing else moves

    // Every tick shows it again, whatever hid it.
    error.setVisible (false);
    e.timerCallback();
    EXPECT_TRUE (error.isVisible());
    error.hide();
    EXPECT_FALSE (error.isShown());
    e.timerCallback();
    EXPECT_TRUE (error.isShown());
    EXPECT_TRUE (error.isVisible());
}

TEST (EditorTimer, AnIdleWindowRepaintsNothing)
{
    EditorSession s;
    s.setWindow (1600, 900);
    auto& e = s.open();
    HeadlessWindow window (e);
    s.playAndShow (3.0);
    s.session.stop();

    // Let the meters settle on what the stopped limiter holds.
    for (int i = 0; i < 60; ++i)
        s.tick();
    window.paintPendingRepaints();
    window.resetRepaintCounters();

    const auto workingTicks = e.getVisualization().getHistoryView().getWorkingTickCount();
    s.tick (40);
    EXPECT_EQ (window.getNumRepaintRequests(), 0) << window.getPendingRepaints().getBounds().toString();
    EXPECT_EQ (e.getVisualization().getHistoryView().getWorkingTickCount(), workingTicks);

    // Playing again: only what changed is repainted, and not the whole window.
    s.session.play (0.1);
    s.session.waitForHistory();
    s.tick();
    EXPECT_GT (window.getNumRepaintRequests(), 0);
    EXPECT_LT (window.getPendingRepaints().getBounds().getWidth() * window.getPendingRepaints().getBounds().getHeight(),
               1600 * 900);
}

TEST (EditorTimer, TheThresholdLineFollowsTheMarkerAndShiftDragMovesThePreGain)
{
    EditorSession s;
    s.session.setParameter ("Threshold", -1.0f);
    s.setWindow (1600, 900);
    auto& e = s.open();
    HeadlessWindow window (e);
    auto& v = e.getVisualization();
    EXPECT_EQ (v.getThresholdLineLevel(), -1.0f);
    e.timerCallback();

    auto& marker = e.getThresholdSlider().getMinMaxSlider();
    const auto markerAt = [&] (float dB)
    {
        const auto proportion = v.getConverter()->levelToProportion (dB);
        const auto local = juce::Point<float> ((float) marker.getWidth() * 0.4f, (float) marker.getPositionOfValue (proportion));
        return e.getLocalPoint (&marker, local);
    };
    auto& preGain = *s.processor().getValueTreeState().getRawParameterValue ("PreGain");

    // A plain drag moves the threshold and the line, not the pre gain.
    window.press (markerAt (-1.0f));
    window.dragTo (markerAt (-3.0f));
    window.release();
    dispatchPendingMessages();
    const float threshold = *s.processor().getValueTreeState().getRawParameterValue ("Threshold");
    EXPECT_NEAR (threshold, -3.0f, 0.11f);
    EXPECT_EQ (v.getThresholdLineLevel(), threshold);
    EXPECT_EQ (preGain.load(), 0.0f);
    const auto lineY = v.getThresholdLine().getBounds().getY();
    EXPECT_EQ (lineY, (int) std::floor ((float) v.getHeight() - v.getConverter()->levelToProportion (threshold) * (float) v.getRightScale().getHeight()));

    // With shift held the pre gain moves by as much as the threshold.
    window.press (markerAt (threshold), juce::ModifierKeys::shiftModifier);
    window.dragTo (markerAt (threshold - 3.0f));
    window.release();
    dispatchPendingMessages();
    const float lowered = *s.processor().getValueTreeState().getRawParameterValue ("Threshold");
    EXPECT_NEAR (lowered, threshold - 3.0f, 0.11f);
    EXPECT_NEAR (preGain.load(), lowered - threshold, 0.051f);

    // A change from the host moves the line, and never the pre gain.
    juce::ModifierKeys::currentModifiers = juce::ModifierKeys::shiftModifier;
    s.session.setParameter ("Threshold", -8.0f);
    juce::ModifierKeys::currentModifiers = {};
    dispatchPendingMessages();
    EXPECT_EQ (v.getThresholdLineLevel(), -8.0f);
    EXPECT_NEAR (preGain.load(), lowered - threshold, 0.051f);
}

TEST (EditorTimer, RestingOnAKnobShowsTheTruePeakItActsOn)
{
    for (const bool onOutput : { false, true })
    {
        SCOPED_TRACE (onOutput ? "emphasis on the output" : "emphasis on the limiter");
        EditorSession s;
        s.setEmphasisOnOutput (onOutput);
        s.setWindow (1600, 900);
        auto& e = s.open();
        HeadlessWindow window (e);
        s.playAndShow (0.3);
        auto& v = e.getVisualization();
        const int normal = onOutput ? 2 : 1;
        ASSERT_EQ (v.getEmphasisMode(), normal);

        using Knob = LimiterControls::Knob;
        auto& controls = e.getLimiterControls();
        struct Case
        {
            Knob knob;
            int mode;
        };
        for (const auto& c : { Case { Knob::preGain, 1 }, Case { Knob::threshold, 1 }, Case { Knob::postGain, 2 } })
        {
            window.moveTo (centreOf (controls.getKnob (c.knob), e));
            EXPECT_EQ (v.getEmphasisMode(), c.mode);
            EXPECT_EQ (v.getPreviewSection().getEmphasisMode(), c.mode);
            for (const auto& meter : v.getMultimeters())
                EXPECT_EQ (meter->getDisplayedIndex(), c.mode == 2 ? 1 : 0);
            // The captions and colours stay with the chosen emphasis.
            EXPECT_EQ (e.getCaption (RO::primaryPeak).getText(), onOutput ? "True Peak Output" : "True Peak");
        }
        window.moveTo ({ 300.0f, 300.0f });
        EXPECT_EQ (v.getEmphasisMode(), normal);
        EXPECT_EQ (s.view().isEmphasisOnTruePeakOutput, onOutput);
    }
}
} // namespace
