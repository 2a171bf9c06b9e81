#include "visualisation/VerticalScale.h"

#include "lookandfeel/Fonts.h"
#include "lookandfeel/Palette.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

juce::String formatScaleValue (float value)
{
    if (std::isnan (value))
        return {};
    if (std::isinf (value))
        return value > 0.0f ? "+inf" : "-inf";

    juce::String text;
    double shown;
    if (std::abs (value) > 100.0f || std::abs (value - std::floor (value)) < 0.2f)
    {
        shown = std::round ((double) value);
        text = juce::String ((juce::int64) shown);
    }
    else
    {
        shown = std::round ((double) value * 10.0) / 10.0;
        text = juce::String ((double) value, 1);
    }

    // A value that shows as zero is written without a sign ("0", never "+0" or "-0.0").
    if (shown == 0.0)
        return "0";
    return value > 0.0f ? "+" + text : text;
}

VerticalScale::VerticalScale (std::shared_ptr<ScalingValueConverter> c)
    : converter (std::move (c)),
      font (Fonts::regularFont().withHeight (textHeight)),
      textColour (Palette::dimGrey)
{
    jassert (converter != nullptr);
    converterListener = converter->addListener ([this] { updateLabels (topLevel); });
    setBufferedToImage (true);
    setMouseCursor (juce::MouseCursor::DraggingHandCursor);
}

VerticalScale::~VerticalScale() = default;

void VerticalScale::updateLabels (float newTopLevel)
{
    topLevel = std::isnan (newTopLevel) ? 0.0f : newTopLevel;
    if (built && builtTopLevel == topLevel && builtScaling == converter->getVerticalScaling()
        && builtHeight == getHeight())
        return;

    buildLabels();
    repaint();
    if (onLabelsChanged)
        onLabelsChanged();
}

void VerticalScale::buildLabels()
{
    ++labelBuildCount;
    built = true;
    builtTopLevel = topLevel;
    builtScaling = converter->getVerticalScaling();
    builtHeight = getHeight();

    labels.clear();
    const auto h = (float) getHeight();
    const auto v = (double) builtScaling;
    const auto top = topLevel;

    // The least distance between two labels: the height below the top label
    // divided into rows of one text height.
    const auto topProportion = top == 0.0f ? 0.0f : converter->levelToProportion (top);
    const auto span = (1.0f - topProportion) * h;
    const auto rows = h > 0.0f ? std::max (1, (int) std::floor (span * textHeight / h)) : 1;
    const auto spacing = span / (float) rows;

    const auto yOf = [&] (double level) { return h - converter->levelToProportion ((float) level) * h; };

    // Downwards from the top level, one decibel at a time, keeping a label
    // wherever it lies more than the spacing below the previous one. After a
    // label the walk jumps close to the first level that can be far enough
    // below it (two decibels early, so rounding never skips one), which keeps
    // the work proportional to the number of labels even for a huge factor.
    const auto lowest = (double) converter->getLowestLevel();
    const auto lastStep = (juce::int64) std::floor ((double) top - lowest);
    auto last = -1000.0f;
    for (juce::int64 k = 0; k <= lastStep;)
    {
        const auto level = (double) top - (double) k;
        const auto y = yOf (level);
        if (! (y > last + spacing))
        {
            ++k;
            continue;
        }

        labels.push_back ({ y, formatScaleValue ((float) level) });
        last = y;

        const auto next = last + spacing;
        if (! (next < h))
            break; // nothing can lie further below
        const auto levelAtNext = v * std::log10 (1.0 - (double) next / (double) h);
        const auto candidate = std::floor ((double) top - levelAtNext) - 2.0;
        k = std::max (k + 1, candidate < (double) lastStep ? (juce::int64) candidate : lastStep);
    }

    // Upwards from the top level to 0 dB, where there is room above the last label.
    bool labelAtTop = false;
    if (top <= 0.0f)
    {
        for (juce::int64 k = 0; (double) top + (double) k <= 0.0; ++k)
        {
            const auto level = (double) top + (double) k;
            const auto y = yOf (level);
            if (last - spacing > y)
            {
                labels.push_back ({ y, formatScaleValue ((float) level) });
                last = y;
                labelAtTop = labelAtTop || y == 0.0f;
            }
        }
    }
    if (! labelAtTop)
        labels.push_back ({ 0.0f, formatScaleValue (0.0f) });

    sortedPositions.clear();
    for (const auto& label : labels)
        sortedPositions.push_back (label.y);
    std::sort (sortedPositions.begin(), sortedPositions.end());
    sortedPositions.erase (std::unique (sortedPositions.begin(), sortedPositions.end()), sortedPositions.end());
}

