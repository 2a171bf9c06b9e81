/*
 * Formats and voices the editor's level readouts. ReadoutHold keeps a peak with a tick-counted
 * hold and turns it into one-decimal text. ReadoutLabel shows that text; its accessibility handler
 * reads the caption and unit labels set by describeWith live on each query. UnitLabel draws its
 * text rotated upwards.
 */
#include "editor/Readouts.h"

#include <cmath>

void ReadoutHold::feed (float value) noexcept
{
    // NaN compares false with everything, so without this it could never beat the held value on
    // the next line.
    if (std::isnan (value))
        value = -std::numeric_limits<float>::infinity();

    // With holdTicks 20 and -1.0 held, twenty lower feeds bring counter to 20, and the
    // twenty-first is taken even if lower.
    if (value > heldValue || counter >= holdTicks)
    {
        heldValue = value;
        counter = 0;
    }
    else
    {
        ++counter;
    }
}

void ReadoutHold::idle() noexcept
{
    ++counter;
    // Once the hold runs out, the readout falls to "-inf".
    if (counter >= holdTicks)
    {
        heldValue = -std::numeric_limits<float>::infinity();
        counter = 0;
    }
}

juce::String ReadoutHold::format (float value)
{
    if (std::isnan (value) || value == -std::numeric_limits<float>::infinity())
        return "-inf";
    if (value == std::numeric_limits<float>::infinity())
        return "inf";
    // A value that rounds to zero from below reads 0.0, not -0.0.
    const auto rounded = std::round ((double) value * 10.0) / 10.0;
    return juce::String (rounded == 0.0 ? 0.0 : rounded, 1);
}

//==============================================================================
namespace
{
class ReadoutAccessibilityHandler final : public juce::AccessibilityHandler
{
public:
    // Both title and value are read from the label each time they are queried, so they follow text
    // and emphasis changes.
    explicit ReadoutAccessibilityHandler (ReadoutLabel& labelToUse)
        : juce::AccessibilityHandler (labelToUse, juce::AccessibilityRole::staticText, {},
                                      Interfaces { std::make_unique<Value> (labelToUse) }),
          label (labelToUse)
    {
    }

    juce::String getTitle() const override { return label.getSpokenTitle(); }

private:
    class Value final : public juce::AccessibilityTextValueInterface
    {
    public:
        explicit Value (ReadoutLabel& l) : label (l) {}
        bool isReadOnly() const override { return true; }
        juce::String getCurrentValueAsString() const override { return label.getSpokenValue(); }
        void setValueAsString (const juce::String&) override {}

    private:
        ReadoutLabel& label;
    };

    ReadoutLabel& label;
};
} // namespace

void ReadoutLabel::describeWith (const juce::Label& caption, const juce::Label& unit)
{
    captionLabel = &caption;
    unitLabel = &unit;
}

juce::String ReadoutLabel::getSpokenTitle() const
{
    // Without describeWith, the label's own title is spoken.
    return captionLabel != nullptr ? captionLabel->getText() : getTitle();
}

juce::String ReadoutLabel::getSpokenValue() const
{
    // A "-1.0" reading with a "dBFS" unit is spoken "-1.0 dBFS".
    const auto number = getText() == "-inf" ? juce::String ("minus infinity") : getText();
    return unitLabel != nullptr ? number + " " + unitLabel->getText() : number;
}

std::unique_ptr<juce::AccessibilityHandler> ReadoutLabel::createAccessibilityHandler()
{
    return std::make_unique<ReadoutAccessibilityHandler> (*this);
}

void UnitLabel::paint (juce::Graphics& g)
{
    // (u, v) along and across the text lands at (v, height - u).
    g.addTransform (juce::AffineTransform::rotation (-juce::MathConstants<float>::halfPi).translated (0.0f, (float) getHeight()));
    g.setColour (findColour (juce::Label::textColourId));
    g.setFont (getFont());
    // Width and height are swapped because the text box runs along the label's height after
    // rotation.
    g.drawFittedText (getText(), juce::Rectangle<int> (0, 0, getHeight(), getWidth()), getJustificationType(), 1,
                      getMinimumHorizontalScale());
}
