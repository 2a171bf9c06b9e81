#pragma once

#include "lookandfeel/ThresholdSliderLookAndFeel.h"
#include "visualisation/ScalingValueConverter.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// The narrow control at the right edge of the history graph with which the
// threshold is dragged against the graph's level scale: a vertical line with
// a left-pointing orange marker at the height the graph draws the threshold
// at (the shared converter's mapping: x = clamp (10^(dB / V), 0, 1) of the
// travel from the bottom).
//
// Two sliders: the visible one (minMaxSlider) holds the marker's height x in
// 0 ... 1; an invisible one (lufsSlider, never a child) holds the threshold
// in dB and is the one bound to the parameter "Threshold". Dragging the
// marker sets the threshold (within one host gesture per drag); a threshold
// the parameter cannot take (below -60 dB, between two of its 0.1 dB steps)
// is replaced by the nearest it can, and the marker goes there. A change of
// the threshold from anywhere (the marker, the panel's knob, the host) moves
// the marker and is reported to the listeners; the marker never writes a
// change back that came from the parameter. A change of the vertical factor
// moves the marker to the unchanged threshold's new height.
//
// Keyboard and screen readers meet the marker as "Threshold" with its value
// in dB ("-6.0 dB"); the arrow keys step the threshold by 0.1 dB.
//
// Message thread only.
class ThresholdSlider : public juce::Component, private juce::Slider::Listener
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        // The threshold changed, by the marker, the keyboard or the
        // parameter (the panel's knob, the host): read getThresholdDb(), or
        // the marker's value and the converter.
        virtual void thresholdChanged (ThresholdSlider*) = 0;
    };

    explicit ThresholdSlider (std::shared_ptr<ScalingValueConverter> converter);
    ~ThresholdSlider() override;

    // Binds the threshold to the parameter (normally "Threshold"): the marker
    // goes to its value at once, and the two follow each other from then on.
    // Does nothing if the tree has no such parameter.
    void attachToParameter (juce::AudioProcessorValueTreeState& parameters, const juce::String& parameterId = "Threshold");
    bool isAttached() const noexcept { return attachment != nullptr; }

    // Places the marker and the dB slider at a threshold without telling the
    // listeners (the editor's initial placement).
    void setThreshold (float dB);
    float getThresholdDb() const noexcept { return thresholdDb; }

    // Adds a listener unless it is there already.
    void addListener (Listener* listener);
    void removeListener (Listener* listener);

    juce::Slider& getMinMaxSlider() noexcept { return minMaxSlider; }
    const juce::Slider& getMinMaxSlider() const noexcept { return minMaxSlider; }
    juce::Slider& getLufsSlider() noexcept { return lufsSlider; }
    const std::shared_ptr<ScalingValueConverter>& getConverter() const noexcept { return converter; }

    // The mapping between threshold and marker height for a vertical factor.
    static float thresholdToProportion (float dB, float verticalScaling) noexcept;
    static float proportionToThreshold (float proportion, float verticalScaling) noexcept;

    // The marker slider leaves this much free above and below it.
    static constexpr int topMargin = 25;
    static constexpr int bottomMargin = 1;

    void resized() override;

private:
    // The visible slider: keys and screen readers work in dB on it.
    class MarkerSlider final : public juce::Slider
    {
    public:
        explicit MarkerSlider (ThresholdSlider& owner);
        bool keyPressed (const juce::KeyPress&) override;

    private:
        std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;
        ThresholdSlider& owner;
    };

    void sliderValueChanged (juce::Slider*) override;
    void sliderDragStarted (juce::Slider*) override;
    void sliderDragEnded (juce::Slider*) override;
    void scalingChanged();
    void markerMoved();
    void thresholdValueChanged();
    // Moves the threshold by a number of dB (keys, screen readers), as one gesture.
    void setThresholdFromUser (double dB);
    double getThresholdStep() const;
    juce::String getSpokenValueText();

    std::shared_ptr<ScalingValueConverter> converter;
    ScalingValueConverter::Listener converterListener;
    float thresholdDb = 0.0f;

    // The look outlives the sliders it draws.
    ThresholdSliderLookAndFeel lookAndFeel;
    MarkerSlider minMaxSlider;
    juce::Slider lufsSlider;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> attachment;
    std::unique_ptr<juce::Slider::ScopedDragNotification> gesture;
    juce::ListenerList<Listener> listeners;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ThresholdSlider)
};
