// The threshold control beside the graph: the marker's height for a
// threshold at the graph's scale, dragging it (to the very bottom too), the
// level scale changing the scale under it, host automation, keyboard and
// screen readers, and its picture in build/snapshots/editor/.
#include "editor/ThresholdSlider.h"
#include "lookandfeel/Palette.h"
#include "processor/TarnLimiterAudioProcessor.h"
#include "support/gui/HeadlessWindow.h"
#include "support/gui/Snapshots.h"
#include "visualisation/VerticalScale.h"
#include "editor/WidgetTestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

namespace
{
using namespace tarn::test;

// Counts the changes and gestures of one parameter, as a host sees them.
struct ParameterWatch final : juce::AudioProcessorParameter::Listener
{
    explicit ParameterWatch (juce::AudioProcessorParameter& p) : parameter (p) { parameter.addListener (this); }
    ~ParameterWatch() override { parameter.removeListener (this); }
    void parameterValueChanged (int, float) override { ++changes; }
    void parameterGestureChanged (int, bool starting) override { (starting ? gestureStarts : gestureEnds)++; }

    juce::AudioProcessorParameter& parameter;
    std::atomic<int> changes { 0 }, gestureStarts { 0 }, gestureEnds { 0 };
};

struct CountingListener final : ThresholdSlider::Listener
{
    void thresholdChanged (ThresholdSlider* slider) override
    {
        ++calls;
        lastDb = slider->getThresholdDb();
    }
    int calls = 0;
    float lastDb = 1.0f;
};

class ThresholdSliderTest : public LookAndFeelTest
{
protected:
    ThresholdSliderTest()
    {
        slider.setSize (55, 400);
        slider.addListener (&listener);
    }

    juce::RangedAudioParameter& threshold() { return *processor.getValueTreeState().getParameter ("Threshold"); }
    float thresholdParameter() { return processor.getValueTreeState().getRawParameterValue ("Threshold")->load(); }
    void setThresholdParameter (float dB) { threshold().setValueNotifyingHost (threshold().convertTo0to1 (dB)); }

    // The marker slider's pixel for a proportion of its travel, in the control's coordinates.
    float markerY (double proportion)
    {
        auto& marker = slider.getMinMaxSlider();
        return (float) marker.getY() + marker.getPositionOfValue (proportion);
    }

