// The limiter panel on the real processor's parameters: its two layouts, the
// release knobs' texts, the modes the switches choose (by click and by host
// automation from another thread), the live values it pulls, the pop-outs,
// every control reaching the limiter, keyboard and screen readers, and
// pictures in build/snapshots/editor/.
#include "editor/LimiterControls.h"
#include "lookandfeel/Palette.h"
#include "processor/TarnLimiterAudioProcessor.h"
#include "support/gui/HeadlessWindow.h"
#include "support/gui/Snapshots.h"
#include "editor/WidgetTestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

namespace
{
using namespace tarn::test;
using Knob = LimiterControls::Knob;
using Caption = LimiterControls::Caption;

// The row's size: makePanel defaults to it, and the picture tests add 20 to each side to leave a
// 10-pixel margin around the panel on their stage.
constexpr int normalWidth = 380, normalHeight = 97; // as the editor places it
// The column's size, used only together with setNarrowLayout (true).
constexpr int narrowWidth = 88, narrowHeight = 520;

// Looks a parameter up by its ID in the processor's value tree state and throws a runtime_error
// naming the ID when none exists, so a misspelt ID fails the test with a message instead of
// dereferencing null.
juce::RangedAudioParameter& parameterOf (TarnLimiterAudioProcessor& processor, const char* id)
{
    auto* parameter = processor.getValueTreeState().getParameter (id);
    if (parameter == nullptr)
        throw std::runtime_error (std::string ("no parameter ") + id);
    return *parameter;
}

// Reads the parameter's raw atomic value, which is the plain value in the parameter's own units
// (for example milliseconds for "ReleaseTime"), not the normalised 0 to 1 value the host sees.
float plainValue (TarnLimiterAudioProcessor& processor, const char* id)
{
    return processor.getValueTreeState().getRawParameterValue (id)->load();
}

// Sets a parameter as a host's automation does: from a thread of its own.
void automateFromHostThread (TarnLimiterAudioProcessor& processor, const char* id, float plain)
{
    // The lookup runs on the calling thread, so an unknown ID throws here rather than inside the
    // host thread.
    auto& parameter = parameterOf (processor, id);
    // setValueNotifyingHost takes a normalised value, so the plain value is converted through the
    // parameter's own range first; the thread holds the parameter by reference, which is why it
    // must be joined before this function returns.
    std::thread host ([&parameter, plain] { parameter.setValueNotifyingHost (parameter.convertTo0to1 (plain)); });
    // After the join the parameter holds the new value, but anything handed on to the message
    // thread is still queued, which is why callers dispatch pending messages before they check the
    // panel.
    host.join();
}

// Counts the changes of one parameter (the host would record each).
struct ChangeCounter final : juce::AudioProcessorParameter::Listener
{
    // Registers itself in the constructor and unregisters in the destructor, so a counter must not
    // outlive the parameter it listens to.
    explicit ChangeCounter (juce::AudioProcessorParameter& p) : parameter (p) { parameter.addListener (this); }
    ~ChangeCounter() override { parameter.removeListener (this); }
    // Each value change counts once, whatever the index or value, so a count of zero means nothing
    // at all was written to the parameter.
    void parameterValueChanged (int, float) override { ++changes; }
    // The ternary picks which atomic to increment: a gesture start goes to gestureStarts and an
    // end to gestureEnds.
    void parameterGestureChanged (int, bool starting) override { (starting ? gestureStarts : gestureEnds)++; }

    juce::AudioProcessorParameter& parameter;
    // The counts are atomic because parameter listeners can be called from whichever thread sets
    // the value, for example the thread in automateFromHostThread.
    std::atomic<int> changes { 0 }, gestureStarts { 0 }, gestureEnds { 0 };
};

// Each test gets a fresh processor with default parameters; a panel exists only once makePanel has
// been called.
class LimiterControlsTest : public LookAndFeelTest
{
protected:
    // A panel of the normal size; the processor's parameters as given first.
    LimiterControls& makePanel (int width = normalWidth, int height = normalHeight, bool narrow = false)
    {
        // Replaces and destroys any earlier panel, so references returned by an earlier call
        // dangle after this one.
        panel = std::make_unique<LimiterControls> (processor);
        // The layout form is set before the size, so the first layout of the new, zero-sized panel
        // (triggered by setSize) already uses the chosen form.
        panel->setNarrowLayout (narrow);
        panel->setSize (width, height);
        return *panel;
    }

    void setParameter (const char* id, float plain)
    {
        // Same conversion as the host-thread version, but called directly on the test's thread, so
        // listeners that act synchronously see the change before this returns.
        auto& parameter = parameterOf (processor, id);
        parameter.setValueNotifyingHost (parameter.convertTo0to1 (plain));
    }

    // The knob's rotary area (above its text box), in panel coordinates.
    juce::Point<float> knobCentre (Knob knob) const
    {
        // The knob is a child of the panel, so its position is already in panel coordinates;
        // callers whose window holds a larger stage add the panel's position to the result.
        auto& k = panel->getKnob (knob);
        // Horizontally centred, 20 pixels below the knob's top; for the threshold knob at (86, 28,
        // 50, 64) this gives (111, 48), inside the rotary area and clear of the text box.
        return (k.getPosition() + juce::Point<int> (k.getWidth() / 2, 20)).toFloat();
    }

