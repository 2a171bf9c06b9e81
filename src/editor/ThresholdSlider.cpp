/*
 * Keeps the threshold marker and the threshold in dB in step. markerMoved turns the marker's 0 ...
 * 1 height into dB through the converter's vertical factor. It writes the dB slider synchronously,
 * so the attachment updates the parameter and thresholdValueChanged tells the listeners. A change
 * arriving on the dB slider from the parameter takes the same path back through setThreshold,
 * which moves the marker without a notification, so it never echoes. Keys and screen readers go
 * through setThresholdFromUser, one host gesture per change. A converter change re-places the
 * marker through scalingChanged.
 */
#include "editor/ThresholdSlider.h"

#include "editor/LimiterKnob.h"
#include "lookandfeel/Palette.h"

#include <cmath>

namespace
{
// The threshold range for the dB slider, for the clamp on key and screen-reader input, and for the
// accessible range.
constexpr double lowestThreshold = -60.0;
constexpr double highestThreshold = 0.0;
// Used as the step while the dB slider's interval is 0, as it is with the range set in the
// constructor.
constexpr double fallbackStep = 0.1;

// The marker for screen readers: a slider whose value is the threshold in dB.
class ThresholdMarkerAccessibilityHandler final : public juce::AccessibilityHandler
{
public:
    // Callbacks into the owning ThresholdSlider, so that screen readers read and write the
    // threshold in dB rather than the marker's 0 ... 1 proportion.
    struct Access
    {
        std::function<double()> get;
        std::function<void (double)> set;
        std::function<juce::String()> spoken;
        std::function<double()> step;
    };

    // No actions are offered; the value interface is the only way to change the threshold.
    ThresholdMarkerAccessibilityHandler (juce::Slider& marker, Access access)
        : juce::AccessibilityHandler (marker, juce::AccessibilityRole::slider, juce::AccessibilityActions(),
                                      Interfaces { std::make_unique<Value> (std::move (access)) }),
          slider (marker)
    {
    }

    juce::String getHelp() const override { return slider.getTooltip(); }

private:
    class Value final : public juce::AccessibilityValueInterface
    {
    public:
        explicit Value (Access a) : access (std::move (a)) {}

        bool isReadOnly() const override { return false; }
        double getCurrentValue() const override { return access.get(); }
        void setValue (double dB) override { access.set (dB); }
        juce::String getCurrentValueAsString() const override { return access.spoken(); }
        void setValueAsString (const juce::String& text) override
        {
            // Strips any trailing 'd', 'B', 'F', 'S' or space characters, so "-6.0 dBFS" reads as
            // -6.0.
            setValue (text.trim().trimCharactersAtEnd ("dBFS ").getDoubleValue());
        }
        AccessibleValueRange getRange() const override { return { { lowestThreshold, highestThreshold }, access.step() }; }

    private:
        Access access;
    };

    juce::Slider& slider;
};
} // namespace

//==============================================================================
ThresholdSlider::MarkerSlider::MarkerSlider (ThresholdSlider& ownerIn) : owner (ownerIn)
{
}

bool ThresholdSlider::MarkerSlider::keyPressed (const juce::KeyPress& key)
{
    // Returning false passes modified keys on to other key handlers.
    if (key.getModifiers().isAnyModifierKeyDown())
        return false;
    // Each arrow press moves the threshold by one step from the current threshold, not from the
    // marker's proportion.
    const auto step = owner.getThresholdStep();
    if (key.isKeyCode (juce::KeyPress::upKey) || key.isKeyCode (juce::KeyPress::rightKey))
    {
        owner.setThresholdFromUser (owner.thresholdDb + step);
        return true;
    }
    if (key.isKeyCode (juce::KeyPress::downKey) || key.isKeyCode (juce::KeyPress::leftKey))
    {
        owner.setThresholdFromUser (owner.thresholdDb - step);
        return true;
    }
    return false;
}

