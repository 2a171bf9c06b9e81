/*
 * Builds the limiter's control panel. It has six knobs bound to parameters, a release-curve
 * selector, two auto/manual switches, captions, and for each knob a ControlSlider pop-out shown
 * large while that knob is pressed. pairs() matches knobs to pop-outs by index, and getKnob,
 * getPopOut, both layouts and the mouse handlers walk it. The two switches decide which knob of
 * each stacked pair (release over reactivity, post gain over max target) is in front and editable.
 * The constructor applies their states once; after that, a timer started by resized polls them and
 * copies live values from the limiter into the read-only knobs. resized picks a row layout or,
 * when narrow, a column.
 */
#include "editor/LimiterControls.h"

#include "lookandfeel/Palette.h"
#include "processor/ParameterTable.h"
#include "processor/TarnLimiterAudioProcessor.h"

#include <cmath>

namespace
{
using tarn::parameters::Id;

// Looks the parameter's string ID up in the parameter table.
const char* idOf (Id id) noexcept
{
    return tarn::parameters::get (id).identifier;
}

// A centre of 0 leaves the range linear. Otherwise the skew puts the centre at half the travel: on
// -60 to 0 with centre -6, -6 sits in the middle of the bar.
juce::NormalisableRange<double> rangeWithCentre (double start, double end, double interval, double centre)
{
    juce::NormalisableRange<double> range (start, end, interval);
    if (centre != 0.0)
        range.setSkewForCentre (centre);
    return range;
}

// The selector for screen readers: the framework's combo box announces its
// text as its title; this one its title, and the curve as its value.
class CurveSelectorAccessibilityHandler final : public juce::AccessibilityHandler
{
public:
    // Pressing and asking for the menu both open the pop-up list; the text interface reports the
    // chosen curve as the value.
    explicit CurveSelectorAccessibilityHandler (juce::ComboBox& box)
        : juce::AccessibilityHandler (box, juce::AccessibilityRole::comboBox,
                                      juce::AccessibilityActions()
                                          .addAction (juce::AccessibilityActionType::press, [&box] { box.showPopup(); })
                                          .addAction (juce::AccessibilityActionType::showMenu, [&box] { box.showPopup(); }),
                                      Interfaces { std::make_unique<Text> (box) }),
          comboBox (box)
    {
    }

    juce::AccessibleState getCurrentState() const override
    {
        auto state = juce::AccessibilityHandler::getCurrentState().withExpandable();
        // Reports expanded only while the pop-up list is open.
        return comboBox.isPopupActive() ? state.withExpanded() : state.withCollapsed();
    }

    juce::String getHelp() const override { return comboBox.getTooltip(); }

private:
    class Text final : public juce::AccessibilityTextValueInterface
    {
    public:
        explicit Text (juce::ComboBox& box) : comboBox (box) {}
        // A screen reader cannot type a curve name in: setValueAsString ignores it, and choices go
        // through the pop-up.
        bool isReadOnly() const override { return true; }
        juce::String getCurrentValueAsString() const override { return comboBox.getText(); }
        void setValueAsString (const juce::String&) override {}

    private:
        juce::ComboBox& comboBox;
    };

    juce::ComboBox& comboBox;
};
} // namespace

std::unique_ptr<juce::AccessibilityHandler> LimiterControls::CurveSelector::createAccessibilityHandler()
{
    return std::make_unique<CurveSelectorAccessibilityHandler> (*this);
}

// The colour of the release knobs, captions, switch and pop-outs.
juce::Colour LimiterControls::getAccentColour()
{
    return Palette::limeGreen;
}