    // Declared before the panel, so members are destroyed in reverse order and the processor
    // outlives the panel that was built on its parameters.
    TarnLimiterAudioProcessor processor;
    std::unique_ptr<LimiterControls> panel;
};

//==============================================================================
TEST_F (LimiterControlsTest, NormalLayoutIsARowAt380)
{
    // The panel at 380 x 97 in the row form.
    auto& p = makePanel();
    struct Row
    {
        const char* name;
        juce::Component* component;
        juce::Rectangle<int> bounds;
    };
    // Release and reactivity share one rectangle, as do post gain and max target, and so do their
    // two captions; the mode tests show that only one of each pair is active at a time.
    const Row rows[] = {
        { "pre-gain caption", &p.getCaption (Caption::preGain), { 7, 5, 70, 20 } },
        { "pre-gain knob", &p.getKnob (Knob::preGain), { 17, 28, 50, 64 } },
        { "threshold knob", &p.getKnob (Knob::threshold), { 86, 28, 50, 64 } },
        { "threshold caption", &p.getCaption (Caption::threshold), { 76, 5, 70, 20 } },
        { "release knob", &p.getKnob (Knob::release), { 155, 28, 50, 64 } },
        { "reactivity knob", &p.getKnob (Knob::reactivity), { 155, 28, 50, 64 } },
        { "release caption", &p.getCaption (Caption::release), { 145, 5, 70, 20 } },
        { "curve selector", &p.getCurveSelector(), { 214, 20, 85, 32 } },
        { "curve caption", &p.getCaption (Caption::curve), { 221, 3, 70, 20 } },
        { "auto-release switch", &p.getAutoReleaseSwitch(), { 225, 74, 58, 16 } },
        { "release mode caption", &p.getCaption (Caption::releaseMode), { 221, 50, 70, 20 } },
        { "post-gain knob", &p.getKnob (Knob::postGain), { 318, 21, 41, 53 } },
        { "max-target knob", &p.getKnob (Knob::maxTarget), { 318, 21, 41, 53 } },
        { "post-gain caption", &p.getCaption (Caption::postGain), { 303, 3, 70, 20 } },
        { "max-target caption", &p.getCaption (Caption::maxTarget), { 303, 3, 70, 20 } },
        { "maximizer switch", &p.getMaximizerSwitch(), { 309, 74, 58, 16 } },
    };
    for (const auto& row : rows)
        EXPECT_EQ (row.component->getBounds(), row.bounds) << row.name;

    // The second "Mode" caption belongs to the column form only.
    EXPECT_FALSE (p.getCaption (Caption::maximizerMode).isVisible());
    for (int k = 0; k < LimiterControls::numKnobs; ++k)
    {
        auto& popOut = p.getPopOut ((Knob) k);
        // In the row form, every pop-out covers the same strip across the panel.
        EXPECT_EQ (popOut.getBounds(), juce::Rectangle<int> (10, 18, 360, 61)) << k;
        EXPECT_FALSE (popOut.isVerticalForm()) << k;
        EXPECT_FALSE (popOut.isVisible()) << k;
    }

    // The spacing grows with the width: o = W / 80 + 15.
    struct Width
    {
        int width;
        int knobs[3], selector, postGain;
    };
    // The expected values fit o = 19 at 380 and o = 21 at 480 (W / 80 taken in whole numbers): pre
    // gain sits at o - 2 and each further knob o + 50 to the right (69 and then 71 apart), so
    // every later column moves 2 pixels further per step of o.
    for (const auto& w : { Width { 380, { 17, 86, 155 }, 214, 318 }, Width { 480, { 19, 90, 161 }, 222, 328 } })
    {
        p.setSize (w.width, normalHeight);
        EXPECT_EQ (p.getKnob (Knob::preGain).getX(), w.knobs[0]) << w.width;
        EXPECT_EQ (p.getKnob (Knob::threshold).getX(), w.knobs[1]) << w.width;
        EXPECT_EQ (p.getKnob (Knob::release).getX(), w.knobs[2]) << w.width;
        EXPECT_EQ (p.getCurveSelector().getX(), w.selector) << w.width;
        EXPECT_EQ (p.getKnob (Knob::postGain).getX(), w.postGain) << w.width;
    }
}

TEST_F (LimiterControlsTest, NarrowLayoutIsAColumn)
{
    // The same fixture, laid out as a single 88 x 520 column.
    auto& p = makePanel (narrowWidth, narrowHeight, true);
    ASSERT_TRUE (p.isNarrowLayout());
    struct Row
    {
        const char* name;
        juce::Component* component;
        juce::Rectangle<int> bounds;
    };
    // Each caption is 20 high with its control directly below it: caption 17 plus 20 puts the knob
    // at 37, and 37 plus 64 puts the next caption at 101; below the release knob come the mode
    // switch, the curve selector and the post-gain pair, ending with the maximizer switch at 478
    // to 498 inside the height of 520.
    const Row rows[] = {
        { "pre-gain caption", &p.getCaption (Caption::preGain), { 9, 17, 70, 20 } },
        { "pre-gain knob", &p.getKnob (Knob::preGain), { 19, 37, 50, 64 } },
        { "threshold caption", &p.getCaption (Caption::threshold), { 9, 101, 70, 20 } },
        { "threshold knob", &p.getKnob (Knob::threshold), { 19, 121, 50, 64 } },
        { "release caption", &p.getCaption (Caption::release), { 9, 185, 70, 20 } },
        { "release knob", &p.getKnob (Knob::release), { 19, 205, 50, 64 } },
        { "reactivity knob", &p.getKnob (Knob::reactivity), { 19, 205, 50, 64 } },
        { "release mode caption", &p.getCaption (Caption::releaseMode), { 9, 269, 70, 20 } },
        { "auto-release switch", &p.getAutoReleaseSwitch(), { 14, 289, 60, 20 } },
        { "curve caption", &p.getCaption (Caption::curve), { 9, 314, 70, 20 } },
        { "curve selector", &p.getCurveSelector(), { 4, 334, 80, 30 } },
        { "post-gain caption", &p.getCaption (Caption::postGain), { 9, 374, 70, 20 } },
        { "max-target caption", &p.getCaption (Caption::maxTarget), { 9, 374, 70, 20 } },
        { "post-gain knob", &p.getKnob (Knob::postGain), { 19, 394, 50, 64 } },
        { "max-target knob", &p.getKnob (Knob::maxTarget), { 19, 394, 50, 64 } },
        { "maximizer mode caption", &p.getCaption (Caption::maximizerMode), { 9, 458, 70, 20 } },
        { "maximizer switch", &p.getMaximizerSwitch(), { 14, 478, 60, 20 } },
    };
    for (const auto& row : rows)
        EXPECT_EQ (row.component->getBounds(), row.bounds) << row.name;

    // Only the column shows this second "Mode" caption above the maximizer switch.
    EXPECT_TRUE (p.getCaption (Caption::maximizerMode).isVisible());
    for (int k = 0; k < LimiterControls::numKnobs; ++k)
    {
        auto& popOut = p.getPopOut ((Knob) k);
        // In the column form, the pop-outs are vertical strips covering nearly the whole column.
        EXPECT_EQ (popOut.getBounds(), juce::Rectangle<int> (5, 10, 78, 500)) << k;
        EXPECT_TRUE (popOut.isVerticalForm()) << k;
    }

    // Back to the row: the horizontal pop-outs and no second "Mode".
    p.setNarrowLayout (false);
    // Going back from 88 x 520 to 380 x 97 is a real size change, so the panel lays itself out
    // again in the row form.
    p.setSize (normalWidth, normalHeight);
    EXPECT_FALSE (p.getCaption (Caption::maximizerMode).isVisible());
    EXPECT_FALSE (p.getPopOut (Knob::threshold).isVerticalForm());
    // Back at 318, the same position the row test expects at width 380.
    EXPECT_EQ (p.getKnob (Knob::postGain).getX(), 318);
}

// Checks how the knobs, captions, selector and switches are set up: IDs, colours, ranges, texts,
// fonts and tooltips.
TEST_F (LimiterControlsTest, ControlsAreSetUpAsTheLookExpects)
{
    auto& p = makePanel();
    struct Row
    {
        Knob knob;
        const char* componentId;
        juce::uint32 textColour;
        const char* popOutSuffix;
        juce::uint32 popOutColour;
        const char* popOutId;
    };
    // The pre-gain knob has no component ID and no pop-out ID; the pre-gain and threshold pop-out
    // bars use fixed ARGB values instead of a palette colour.
    const Row rows[] = {
        { Knob::preGain, "", Palette::signalCyan.argb, "dB", 0xcc00d0ce, "" },
        { Knob::threshold, "ThresholdSlider", Palette::thresholdOrange.argb, "dBFS", 0xccffa500, "" },
        { Knob::release, "ReleaseSliderAuto", Palette::limeGreen.argb, "ms", Palette::limeGreen.argb, "ReleasePopOutSlider" },
        { Knob::reactivity, "AutoReleaseSlider", Palette::limeGreen.argb, "", Palette::limeGreen.argb, "AutoReleasePopOutSlider" },
        { Knob::postGain, "PostGain", Palette::signalLavender.argb, "dB", Palette::signalLavender.argb, "" },
        { Knob::maxTarget, "MaxTargetSlider", Palette::signalLavender.argb, "dBFS", Palette::signalLavender.argb, "" },
    };
    for (const auto& row : rows)
    {
        auto& knob = p.getKnob (row.knob);
        auto& popOut = p.getPopOut (row.knob);
        EXPECT_EQ (knob.getComponentID(), row.componentId);
        EXPECT_EQ (knob.getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag) << row.componentId;
        EXPECT_EQ (knob.findColour (juce::Slider::textBoxTextColourId).getARGB(), row.textColour) << row.componentId;
        EXPECT_EQ (knob.findColour (juce::Slider::textBoxOutlineColourId).getARGB(), Palette::transparentBlack.argb) << row.componentId;
        EXPECT_EQ (popOut.getSuffix(), row.popOutSuffix) << row.componentId;
        EXPECT_EQ (popOut.getBar().findColour (juce::Slider::trackColourId).getARGB(), row.popOutColour) << row.componentId;
        EXPECT_EQ (popOut.getComponentID(), row.popOutId) << row.componentId;
    }
    // Each knob takes its parameter's range.
    EXPECT_EQ (p.getKnob (Knob::threshold).getMinimum(), -60.0);
    // Half of the release knob's travel maps to about 500 ms of a 5000 ms maximum, so its range is
    // skewed rather than linear.
    EXPECT_EQ (p.getKnob (Knob::release).getMaximum(), 5000.0);
    EXPECT_NEAR (p.getKnob (Knob::release).proportionOfLengthToValue (0.5), 500.0, 1.0);
    // The max-target knob's midpoint is -6 dB, within 0.01.
    EXPECT_NEAR (p.getKnob (Knob::maxTarget).proportionOfLengthToValue (0.5), -6.0, 0.01);
    EXPECT_EQ (p.getKnob (Knob::threshold).findColour (juce::Slider::trackColourId).getARGB(), Palette::thresholdOrange.argb);

    // The selector lists the curves in order, on the curve in use.
    auto& selector = p.getCurveSelector();
    // Item IDs count from 1 while indices count from 0; the ReleaseCurve parameter elsewhere
    // equals the index, so "Transparent" is 2 and "Smooth" is 3.
    ASSERT_EQ (selector.getNumItems(), 5);
    const char* curves[] { "Linear", "Natural", "Transparent", "Smooth", "Pumping" };
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_EQ (selector.getItemText (i), curves[i]);
        EXPECT_EQ (selector.getItemId (i), i + 1);
    }
    // The selector starts on the parameter's default curve without any user action.
    EXPECT_EQ (selector.getText(), "Transparent");