std::unique_ptr<juce::AccessibilityHandler> ThresholdSlider::MarkerSlider::createAccessibilityHandler()
{
    return std::make_unique<ThresholdMarkerAccessibilityHandler> (
        *this, ThresholdMarkerAccessibilityHandler::Access {
                   [this] { return (double) owner.thresholdDb; },
                   [this] (double dB) { owner.setThresholdFromUser (dB); },
                   [this] { return owner.getSpokenValueText(); },
                   [this] { return owner.getThresholdStep(); } });
}

//==============================================================================
ThresholdSlider::ThresholdSlider (std::shared_ptr<ScalingValueConverter> converterToUse)
    : converter (converterToUse != nullptr ? std::move (converterToUse) : std::make_shared<ScalingValueConverter>()),
      minMaxSlider (*this)
{
    minMaxSlider.setName ("minMaxSlider");
    // The marker slider is continuous (interval 0): its value is a height, and the dB slider does
    // any snapping.
    minMaxSlider.setRange (0.0, 1.0, 0.0);
    minMaxSlider.setSliderStyle (juce::Slider::LinearVertical);
    minMaxSlider.setTextBoxStyle (juce::Slider::NoTextBox, true, 80, 20);
    minMaxSlider.addListener (this);
    minMaxSlider.setTitle ("Threshold");
    minMaxSlider.setWantsKeyboardFocus (true);
    addAndMakeVisible (minMaxSlider);

    lufsSlider.setName ("lufsSlider");
    // lufsSlider is never added as a child; it only carries the value in dB for the attachment.
    lufsSlider.setRange (lowestThreshold, highestThreshold, 0.0);
    lufsSlider.addListener (this);

    converterListener = converter->addListener ([this] { scalingChanged(); });

    setLookAndFeel (&lookAndFeel);
    minMaxSlider.setColour (juce::Slider::thumbColourId, Palette::thresholdOrange);
    minMaxSlider.setColour (juce::Slider::backgroundColourId, Palette::deepPurple);

    // Places the marker for 0 dB before any parameter is attached.
    setThreshold (0.0f);
}

ThresholdSlider::~ThresholdSlider()
{
    // The open drag gesture ends first, while the attachment can still hear of it. The look is
    // detached before its member is destroyed, and every listener link is dropped so no callback
    // reaches a half-destroyed object.
    gesture.reset();
    attachment.reset();
    setLookAndFeel (nullptr);
    listeners.clear();
    lufsSlider.removeListener (this);
    minMaxSlider.removeListener (this);
    converterListener.reset();
}

void ThresholdSlider::attachToParameter (juce::AudioProcessorValueTreeState& parameters, const juce::String& parameterId)
{
    // A re-attach ends any open gesture and drops the old binding. If the parameter is missing,
    // the slider stays unattached.
    gesture.reset();
    attachment.reset();
    if (parameters.getParameter (parameterId) == nullptr)
        return;
    // The attachment's first update places the marker at the parameter's value.
    attachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (parameters, parameterId, lufsSlider);
    // Syncs thresholdDb and the marker with the value the attachment placed, whether or not a
    // notification came.
    setThreshold ((float) lufsSlider.getValue());
}

float ThresholdSlider::thresholdToProportion (float dB, float verticalScaling) noexcept
{
    // Example with V = 20: -6 dB gives 10^-0.3 ≈ 0.501, and 0 dB gives 1. If dB and V are both 0,
    // the division is NaN, and 0 is returned.
    const float x = std::pow (10.0f, dB / verticalScaling);
    if (std::isnan (x))
        return 0.0f;
    return juce::jlimit (0.0f, 1.0f, x);
}

float ThresholdSlider::proportionToThreshold (float proportion, float verticalScaling) noexcept
{
    const auto x = std::isnan (proportion) ? ScalingValueConverter::smallestProportion : proportion;
    // The clamp keeps log10 away from 0. Example with V = 20: a proportion of 0.5 gives 20 * log10
    // (0.5) ≈ -6.02 dB.
    return verticalScaling * std::log10 (juce::jlimit (ScalingValueConverter::smallestProportion, 1.0f, x));
}