//==============================================================================
LimiterControls::LimiterControls (TarnLimiterAudioProcessor& processorToUse)
    : processor (processorToUse),
      parameters (processorToUse.getValueTreeState()),
      accentColour (getAccentColour()),
      curveNames (processorToUse.getReleaseCurveNames()),
      preGainPopOut (parameters, idOf (Id::preGain)),
      thresholdPopOut (parameters, idOf (Id::threshold)),
      postGainPopOut (parameters, idOf (Id::postGain)),
      releasePopOut (parameters, idOf (Id::releaseTime)),
      reactivityPopOut (parameters, idOf (Id::autoReleaseReactivity)),
      maxTargetPopOut (parameters, idOf (Id::maxTarget))
{
    const juce::Colour orange = Palette::thresholdOrange;
    const juce::Colour lavender = Palette::signalLavender;

    // Pre gain gets an empty component ID, so findChildWithID cannot reach it; the other knobs get
    // IDs.
    setUpKnob (preGainKnob, idOf (Id::preGain), {}, "Pre Gain", Palette::signalCyan);
    setUpKnob (thresholdKnob, idOf (Id::threshold), "ThresholdSlider", "Threshold", orange);
    // Only threshold and max target also get a track colour here; the other knobs' tracks are set
    // later or come from the look.
    thresholdKnob.setColour (juce::Slider::trackColourId, orange);
    setUpKnob (postGainKnob, idOf (Id::postGain), "PostGain", "Post Gain", lavender);
    setUpKnob (maxTargetKnob, idOf (Id::maxTarget), "MaxTargetSlider", "Max Target", lavender);
    maxTargetKnob.setColour (juce::Slider::trackColourId, lavender);

    setUpKnob (releaseKnob, idOf (Id::releaseTime), "ReleaseSlider", "Release Time", accentColour);
    releaseKnob.setTooltip ("Release Time");
    // The attachment installed the parameter's texts; the panel's own win,
    // from the first value on and after every change.
    installReleaseFormats();
    releaseKnob.onValueChange = [this] { installReleaseFormats(); };

    setUpKnob (reactivityKnob, idOf (Id::autoReleaseReactivity), "AutoReleaseSlider", "Auto Release Reactivity", accentColour);
    reactivityKnob.setTooltip ("Auto Release Reactivity");
    installReactivityFormats();
    reactivityKnob.onValueChange = [this] { installReactivityFormats(); };

    // Item IDs start at 1, so the first curve name is item 1, the ID the combo box attachment
    // gives parameter index 0.
    curveSelector.addItemList (curveNames, 1);
    curveSelector.setLookAndFeel (&lookAndFeel);
    curveSelector.setTitle ("Release Curve");
    curveSelector.setTooltip ("Release Curve");
    // The wheel steps through the curves, as it turns the knobs.
    curveSelector.setScrollWheelEnabled (true);
    addAndMakeVisible (curveSelector);
    // Without the parameter, the selector lists the names but stays unbound.
    if (parameters.getParameter (idOf (Id::releaseCurve)) != nullptr)
        comboBoxAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ComboBoxAttachment> (parameters, idOf (Id::releaseCurve), curveSelector);

    setUpCaption (preGainLabel, "Pre Gain", Palette::signalCyan, true);
    setUpCaption (thresholdLabel, "Threshold", orange, true);
    setUpCaption (releaseLabel, "Release", accentColour, true);
    setUpCaption (curveLabel, "Curve", accentColour, true);
    setUpCaption (releaseModeLabel, "Mode", accentColour, true);
    setUpCaption (postGainLabel, "Post Gain", lavender, true);
    setUpCaption (maxTargetLabel, "Max Target", lavender, true);
    // The maximizer's Mode caption starts hidden; only the narrow layout shows it.
    setUpCaption (maximizerModeLabel, "Mode", lavender, false);

    // The pop-out ranges, suffixes and colours are the panel's own and replace what each
    // attachment set. For example, release runs from 1 to 5000 ms in steps of 1, with 500 at
    // mid-travel.
    setUpPopOut (preGainPopOut, { -20.0, 20.0, 0.1 }, "dB", Palette::signalCyan.withAlpha (0xcc), {});
    setUpPopOut (thresholdPopOut, rangeWithCentre (-60.0, 0.0, 0.1, -6.0), "dBFS", Palette::thresholdOrange.withAlpha (0xcc), {});
    setUpPopOut (postGainPopOut, { -20.0, 20.0, 0.1 }, "dB", lavender, {});
    setUpPopOut (maxTargetPopOut, rangeWithCentre (-30.0, 0.0, 0.1, -6.0), "dBFS", lavender, {});
    setUpPopOut (releasePopOut, rangeWithCentre (1.0, 5000.0, 1.0, 500.0), "ms", accentColour, "ReleasePopOutSlider");
    // Reactivity has no suffix, so its pop-out shows the plain number, such as 2.
    setUpPopOut (reactivityPopOut, rangeWithCentre (0.01, 10.0, 0.01, 2.0), {}, accentColour, "AutoReleasePopOutSlider");

    // Both switches read Auto and Manual; their titles and tooltips tell them apart.
    setUpSwitch (autoReleaseSwitch, idOf (Id::autoRelease), "Auto Release", "Switch between manual or auto release times", accentColour);
    setUpSwitch (maximizerSwitch, idOf (Id::maximizer), "Maximizer", "Switch between manual or auto post gain", lavender);

    // The keyboard's order: left to right as the panel reads.
    int order = 1;
    // The focus order goes 1 to 9: the four release-side controls, the selector, then the output
    // side.
    for (auto* c : std::initializer_list<juce::Component*> { &preGainKnob, &thresholdKnob, &releaseKnob, &reactivityKnob,
                                                             &autoReleaseSwitch, &curveSelector, &postGainKnob, &maxTargetKnob,
                                                             &maximizerSwitch })
        c->setExplicitFocusOrder (order++);

    // Every press and release in the panel, on whichever control, reaches
    // mouseDown and mouseUp (the pop-outs).
    addMouseListener (this, true);

    // The modes of the current switch states, at once: the panel never shows
    // both knobs of a pair as equals. Later changes are the timer's.
    lastAutoRelease = ! autoReleaseSwitch.getToggleState();
    lastMaximizer = ! maximizerSwitch.getToggleState();
    applyAutoRelease (autoReleaseSwitch.getToggleState());
    applyMaximizer (maximizerSwitch.getToggleState());
}