    // Captions: the texts and colours, 18 high.
    struct CaptionRow
    {
        Caption caption;
        const char* text;
        juce::uint32 colour;
    };
    // Both "Mode" captions read the same and differ only in colour: lime for the release group,
    // lavender for the maximizer group.
    for (const auto& c : { CaptionRow { Caption::preGain, "Pre Gain", Palette::signalCyan.argb },
                           CaptionRow { Caption::threshold, "Threshold", Palette::thresholdOrange.argb },
                           CaptionRow { Caption::release, "Release", Palette::limeGreen.argb },
                           CaptionRow { Caption::curve, "Curve", Palette::limeGreen.argb },
                           CaptionRow { Caption::releaseMode, "Mode", Palette::limeGreen.argb },
                           CaptionRow { Caption::postGain, "Post Gain", Palette::signalLavender.argb },
                           CaptionRow { Caption::maxTarget, "Max Target", Palette::signalLavender.argb },
                           CaptionRow { Caption::maximizerMode, "Mode", Palette::signalLavender.argb } })
    {
        auto& label = p.getCaption (c.caption);
        EXPECT_EQ (label.getText(), c.text);
        EXPECT_EQ (label.findColour (juce::Label::textColourId).getARGB(), c.colour) << c.text;
        // Every caption uses an 18-high font and centred text.
        EXPECT_EQ (label.getFont().getHeight(), 18.0f) << c.text;
        EXPECT_EQ (label.getJustificationType(), juce::Justification::centred) << c.text;
    }

    // The switches: texts and tooltips.
    EXPECT_EQ (p.getAutoReleaseSwitch().onText, "Auto");
    EXPECT_EQ (p.getAutoReleaseSwitch().offText, "Manual");
    EXPECT_EQ (p.getAutoReleaseSwitch().getTooltip(), "Switch between manual or auto release times");
    EXPECT_EQ (p.getMaximizerSwitch().getTooltip(), "Switch between manual or auto post gain");
    EXPECT_EQ (p.getMaximizerSwitch().knobColour.getARGB(), Palette::signalLavender.argb);
    EXPECT_EQ (p.getKnob (Knob::release).getTooltip(), "Release Time");
    EXPECT_EQ (p.getKnob (Knob::reactivity).getTooltip(), "Auto Release Reactivity");
}

//==============================================================================
TEST_F (LimiterControlsTest, ReleaseTextsFromTheFirstValueOnAndAfterEveryChange)
{
    struct Case
    {
        const char* parameterId;
        Knob knob;
        float value;
        const char* text;
    };
    // Below 1000 the release time is shown as whole milliseconds, and from 1000 as seconds with
    // one decimal (1500 gives "1.5s"); reactivity gets an "X" prefix and keeps as many decimals as
    // it needs, with at least one (0.25 gives "X0.25", 10 gives "X10.0").
    const Case cases[] = {
        { "ReleaseTime", Knob::release, 999.0f, "999ms" },
        { "ReleaseTime", Knob::release, 1000.0f, "1.0s" },
        { "ReleaseTime", Knob::release, 5000.0f, "5.0s" },
        { "ReleaseTime", Knob::release, 250.0f, "250ms" },
        { "ReleaseTime", Knob::release, 1500.0f, "1.5s" },
        { "AutoReleaseReactivity", Knob::reactivity, 0.25f, "X0.25" },
        { "AutoReleaseReactivity", Knob::reactivity, 1.0f, "X1.0" },
        { "AutoReleaseReactivity", Knob::reactivity, 10.0f, "X10.0" },
        { "AutoReleaseReactivity", Knob::reactivity, 2.5f, "X2.5" },
    };
    // Manual release shows the release knob's text box, auto release the
    // reactivity knob's.
    for (const auto& c : cases)
    {
        // The mode is set first because it decides which of the two knobs has the text box under
        // test.
        setParameter ("AutoRelease", c.knob == Knob::reactivity ? 1.0f : 0.0f);

        // The attachment's first update.
        setParameter (c.parameterId, c.value);
        // The panel is built only after the value is set, so the text comes from the attachment's
        // initial update and not from a later change.
        auto& p = makePanel();
        auto* box = findTextBox (p.getKnob (c.knob));
        ASSERT_NE (box, nullptr) << c.text;
        EXPECT_EQ (box->getText(), c.text) << "first update";

        // A later change, from the host.
        setParameter (c.parameterId, c.knob == Knob::release ? 2.0f : 0.5f);
        // The step to a different value (2 ms, or 0.5 for reactivity) makes this a real change;
        // setting the value it already held might not notify anything.
        setParameter (c.parameterId, c.value);
        EXPECT_EQ (findTextBox (p.getKnob (c.knob))->getText(), c.text) << "later change";
        // The knob's getTextFromValue formats exactly as the text box shows.
        EXPECT_EQ (p.getKnob (c.knob).getTextFromValue (c.value), c.text);
    }
}

