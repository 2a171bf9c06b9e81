#pragma once

// Shared pieces of the dialogue tests: a stand-in for the editor that owns
// the dialogues, answers their visibility like the editor does (grows to the
// required size when one is shown, returns to its former size when it is
// hidden) and paints something like the plug-in window behind them, so the
// pictures show the dialogues as a user sees them.
#include "dialogs/BlurBackgroundComponent.h"
#include "dialogs/Title.h"
#include "lookandfeel/Fonts.h"
#include "lookandfeel/Icons.h"
#include "lookandfeel/LookAndFeelFixture.h"
#include "lookandfeel/Palette.h"
#include "support/gui/HeadlessWindow.h"
#include "support/gui/Snapshots.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <vector>

namespace tarn::test
{
using DialogueTest = LookAndFeelTest;

// The colour of the veil over the snapshot.
inline juce::Colour veiled (juce::Colour behind)
{
    return behind.overlaidWith (Palette::deepPurple.withAlpha (BlurBackgroundComponent::veilAlpha));
}

class EditorStage final : public juce::Component, public BlurBackgroundComponent::Listener
{
public:
    struct Notice
    {
        BlurBackgroundComponent* dialogue;
        bool isShown;
        juce::Rectangle<int> stageBounds; // the stage's bounds when the listener was called
    };

    EditorStage (int width, int height)
    {
        setOpaque (true);
        addAndMakeVisible (title);
        const juce::Path icons[] = { Icons::createFormatNotificationPath(), Icons::createBypassPath(), Icons::createResetPath(),
                                     Icons::createInformationPath(), Icons::createExpandedStatePath() };
        for (const auto& icon : icons)
        {
            auto& b = *buttons.emplace_back (std::make_unique<juce::ShapeButton> ("icon", Palette::mutedPurple,
                                                                                  Palette::paleGrey, Palette::paleGrey));
            b.setShape (icon, false, true, true);
            addAndMakeVisible (b);
        }
        buttons[1]->setColours (Palette::paleGrey, Palette::mutedPurple, Palette::paleGrey);
        buttons[2]->setColours (Palette::paleGrey, Palette::mutedPurple, Palette::mutedPurple);
        setSize (width, height);
    }

    // Adds a dialogue hidden above everything, with the stage as its listener.
    void addDialogue (BlurBackgroundComponent& dialogue)
    {
        addChildComponent (dialogue, 100);
        dialogue.addListener (this);
    }

    void dialogueVisibilityChanged (BlurBackgroundComponent& dialogue, bool isShown) override
    {
        notices.push_back ({ &dialogue, isShown, getBounds() });
        if (isShown)
        {
            dialogue.setPreviousSize (getWidth(), getHeight());
            setSize (juce::jmax (getWidth(), dialogue.getRequiredWidth()), juce::jmax (getHeight(), dialogue.getRequiredHeight()));
        }
        else
        {
            setSize (dialogue.getPreviousWidth(), dialogue.getPreviousHeight());
        }
    }

    int count (const BlurBackgroundComponent& dialogue, bool isShown) const
    {
        int n = 0;
        for (const auto& notice : notices)
            n += (notice.dialogue == &dialogue && notice.isShown == isShown) ? 1 : 0;
        return n;
    }

    void resized() override
    {
        const int w = getWidth();
        title.setBounds (10, 10, w - 140 > 120 ? 110 : 20, 20);
        for (size_t i = 0; i < buttons.size(); ++i)
            buttons[i]->setBounds (w - 140 + 28 * (int) i, 10, 20, 20);
    }

    // Something like the plug-in window: the background, a graph with its
    // grid, the recorded true peak and gain reduction, the readout panel and
    // a control strip.
    void paint (juce::Graphics& g) override
    {
        const float w = (float) getWidth(), h = (float) getHeight();
        g.setGradientFill (juce::ColourGradient (Palette::deepPurple, 0.0f, 0.0f, Palette::nightPurple, 0.0f, h, false));
        g.fillAll();

        const juce::Rectangle<float> graph { 10.0f, 40.0f, juce::jmax (0.0f, w - 70.0f), juce::jmax (0.0f, h - 50.0f) };
        g.setColour (Palette::mutedPurple.withAlpha (0x60));
        for (float y = graph.getY(); y < graph.getBottom(); y += 40.0f)
            g.drawHorizontalLine ((int) y, graph.getX(), graph.getRight());

        juce::Path peaks;
        peaks.startNewSubPath (graph.getBottomLeft());
        for (float x = graph.getX(); x <= graph.getRight(); x += 4.0f)
        {
            const float level = 0.55f + 0.25f * std::sin (x * 0.031f) + 0.12f * std::sin (x * 0.17f);
            peaks.lineTo (x, graph.getBottom() - graph.getHeight() * juce::jlimit (0.0f, 0.8f, level));
        }
        peaks.lineTo (graph.getBottomRight());
        peaks.closeSubPath();
        g.setColour (Palette::signalCyan.withAlpha (0x90));
        g.fillPath (peaks);
        g.setColour (Palette::reductionPink);
        g.drawHorizontalLine ((int) (graph.getY() + graph.getHeight() * 0.18f), graph.getX(), graph.getRight());

        // A solid block in a known colour, for exact pixel checks.
        g.setColour (Palette::signalLavender);
        g.fillRect (solidBlock());

        g.setColour (Palette::mutedPurple.withAlpha (0x54));
        g.fillRoundedRectangle (w - 185.0f, 40.0f, 175.0f, 90.0f, 12.0f);
        g.setColour (Palette::paleGrey);
        g.setFont (Fonts::lightFont().withHeight (40.0f));
        g.drawText ("-0.3", juce::Rectangle<float> (w - 178.0f, 62.0f, 80.0f, 40.0f), juce::Justification::centredLeft);
    }

    juce::Rectangle<int> solidBlock() const { return { getWidth() - 60, getHeight() - 40, 40, 30 }; }

    std::vector<Notice> notices;

private:
    Title title;
    std::vector<std::unique_ptr<juce::ShapeButton>> buttons;
};

// Where something was drawn inside an area (image pixels): the bounding box
// of the pixels that differ from the background by more than the threshold.
inline juce::Rectangle<int> inkIn (const juce::Image& image, juce::Rectangle<int> area, juce::Colour background,
                                   int threshold = 96)
{
    area = area.getIntersection (image.getBounds());
    const auto ink = boundsWhere (image.getClippedImage (area), differsFrom (background, threshold));
    return ink.isEmpty() ? ink : ink + area.getPosition();
}

// An area in component coordinates as image pixels at a scale.
inline juce::Rectangle<int> scaled (juce::Rectangle<int> area, float scale)
{
    return (area.toFloat() * scale).toNearestInt();
}

// Finds a child by its component name (nullptr when there is none).
template <typename ComponentType>
ComponentType* findChild (juce::Component& parent, const juce::String& name)
{
    for (auto* child : parent.getChildren())
        if (child->getName() == name)
            return dynamic_cast<ComponentType*> (child);
    return nullptr;
}

template <typename ComponentType>
ComponentType& child (juce::Component& parent, const juce::String& name)
{
    auto* c = findChild<ComponentType> (parent, name);
    if (c == nullptr)
        throw std::runtime_error (("no child named " + name).toStdString());
    return *c;
}
} // namespace tarn::test