LimiterControls::~LimiterControls()
{
    // Stopping the timer first keeps a tick from touching controls that are being torn down.
    stopTimer();
    removeMouseListener (this);
    // Detaches the panel's look from each knob and the selector.
    for (auto pair : pairs())
        pair.knob->setLookAndFeel (nullptr);
    curveSelector.setLookAndFeel (nullptr);
    // The attachments are dropped in the destructor body, before any member is destroyed.
    comboBoxAttachment.reset();
    buttonAttachments.clear();
    sliderAttachments.clear();
}

//==============================================================================
void LimiterControls::setUpKnob (LimiterKnob& knob, const char* parameterId, const juce::String& componentId,
                                 const juce::String& title, juce::Colour textColour)
{
    // An empty ID clears the component ID.
    knob.setComponentID (componentId);
    knob.setTitle (title);
    knob.setColour (juce::Slider::textBoxTextColourId, textColour);
    knob.setLookAndFeel (&lookAndFeel);
    addAndMakeVisible (knob);
    // A knob whose parameter is missing stays unbound, with its own default range.
    if (parameters.getParameter (parameterId) != nullptr)
        sliderAttachments.push_back (std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (parameters, parameterId, knob));
}

void LimiterControls::setUpPopOut (ControlSlider& popOut, juce::NormalisableRange<double> range, const juce::String& suffix,
                                   juce::Colour colour, const juce::String& componentId)
{
    // setRange replaces the range the attachment gave the bar; values still convert in parameter
    // units.
    popOut.setRange (range);
    popOut.setSuffix (suffix);
    popOut.setBarColour (colour);
    popOut.setComponentID (componentId);
    // Added hidden; mouseDown shows it while its knob is pressed.
    addChildComponent (popOut);
}

void LimiterControls::setUpSwitch (ToggleSwitch& toggle, const char* parameterId, const juce::String& title,
                                   const juce::String& tooltip, juce::Colour colour)
{
    toggle.onText = "Auto";
    toggle.offText = "Manual";
    toggle.normalColour = colour;
    toggle.highlightColour = Palette::paleGrey;
    toggle.knobColour = colour;
    toggle.setTitle (title);
    toggle.setTooltip (tooltip);
    toggle.setWantsKeyboardFocus (true);
    addAndMakeVisible (toggle);
    if (parameters.getParameter (parameterId) != nullptr)
        buttonAttachments.push_back (std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (parameters, parameterId, toggle));
}