// Release texts parse with or without a unit, a space before it, and an upper-case "S"; a bare
// number means milliseconds. Reactivity takes an optional "X" of either case.
TEST_F (LimiterControlsTest, TypedReleaseTextsMeanWhatTheyShow)
{
    struct Case
    {
        const char* typed;
        double ms;
    };
    for (const auto& c : { Case { "250", 250.0 }, Case { "250ms", 250.0 }, Case { "250 ms", 250.0 },
                           Case { "1.5s", 1500.0 }, Case { "1.5 s", 1500.0 }, Case { "2S", 2000.0 } })
        EXPECT_DOUBLE_EQ (LimiterControls::parseReleaseTime (c.typed), c.ms) << c.typed;
    for (const auto& c : { Case { "X0.25", 0.25 }, Case { "0.25", 0.25 }, Case { "x2.5", 2.5 } })
        EXPECT_DOUBLE_EQ (LimiterControls::parseReactivity (c.typed), c.ms) << c.typed;

    // Confirming the shown text leaves the value as it is.
    setParameter ("AutoRelease", 0.0f);
    // The panel is created after these are set, so its box starts out showing "1.5s".
    setParameter ("ReleaseTime", 1500.0f);
    auto& p = makePanel();
    HeadlessWindow window (p);
    auto& knob = p.getKnob (Knob::release);
    auto* box = findTextBox (knob);
    ASSERT_NE (box, nullptr);
    box->showEditor();
    ASSERT_NE (box->getCurrentTextEditor(), nullptr);
    EXPECT_EQ (box->getCurrentTextEditor()->getText(), "1.5s");
    // The false argument keeps the editor's contents rather than discarding them, so the shown
    // "1.5s" is parsed back; it must give exactly 1500 ms again.
    box->hideEditor (false);
    EXPECT_EQ (plainValue (processor, "ReleaseTime"), 1500.0f);

    // Typing seconds sets seconds.
    box->showEditor();
    // Seconds typed into the box are stored as milliseconds: "2.5s" becomes 2500.
    box->getCurrentTextEditor()->setText ("2.5s");
    box->hideEditor (false);
    EXPECT_EQ (plainValue (processor, "ReleaseTime"), 2500.0f);
    EXPECT_EQ (findTextBox (knob)->getText(), "2.5s");
}

//==============================================================================
// What each mode shows, for both pairs.
void expectReleaseMode (LimiterControls& p, bool autoRelease)
{
    // Checks everything one release mode changes on the two knobs that share the release slot.
    SCOPED_TRACE (autoRelease ? "auto release" : "manual release");
    auto& release = p.getKnob (Knob::release);
    auto& reactivity = p.getKnob (Knob::reactivity);
    EXPECT_EQ (p.isShowingAutoRelease(), autoRelease);
    EXPECT_EQ (release.isTextBoxShown(), ! autoRelease);
    // The release knob's component ID changes with the mode.
    EXPECT_EQ (release.getComponentID(), autoRelease ? "ReleaseSliderAuto" : "ReleaseSlider");
    // The release knob's track colour changes with the mode.
    EXPECT_EQ (release.findColour (juce::Slider::trackColourId).getARGB(), autoRelease ? 0xffceff75u : 0x80bfed6du);
    // In auto release the release knob only shows a value and cannot be changed.
    EXPECT_EQ (release.isReadOnly(), autoRelease);
    EXPECT_EQ (reactivity.isVisible(), autoRelease);
    if (autoRelease)
    {
        EXPECT_TRUE (reactivity.isTextBoxShown());
        EXPECT_EQ (reactivity.findColour (juce::Slider::trackColourId).getARGB(), 0x66bfed6du);
        // Directly behind the release knob.
        EXPECT_EQ (p.getIndexOfChildComponent (&reactivity) + 1, p.getIndexOfChildComponent (&release));
    }
}

void expectMaximizerMode (LimiterControls& p, bool maximizer)
{
    // The same checks for post gain and max target: the inactive knob is dimmed to 128/255 alpha,
    // read-only and without its text box.
    SCOPED_TRACE (maximizer ? "maximizer" : "manual post gain");
    auto& postGain = p.getKnob (Knob::postGain);
    auto& maxTarget = p.getKnob (Knob::maxTarget);
    EXPECT_EQ (p.isShowingMaximizer(), maximizer);
    EXPECT_EQ (postGain.isTextBoxShown(), ! maximizer);
    EXPECT_FLOAT_EQ (postGain.getAlpha(), maximizer ? 128.0f / 255.0f : 1.0f);
    EXPECT_EQ (postGain.isReadOnly(), maximizer);
    EXPECT_EQ (maxTarget.isVisible(), maximizer);
    EXPECT_EQ (maxTarget.isTextBoxShown(), maximizer);
    EXPECT_FLOAT_EQ (maxTarget.getAlpha(), maximizer ? 1.0f : 128.0f / 255.0f);
    EXPECT_EQ (maxTarget.isReadOnly(), ! maximizer);
    EXPECT_EQ (p.getCaption (Caption::postGain).isVisible(), ! maximizer);
    EXPECT_EQ (p.getCaption (Caption::maxTarget).isVisible(), maximizer);
    // Max target always sits directly behind post gain, whichever mode is active.
    EXPECT_EQ (p.getIndexOfChildComponent (&maxTarget) + 1, p.getIndexOfChildComponent (&postGain));
}

TEST_F (LimiterControlsTest, SwitchesChooseTheModesByClick)
{
    // Defaults: auto release on, maximizer off, shown from the start.
    auto& p = makePanel();
    // The panel needs a window so that clicks reach it; the default modes are already correct
    // before any tick.
    HeadlessWindow window (p);
    expectReleaseMode (p, true);
    expectMaximizerMode (p, false);

    // Clicking the switch's centre toggles the parameter at once.
    window.click (p.getAutoReleaseSwitch().getBounds().getCentre().toFloat());
    EXPECT_EQ (plainValue (processor, "AutoRelease"), 0.0f);
    // The knobs change over only when the panel's timer ticks.
    p.timerCallback();
    expectReleaseMode (p, false);

    window.click (p.getMaximizerSwitch().getBounds().getCentre().toFloat());
    EXPECT_EQ (plainValue (processor, "Maximizer"), 1.0f);
    p.timerCallback();
    expectMaximizerMode (p, true);

    // Two clicks before a single tick: that tick must apply both modes at once.
    window.click (p.getAutoReleaseSwitch().getBounds().getCentre().toFloat());
    window.click (p.getMaximizerSwitch().getBounds().getCentre().toFloat());
    p.timerCallback();
    expectReleaseMode (p, true);
    expectMaximizerMode (p, false);
}

