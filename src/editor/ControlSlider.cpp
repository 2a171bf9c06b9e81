#include "editor/ControlSlider.h"

#include "lookandfeel/Palette.h"

ControlSlider::ControlSlider (juce::AudioProcessorValueTreeState& parameters, const juce::String& parameterId)
    : valueLabel ({}, {})
{
    bar.setSliderStyle (juce::Slider::LinearBar);
    // For the bar styles the look places the text box itself (the bottom
    // 30 % of the bar); the size given here is not used.
    bar.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 0, 0);
    bar.setColour (juce::Slider::textBoxOutlineColourId, Palette::transparentWhite);
    installValueTextFunction();
    // The attachment replaces the text function when it is made and on
    // nothing else; every change installs ours again.
    bar.onValueChange = [this] { installValueTextFunction(); };
    bar.setSliderSnapsToMousePosition (false);
    bar.setLookAndFeel (&lookAndFeel);
    bar.addListener (this);
    bar.setWantsKeyboardFocus (true);
    addAndMakeVisible (bar);

    if (auto* parameter = parameters.getParameter (parameterId))
    {
        bar.setTitle (parameter->getName (64));
        attachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (parameters, parameterId, bar);
        // The attachment's initial update changes the value only when it
        // differs from the bar's: the first value shows in our format too.
        installValueTextFunction();
        bar.updateText();
    }

    valueLabel.setJustificationType (juce::Justification::centred);
    valueLabel.setFont (valueLabel.getFont().withHeight (12.0f));
    valueLabel.setBorderSize ({ 1, 1, 1, 1 });
    valueLabel.setMinimumHorizontalScale (0.5f);
    // The bar announces its value; the label only repeats it on screen.
    valueLabel.setAccessible (false);
    valueLabel.setText (getValueText (bar.getValue()), juce::dontSendNotification);
    addChildComponent (valueLabel);
}

ControlSlider::~ControlSlider()
{
    bar.setLookAndFeel (nullptr);
    attachment.reset();
    bar.removeListener (this);
}

juce::String ControlSlider::getValueText (double value) const
{
    // (No "-0": a value at zero from below reads 0.)
    return juce::String (value == 0.0 ? 0.0 : value) + suffix;
}

void ControlSlider::installValueTextFunction()
{
    bar.textFromValueFunction = [this] (double value) { return getValueText (value); };
}

void ControlSlider::setRange (const juce::NormalisableRange<double>& range)
{
    bar.setNormalisableRange (range);
}

void ControlSlider::setVertical (bool vertical)
{
    bar.setSliderStyle (vertical ? juce::Slider::LinearBarVertical : juce::Slider::LinearBar);
    bar.setTextBoxStyle (vertical ? juce::Slider::NoTextBox : juce::Slider::TextBoxBelow, false, 0, 0);
    valueLabel.setVisible (vertical);
    isVertical = vertical;
}

void ControlSlider::setBarColour (juce::Colour colour)
{
    bar.setColour (juce::Slider::trackColourId, colour);
    bar.setColour (juce::Slider::backgroundColourId, colour);
    bar.setColour (juce::Slider::textBoxTextColourId, colour);
    valueLabel.setColour (juce::Label::textColourId, colour);
    repaint();
}

void ControlSlider::setSuffix (const juce::String& text)
{
    suffix = text;
    bar.updateText();
    valueLabel.setText (getValueText (bar.getValue()), juce::dontSendNotification);
    repaint();
}

void ControlSlider::sliderValueChanged (juce::Slider*)
{
    // Updated in both forms; shown only in the vertical one.
    valueLabel.setText (getValueText (bar.getValue()), juce::dontSendNotification);
}

void ControlSlider::paint (juce::Graphics& g)
{
    g.setColour (Palette::mutedPurple.withAlpha (0xe6));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), plateCornerSize);
}

void ControlSlider::resized()
{
    const int w = getWidth();
    const int h = getHeight();

    if (isVertical)
    {
        const int c = h - 40;
        bar.setBounds (w / 2 - 17, h / 2 - c / 2 + 2, 35, c);
        const auto barWidth = (double) bar.getWidth();
        valueLabel.setBounds ((int) ((double) (w / 2) - 0.5 * 1.5 * barWidth), bar.getBottom(), (int) (1.5 * barWidth), 15);
    }
    else
    {
        const int b = w - 60;
        bar.setBounds (w / 2 - b / 2, h / 2 - 22, b, 50);
    }
}

std::unique_ptr<juce::AccessibilityHandler> ControlSlider::createAccessibilityHandler()
{
    // The plate is no element of its own: screen readers meet the bar.
    return createIgnoredAccessibilityHandler (*this);
}