void LimiterControls::setUpCaption (juce::Label& caption, const juce::String& text, juce::Colour colour, bool visible)
{
    caption.setText (text, juce::dontSendNotification);
    caption.setJustificationType (juce::Justification::centred);
    caption.setFont (caption.getFont().withHeight (18.0f));
    caption.setColour (juce::Label::textColourId, colour);
    // The knobs and switches carry these words as their titles.
    caption.setAccessible (false);
    // Captions never take clicks, so a caption over a knob or switch does not block it.
    caption.setInterceptsMouseClicks (false, false);
    if (visible)
        addAndMakeVisible (caption);
    else
        addChildComponent (caption);
}

//==============================================================================
juce::String LimiterControls::formatReleaseTime (double milliseconds)
{
    // For example, 250 gives "250ms", 999.5 gives "999.5ms", and 1234 gives "1.2s".
    if (milliseconds < 1000.0)
        return juce::String (milliseconds) + "ms";
    return juce::String (milliseconds / 1000.0, 1) + "s";
}

double LimiterControls::parseReleaseTime (const juce::String& text)
{
    // " 1.5 S " becomes "1.5s", which gives 1500; "250 ms" becomes "250ms", which gives 250; a
    // bare "42" is taken as 42 ms.
    const auto trimmed = text.trim().toLowerCase().removeCharacters (" ");
    // "ms" is tested before "s" because it also ends in s.
    if (trimmed.endsWith ("ms"))
        return trimmed.dropLastCharacters (2).getDoubleValue();
    if (trimmed.endsWith ("s"))
        return trimmed.dropLastCharacters (1).getDoubleValue() * 1000.0;
    return trimmed.getDoubleValue();
}

juce::String LimiterControls::formatReactivity (double reactivity)
{
    // To the parameter's hundredths first: a value that reached the knob
    // through single precision may lie a hair below 1.
    const auto hundredths = std::round (reactivity * 100.0) / 100.0;
    // For example, 0.9999 rounds to 1.0 and shows "X1.0", 0.5 shows "X0.50", and 2 shows "X2.0".
    return "X" + juce::String (hundredths, hundredths < 1.0 ? 2 : 1);
}

double LimiterControls::parseReactivity (const juce::String& text)
{
    // An X or x at either end is ignored: "x2.5" and "2.5X" both give 2.5. Text with no number
    // gives 0.
    return text.trim().trimCharactersAtStart ("Xx").trimCharactersAtEnd ("Xx").trim().getDoubleValue();
}

void LimiterControls::installReleaseFormats()
{
    releaseKnob.textFromValueFunction = [] (double value) { return formatReleaseTime (value); };
    releaseKnob.valueFromTextFunction = [] (const juce::String& text) { return parseReleaseTime (text); };
    // Redraws the text box with the new function at once.
    releaseKnob.updateText();
}

void LimiterControls::installReactivityFormats()
{
    reactivityKnob.textFromValueFunction = [] (double value) { return formatReactivity (value); };
    reactivityKnob.valueFromTextFunction = [] (const juce::String& text) { return parseReactivity (text); };
    reactivityKnob.updateText();
}

//==============================================================================
LimiterKnob& LimiterControls::getKnob (Knob knob) noexcept
{
    // The Knob value indexes pairs(), so the order of its entries decides which knob and pop-out
    // each value names.
    return *pairs()[(size_t) knob].knob;
}

ControlSlider& LimiterControls::getPopOut (Knob knob) noexcept
{
    return *pairs()[(size_t) knob].popOut;
}

// The pointer table is built afresh on each call.
std::array<LimiterControls::Pair, LimiterControls::numKnobs> LimiterControls::pairs() noexcept
{
    return { { { &preGainKnob, &preGainPopOut },
               { &thresholdKnob, &thresholdPopOut },
               { &releaseKnob, &releasePopOut },
               { &reactivityKnob, &reactivityPopOut },
               { &postGainKnob, &postGainPopOut },
               { &maxTargetKnob, &maxTargetPopOut } } };
}