TEST_F (LimiterControlsTest, HostAutomationFromAnotherThreadChoosesTheModesOnTheNextTick)
{
    // A panel in a window, so the ticks below act on a shown panel.
    auto& p = makePanel();
    HeadlessWindow window (p);

    // Both values are set from separate host threads, each joined before the next.
    automateFromHostThread (processor, "AutoRelease", 0.0f);
    automateFromHostThread (processor, "Maximizer", 1.0f);
    // The attachments hand the values to the message thread; the panel's
    // tick applies them.
    dispatchPendingMessages();
    // After dispatching, the switches already follow the new values.
    EXPECT_FALSE (p.getAutoReleaseSwitch().getToggleState());
    EXPECT_TRUE (p.getMaximizerSwitch().getToggleState());
    // (The panel's own 50 ms timer may already have ticked while the messages
    // were dispatched on a loaded machine, so the modes are checked only
    // after a tick.)
    p.timerCallback();
    expectReleaseMode (p, false);
    expectMaximizerMode (p, true);

    automateFromHostThread (processor, "AutoRelease", 1.0f);
    automateFromHostThread (processor, "Maximizer", 0.0f);
    dispatchPendingMessages();
    p.timerCallback();
    expectReleaseMode (p, true);
    expectMaximizerMode (p, false);

    // A restored state works the same way.
    processor.prepareToPlay (48000.0, 512); // (an unprepared processor saves nothing)
    // The state is saved with the maximizer on; the panel is then ticked into manual post gain, so
    // the restore has to switch the mode back.
    juce::MemoryBlock state;
    setParameter ("Maximizer", 1.0f);
    processor.getStateInformation (state);
    ASSERT_GT (state.getSize(), 0u);
    setParameter ("Maximizer", 0.0f);
    p.timerCallback();
    // setStateInformation changes the parameters; the dispatch and the tick that follow must bring
    // the panel back to the maximizer mode.
    processor.setStateInformation (state.getData(), (int) state.getSize());
    dispatchPendingMessages();
    p.timerCallback();
    expectMaximizerMode (p, true);
    // Matches the prepareToPlay above.
    processor.releaseResources();
}

TEST_F (LimiterControlsTest, ClicksReachTheKnobBehindInEachMode)
{
    auto& p = makePanel();
    HeadlessWindow window (p);

    struct Case
    {
        const char* mode;
        float autoRelease, maximizer;
        Knob pressed;       // where the user presses
        const char* moves;  // the parameter that follows the drag
        const char* stays;  // the one that does not
    };
    // In each mode the press lands on the visible front knob of a pair (release or post gain), yet
    // the parameter that moves is the one active in that mode.
    const Case cases[] = {
        { "auto release", 1.0f, 0.0f, Knob::release, "AutoReleaseReactivity", "ReleaseTime" },
        { "manual release", 0.0f, 0.0f, Knob::release, "ReleaseTime", "AutoReleaseReactivity" },
        { "maximizer", 1.0f, 1.0f, Knob::postGain, "MaxTarget", "PostGain" },
        { "manual post gain", 1.0f, 0.0f, Knob::postGain, "PostGain", "MaxTarget" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.mode);
        setParameter ("AutoRelease", c.autoRelease);
        setParameter ("Maximizer", c.maximizer);
        // Every case starts from the same mid-range values, so a rise in the moving parameter is
        // possible and a fixed value shows up as exact equality.
        setParameter ("MaxTarget", -10.0f);
        setParameter ("PostGain", 0.0f);
        setParameter ("ReleaseTime", 500.0f);
        setParameter ("AutoReleaseReactivity", 1.0f);
        // processor.runTimerTasks runs the processor's own timed work right away, so this case
        // starts from a settled post gain.
        processor.runTimerTasks(); // the maximizer's post-gain write-back
        // The tick puts the panel in the case's mode before the press.
        p.timerCallback();

        const auto moving = plainValue (processor, c.moves), staying = plainValue (processor, c.stays);
        const auto centre = knobCentre (c.pressed);
        window.press (centre);
        // Dragging 40 pixels upwards raises the value of a rotary horizontal-vertical drag knob.
        window.dragTo (centre.translated (0.0f, -40.0f));
        window.release();
        EXPECT_GT (plainValue (processor, c.moves), moving);
        // Exact equality: the other parameter of the pair must not be touched at all.
        EXPECT_EQ (plainValue (processor, c.stays), staying);
    }
}

//==============================================================================
TEST_F (LimiterControlsTest, PressingAKnobShowsItsPopOutAndHidesThePointer)
{
    auto& p = makePanel();
    HeadlessWindow window (p);

    struct Case
    {
        Knob knob;
        float autoRelease, maximizer;
    };
    // Each knob in the mode in which it takes clicks.
    const Case cases[] = {
        { Knob::preGain, 1.0f, 0.0f },  { Knob::threshold, 1.0f, 0.0f }, { Knob::reactivity, 1.0f, 0.0f },
        { Knob::release, 0.0f, 0.0f },  { Knob::postGain, 1.0f, 0.0f },  { Knob::maxTarget, 1.0f, 1.0f },
    };
    // The same panel runs both forms; the layout changes before each set of cases.
    for (const bool narrow : { false, true })
    {
        p.setNarrowLayout (narrow);
        p.setSize (narrow ? narrowWidth : normalWidth, narrow ? narrowHeight : normalHeight);
        for (const auto& c : cases)
        {
            SCOPED_TRACE ((narrow ? "narrow, knob " : "normal, knob ") + juce::String ((int) c.knob));
            setParameter ("AutoRelease", c.autoRelease);
            setParameter ("Maximizer", c.maximizer);
            p.timerCallback();

            // While the press is held, exactly one pop-out is visible and only the pressed knob
            // hides the pointer.
            window.press (knobCentre (c.knob));
            for (int k = 0; k < LimiterControls::numKnobs; ++k)
            {
                const bool pressed = (Knob) k == c.knob;
                EXPECT_EQ (p.getPopOut ((Knob) k).isVisible(), pressed) << k;
                EXPECT_EQ (p.getKnob ((Knob) k).getMouseCursor() == juce::MouseCursor::NoCursor, pressed) << k;
            }
            // Over everything else in the panel.
            EXPECT_EQ (p.getIndexOfChildComponent (&p.getPopOut (c.knob)), p.getNumChildComponents() - 1);
            // The knob keeps the keyboard focus it took.
            EXPECT_TRUE (p.getKnob (c.knob).hasKeyboardFocus (false));

            // Releasing hides every pop-out and gives every knob the normal pointer back.
            window.release();
            for (int k = 0; k < LimiterControls::numKnobs; ++k)
            {
                EXPECT_FALSE (p.getPopOut ((Knob) k).isVisible()) << k;
                EXPECT_TRUE (p.getKnob ((Knob) k).getMouseCursor() == juce::MouseCursor::NormalCursor) << k;
            }
        }
    }

    // The text box below a knob is no press on the knob: no pop-out.
    setParameter ("AutoRelease", 0.0f);
    // Manual release in the row form, where the threshold knob shows its text box.
    p.setNarrowLayout (false);
    p.setSize (normalWidth, normalHeight);
    p.timerCallback();
    auto* box = findTextBox (p.getKnob (Knob::threshold));
    ASSERT_NE (box, nullptr);
    // The box's bounds are relative to its knob, so the knob's position is added to get panel
    // coordinates.
    window.press ((box->getBounds().getCentre() + p.getKnob (Knob::threshold).getPosition()).toFloat());
    EXPECT_FALSE (p.getPopOut (Knob::threshold).isVisible());
    window.release();
}

