#pragma once

#include "visualisation/ScalingValueConverter.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

// A scale label as text: whole numbers when the value is above 100 in size or
// close to a whole number from above (less than 0.2 over its floor), else one
// decimal; "+" in front of positive values. So -3 gives "-3", 12 "+12",
// -1.1 "-1.1", -1.9 "-2", 150.6 "+151", 0.5 "+0.5".
juce::String formatScaleValue (float value);

// One label of the scale: its height (pixels from the top of the scale) and text.
struct ScaleLabel
{
    float y = 0.0f;
    juce::String text;
};

// The narrow decibel scale beside the graph and the meters. It prints a label
// at every whole decibel from the top level downwards wherever there is room
// (dense near the top, sparse towards the bottom), and dragging it up or down
// changes the shared vertical factor: the level grabbed follows the pointer.
//
// The labels are built only when the top level, the vertical factor or the
// height change (getLabelBuildCount() counts the builds); painting only draws
// them. The scale follows the converter by itself: a change of the vertical
// factor rebuilds its labels and calls onLabelsChanged.
class VerticalScale : public juce::Component
{
public:
    explicit VerticalScale (std::shared_ptr<ScalingValueConverter> converter);
    ~VerticalScale() override;

    // Stores the top level and rebuilds the labels (and repaints) if the top
    // level, the vertical factor or the height differ from the last build.
    void updateLabels (float topLevel);
    float getTopLevel() const noexcept { return topLevel; }

    // The labels in the order they were produced, and their heights sorted
    // ascending without repeats (what the grid and the meters step at).
    const std::vector<ScaleLabel>& getLabels() const noexcept { return labels; }
    std::vector<float> getLabelPositions() const;
    const std::vector<float>& getSortedLabelPositions() const noexcept { return sortedPositions; }
    // Called after every rebuild of the labels.
    std::function<void()> onLabelsChanged;

    // How many times the labels have been built since construction.
    int getLabelBuildCount() const noexcept { return labelBuildCount; }

    // Shows the level under the pointer at the pointer's height (pixels from
    // the top of the scale), over the labels, or hides it. The editor's timer
    // passes the pointer's height while the pointer is over the visualisation;
    // while it moves over the scale itself the scale follows it. Repaints
    // only when the shown value moves or appears or disappears.
    void showPointerValueAt (float pointerY);
    void hidePointerValue();
    bool getShowPointerValue() const noexcept { return showPointerValue; }
    float getPointerY() const noexcept { return pointerY; }

    // When set (the default) the first label is drawn in paleGrey, the rest in dimGrey.
    void setHighlightFirstLabel (bool shouldHighlight);

    // The range a drag keeps the vertical factor in (20 to 300 after
    // construction). Both limits must be above zero: throws
    // std::runtime_error otherwise, and keeps the range it had.
    void setScalingRange (float minimumScaling, float maximumScaling);
    float getMinimumScaling() const noexcept { return minimumScaling; }
    float getMaximumScaling() const noexcept { return maximumScaling; }

    static constexpr float textHeight = 12.0f;

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseMove (const juce::MouseEvent&) override;

private:
    void buildLabels();
    void drawLabel (juce::Graphics&, float y, const juce::String& text, bool useEllipsis) const;

    std::shared_ptr<ScalingValueConverter> converter;
    ScalingValueConverter::Listener converterListener;
    std::vector<ScaleLabel> labels;
    std::vector<float> sortedPositions;
    juce::Font font;
    juce::Colour textColour;
    float topLevel = 0.0f;
    float grabbedLevel = 0.0f;
    bool dragging = false;
    bool showPointerValue = false;
    float pointerY = 0.0f;
    bool highlightFirstLabel = true;
    float minimumScaling = 20.0f, maximumScaling = 300.0f;

    // What the current labels were built for.
    bool built = false;
    float builtTopLevel = 0.0f, builtScaling = 0.0f;
    int builtHeight = 0;
    int labelBuildCount = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VerticalScale)
};