juce::Label& LimiterControls::getCaption (Caption caption) noexcept
{
    // The Caption value indexes this array, whose order is not that of pairs().
    juce::Label* captions[] { &preGainLabel, &releaseLabel, &curveLabel, &postGainLabel,
                              &thresholdLabel, &releaseModeLabel, &maxTargetLabel, &maximizerModeLabel };
    return *captions[(size_t) caption];
}

void LimiterControls::setNarrowLayout (bool shouldBeNarrow)
{
    // Nothing is laid out again when the form does not change.
    if (narrowLayout == shouldBeNarrow)
        return;
    narrowLayout = shouldBeNarrow;
    resized();
}

//==============================================================================
void LimiterControls::paint (juce::Graphics& g)
{
    g.setColour (Palette::mutedPurple.withAlpha (fillAlpha));
    // The plate starts 4 pixels down and ends 2 pixels above the bottom.
    g.fillRoundedRectangle (0.0f, 4.0f, (float) getWidth(), (float) (getHeight() - 6), cornerSize);
}

void LimiterControls::resized()
{
    if (narrowLayout)
        layOutNarrow();
    else
        layOutNormal();
    // Each layout starts the polling timer, or restarts its countdown; until the first resize,
    // nothing polls the switches.
    startTimer (timerIntervalMs);
}

void LimiterControls::layOutNormal()
{
    const int w = getWidth();
    const int h = getHeight();
    // The gap between knobs grows with the width: 800 pixels give 25.
    const int o = w / 80 + 15;

    maximizerModeLabel.setVisible (false);

    // At 800 x 140, the pre gain caption is at (16, 12), its knob at (26, 50), threshold at x 101,
    // release at x 176 and the selector at (241, 31).
    preGainLabel.setBounds ((int) (w * 0.02), h / 7 - 8, 70, 20);
    preGainKnob.setBounds (preGainLabel.getX() + 10, h / 2 - 20, 50, 64);

    thresholdKnob.setBounds (preGainKnob.getX() + o + 50, preGainKnob.getY(), 50, 64);
    thresholdLabel.setBounds (thresholdKnob.getX() - 10, preGainLabel.getY(), 70, 20);

    releaseKnob.setBounds (thresholdKnob.getX() + o + 50, preGainKnob.getY(), 50, 64);
    // Reactivity shares release's bounds. applyAutoRelease decides which one is in front, and
    // applyMaximizer does the same for post gain and max target.
    reactivityKnob.setBounds (releaseKnob.getBounds());
    releaseLabel.setBounds (releaseKnob.getX() - 10, preGainLabel.getY(), 70, 20);

    curveSelector.setBounds (w / 80 + releaseKnob.getX() + 50 + 5, h / 4 - 4, 85, 32);
    curveLabel.setBounds (curveSelector.getX() + 85 / 2 - 35, preGainLabel.getY() - 2, 70, 20);

    autoReleaseSwitch.setBounds (curveSelector.getX() + 42 - 31, (int) (h * 0.6 + 16), 58, 16);
    // Each mode caption sits in the middle height band, just above its switch.
    releaseModeLabel.setBounds (autoReleaseSwitch.getX() - 4, (int) (h * 0.5 + 2), 70, 20);

    postGainKnob.setBounds (o + curveSelector.getX() + 85, preGainKnob.getY() - 7, 41, 53);
    // Max target shares post gain's bounds and caption slot; only one caption is visible at a
    // time.
    maxTargetKnob.setBounds (postGainKnob.getBounds());
    postGainLabel.setBounds (postGainKnob.getX() - 15, curveLabel.getY(), 70, 20);
    maxTargetLabel.setBounds (postGainLabel.getBounds());

    // Centres the 58-pixel switch under the 41-pixel post gain knob: 20 left of 29.
    maximizerSwitch.setBounds (postGainKnob.getX() + 41 / 2 - 29, autoReleaseSwitch.getY(), 58, 16);

    for (auto pair : pairs())
    {
        pair.popOut->setVertical (false);
        // Every pop-out covers the panel inset by 10 at each side and 18 at top and bottom, in the
        // horizontal form.
        pair.popOut->setBounds (10, 18, w - 20, h - 36);
    }
}

