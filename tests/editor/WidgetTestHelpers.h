#pragma once

// Shared pieces of the widget tests: a small real processor with a parameter
// tree to bind widgets to, and ways to reach what a widget shows.
#include "lookandfeel/LookAndFeelFixture.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <gtest/gtest.h>

namespace tarn::test
{
// An audio processor that does nothing but own a parameter tree: a time in
// milliseconds, a level in dBFS, an amount without unit, a gain through zero
// and an on/off switch. The defaults differ from the values the tests set.
class ParameterHost final : public juce::AudioProcessor
{
public:
    ParameterHost() : juce::AudioProcessor (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
                      parameters (*this, nullptr, "WidgetTest", createLayout())
    {
    }

    static juce::AudioProcessorValueTreeState::ParameterLayout createLayout()
    {
        juce::NormalisableRange<float> time (1.0f, 5000.0f, 1.0f);
        time.setSkewForCentre (500.0f);
        juce::AudioProcessorValueTreeState::ParameterLayout layout;
        layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "Time", 1 }, "Release Time", time, 1000.0f));
        layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "Level", 1 }, "Threshold",
                                                                 juce::NormalisableRange<float> (-60.0f, 0.0f), 0.0f));
        layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "Amount", 1 }, "Reactivity",
                                                                 juce::NormalisableRange<float> (0.0f, 1.0f), 1.0f));
        layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "Gain", 1 }, "Pre Gain",
                                                                 juce::NormalisableRange<float> (-20.0f, 20.0f), 0.0f));
        layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { "Switch", 1 }, "Auto Release", false));
        return layout;
    }

    // Sets a parameter as the host does (plain value), notifying listeners.
    void setFromHost (const juce::String& id, float plainValue)
    {
        auto* parameter = parameters.getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
    }
    float getPlain (const juce::String& id) const { return parameters.getRawParameterValue (id)->load(); }

    const juce::String getName() const override { return "WidgetTest"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

    juce::AudioProcessorValueTreeState parameters;
};

// The text box a slider shows its value in (null when it has none).
inline juce::Label* findTextBox (juce::Slider& slider)
{
    for (auto* child : slider.getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
            return label;
    return nullptr;
}

// What a screen reader reads from a component: title, role, value text.
struct Announcement
{
    juce::String title;
    juce::AccessibilityRole role;
    juce::String value;
};
inline Announcement announce (juce::Component& component)
{
    auto* handler = component.getAccessibilityHandler();
    if (handler == nullptr)
        return { "<no handler>", juce::AccessibilityRole::ignored, {} };
    auto* value = handler->getValueInterface();
    return { handler->getTitle(), handler->getRole(), value != nullptr ? value->getCurrentValueAsString() : juce::String() };
}

// The area (in component coordinates, scaled to the image) of a picture.
inline juce::Image clipAtScale (const juce::Image& image, juce::Rectangle<int> area, float scale)
{
    return image.getClippedImage ((area.toFloat() * scale).toNearestInt());
}

// The ink of a text in a font, as the glyph outlines lie from the text's origin.
inline juce::Rectangle<float> inkOf (const juce::String& text, const juce::Font& font)
{
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (font, text, 0.0f, 0.0f);
    juce::Path path;
    glyphs.createPath (path);
    return path.getBounds();
}
} // namespace tarn::test