//==============================================================================
TEST_F (LimiterControlsTest, TheTimerPullsTheLiveValuesAndIdlesWhenNothingChanged)
{
    auto& p = makePanel();
    HeadlessWindow window (p);

    // Without a limiter (not prepared yet) a tick finds nothing to do.
    window.getWindowImage();
    // The window is drawn and its counters cleared first, so the count afterwards holds only what
    // the five ticks request.
    window.resetRepaintCounters();
    for (int i = 0; i < 5; ++i)
        p.timerCallback();
    EXPECT_EQ (window.getNumRepaintRequests(), 0);

    // Loud audio with auto release and the maximizer on.
    setParameter ("Maximizer", 1.0f);
    // The panel ticks once while the processor is still unprepared; preparing it afterwards
    // creates the limiter.
    setParameter ("Threshold", -12.0f);
    setParameter ("ReleaseTime", 100.0f);
    p.timerCallback();
    processor.prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    double phase = 0.0;
    // 100 blocks of 512 samples at 48 kHz, about 1.07 s of a 220 Hz sine at 0.25; the phase
    // advances by 2 pi x 220 / 48000 per sample and runs on across blocks.
    for (int block = 0; block < 100; ++block)
    {
        for (int i = 0; i < 512; ++i, phase += 2.0 * juce::MathConstants<double>::pi * 220.0 / 48000.0)
            for (int ch = 0; ch < 2; ++ch)
                buffer.setSample (ch, i, (float) (0.25 * std::sin (phase)));
        processor.processBlock (buffer, midi);
    }

    const auto limiter = processor.getLimiter();
    ASSERT_TRUE (limiter);
    // Both live values are optional and are present only while the limiter works them out itself.
    const auto liveRelease = limiter.getLiveReleaseMs();
    const auto livePostGain = limiter.getLivePostGainDb();
    ASSERT_TRUE (liveRelease);
    ASSERT_TRUE (livePostGain);
    // The live release time differs from the parameter's 100 ms, so the knob showing it proves it
    // follows the limiter and not the parameter.
    ASSERT_NE (*liveRelease, 100);

    // The counters are attached only after the audio, so they count only what the panel's tick
    // writes.
    ChangeCounter releaseChanges (parameterOf (processor, "ReleaseTime"));
    ChangeCounter postGainChanges (parameterOf (processor, "PostGain"));
    window.getWindowImage();
    window.resetRepaintCounters();
    p.timerCallback();
    // The release knob shows the live value exactly; post gain is allowed 0.05 dB.
    EXPECT_EQ (p.getKnob (Knob::release).getValue(), (double) *liveRelease);
    EXPECT_NEAR (p.getKnob (Knob::postGain).getValue(), *livePostGain, 0.05);
    EXPECT_GT (window.getNumRepaintRequests(), 0);
    // Shown, not written.
    EXPECT_EQ (releaseChanges.changes, 0);
    EXPECT_EQ (postGainChanges.changes, 0);
    EXPECT_EQ (plainValue (processor, "ReleaseTime"), 100.0f);

    // Nothing changed since: the ticks change and repaint nothing.
    window.getWindowImage();
    // A second tick with unchanged live values must request no repaint at all.
    window.resetRepaintCounters();
    for (int i = 0; i < 5; ++i)
        p.timerCallback();
    EXPECT_EQ (window.getNumRepaintRequests(), 0);

    // Manual release: the knob shows the parameter's release time again.
    setParameter ("AutoRelease", 0.0f);
    // With auto release off there is no live value, and the knob falls back to the stored 100 ms.
    p.timerCallback();
    EXPECT_EQ (p.getKnob (Knob::release).getValue(), 100.0);
    EXPECT_EQ (findTextBox (p.getKnob (Knob::release))->getText(), "100ms");
    EXPECT_EQ (releaseChanges.changes, 0);
    processor.releaseResources();
}

//==============================================================================
TEST_F (LimiterControlsTest, EveryControlReachesTheLimiter)
{
    auto& p = makePanel();
    HeadlessWindow window (p);
    // Prepared at 48 kHz so that processBlock feeds a limiter.
    processor.prepareToPlay (48000.0, 512);

    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    double phase = 0.0;
    float outputPeak = 0.0f;
    // Each call runs a 0.9-amplitude 440 Hz sine through the processor and keeps the highest
    // output peak of its second half only, so process (40) measures blocks 20 to 39, after the
    // limiter has settled; the phase carries on between calls.
    const auto process = [&] (int blocks)
    {
        outputPeak = 0.0f;
        for (int block = 0; block < blocks; ++block)
        {
            for (int i = 0; i < 512; ++i, phase += 2.0 * juce::MathConstants<double>::pi * 440.0 / 48000.0)
                for (int ch = 0; ch < 2; ++ch)
                    buffer.setSample (ch, i, (float) (0.9 * std::sin (phase)));
            processor.processBlock (buffer, midi);
            if (block >= blocks / 2)
                outputPeak = juce::jmax (outputPeak, buffer.getMagnitude (0, 512));
        }
    };
    process (20);
    // The threshold starts at 0 dB.
    EXPECT_EQ (processor.getLimiter().getThresholdDb(), 0.0);

    // The threshold knob, dragged down.
    const auto threshold = knobCentre (Knob::threshold);
    // Dragging 120 pixels downwards lowers the threshold below -3 dB.
    window.press (threshold);
    window.dragTo (threshold.translated (0.0f, 120.0f));
    window.release();
    const float thresholdDb = plainValue (processor, "Threshold");
    ASSERT_LT (thresholdDb, -3.0f);
    process (40);
    // The limiter holds the dragged threshold after 40 blocks.
    EXPECT_NEAR (processor.getLimiter().getThresholdDb(), thresholdDb, 1e-4);
    // ... and the sound follows it.
    EXPECT_LT (juce::Decibels::gainToDecibels (outputPeak), thresholdDb + 0.1f);
    // The limited output peak must lie within 1 dB below the threshold and 0.1 dB above it.
    EXPECT_GT (juce::Decibels::gainToDecibels (outputPeak), thresholdDb - 1.0f);

    // The curve selector, by the wheel: two notches down, the next curve.
    const auto selector = p.getCurveSelector().getBounds().getCentre().toFloat();
    // Each call sends a small downward wheel step; after the two the selector has moved one item,
    // from "Transparent" to "Smooth".
    window.wheel (selector, -50.0f / 256.0f);
    window.wheel (selector, -50.0f / 256.0f);
    dispatchPendingMessages(); // (the box announces its change asynchronously)
    EXPECT_EQ (p.getCurveSelector().getText(), "Smooth");
    EXPECT_EQ (plainValue (processor, "ReleaseCurve"), 3.0f);
    // Two blocks are enough for the limiter to take the new curve.
    process (2);
    EXPECT_EQ (processor.getLimiter().getReleaseCurve(), 3);

    // The auto-release switch to manual, then the release knob.
    window.click (p.getAutoReleaseSwitch().getBounds().getCentre().toFloat());
    // The click sets manual release; the tick makes the release knob writable before it is
    // dragged.
    p.timerCallback();
    ASSERT_FALSE (p.getKnob (Knob::release).isReadOnly());
    const auto release = knobCentre (Knob::release);
    window.press (release);
    window.dragTo (release.translated (0.0f, -60.0f));
    window.release();
    const float releaseMs = plainValue (processor, "ReleaseTime");
    ASSERT_GT (releaseMs, 10.0f);
    process (2);
    // The limiter counts release in samples at 192000 per second, four times the 48 kHz it was
    // prepared with: 250 ms, for example, gives 48000 samples.
    EXPECT_EQ (processor.getLimiter().getReleaseSamples(), (std::int64_t) (releaseMs * 192000.0f / 1000.0f));
    EXPECT_FALSE (processor.getLimiter().getLiveReleaseMs()); // manual: nothing live to show

    // The maximizer switch, then the maximum target knob that takes its place.
    window.click (p.getMaximizerSwitch().getBounds().getCentre().toFloat());
    // The tick shows the max-target knob in place of post gain.
    p.timerCallback();
    ASSERT_TRUE (p.getKnob (Knob::maxTarget).isVisible());
    const auto maxTarget = knobCentre (Knob::maxTarget);
    window.press (maxTarget);
    // Dragging 40 pixels downwards lowers the max target below -1 dB.
    window.dragTo (maxTarget.translated (0.0f, 40.0f));
    window.release();
    const float maxTargetDb = plainValue (processor, "MaxTarget");
    ASSERT_LT (maxTargetDb, -1.0f);
    // 80 blocks let the maximizer settle; the peak is taken over the last 40 of them.
    process (80);
    EXPECT_NEAR (processor.getLimiter().getMaxTargetDb(), maxTargetDb, 1e-4);
    // The maximizer raises the limited signal to the target.
    EXPECT_NEAR (juce::Decibels::gainToDecibels (outputPeak), maxTargetDb, 0.5f);
    processor.releaseResources();
}