    TarnLimiterAudioProcessor processor;
    std::shared_ptr<ScalingValueConverter> converter = std::make_shared<ScalingValueConverter> (20.0f);
    ThresholdSlider slider { converter };
    CountingListener listener;
};

TEST_F (ThresholdSliderTest, TheMarkerStandsWhereTheGraphDrawsTheThreshold)
{
    // V = 20: the proportion of the travel is the amplitude.
    struct Case
    {
        float dB;
        double proportion;
    };
    for (const auto& c : { Case { -6.0f, 0.501187 }, Case { 0.0f, 1.0 }, Case { -60.0f, 0.001 }, Case { -20.0f, 0.1 } })
    {
        slider.setThreshold (c.dB);
        EXPECT_NEAR (slider.getMinMaxSlider().getValue(), c.proportion, 1e-6) << c.dB;
        EXPECT_NEAR (slider.getMinMaxSlider().getValue(), converter->levelToProportion (c.dB), 1e-7) << c.dB;
        EXPECT_EQ (slider.getThresholdDb(), c.dB);
    }
    EXPECT_EQ (listener.calls, 0); // placing it tells no one

    // The marker slider leaves 25 pixels above and 1 below.
    EXPECT_EQ (slider.getMinMaxSlider().getBounds(), juce::Rectangle<int> (0, 25, 55, 374));
    EXPECT_EQ (slider.getMinMaxSlider().getSliderStyle(), juce::Slider::LinearVertical);
    EXPECT_EQ (slider.getMinMaxSlider().getName(), "minMaxSlider");
    EXPECT_EQ (slider.getLufsSlider().getName(), "lufsSlider");
    EXPECT_EQ (slider.getLufsSlider().getParentComponent(), nullptr);

    // Mapping both ways, NaN and the bottom end included.
    EXPECT_EQ (ThresholdSlider::thresholdToProportion (std::nanf (""), 20.0f), 0.0f);
    EXPECT_NEAR (ThresholdSlider::proportionToThreshold (0.0f, 20.0f), 20.0f * std::log10 (1.0f / 8388608.0f), 1e-4);
    EXPECT_NEAR (ThresholdSlider::proportionToThreshold (0.5f, 20.0f), -6.0206f, 1e-4);
}

TEST_F (ThresholdSliderTest, BindingPlacesTheMarkerAtTheParameter)
{
    setThresholdParameter (-6.0f);
    slider.attachToParameter (processor.getValueTreeState());
    ASSERT_TRUE (slider.isAttached());
    EXPECT_NEAR (slider.getMinMaxSlider().getValue(), 0.501187, 1e-5);
    EXPECT_FLOAT_EQ (slider.getThresholdDb(), -6.0f);

    // A tree without the parameter leaves it unbound.
    ParameterHost other;
    ThresholdSlider unbound (converter);
    unbound.attachToParameter (other.parameters, "Threshold");
    EXPECT_FALSE (unbound.isAttached());
}

TEST_F (ThresholdSliderTest, DraggingTheMarkerSetsTheThresholdAndTheBottomIsTheLowestThreshold)
{
    slider.attachToParameter (processor.getValueTreeState());
    ParameterWatch watch (threshold());
    HeadlessWindow window (slider);

    // Grab the marker at 0 dB (the top) and drag it to -6 dB's height.
    const float x = 0.4f * 55.0f;
    window.press ({ x, markerY (1.0) });
    window.dragTo ({ x, markerY (0.501187) });
    EXPECT_NEAR (thresholdParameter(), -6.0f, 0.051f);
    EXPECT_EQ (listener.lastDb, thresholdParameter());

    // On to the very bottom: not -138 dB, the lowest the parameter takes,
    // and the marker goes back up to its height.
    window.dragTo ({ x, (float) slider.getHeight() + 30.0f });
    window.release();
    EXPECT_EQ (thresholdParameter(), -60.0f);
    EXPECT_EQ (slider.getThresholdDb(), -60.0f);
    EXPECT_NEAR (slider.getMinMaxSlider().getValue(), 0.001, 1e-6);
    EXPECT_EQ (listener.lastDb, -60.0f);

    // The whole drag is one gesture for the host.
    EXPECT_EQ (watch.gestureStarts, 1);
    EXPECT_EQ (watch.gestureEnds, 1);
    EXPECT_GT (watch.changes, 1);

    // Every threshold the marker settles on is one the parameter can take
    // (0.1 dB steps), and the marker shows that one.
    window.press ({ x, markerY (0.3) });
    window.release();
    const float taken = thresholdParameter();
    EXPECT_NEAR (taken * 10.0f, std::round (taken * 10.0f), 1e-3f);
    EXPECT_EQ (slider.getThresholdDb(), taken);
    EXPECT_NEAR (slider.getMinMaxSlider().getValue(), std::pow (10.0, taken / 20.0), 1e-6);
}

TEST_F (ThresholdSliderTest, DraggingTheLevelScaleMovesTheMarkerNotTheThreshold)
{
    setThresholdParameter (-6.0f);
    slider.attachToParameter (processor.getValueTreeState());

    // The graph's scale beside the control, on the same converter.
    VerticalScale scale (converter);
    juce::Component side;
    side.setSize (100, 400);
    scale.setBounds (0, 25, 40, 374);
    slider.setTopLeftPosition (45, 0);
    side.addAndMakeVisible (scale);
    side.addAndMakeVisible (slider);
    scale.updateLabels (0.0f);
    HeadlessWindow window (side);

    ParameterWatch watch (threshold());
    listener.calls = 0;
    window.press ({ 20.0f, 25.0f + 374.0f * 0.5f });
    window.dragTo ({ 20.0f, 25.0f + 374.0f * 0.3f });
    window.release();
    const float v = converter->getVerticalScaling();
    ASSERT_NE (v, 20.0f);

    EXPECT_NEAR (slider.getMinMaxSlider().getValue(), std::pow (10.0, -6.0 / v), 1e-5);
    EXPECT_FLOAT_EQ (slider.getThresholdDb(), -6.0f);
    EXPECT_FLOAT_EQ (thresholdParameter(), -6.0f);
    EXPECT_EQ (watch.changes, 0);
    EXPECT_EQ (listener.calls, 0);
}

TEST_F (ThresholdSliderTest, HostAutomationMovesTheMarkerWithoutWritingBack)
{
    slider.attachToParameter (processor.getValueTreeState());
    HeadlessWindow window (slider);
    ParameterWatch watch (threshold());
    listener.calls = 0;

    auto& parameter = threshold();
    std::thread host ([&parameter] { parameter.setValueNotifyingHost (parameter.convertTo0to1 (-12.0f)); });
    host.join();
    dispatchPendingMessages();

    EXPECT_FLOAT_EQ (slider.getThresholdDb(), -12.0f);
    EXPECT_NEAR (slider.getMinMaxSlider().getValue(), std::pow (10.0, -12.0 / 20.0), 1e-5);
    EXPECT_EQ (listener.calls, 1);
    EXPECT_FLOAT_EQ (listener.lastDb, -12.0f);
    // The host's own change, and no other.
    EXPECT_EQ (watch.changes, 1);
    EXPECT_EQ (watch.gestureStarts, 0);
    EXPECT_FLOAT_EQ (thresholdParameter(), -12.0f);
}

TEST_F (ThresholdSliderTest, KeyboardAndScreenReaders)
{
    setThresholdParameter (-6.0f);
    slider.attachToParameter (processor.getValueTreeState());
    HeadlessWindow window (slider);
    ParameterWatch watch (threshold());

    auto& marker = slider.getMinMaxSlider();
    auto a = announce (marker);
    EXPECT_EQ (a.title, "Threshold");
    EXPECT_EQ (a.role, juce::AccessibilityRole::slider);
    EXPECT_EQ (a.value, "-6.0 dB");

    marker.grabKeyboardFocus();
    ASSERT_TRUE (marker.hasKeyboardFocus (false));
    EXPECT_TRUE (window.pressKey (juce::KeyPress (juce::KeyPress::upKey)));
    EXPECT_NEAR (thresholdParameter(), -5.9f, 1e-4f);
    EXPECT_TRUE (window.pressKey (juce::KeyPress (juce::KeyPress::downKey)));
    EXPECT_TRUE (window.pressKey (juce::KeyPress (juce::KeyPress::downKey)));
    EXPECT_NEAR (thresholdParameter(), -6.1f, 1e-4f);
    EXPECT_NEAR (marker.getValue(), std::pow (10.0, -6.1 / 20.0), 1e-5);
    EXPECT_EQ (announce (marker).value, "-6.1 dB");
    EXPECT_EQ (watch.gestureStarts, 3);

    // A screen reader sets the threshold in dB, within the parameter's range.
    auto* value = marker.getAccessibilityHandler()->getValueInterface();
    EXPECT_EQ (value->getRange().getMinimumValue(), -60.0);
    EXPECT_EQ (value->getRange().getMaximumValue(), 0.0);
    EXPECT_NEAR (value->getRange().getInterval(), 0.1, 1e-6);
    value->setValue (-80.0);
    EXPECT_EQ (thresholdParameter(), -60.0f);
    value->setValueAsString ("-3 dB");
    EXPECT_NEAR (thresholdParameter(), -3.0f, 1e-4f);
}

TEST_F (ThresholdSliderTest, Picture)
{
    setThresholdParameter (-6.0f);
    slider.attachToParameter (processor.getValueTreeState());
    Stage stage (75, 420, Palette::nightPurple);
    slider.setTopLeftPosition (10, 10);
    stage.add (slider);
    const auto pictures = snapshot (stage, "editor/ThresholdSlider-minus6dB");

    // The line at 0.4 of the width, the orange marker pointing left at the
    // threshold's height.
    const float lineX = 10.0f + 0.4f * 55.0f;
    const float tipY = 10.0f + markerY (0.501187);
    for (const auto& s : bothScales (pictures))
    {
        EXPECT_TRUE (pixelIsAtScale (s.image, s.scale, lineX, 10.0f + 300.0f, Palette::deepPurple, 8));
        EXPECT_TRUE (pixelIsAtScale (s.image, s.scale, lineX + 10.0f, 10.0f + 300.0f, Palette::nightPurple));
        const auto orange = boundsOfColour (s.image, Palette::thresholdOrange, 8).toFloat() / s.scale;
        ASSERT_FALSE (orange.isEmpty());
        EXPECT_NEAR (orange.getCentreY(), tipY, 2.0f);
        EXPECT_LT (orange.getX(), lineX);
        EXPECT_LT (orange.getRight(), lineX + 6.0f);
    }
}
} // namespace