std::vector<float> VerticalScale::getLabelPositions() const
{
    std::vector<float> positions;
    positions.reserve (labels.size());
    for (const auto& label : labels)
        positions.push_back (label.y);
    return positions;
}

void VerticalScale::showPointerValueAt (float y)
{
    // Shown on whole pixels.
    y = std::isfinite (y) ? std::trunc (y) : 0.0f;
    if (showPointerValue && pointerY == y)
        return;
    showPointerValue = true;
    pointerY = y;
    repaint();
}

void VerticalScale::hidePointerValue()
{
    if (! showPointerValue)
        return;
    showPointerValue = false;
    repaint();
}

void VerticalScale::setHighlightFirstLabel (bool shouldHighlight)
{
    if (highlightFirstLabel == shouldHighlight)
        return;
    highlightFirstLabel = shouldHighlight;
    repaint();
}

void VerticalScale::setScalingRange (float minimum, float maximum)
{
    if (! (minimum > 0.0f) || ! (maximum > 0.0f))
        throw std::runtime_error ("Vertical Scaling Value cannot be lower or equal to zero");
    if (! std::isfinite (minimum) || ! std::isfinite (maximum))
        throw std::runtime_error ("Vertical Scaling Value must be finite");
    minimumScaling = std::min (minimum, maximum);
    maximumScaling = std::max (minimum, maximum);
}

void VerticalScale::drawLabel (juce::Graphics& g, float y, const juce::String& text, bool useEllipsis) const
{
    // A box one third of the width high, centred a quarter of the text height
    // above the label's height, in whole pixels. Near the top the box starts
    // at the label's height, one pixel lower, so the 0 dB label's round top
    // is not cut by the scale's edge.
    const auto width = (float) getWidth();
    const auto top = y > textHeight ? std::trunc (y - textHeight / 4.0f) : std::trunc (y) + 1.0f;
    g.drawText (text, juce::Rectangle<float> (0.0f, top, width, std::trunc (width / 3.0f)),
                juce::Justification::centred, useEllipsis);
}

void VerticalScale::paint (juce::Graphics& g)
{
    g.setFont (font);
    g.setColour (highlightFirstLabel ? Palette::paleGrey.toColour() : textColour);

    for (size_t i = 0; i < labels.size(); ++i)
    {
        const auto& label = labels[i];
        // The 0 dB label is produced twice at the same place: draw it once.
        const auto drawnBefore = std::any_of (labels.begin(), labels.begin() + (std::ptrdiff_t) i,
                                              [&label] (const ScaleLabel& other)
                                              { return other.y == label.y && other.text == label.text; });
        if (! drawnBefore)
            drawLabel (g, label.y, label.text, true);
        g.setColour (textColour);
    }

    if (showPointerValue)
    {
        const auto y = pointerY;
        const auto level = converter->yToLevel (y, (float) getHeight());
        g.setColour (Palette::paleGrey);
        const auto width = (float) getWidth();
        g.drawText (formatScaleValue (level),
                    juce::Rectangle<float> (0.0f, std::trunc (y - textHeight / 4.0f), width, std::trunc (width / 3.0f)),
                    juce::Justification::centred, false);
    }
}

void VerticalScale::resized() { updateLabels (topLevel); }

void VerticalScale::mouseDown (const juce::MouseEvent& e)
{
    const auto h = (float) getHeight();
    dragging = h > 0.0f;
    if (dragging)
        grabbedLevel = converter->yToLevel (e.position.y, h);
}

void VerticalScale::mouseDrag (const juce::MouseEvent& e)
{
    const auto h = (float) getHeight();
    // The 0 dB line cannot move, whatever the factor: grabbing it changes nothing.
    if (! dragging || ! (h > 0.0f) || ! (grabbedLevel < 0.0f))
        return;

    // The factor that draws the grabbed level at the pointer's height:
    // h * (1 - 10^(grabbed / V)) = y. Above the top the level would have to
    // sit higher than 0 dB can, so the factor takes its largest value; at or
    // below the bottom its smallest.
    const auto proportion = 1.0f - e.position.y / h;
    float newScaling;
    if (proportion >= 1.0f)
        newScaling = maximumScaling;
    else if (proportion <= 0.0f)
        newScaling = minimumScaling;
    else
    {
        newScaling = grabbedLevel / std::log10 (proportion);
        if (std::isnan (newScaling))
            return;
        newScaling = std::clamp (newScaling, minimumScaling, maximumScaling);
    }

    converter->setVerticalScaling (newScaling);
}

void VerticalScale::mouseUp (const juce::MouseEvent&) { dragging = false; }

void VerticalScale::mouseMove (const juce::MouseEvent& e)
{
    if (showPointerValue)
        showPointerValueAt (e.position.y);
}