//==============================================================================
TEST_F (LimiterControlsTest, KeyboardAndScreenReaders)
{
    // Both values are set before the panel exists, so it starts with them.
    setParameter ("Threshold", -6.0f);
    setParameter ("ReleaseTime", 250.0f);
    auto& p = makePanel();
    HeadlessWindow window (p);

    struct Row
    {
        Knob knob;
        const char* title;
        const char* spoken;
        double step;
    };
    // The step is what one arrow key adds: 0.4 dB on the gains, 0.1 dB on the threshold, 0.01 on
    // reactivity; the down key must return to the starting value.
    const Row rows[] = {
        { Knob::preGain, "Pre Gain", "0.0 dB", 0.4 },
        { Knob::threshold, "Threshold", "-6.0 dB", 0.1 },
        { Knob::reactivity, "Auto Release Reactivity", "X1.0", 0.01 },
        { Knob::postGain, "Post Gain", "0.0 dB", 0.4 },
    };
    for (const auto& row : rows)
    {
        auto& knob = p.getKnob (row.knob);
        const auto a = announce (knob);
        EXPECT_EQ (a.title, row.title);
        EXPECT_EQ (a.role, juce::AccessibilityRole::slider) << row.title;
        EXPECT_EQ (a.value, row.spoken) << row.title;

        // The key presses go to the focused knob, so focus is taken and checked first.
        knob.grabKeyboardFocus();
        ASSERT_TRUE (knob.hasKeyboardFocus (false)) << row.title;
        const auto before = knob.getValue();
        EXPECT_TRUE (window.pressKey (juce::KeyPress (juce::KeyPress::upKey)));
        EXPECT_NEAR (knob.getValue() - before, row.step, 1e-5) << row.title;
        EXPECT_TRUE (window.pressKey (juce::KeyPress (juce::KeyPress::downKey)));
        EXPECT_NEAR (knob.getValue(), before, 1e-5) << row.title;
    }
    EXPECT_EQ (announce (p.getKnob (Knob::threshold)).value, "-6.0 dB");

    // The release knob in auto release shows what the limiter does: read
    // only, and no stop for the keyboard.
    auto& release = p.getKnob (Knob::release);
    // In auto release the release knob is still announced by its title, but it reports read-only
    // and takes no keyboard focus.
    EXPECT_EQ (announce (release).title, "Release Time");
    EXPECT_TRUE (release.getAccessibilityHandler()->getValueInterface()->isReadOnly());
    EXPECT_FALSE (release.getWantsKeyboardFocus());
    setParameter ("AutoRelease", 0.0f);
    p.timerCallback();
    // The spoken value has a space before the unit ("250 ms"), while the text box shows "250ms".
    EXPECT_EQ (announce (release).value, "250 ms");
    release.grabKeyboardFocus();
    EXPECT_TRUE (window.pressKey (juce::KeyPress (juce::KeyPress::upKey)));
    // In manual release one up key adds 1 ms.
    EXPECT_EQ (plainValue (processor, "ReleaseTime"), 251.0f);

    // The maximum target, once the maximizer makes it the one to change.
    setParameter ("Maximizer", 1.0f);
    // With the maximizer on, post gain takes no keyboard focus and max target is announced
    // instead.
    p.timerCallback();
    EXPECT_EQ (announce (p.getKnob (Knob::maxTarget)).title, "Max Target");
    EXPECT_EQ (announce (p.getKnob (Knob::maxTarget)).value, "0.0 dB");
    EXPECT_FALSE (p.getKnob (Knob::postGain).getWantsKeyboardFocus());

    // Switches and selector: titles and the state as their values.
    auto a = announce (p.getAutoReleaseSwitch());
    // The auto-release switch now reads "Manual" because AutoRelease was set to 0 above.
    EXPECT_EQ (a.title, "Auto Release");
    EXPECT_EQ (a.value, "Manual");
    a = announce (p.getMaximizerSwitch());
    EXPECT_EQ (a.title, "Maximizer");
    EXPECT_EQ (a.value, "Auto");
    a = announce (p.getCurveSelector());
    EXPECT_EQ (a.title, "Release Curve");
    EXPECT_EQ (a.role, juce::AccessibilityRole::comboBox);
    EXPECT_EQ (a.value, "Transparent");

    // Tab goes left to right through what can be changed, a knob's text
    // box (to type a value) right after the knob.
    const std::pair<juce::Component*, const char*> controls[] {
        { &p.getKnob (Knob::preGain), "pre gain" }, { &p.getKnob (Knob::threshold), "threshold" },
        { &release, "release" }, { &p.getKnob (Knob::reactivity), "reactivity" },
        { &p.getAutoReleaseSwitch(), "auto release" }, { &p.getCurveSelector(), "curve" },
        { &p.getKnob (Knob::postGain), "post gain" }, { &p.getKnob (Knob::maxTarget), "max target" },
        { &p.getMaximizerSwitch(), "maximizer" }
    };
    // Names the focused control, adds " text" when focus is inside one of its children (the text
    // box's editor), and returns "elsewhere" otherwise.
    const auto focusName = [&]
    {
        auto* focused = juce::Component::getCurrentlyFocusedComponent();
        for (const auto& [control, name] : controls)
            if (focused == control)
                return juce::String (name);
            else if (control->isParentOf (focused))
                return juce::String (name) + " text";
        return juce::String ("elsewhere");
    };
    // From pre gain, 11 Tabs give 12 names. In manual release with the maximizer on, the hidden
    // reactivity knob and the post-gain knob without keyboard focus are skipped, and the order
    // wraps back to pre gain.
    p.getKnob (Knob::preGain).grabKeyboardFocus();
    juce::StringArray visited { focusName() };
    for (int i = 0; i < 11; ++i)
    {
        window.pressKey (juce::KeyPress (juce::KeyPress::tabKey));
        visited.add (focusName());
    }
    EXPECT_EQ (visited.joinIntoString (", "),
               "pre gain, pre gain text, threshold, threshold text, release, release text, auto release, curve, "
               "max target, max target text, maximizer, pre gain");

    // The selector steps through the curves by the arrow keys too.
    p.getCurveSelector().grabKeyboardFocus();
    // The down key moves the selector from "Transparent" (2) to the next curve, "Smooth" (3).
    EXPECT_TRUE (window.pressKey (juce::KeyPress (juce::KeyPress::downKey)));
    dispatchPendingMessages();
    EXPECT_EQ (plainValue (processor, "ReleaseCurve"), 3.0f);
}

