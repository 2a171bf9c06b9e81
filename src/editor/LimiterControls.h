#pragma once

#include "editor/ControlSlider.h"
#include "editor/LimiterKnob.h"
#include "editor/ToggleSwitch.h"
#include "lookandfeel/LookAndFeelLimiter.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>
#include <vector>

class TarnLimiterAudioProcessor;

// The panel with every limiter control of the window: six knobs (pre gain,
// threshold, release time, auto-release reactivity, post gain, maximum
// target), the auto-release and maximizer switches, the release-curve
// selector and their captions, all bound to the processor's parameters by
// the framework's attachments.
//
// Two pairs of knobs share a place. With auto release on, the release knob
// shows the release time the limiter is using (read-only, no text box) and
// clicks pass through it to the reactivity knob behind it; with it off, the
// reactivity knob is hidden. With the maximizer on, the post-gain knob is
// drawn half transparent and shows the post gain the limiter applies, the
// maximum-target knob behind it takes the clicks and its caption replaces
// "Post Gain"; with it off, the maximum-target knob is hidden. The panel's
// 50 ms timer applies these modes when a switch changed (a click, host
// automation, a restored state) and pulls the two live values from the
// processor's limiter view; a tick in which nothing changed changes nothing
// and repaints nothing.
//
// While a knob is pressed its pop-out bar covers the panel and the pointer
// is hidden; releasing the mouse hides the pop-out and brings the pointer back.
//
// Layouts: the normal one (a row, 380 wide in the window) and the narrow one
// (a column, 88 x 520), chosen by the editor with setNarrowLayout before it
// sets the bounds.
//
// Message thread only.
class LimiterControls : public juce::Component, private juce::Timer
{
public:
    explicit LimiterControls (TarnLimiterAudioProcessor& processor);
    ~LimiterControls() override;

    // The layout: a single column when narrow. Lays the panel out again when
    // it changes.
    void setNarrowLayout (bool shouldBeNarrow);
    bool isNarrowLayout() const noexcept { return narrowLayout; }

    //==========================================================================
    // The controls, for the editor (hover emphasis, the threshold slider's
    // shift rule) and the tests.
    enum class Knob
    {
        preGain,
        threshold,
        release,
        reactivity,
        postGain,
        maxTarget
    };
    static constexpr int numKnobs = 6;
    LimiterKnob& getKnob (Knob knob) noexcept;
    ControlSlider& getPopOut (Knob knob) noexcept;

    enum class Caption
    {
        preGain,
        release,
        curve,
        postGain,
        threshold,
        releaseMode,
        maxTarget,
        maximizerMode
    };
    static constexpr int numCaptions = 8;
    juce::Label& getCaption (Caption caption) noexcept;

    ToggleSwitch& getAutoReleaseSwitch() noexcept { return autoReleaseSwitch; }
    ToggleSwitch& getMaximizerSwitch() noexcept { return maximizerSwitch; }
    juce::ComboBox& getCurveSelector() noexcept { return curveSelector; }

    // The switch states the panel last applied.
    bool isShowingAutoRelease() const noexcept { return lastAutoRelease; }
    bool isShowingMaximizer() const noexcept { return lastMaximizer; }

    //==========================================================================
    // The tick of the panel's timer (every timerIntervalMs): applies the
    // modes if a switch changed, then, in auto release or with the maximizer
    // on, moves the release or post-gain knob to the limiter's live value if
    // it differs (without writing the parameter).
    void timerCallback() override;
    static constexpr int timerIntervalMs = 50;

    //==========================================================================
    // The value texts of the two release knobs, and how typed texts are read.
    // Release time: below 1000 ms the number and "ms" (250ms), from 1000 on
    // seconds with one decimal and "s" (1.5s). Typed: "250", "250ms", "1.5s",
    // "1.5 s" (a number without unit is milliseconds).
    static juce::String formatReleaseTime (double milliseconds);
    static double parseReleaseTime (const juce::String& text);
    // Reactivity: "X" and two decimals below 1 (X0.25), else one (X2.5).
    // Typed: "X0.5", "0.5".
    static juce::String formatReactivity (double reactivity);
    static double parseReactivity (const juce::String& text);

    // The panel's fill: a rounded rectangle from y = 4 to 2 above the bottom.
    static constexpr float cornerSize = 12.0f;
    static constexpr juce::uint8 fillAlpha = 0x54;
    // The release group's colour.
    static juce::Colour getAccentColour();

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

    // The release-curve selector: a combo box that screen readers announce
    // by its title ("Release Curve") with the selected curve as its value.
    class CurveSelector final : public juce::ComboBox
    {
    public:
        CurveSelector() = default;

    private:
        std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;
    };

private:
    struct Pair
    {
        LimiterKnob* knob;
        ControlSlider* popOut;
    };

    void setUpKnob (LimiterKnob& knob, const char* parameterId, const juce::String& componentId,
                    const juce::String& title, juce::Colour textColour);
    void setUpPopOut (ControlSlider& popOut, juce::NormalisableRange<double> range, const juce::String& suffix,
                      juce::Colour colour, const juce::String& componentId);
    void setUpSwitch (ToggleSwitch& toggle, const char* parameterId, const juce::String& title,
                      const juce::String& tooltip, juce::Colour colour);
    void setUpCaption (juce::Label& caption, const juce::String& text, juce::Colour colour, bool visible);
    void installReleaseFormats();
    void installReactivityFormats();
    void layOutNormal();
    void layOutNarrow();
    void applyAutoRelease (bool autoRelease);
    void applyMaximizer (bool maximizer);
    void updateLiveValues();
    // The knob back at its parameter's value (after it showed a live value).
    void showParameterValue (LimiterKnob& knob, const char* parameterId);
    std::array<Pair, numKnobs> pairs() noexcept;

    TarnLimiterAudioProcessor& processor;
    juce::AudioProcessorValueTreeState& parameters;
    const juce::Colour accentColour;

    // The look outlives the knobs and the selector that use it.
    LookAndFeelLimiter lookAndFeel;

    LimiterKnob preGainKnob, thresholdKnob, postGainKnob, maxTargetKnob;
    LimiterKnob releaseKnob, reactivityKnob;
    CurveSelector curveSelector;
    juce::StringArray curveNames;

    juce::Label preGainLabel, releaseLabel, curveLabel, postGainLabel, thresholdLabel, releaseModeLabel,
        maxTargetLabel, maximizerModeLabel;

    ControlSlider preGainPopOut, thresholdPopOut, postGainPopOut, releasePopOut, reactivityPopOut, maxTargetPopOut;

    ToggleSwitch autoReleaseSwitch, maximizerSwitch;

    bool narrowLayout = false;
    bool lastAutoRelease = false, lastMaximizer = false;

    // Made after the controls they bind, destroyed before them.
    std::vector<std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment>> sliderAttachments;
    std::vector<std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment>> buttonAttachments;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> comboBoxAttachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LimiterControls)
};
