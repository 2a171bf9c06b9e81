#pragma once

#include "lookandfeel/LookAndFeelOrvik.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// A rounded plate with a value bar bound to one parameter of the parameter
// tree: the pop-out that shows a knob's value large while it is dragged.
//
// Horizontal form: the bar (a LinearBar) across the plate with its value text
// under the outline. Vertical form: a LinearBarVertical bar with the value
// text in a label under it. Every value text is the number in the default
// formatting followed by the suffix, without a space (250ms, -6.25dBFS, 0.5).
//
// The bar is bound to the parameter in both directions by the framework's
// slider attachment; the parameter's name is the bar's accessible title. The
// bar takes keyboard focus and moves by its interval with the arrow keys.
// Pressing on the bar does not make the value jump: a drag moves it relative
// to where it started.
//
// Message thread only.
class ControlSlider : public juce::Component, private juce::Slider::Listener
{
public:
    // Binds the bar to the parameter of the given ID. If the tree has no such
    // parameter the bar stays unbound (and untitled).
    ControlSlider (juce::AudioProcessorValueTreeState& parameters, const juce::String& parameterId);
    ~ControlSlider() override;

    // Replaces the bar's travel and interval (after construction: this
    // overrides the range the attachment gave the bar). The attachment keeps
    // converting in parameter units.
    void setRange (const juce::NormalisableRange<double>& range);
    // Chooses the form; owners call it before setting the bounds.
    void setVertical (bool vertical);
    // One colour for the bar's track, its background, its value text and the
    // vertical form's label.
    void setBarColour (juce::Colour colour);
    // The unit appended to every value text ("dB", "ms"; empty for none).
    void setSuffix (const juce::String& text);

    bool isVerticalForm() const noexcept { return isVertical; }
    const juce::String& getSuffix() const noexcept { return suffix; }
    // The text of a value: the default formatting of a double, then the suffix.
    juce::String getValueText (double value) const;

    // The bar (owners may write its value, e.g. a live readout) and the label
    // under it in the vertical form.
    juce::Slider& getBar() noexcept { return bar; }
    const juce::Label& getValueLabel() const noexcept { return valueLabel; }

    void paint (juce::Graphics&) override;
    void resized() override;

    // The plate: the whole control, corner size 10.
    static constexpr float plateCornerSize = 10.0f;

private:
    void sliderValueChanged (juce::Slider*) override;
    void installValueTextFunction();
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    // The look outlives the bar that uses it.
    LookAndFeelOrvik lookAndFeel;
    juce::Slider bar;
    juce::String suffix;
    juce::Label valueLabel;
    bool isVertical = false;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> attachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ControlSlider)
};