void LimiterControls::layOutNarrow()
{
    const int w = getWidth();
    const int h = getHeight();

    // In the narrow layout everything stacks down the centre, each caption directly above its
    // control.
    preGainLabel.setBounds (w / 2 - 35, h / 30, 70, 20);
    preGainKnob.setBounds (w / 2 - 25, preGainLabel.getBottom(), 50, 64);

    thresholdLabel.setBounds (preGainLabel.getX(), preGainKnob.getBottom(), 70, 20);
    thresholdKnob.setBounds (preGainKnob.getX(), thresholdLabel.getBottom(), 50, 64);

    releaseLabel.setBounds (preGainLabel.getX(), thresholdKnob.getBottom(), 70, 20);
    releaseKnob.setBounds (preGainKnob.getX(), releaseLabel.getBottom(), 50, 64);
    reactivityKnob.setBounds (releaseKnob.getBounds());

    releaseModeLabel.setBounds (preGainLabel.getX(), releaseKnob.getBottom(), 70, 20);
    autoReleaseSwitch.setBounds (w / 2 - 30, releaseModeLabel.getBottom(), 60, 20);

    curveLabel.setBounds (preGainLabel.getX(), autoReleaseSwitch.getBottom() + 5, 70, 20);
    curveSelector.setBounds (w / 2 - 40, curveLabel.getBottom(), 80, 30);

    postGainLabel.setBounds (preGainLabel.getX(), curveSelector.getBottom() + 10, 70, 20);
    postGainKnob.setBounds (preGainKnob.getX(), postGainLabel.getBottom(), 50, 64);
    maxTargetLabel.setBounds (postGainLabel.getBounds());
    maxTargetKnob.setBounds (postGainKnob.getBounds());

    // This layout shows the maximizer's caption; layOutNormal hides it again.
    maximizerModeLabel.setVisible (true);
    maximizerModeLabel.setBounds (releaseModeLabel.getX(), maxTargetKnob.getBottom(), releaseModeLabel.getWidth(), releaseModeLabel.getHeight());
    maximizerSwitch.setBounds (autoReleaseSwitch.getX(), maximizerModeLabel.getBottom(), autoReleaseSwitch.getWidth(), autoReleaseSwitch.getHeight());

    for (auto pair : pairs())
    {
        pair.popOut->setVertical (true);
        // The pop-outs take the vertical form here, inset by 5 at each side and 10 at top and
        // bottom.
        pair.popOut->setBounds (5, 10, w - 10, h - 20);
    }
}

//==============================================================================
void LimiterControls::mouseDown (const juce::MouseEvent& e)
{
    // The knob itself, not its text box.
    for (auto pair : pairs())
    {
        // A press on a knob's text box has the text box as its event component, so it opens no
        // pop-out.
        if (e.eventComponent != pair.knob)
            continue;
        // The cursor is hidden during the drag, while the pop-out shows the value large.
        pair.knob->setMouseCursor (juce::MouseCursor::NoCursor);
        pair.knob->updateMouseCursor();
        pair.popOut->setVisible (true);
        // In front, but the keyboard focus stays with the knob the user took.
        pair.popOut->toFront (false);
    }
}

void LimiterControls::mouseUp (const juce::MouseEvent&)
{
    // Any release anywhere in the panel hides every pop-out and restores every knob's cursor.
    for (auto pair : pairs())
    {
        pair.popOut->setVisible (false);
        pair.knob->setMouseCursor (juce::MouseCursor::NormalCursor);
        pair.knob->updateMouseCursor();
    }
    // Every release sets post gain's text colour back to the lavender setUpKnob gave it.
    postGainKnob.setColour (juce::Slider::textBoxTextColourId, Palette::signalLavender);
}

//==============================================================================
void LimiterControls::timerCallback()
{
    // The switch states are compared with the last states applied, so only a change restyles the
    // knobs, whether it came from a click or from the parameter through the attachment.
    const bool autoRelease = autoReleaseSwitch.getToggleState();
    if (autoRelease != lastAutoRelease)
        applyAutoRelease (autoRelease);

    const bool maximizer = maximizerSwitch.getToggleState();
    if (maximizer != lastMaximizer)
        applyMaximizer (maximizer);

    // Live values are copied on every tick.
    updateLiveValues();
}