void ThresholdSlider::setThreshold (float dB)
{
    thresholdDb = dB;
    minMaxSlider.setValue (thresholdToProportion (dB, converter->getVerticalScaling()), juce::dontSendNotification);
    // If the dB slider already holds dB, nothing is written. Otherwise the write notifies
    // asynchronously, so the slider's listeners hear of it on a later message, not inside this
    // call.
    if ((float) lufsSlider.getValue() != dB)
        lufsSlider.setValue (dB, juce::sendNotificationAsync);
}

void ThresholdSlider::addListener (Listener* listener)
{
    listeners.add (listener); // (adds nothing twice)
}

void ThresholdSlider::removeListener (Listener* listener)
{
    listeners.remove (listener);
}

void ThresholdSlider::resized()
{
    minMaxSlider.setBounds (0, topMargin, getWidth(), getHeight() - topMargin - bottomMargin);
}

void ThresholdSlider::scalingChanged()
{
    // The same threshold at the new factor's height.
    setThreshold (thresholdDb);
    repaint();
}

//==============================================================================
void ThresholdSlider::sliderValueChanged (juce::Slider* slider)
{
    if (slider == &lufsSlider)
        thresholdValueChanged();
    else if (slider == &minMaxSlider)
        markerMoved();
}

void ThresholdSlider::thresholdValueChanged()
{
    setThreshold ((float) lufsSlider.getValue());
    // A listener may delete this component; callChecked then stops calling the rest.
    juce::Component::BailOutChecker checker (this);
    listeners.callChecked (checker, [this] (Listener& l) { l.thresholdChanged (this); });
}

void ThresholdSlider::markerMoved()
{
    const float verticalScaling = converter->getVerticalScaling();
    const float dB = proportionToThreshold ((float) minMaxSlider.getValue(), verticalScaling);

    // At once, so that the parameter changes inside the drag's gesture: the
    // attachment writes it, and thresholdValueChanged tells the listeners.
    const juce::Component::SafePointer<ThresholdSlider> safeThis (this);
    // The synchronous notification runs the attachment and the listeners inside this call. Any of
    // them may delete this component, which the SafePointer detects.
    lufsSlider.setValue (dB, juce::sendNotificationSync);
    if (safeThis == nullptr)
        return;

    // A threshold the parameter cannot take (below its range, between its
    // steps) became the nearest it can: the marker goes there.
    const auto taken = (float) lufsSlider.getValue();
    // Example with V = 20: a drag to -6.0206 dB with a 0.1 dB parameter step is taken as -6.0. The
    // marker then moves to about 0.501. A drag to -80 dB is limited to the slider's -60.
    if (taken != dB)
        minMaxSlider.setValue (thresholdToProportion (taken, verticalScaling), juce::dontSendNotification);
}

void ThresholdSlider::sliderDragStarted (juce::Slider* slider)
{
    // A drag of the marker is one gesture for the host.
    if (slider == &minMaxSlider && gesture == nullptr)
        gesture = std::make_unique<juce::Slider::ScopedDragNotification> (lufsSlider);
}

void ThresholdSlider::sliderDragEnded (juce::Slider* slider)
{
    if (slider == &minMaxSlider)
        gesture.reset();
}

double ThresholdSlider::getThresholdStep() const
{
    const auto interval = lufsSlider.getInterval();
    // An interval of 0 means the dB slider is not snapping, so 0.1 dB is used.
    return interval > 0.0 ? interval : fallbackStep;
}

void ThresholdSlider::setThresholdFromUser (double dB)
{
    // NaN input is ignored. Otherwise the value is clamped: at -59.95 dB with a 0.1 step, a down
    // arrow gives -60.05, which becomes -60.
    if (std::isnan (dB))
        return;
    const juce::Slider::ScopedDragNotification keyGesture (lufsSlider);
    lufsSlider.setValue (juce::jlimit (lowestThreshold, highestThreshold, dB), juce::sendNotificationSync);
}

juce::String ThresholdSlider::getSpokenValueText()
{
    if (attachment != nullptr)
        return LimiterKnob::toSpokenText (lufsSlider.getTextFromValue (thresholdDb));
    return juce::String (thresholdDb, 1) + " dB";
}