//==============================================================================
TEST_F (LimiterControlsTest, Pictures)
{
    // Fixed values, so the pictures do not depend on the defaults.
    setParameter ("PreGain", 6.0f);
    setParameter ("Threshold", -6.0f);
    setParameter ("AutoReleaseReactivity", 2.5f);
    setParameter ("PostGain", -3.0f);
    setParameter ("MaxTarget", -1.0f);
    setParameter ("ReleaseTime", 250.0f);

    struct Case
    {
        const char* name;
        bool narrow, autoRelease, maximizer;
    };
    for (const auto& c : { Case { "normal-auto", false, true, true }, Case { "normal-manual", false, false, false },
                           Case { "narrow-auto", true, true, true }, Case { "narrow-manual", true, false, false } })
    {
        SCOPED_TRACE (c.name);
        setParameter ("AutoRelease", c.autoRelease ? 1.0f : 0.0f);
        setParameter ("Maximizer", c.maximizer ? 1.0f : 0.0f);
        // A stage 20 pixels larger than the panel, with the panel placed at (10, 10), so a
        // 10-pixel margin shows the background.
        Stage stage (c.narrow ? narrowWidth + 20 : normalWidth + 20, c.narrow ? narrowHeight + 20 : normalHeight + 20);
        auto& p = makePanel (c.narrow ? narrowWidth : normalWidth, c.narrow ? narrowHeight : normalHeight, c.narrow);
        p.setTopLeftPosition (10, 10);
        stage.add (p);
        // One tick puts the panel in the case's modes before the snapshot.
        p.timerCallback();
        const auto pictures = snapshot (stage, "editor/LimiterControls-" + juce::String (c.name));

        for (const auto& s : bothScales (pictures))
        {
            // The panel's translucent plate (below its rounded top, away from the controls).
            const auto plate = over (Palette::deepPurple, Palette::mutedPurple.withAlpha (LimiterControls::fillAlpha));
            // A few pixels inside the panel's left edge and 40 down: the background seen through
            // the panel's translucent plate. Pixel (5, 5) lies in the margin and shows the bare
            // background.
            EXPECT_TRUE (pixelIsAtScale (s.image, s.scale, 10.0f + (c.narrow ? 4.0f : 3.0f), 10.0f + 40.0f, plate));
            EXPECT_TRUE (pixelIsAtScale (s.image, s.scale, 5.0f, 5.0f, Palette::deepPurple));

            // Each caption drawn in its colour.
            for (auto caption : { Caption::preGain, Caption::threshold, Caption::release, Caption::curve })
            {
                auto& label = p.getCaption (caption);
                // Captions have panel coordinates, so the panel's offset on the stage is added
                // before clipping at each scale.
                const auto area = clipAtScale (s.image, label.getBounds() + p.getPosition(), s.scale);
                EXPECT_FALSE (boundsOfColour (area, label.findColour (juce::Label::textColourId), 40).isEmpty())
                    << label.getText();
            }
            // Only the caption of the active gain knob is visible, so the check picks it by mode.
            const auto gainCaption = c.maximizer ? Caption::maxTarget : Caption::postGain;
            const auto gainArea = clipAtScale (s.image, p.getCaption (gainCaption).getBounds() + p.getPosition(), s.scale);
            EXPECT_FALSE (boundsOfColour (gainArea, Palette::signalLavender, 40).isEmpty());

            // The threshold knob's orange arc and the selector's lime text.
            const auto thresholdArea = clipAtScale (s.image, p.getKnob (Knob::threshold).getBounds() + p.getPosition(), s.scale);
            EXPECT_FALSE (boundsOfColour (thresholdArea, Palette::thresholdOrange, 10).isEmpty());
            const auto selectorArea = clipAtScale (s.image, p.getCurveSelector().getBounds() + p.getPosition(), s.scale);
            EXPECT_FALSE (boundsOfColour (selectorArea, Palette::limeGreen, 30).isEmpty());
        }
    }

    // A pop-out over the panel while the threshold knob is pressed.
    for (const bool narrow : { false, true })
    {
        setParameter ("AutoRelease", 1.0f);
        Stage stage (narrow ? narrowWidth + 20 : normalWidth + 20, narrow ? narrowHeight + 20 : normalHeight + 20);
        auto& p = makePanel (narrow ? narrowWidth : normalWidth, narrow ? narrowHeight : normalHeight, narrow);
        p.setTopLeftPosition (10, 10);
        stage.add (p);
        HeadlessWindow window (stage);
        // The window holds the stage, so the knob's panel point is moved by the panel's offset.
        window.press (knobCentre (Knob::threshold) + p.getPosition().toFloat());
        ASSERT_TRUE (p.getPopOut (Knob::threshold).isVisible());
        const auto pictures = snapshot (stage, juce::String ("editor/LimiterControls-popOut-") + (narrow ? "narrow" : "normal"));
        const auto popOut = p.getPopOut (Knob::threshold).getBounds() + p.getPosition();
        // The pop-out is layered three times: its own plate at alpha 0xe6, over the panel's plate,
        // over the background.
        const auto plate = over (over (Palette::deepPurple, Palette::mutedPurple.withAlpha (LimiterControls::fillAlpha)),
                                 Palette::mutedPurple.withAlpha (0xe6));
        for (const auto& s : bothScales (pictures))
            EXPECT_TRUE (pixelIsAtScale (s.image, s.scale, (float) popOut.getX() + 3.0f, (float) popOut.getCentreY(), plate, 6));
        // The press is released so that the pop-out is hidden before the next form is tried.
        window.release();
    }
}
} // namespace