void LimiterControls::applyAutoRelease (bool autoRelease)
{
    if (autoRelease)
    {
        // The release knob shows the release the limiter is using and lets
        // the clicks through to the reactivity knob behind it.
        releaseKnob.setTextBoxShown (false);
        // The component ID differs by mode, so a tool can tell the two states apart.
        releaseKnob.setComponentID ("ReleaseSliderAuto");
        releaseKnob.setColour (juce::Slider::trackColourId, accentColour.withBrightness (1.0f));
        releaseKnob.setReadOnly (true);

        reactivityKnob.setVisible (true);
        reactivityKnob.setTextBoxShown (true);
        reactivityKnob.setColour (juce::Slider::trackColourId, accentColour.withAlpha ((juce::uint8) 0x66));
        reactivityKnob.toBehind (&releaseKnob);
    }
    else
    {
        releaseKnob.setTextBoxShown (true);
        releaseKnob.setComponentID ("ReleaseSlider");
        releaseKnob.setColour (juce::Slider::trackColourId, accentColour.withAlpha ((juce::uint8) 0x80));
        releaseKnob.setReadOnly (false);
        // Live readouts moved the knob away from its parameter; this puts the stored value back
        // without notifying, so the attachment does not write the readout into the parameter.
        showParameterValue (releaseKnob, idOf (Id::releaseTime));

        // In manual mode only the release knob is visible.
        reactivityKnob.setVisible (false);
    }
    releaseKnob.repaint();
    lastAutoRelease = autoRelease;
}

void LimiterControls::applyMaximizer (bool maximizer)
{
    // Half of the full alpha of 255.
    constexpr float halfFaded = 128.0f / 255.0f;

    // With the maximizer on, the half-faded post-gain knob shows the gain the
    // limiter applies; the maximum target behind it is what the user drags.
    postGainKnob.setTextBoxShown (! maximizer);
    postGainKnob.setAlpha (maximizer ? halfFaded : 1.0f);
    // While the maximizer is on, the post gain knob only displays the gain the limiter applies.
    postGainKnob.setReadOnly (maximizer);
    if (! maximizer)
        showParameterValue (postGainKnob, idOf (Id::postGain));

    maxTargetKnob.setTextBoxShown (maximizer);
    maxTargetKnob.setAlpha (maximizer ? 1.0f : halfFaded);
    maxTargetKnob.setReadOnly (! maximizer);
    // Max target is shown only with the maximizer on; post gain stays visible in both states.
    maxTargetKnob.setVisible (maximizer);

    postGainLabel.setVisible (! maximizer);
    maxTargetLabel.setVisible (maximizer);

    // Max target stays behind post gain in both states.
    maxTargetKnob.toBehind (&postGainKnob);
    lastMaximizer = maximizer;
}

void LimiterControls::showParameterValue (LimiterKnob& knob, const char* parameterId)
{
    // When the tree has no such ID, getRawParameterValue returns null and the knob keeps its
    // value.
    if (auto* value = parameters.getRawParameterValue (parameterId))
        knob.setValue (value->load(), juce::dontSendNotification);
}

void LimiterControls::updateLiveValues()
{
    // With both switches on Manual there is no live value to show, so the limiter is not even
    // fetched.
    if (! lastAutoRelease && ! lastMaximizer)
        return;

    const auto limiter = processor.getLimiter();
    // Without a limiter there are no live values, and the knobs keep what they show.
    if (! limiter)
        return;

    // setValue does nothing (and repaints nothing) for the value a knob has.
    if (lastAutoRelease)
        if (const auto ms = limiter.getLiveReleaseMs())
            releaseKnob.setValue ((double) *ms, juce::dontSendNotification);

    // For example, -3.46 dB is shown as -3.5; a missing or non-finite gain leaves the knob as it
    // is.
    if (lastMaximizer)
        if (const auto dB = limiter.getLivePostGainDb())
            if (std::isfinite (*dB))
                // To the tenth of a decibel the knob's text shows.
                postGainKnob.setValue (std::round (*dB * 10.0) / 10.0, juce::dontSendNotification);
}
