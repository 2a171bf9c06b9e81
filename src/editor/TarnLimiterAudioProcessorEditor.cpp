#include "editor/TarnLimiterAudioProcessorEditor.h"

#include "analytics/AnalyticsSetup.h"
#include "editor/EditorComponentIds.h"
#include "lookandfeel/Fonts.h"
#include "lookandfeel/Icons.h"
#include "lookandfeel/Palette.h"
#include "processor/ParameterTable.h"
#include "processor/TarnLimiterAudioProcessor.h"

#include <algorithm>
#include <cmath>

namespace
{
// The readout panel at the top right: 175 x 90 from (T - 185, 40).
constexpr int panelInsetRight = 185, panelTop = 40, panelWidth = 175, panelHeight = 90;
constexpr float panelCornerSize = 12.0f;
// The column of controls in the narrow layout, and how tall the window must
// be to show all of it.
constexpr int narrowControlsHeight = 520;
constexpr int narrowControlsTop = 35;
constexpr int narrowMinimumHeight = narrowControlsTop + narrowControlsHeight;

juce::Font lightFont (float height) { return Fonts::lightFont().withHeight (height); }
} // namespace

//==============================================================================
// One look for every open editor, installed as the framework's default while
// any exists (tooltips, menus and anything else without a look of its own
// use the default), and reset when the last editor closes.
struct TarnLimiterAudioProcessorEditor::SharedLook
{
    SharedLook() { juce::LookAndFeel::setDefaultLookAndFeel (&look); }
    ~SharedLook()
    {
        if (&juce::LookAndFeel::getDefaultLookAndFeel() == &look)
            juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    }

    LookAndFeelOrvik look;
};

//==============================================================================
TarnLimiterAudioProcessorEditor::TarnLimiterAudioProcessorEditor (TarnLimiterAudioProcessor& p)
    : juce::AudioProcessorEditor (p),
      processor (p),
      limiterControls (p),
      bypassButton (tarn::editorIds::bypass, Palette::paleGrey, Palette::mutedPurple, Palette::paleGrey),
      resetButton (tarn::editorIds::reset, Palette::paleGrey, Palette::mutedPurple, Palette::mutedPurple),
      informationButton (tarn::editorIds::information, Palette::mutedPurple, Palette::paleGrey, Palette::paleGrey),
      expandButton (tarn::editorIds::expand, Palette::mutedPurple, Palette::paleGrey, Palette::paleGrey),
      formatNotificationButton (tarn::editorIds::formatNotification, Palette::mutedPurple, Palette::mutedPurple, Palette::paleGrey),
      visualization (p),
      thresholdSlider (visualization.getConverter()),
      formatCompatibilityMessage (p),
      ditherPanel (p.getDitherNoiseShape(), true),
      tooltipWindow (this, 200),
      regularFont (Fonts::regularFont())
{
    setLookAndFeel (&sharedLook->look);
    const auto view = processor.getViewState();
    isEmphasisOnTruePeakOutput = view.isEmphasisOnTruePeakOutput;

    // The controls panel: every press, enter and exit on it and its children
    // reaches the editor (hover emphasis, the compatibility bubble).
    limiterControls.addMouseListener (this, true);
    addAndMakeVisible (limiterControls);

    for (auto* readout : { &primaryPeakReadout, &gainReductionReadout, &secondaryPeakReadout })
    {
        readout->setJustificationType (juce::Justification::left);
        readout->setBorderSize ({});
        readout->setInterceptsMouseClicks (false, false);
        readout->setText ("-inf", juce::dontSendNotification);
        addAndMakeVisible (*readout);
    }
    primaryPeakReadout.setMinimumHorizontalScale (0.01f);
    secondaryPeakReadout.setMinimumHorizontalScale (0.01f);
    gainReductionReadout.setFont (lightFont (40.0f));
    gainReductionReadout.setColour (juce::Label::textColourId, Palette::reductionPink);

    setUpButton (bypassButton, "Bypass", "Bypass", Icons::createBypassPath());
    bypassButton.setOnColours (Palette::mutedPurple, Palette::paleGrey, Palette::paleGrey);
    bypassButton.shouldUseOnColours (true);
    setUpButton (resetButton, "Reset History", "Reset\nWill clear all history", Icons::createResetPath());
    resetButton.setOnColours (Palette::mutedPurple, Palette::paleGrey, Palette::paleGrey);
    setUpButton (informationButton, "Plugin Information", "Show Plugin Information", Icons::createInformationPath());
    setUpButton (expandButton, "Expand/Collapse View", "Expand/Collapse View",
                 Icons::createExpandPath (view.isViewExpanded));
    setUpButton (formatNotificationButton, "Format Compatibility", {},
                 Icons::createFormatNotificationPath());
    formatNotificationButton.setButtonText (juce::AudioProcessor::getWrapperTypeDescription (processor.wrapperType));
    formatNotificationButton.setColour (juce::TextButton::textColourOnId, Palette::mutedPurple);
    formatNotificationButton.setColour (juce::TextButton::buttonColourId, Palette::transparentBlack);
    formatNotificationButton.setVisible (false);

    emphasisSwitch.offText = "Limiter";
    emphasisSwitch.onText = "Output";
    emphasisSwitch.setTooltip ("Switch to display True Peak or True Peak Output");
    emphasisSwitch.setTitle ("Main Meter");
    emphasisSwitch.setComponentID (tarn::editorIds::emphasisSwitch);
    emphasisSwitch.setWantsKeyboardFocus (true);
    emphasisSwitch.setToggleState (isEmphasisOnTruePeakOutput, juce::dontSendNotification);
    emphasisSwitch.addListener (this);
    emphasisSwitch.addMouseListener (this, false);
    addAndMakeVisible (emphasisSwitch);

    setUpLabel (mainMeterLabel, "Main Meter", juce::Justification::centredLeft);
    setUpLabel (primaryPeakCaption, "True Peak", juce::Justification::topLeft);
    setUpLabel (gainReductionCaption, "Gain Reduction", juce::Justification::topLeft);
    setUpLabel (primaryPeakUnit, "dBFS", juce::Justification::left);
    setUpLabel (gainReductionUnit, "dB", juce::Justification::left);
    setUpLabel (secondaryPeakCaption, "True Peak Output", juce::Justification::topLeft);
    setUpLabel (secondaryPeakUnit, "dBFS", juce::Justification::left);
    gainReductionCaption.setColour (juce::Label::textColourId, Palette::reductionPink.withAlpha (0xcc));
    gainReductionUnit.setColour (juce::Label::textColourId, Palette::reductionPink.withAlpha (0xb2));
    primaryPeakReadout.describeWith (primaryPeakCaption, primaryPeakUnit);
    gainReductionReadout.describeWith (gainReductionCaption, gainReductionUnit);
    secondaryPeakReadout.describeWith (secondaryPeakCaption, secondaryPeakUnit);

    // Back to front: the graph, the readout panel, the threshold marker, the
    // rest. The graph moves with the editor's frames (its own timer would
    // add a frame of its own between them).
    visualization.getHistoryView().stopTicking();
    addAndMakeVisible (visualization);
    visualization.toBack();
    thresholdSlider.attachToParameter (processor.getValueTreeState(), tarn::parameters::get (tarn::parameters::Id::threshold).identifier);
    thresholdSlider.addListener (this);
    addAndMakeVisible (thresholdSlider);
    thresholdSlider.toBehind (&limiterControls);

    readoutPanel.setCornerSize ({ panelCornerSize, panelCornerSize });
    readoutPanel.setFill (juce::FillType (Palette::mutedPurple.withAlpha (0x54)));
    readoutPanel.setStrokeFill (juce::FillType (Palette::transparentBlack.toColour()));
    readoutPanel.setStrokeThickness (0.0f);
    readoutPanel.setInterceptsMouseClicks (false, false);
    readoutPanel.setAccessible (false);
    addAndMakeVisible (readoutPanel);
    readoutPanel.toBehind (&thresholdSlider);
    visualization.toBack();

    addAndMakeVisible (title);

    // The dialogues, hidden above everything else.
    informationWindow.setRequiredSize (450, 460);
    errorWindow.setRequiredSize (300, 400);
    formatCompatibilityMessage.setFont (Fonts::lightFont().withHeight (12.0f));
    for (auto* dialogue : std::initializer_list<BlurBackgroundComponent*> { &informationWindow, &errorWindow, &bypassOverlay })
        dialogue->addListener (this);
    addChildComponent (informationWindow, 100);
    addChildComponent (formatCompatibilityMessage, 100);
    addChildComponent (bypassOverlay, 100);
    addChildComponent (errorWindow, 100);

    // The dither controls are kept in step with the processor but not shown.
    ditherPanel.ditherSwitch.setToggleState (processor.getIsDitherActive(), juce::dontSendNotification);
    ditherPanel.ditherSwitch.addListener (this);
    for (int type = 0; type < 3; ++type)
        if (auto* button = ditherPanel.getNoiseShapeButton (type))
            button->addListener (this);
    ditherIconButton.setTooltip ("Dither");
    ditherIconButton.normalColour = Palette::mutedPurple;
    ditherIconButton.highlightColour = Palette::paleGrey;
    ditherIconButton.setToggleState (processor.getIsDitherActive(), juce::dontSendNotification);
    ditherIconButton.addListener (this);

    // The yellow dot on the format notification button until its message was read.
    juce::Path dot;
    dot.addEllipse (0.0f, 0.0f, 5.0f, 5.0f);
    formatNotificationDot.setPath (dot);
    formatNotificationDot.setFill (juce::FillType (Palette::noticeYellow.toColour()));
    formatNotificationDot.setInterceptsMouseClicks (false, false);
    formatNotificationDot.setAccessible (false);
    addChildComponent (formatNotificationDot, 100);

    hostSupported = processor.isHostSupported();
    formatNotificationButton.setVisible (! hostSupported);
    formatNotificationDot.setVisible (! hostSupported && ! view.hasCompatibilityMessageBeenShown);

    // Keyboard order: the top row, the readout panel's switch, the threshold
    // marker, then the controls panel (in its own order).
    int order = 1;
    for (auto* c : std::initializer_list<juce::Component*> { &formatNotificationButton, &bypassButton, &resetButton,
                                                             &informationButton, &expandButton, &emphasisSwitch,
                                                             &thresholdSlider, &limiterControls })
        c->setExplicitFocusOrder (order++);
    setFocusContainerType (FocusContainerType::keyboardFocusContainer);
    setTitle ("Tarn Limiter 2");

    // Size: the expanded window as it was left; a window closed while
    // collapsed opens collapsed (and expands to the size kept for it).
    setResizable (true, true);
    setResizeLimits (minimumWidth, collapsedHeight, maximumSize, maximumSize);
    const int width = std::clamp (view.windowWidth, minimumWidth, maximumSize);
    const int height = std::clamp (view.windowHeight, collapsedHeight, maximumSize);
    if (view.isViewExpanded)
        setOwnSize (width, height);
    else
        setOwnSize (collapsedWidth, collapsedHeight);
    setOpaque (true);
    setWantsKeyboardFocus (true);

    visualization.setThresholdLineLevel (thresholdSlider.getThresholdDb());
    applyEmphasis();
    resized();
    setResizing (layout != Layout::collapsed);
}

TarnLimiterAudioProcessorEditor::~TarnLimiterAudioProcessorEditor()
{
    stopTimer();
    cancelPendingUpdate();
    // The size of an expanded window is kept as the layout leaves it; a
    // collapsed one keeps the size it expands to.
    if (layout != Layout::collapsed && ! isDialogueShown())
    {
        writeView (tarn::ViewKey::windowWidth, getWidth());
        writeView (tarn::ViewKey::windowHeight, getHeight());
    }

    for (auto* dialogue : std::initializer_list<BlurBackgroundComponent*> { &informationWindow, &errorWindow, &bypassOverlay })
        dialogue->removeListener (this);
    thresholdSlider.removeListener (this);
    limiterControls.removeMouseListener (this);
    emphasisSwitch.removeMouseListener (this);
    setLookAndFeel (nullptr);

    const auto curve = tarn::parameters::get (tarn::parameters::Id::releaseCurve).identifier;
    juce::String curveName;
    if (auto* parameter = processor.getValueTreeState().getParameter (curve))
        curveName = parameter->getCurrentValueAsText();
    tarn::logAnalyticsEvent ("Curve Used", curveName, 1);
}

//==============================================================================
void TarnLimiterAudioProcessorEditor::setUpButton (juce::ShapeButton& button, const juce::String& accessibleTitle,
                                                   const juce::String& tooltip, const juce::Path& shape)
{
    button.setComponentID (button.getName()); // the name is the ID (editor/EditorComponentIds.h)
    button.setTitle (accessibleTitle);
    if (tooltip.isNotEmpty())
        button.setTooltip (tooltip);
    button.setShape (shape, false, true, true);
    button.setWantsKeyboardFocus (true);
    button.addListener (this);
    addAndMakeVisible (button);
}

void TarnLimiterAudioProcessorEditor::setUpLabel (juce::Label& label, const juce::String& text, juce::Justification justification)
{
    label.setText (text, juce::dontSendNotification);
    label.setJustificationType (justification);
    label.setFont (regularFont.withHeight (12.0f));
    label.setBorderSize ({});
    label.setInterceptsMouseClicks (false, false);
    // The readouts carry these words for screen readers.
    label.setAccessible (false);
    addAndMakeVisible (label);
}

void TarnLimiterAudioProcessorEditor::setResizing (bool enabled)
{
    resizingEnabled = enabled;
    setResizable (enabled, enabled);
}

void TarnLimiterAudioProcessorEditor::setOwnSize (int width, int height)
{
    const juce::ScopedValueSetter<bool> itself (sizingItself, true);
    setSize (width, height);
}

bool TarnLimiterAudioProcessorEditor::settleAt (int width, int height)
{
    // The plug-in wrappers set the editor's size from inside their own
    // resize and do not pass on a change the editor makes meanwhile (the
    // host's window would keep the size it asked for, and cut the editor or
    // show black beside it). A change made on the next message reaches the
    // host like any other the editor makes. Until then the window is laid
    // out in its new layout at the host's size.
    if (sizingItself || getParentComponent() == nullptr)
    {
        setOwnSize (width, height); // lays out again at that size
        return true;
    }
    settlingSize = juce::Point<int> (width, height);
    triggerAsyncUpdate();
    return false;
}

void TarnLimiterAudioProcessorEditor::handleAsyncUpdate()
{
    if (const auto size = std::exchange (settlingSize, std::nullopt); size && (getWidth() != size->x || getHeight() != size->y))
        setOwnSize (size->x, size->y);
}

bool TarnLimiterAudioProcessorEditor::isDialogueShown() const noexcept
{
    return informationWindow.isShown() || errorWindow.isShown() || bypassOverlay.isShown();
}

bool TarnLimiterAudioProcessorEditor::isViewExpanded() const
{
    return processor.getViewState().isViewExpanded;
}

void TarnLimiterAudioProcessorEditor::writeView (tarn::ViewKey key, double value)
{
    auto view = processor.getViewState();
    if (view.get (key) == value)
        return;
    view.set (key, value);
    processor.setViewState (view);
}

ReadoutLabel& TarnLimiterAudioProcessorEditor::getReadout (Readout readout) noexcept
{
    ReadoutLabel* readouts[] { &primaryPeakReadout, &gainReductionReadout, &secondaryPeakReadout };
    return *readouts[(size_t) readout];
}

juce::Label& TarnLimiterAudioProcessorEditor::getCaption (Readout readout) noexcept
{
    juce::Label* captions[] { &primaryPeakCaption, &gainReductionCaption, &secondaryPeakCaption };
    return *captions[(size_t) readout];
}

juce::Label& TarnLimiterAudioProcessorEditor::getUnit (Readout readout) noexcept
{
    juce::Label* units[] { &primaryPeakUnit, &gainReductionUnit, &secondaryPeakUnit };
    return *units[(size_t) readout];
}

//==============================================================================
void TarnLimiterAudioProcessorEditor::paint (juce::Graphics& g)
{
    // The graph's repaints show the background through, so it is drawn with
    // nearly every frame: band by band in solid colours (one per row of the
    // gradient's few dozen colours), only where the frame needs it.
    const auto clip = g.getClipBounds();
    for (const auto& band : backgroundBands)
    {
        const auto area = band.area.getIntersection (clip);
        if (! area.isEmpty())
        {
            g.setColour (band.colour);
            g.fillRect (area);
        }
    }
}

void TarnLimiterAudioProcessorEditor::buildBackgroundBands()
{
    // The gradient's colour at each row's centre; rows of one colour make a band.
    backgroundBands.clear();
    const int width = getWidth(), height = getHeight();
    for (int row = 0; row < height;)
    {
        const auto colour = backgroundGradient.getColourAtPosition (((float) row + 0.5f) / (float) std::max (1, height));
        int end = row + 1;
        while (end < height && backgroundGradient.getColourAtPosition (((float) end + 0.5f) / (float) height) == colour)
            ++end;
        backgroundBands.push_back ({ { 0, row, width, end - row }, colour });
        row = end;
    }
}

void TarnLimiterAudioProcessorEditor::updateExpandIcon (bool expanded)
{
    if (expandIconSet && expandIconExpanded == expanded)
        return;
    expandIconSet = true;
    expandIconExpanded = expanded;
    expandButton.setShape (Icons::createExpandPath (expanded), false, true, true);
    expandButton.setTitle (expanded ? "Collapse View" : "Expand View");
}

void TarnLimiterAudioProcessorEditor::resized()
{
    const int W = getWidth(), H = getHeight();
    settlingSize.reset(); // this pass decides again

    // While a dialogue is shown the window keeps the layout it had and its
    // size (the dialogue may have grown it).
    const bool holding = isDialogueShown();
    if (! holding)
        layout = H < expandedMinimumHeight ? Layout::collapsed : W <= narrowMaximumWidth ? Layout::narrow : Layout::expanded;
    const bool collapsed = layout == Layout::collapsed;

    // The timer's rate and the primary readout's hold follow the layout.
    refreshRateHz = collapsed ? 10 : 20;
    holds[(size_t) Readout::primaryPeak].holdTicks = collapsed ? 10 : 18;
    updateExpandIcon (! collapsed);
    for (auto& meter : visualization.getMultimeters())
        if (meter->getUpdateIntervalMs() != 1000 / refreshRateHz)
            meter->setUpdateIntervalMs (1000 / refreshRateHz);
    if (! isTimerRunning() || getTimerInterval() != 1000 / refreshRateHz)
        startTimer (1000 / refreshRateHz);

    const juce::ColourGradient gradient (Palette::deepPurple, 0.0f, 0.0f, Palette::nightPurple, 0.0f, (float) H, false);
    if (gradient.point2 != backgroundGradient.point2 || backgroundBands.empty() || backgroundBands.front().area.getWidth() != W)
    {
        backgroundGradient = gradient;
        buildBackgroundBands();
    }

    // The top row: the logo at the left, five buttons at the right.
    title.setBounds (10, 10, W - 140 > 120 ? 110 : 20, 20);
    const double x = W - 140.0;
    formatNotificationButton.setBounds ((int) x, 10, 20, 20);
    formatNotificationDot.setTransform (juce::AffineTransform::translation ((float) (x + 15.0), 10.0f));
    // The bubble centred under its button, but never past the window's
    // right edge (its arrow then points at the button's left half).
    formatCompatibilityMessage.setBounds (std::min ((int) (x + 10.0 - 139.0), W - 278), 30, 278, 75);
    bypassButton.setBounds ((int) (x + 28.0), 10, 20, 20);
    resetButton.setBounds ((int) (x + 56.0), 10, 20, 20);
    informationButton.setBounds ((int) (x + 84.0), 10, 20, 20);
    expandButton.setBounds ((int) (x + 112.0), 10, 20, 20);

    int T = W;
    if (collapsed)
    {
        limiterControls.setNarrowLayout (false);
        visualization.setVisible (false);
        limiterControls.setBounds (10, 35, 380, panelHeight + 7);
        writeView (tarn::ViewKey::isViewExpanded, 0.0);
        if (! holding && (W != collapsedWidth || H != collapsedHeight) && settleAt (collapsedWidth, collapsedHeight))
            return;
        T = holding ? W : collapsedWidth;
    }
    else
    {
        writeView (tarn::ViewKey::isViewExpanded, 1.0);
        visualization.setVisible (true);
    }

    // The readout panel and its labels.
    const juce::Rectangle<int> panel (T - panelInsetRight, panelTop, panelWidth, panelHeight);
    readoutPanel.setRectangle (juce::Parallelogram<float> (panel.toFloat()));
    const int px = panel.getX(), py = panel.getY(), pw = panel.getWidth(), ph = panel.getHeight();

    secondaryPeakReadout.setFont (lightFont (25.0f));
    primaryPeakReadout.setFont (lightFont (40.0f));
    secondaryPeakUnit.setFont (regularFont.withHeight (12.0f).withHorizontalScale (0.75f));
    primaryPeakUnit.setFont (regularFont.withHeight (12.0f));

    primaryPeakReadout.setBounds (px + 7, 62, 75, 30);
    primaryPeakCaption.setBounds (px + 7, py + 5, 140, 30);
    gainReductionCaption.setBounds (px + pw / 2 + 7, py + 5, 140, 30);
    gainReductionReadout.setBounds (gainReductionCaption.getX(), 62, 58, 30);
    secondaryPeakCaption.setBounds (gainReductionReadout.getX(), py + ph - 37, 68, 20);
    secondaryPeakReadout.setBounds (secondaryPeakCaption.getX(), py + ph - 30, 58, 30);
    // The units run upwards along the right edge of their readouts, from
    // the readout's bottom (less an inset).
    const auto placeUnit = [] (juce::Label& unit, juce::Rectangle<int> r, int inset, int gap, int length)
    { unit.setBounds (r.getRight() + gap, r.getBottom() - inset - length, 12, length); };
    placeUnit (primaryPeakUnit, primaryPeakReadout.getBounds(), 0, 0, 90);
    placeUnit (gainReductionUnit, gainReductionReadout.getBounds(), 0, 0, 90);
    placeUnit (secondaryPeakUnit, secondaryPeakReadout.getBounds(), 3, 2, 60);
    emphasisSwitch.setBounds (px + 10, py + ph - 23, 48, 15);
    mainMeterLabel.setBounds (px + 5, py + ph - 38, 68, 15);

    // The graph and the threshold marker at its right.
    visualization.setBounds (10, 40, T - 70, H - 50);
    thresholdSlider.setBounds (px + pw - thresholdStripWidth, py + ph - 28, thresholdStripWidth + 5,
                               visualization.getHeight() - ph + 60);
    // Without the graph (collapsed) the marker has nothing to point at.
    thresholdSlider.setVisible (! collapsed);

    if (collapsed)
        return;

    if (layout == Layout::narrow)
    {
        limiterControls.setNarrowLayout (true);
        const int height = std::max (H, narrowMinimumHeight);
        if (! holding && (W != narrowWidth || H != height) && settleAt (narrowWidth, height))
            return;
        limiterControls.setBounds (2, narrowControlsTop, 88, narrowControlsHeight);
        visualization.setBounds (px, 40, 140, H - 50);
    }
    else
    {
        limiterControls.setNarrowLayout (false);
        const int controlsWidth = 380;
        limiterControls.setBounds (visualization.getWidth() / 2 + (controlsWidth / -3) - 125, H - ph - 10, controlsWidth, ph + 7);
    }

    if (! holding && ! settlingSize)
    {
        writeView (tarn::ViewKey::windowWidth, W);
        writeView (tarn::ViewKey::windowHeight, H);
    }
}

//==============================================================================
void TarnLimiterAudioProcessorEditor::applyEmphasis()
{
    const bool onOutput = processor.getViewState().isEmphasisOnTruePeakOutput;
    setEmphasisMode (onOutput);

    const juce::Colour cyan = Palette::signalCyan, lavender = Palette::signalLavender;
    const auto main = onOutput ? lavender : cyan;
    const auto other = onOutput ? cyan : lavender;

    if (emphasisSwitch.normalColour != main || emphasisSwitch.knobColour != main)
    {
        emphasisSwitch.normalColour = main;
        emphasisSwitch.highlightColour = Palette::paleGrey;
        emphasisSwitch.knobColour = main;
        emphasisSwitch.repaint();
    }
    mainMeterLabel.setColour (juce::Label::textColourId, main);
    primaryPeakCaption.setText (onOutput ? "True Peak Output" : "True Peak", juce::dontSendNotification);
    primaryPeakCaption.setColour (juce::Label::textColourId, main.withAlpha ((juce::uint8) 0xcc));
    secondaryPeakCaption.setText (onOutput ? "True Peak" : "True Peak Output", juce::dontSendNotification);
    secondaryPeakCaption.setColour (juce::Label::textColourId, other);
    primaryPeakReadout.setColour (juce::Label::textColourId, main);
    primaryPeakUnit.setColour (juce::Label::textColourId, main.withAlpha ((juce::uint8) 0xb2));
    secondaryPeakReadout.setColour (juce::Label::textColourId, other);
    secondaryPeakUnit.setColour (juce::Label::textColourId, other);

    isEmphasisOnTruePeakOutput = onOutput;
    if (emphasisSwitch.getToggleState() != onOutput)
        emphasisSwitch.setToggleState (onOutput, juce::dontSendNotification);
}

void TarnLimiterAudioProcessorEditor::setEmphasisMode (bool onOutput)
{
    // The graph, the strip and the meters' displayed entry together.
    visualization.setEmphasisMode (onOutput ? 2 : 1);
}

void TarnLimiterAudioProcessorEditor::mouseEnter (const juce::MouseEvent& e)
{
    // Over a gain or threshold knob of the panel, the true peak it acts on
    // is shown for as long as the pointer stays there.
    const auto isOver = [&e] (juce::Component& c) { return e.eventComponent == &c || c.isParentOf (e.eventComponent); };
    using Knob = LimiterControls::Knob;
    if (isOver (limiterControls.getKnob (Knob::preGain)) || isOver (limiterControls.getKnob (Knob::threshold)))
        setEmphasisMode (false);
    if (isOver (limiterControls.getKnob (Knob::postGain)) || isOver (limiterControls.getKnob (Knob::maxTarget)))
        setEmphasisMode (true);
    resized();
}

void TarnLimiterAudioProcessorEditor::mouseExit (const juce::MouseEvent&)
{
    applyEmphasis();
    resized();
}

void TarnLimiterAudioProcessorEditor::mouseDown (const juce::MouseEvent&)
{
    if (formatCompatibilityMessage.isVisible())
        formatCompatibilityMessage.setVisible (false);
}

//==============================================================================
void TarnLimiterAudioProcessorEditor::logButtonEvent (const juce::String& name)
{
    // Button events carry no parameters at all.
    juce::Analytics::getInstance()->logEvent (name, {}, 1);
}

void TarnLimiterAudioProcessorEditor::buttonClicked (juce::Button* button)
{
    juce::String event;

    if (button == &resetButton)
    {
        processor.resetHistory();
        event = "Reset Clicked";
    }
    else if (button == &bypassButton)
    {
        bypassed = ! bypassed;
        processor.setEngagedRequest (! bypassed);
        if (bypassed)
        {
            // The button turns red under the veil while the processing is bypassed.
            bypassButton.setOnColours (Palette::alertRed, Palette::mutedPurple, Palette::paleGrey);
            bypassButton.setToggleState (true, juce::dontSendNotification);
            bypassOverlay.show();
        }
        else
        {
            bypassOverlay.hide();
        }
        event = "Bypass Clicked";
    }
    else if (button == &informationButton)
    {
        informationWindow.show();
        event = "Info Clicked";
    }
    else if (button == &formatNotificationButton)
    {
        formatCompatibilityMessage.setVisible (! formatCompatibilityMessage.isVisible());
        formatNotificationDot.setVisible (false);
        writeView (tarn::ViewKey::hasCompatibilityMessageBeenShown, 1.0);
    }
    else if (button == &expandButton)
    {
        toggleExpanded();
        event = "Expand / Collapse Clicked";
    }
    else if (button == &emphasisSwitch)
    {
        writeView (tarn::ViewKey::isEmphasisOnTruePeakOutput, emphasisSwitch.getToggleState() ? 1.0 : 0.0);
        applyEmphasis();
    }
    else if (button == &ditherPanel.ditherSwitch)
    {
        if (processor.getDither() != nullptr)
            processor.setIsDitherActive (ditherPanel.ditherSwitch.getToggleState());
    }
    else
    {
        for (int type = 0; type < 3; ++type)
            if (button == ditherPanel.getNoiseShapeButton (type))
                processor.setDitherNoiseShape (type);
    }

    logButtonEvent (event);
}

void TarnLimiterAudioProcessorEditor::toggleExpanded()
{
    if (isViewExpanded())
    {
        writeView (tarn::ViewKey::isViewExpanded, 0.0);
        writeView (tarn::ViewKey::windowHeight, getHeight());
        writeView (tarn::ViewKey::windowWidth, getWidth());
        setResizing (false);
        setOwnSize (collapsedWidth, collapsedHeight + 30); // the layout settles at 580 x 135
        resized();
    }
    else
    {
        writeView (tarn::ViewKey::isViewExpanded, 1.0);
        setResizing (true);
        // The size kept for the expanded window, unless it would collapse
        // again (a state saved by a collapsed window of an older version).
        const auto view = processor.getViewState();
        const bool usable = view.windowHeight >= expandedMinimumHeight;
        setOwnSize (std::clamp (usable ? view.windowWidth : defaultWidth, minimumWidth, maximumSize),
                    std::clamp (usable ? view.windowHeight : defaultHeight, expandedMinimumHeight, maximumSize));
        resized();
    }
}

void TarnLimiterAudioProcessorEditor::leaveBypass()
{
    bypassed = false;
    processor.setEngagedRequest (true);
    bypassButton.setOnColours (Palette::mutedPurple, Palette::paleGrey, Palette::paleGrey);
    bypassButton.setToggleState (false, juce::dontSendNotification);
    bypassButton.setShape (Icons::createBypassPath(), false, true, true);
}

void TarnLimiterAudioProcessorEditor::dialogueVisibilityChanged (BlurBackgroundComponent& dialogue, bool isShown)
{
    const bool otherShown = (&dialogue != &informationWindow && informationWindow.isShown())
                            || (&dialogue != &errorWindow && errorWindow.isShown())
                            || (&dialogue != &bypassOverlay && bypassOverlay.isShown());
    if (isShown)
    {
        if (! otherShown)
            resizingBeforeDialogue = resizingEnabled;
        dialogue.setPreviousSize (getWidth(), getHeight());
        if (getWidth() < dialogue.getRequiredWidth() || getHeight() < dialogue.getRequiredHeight())
            setOwnSize (std::max (getWidth(), dialogue.getRequiredWidth()), std::max (getHeight(), dialogue.getRequiredHeight()));
        setResizing (false);
        resized();
    }
    else
    {
        setResizing (otherShown ? false : resizingBeforeDialogue);
        setOwnSize (dialogue.getPreviousWidth(), dialogue.getPreviousHeight());
        if (&dialogue == &bypassOverlay)
            leaveBypass();
        resized();
    }
}

//==============================================================================
void TarnLimiterAudioProcessorEditor::thresholdChanged (ThresholdSlider* slider)
{
    const float dB = slider->getThresholdDb();
    // Shift-dragging the marker moves the pre gain by as much as the threshold.
    if (juce::ModifierKeys::currentModifiers.isShiftDown() && slider->getMinMaxSlider().isMouseButtonDown())
    {
        auto& preGain = limiterControls.getKnob (LimiterControls::Knob::preGain);
        preGain.setValue (preGain.getValue() + (double) (dB - visualization.getThresholdLineLevel()), juce::sendNotificationAsync);
    }
    visualization.setThresholdLineLevel (dB);
}

void TarnLimiterAudioProcessorEditor::updateHoverLine()
{
    // The level under the pointer, while it is over the graph below the strip.
    std::optional<float> pointer;
    if (visualization.isMouseOver (true))
    {
        const auto position = visualization.getMouseXYRelative();
        if ((float) position.y > (float) visualization.getRightScale().getY())
            pointer = (float) position.y;
    }
    visualization.setPointerHeight (pointer);
}

void TarnLimiterAudioProcessorEditor::updateReadouts (const tarn::LimiterView& limiter)
{
    auto& primary = holds[(size_t) Readout::primaryPeak];
    auto& reduction = holds[(size_t) Readout::gainReduction];
    auto& secondary = holds[(size_t) Readout::secondaryPeak];

    if (limiter.isLimiterEngaged())
    {
        const float limited = limiter.windowPeak (tarn::HistorySeries::limitedLevel);
        const float output = limiter.windowPeak (tarn::HistorySeries::outputLevel);
        primary.feed (isEmphasisOnTruePeakOutput ? output : limited);
        reduction.feed (limiter.windowPeak (tarn::HistorySeries::gainReduction));
        secondary.feed (isEmphasisOnTruePeakOutput ? limited : output);
    }
    else
    {
        for (auto& hold : holds)
            hold.idle();
    }

    // A label repaints only when its text changes.
    primaryPeakReadout.setText (primary.getText(), juce::sendNotification);
    gainReductionReadout.setText (reduction.getText(), juce::sendNotification);
    secondaryPeakReadout.setText (secondary.getText(), juce::sendNotification);
}

void TarnLimiterAudioProcessorEditor::timerCallback()
{
    // An error caught by the processor stays on screen, and nothing else
    // moves (also when it came before there was a limiter: a failed prepare).
    const auto limiter = processor.getLimiter();
    if (limiter.hasErrorOccurred())
    {
        errorWindow.setMessage (juce::String::fromUTF8 (limiter.getErrorMessage().c_str()));
        errorWindow.show();
        return;
    }
    if (! limiter)
        return;

    const bool hidden = ! visualization.isVisible();
    if (visualization.getHistoryView().isPaused() != hidden)
        visualization.setPaused (hidden);

    if (! hidden)
    {
        // The graph moves on in the same frame as the meters and readouts.
        visualization.getHistoryView().tick();
        visualization.placeThresholdLine();
        updateHoverLine();
        visualization.setLimiterEngaged (limiter.isLimiterEngaged());
        visualization.updateMeters (limiter);
        for (auto& meter : visualization.getMultimeters())
            if (meter->getUpdateIntervalMs() != 1000 / refreshRateHz)
                meter->setUpdateIntervalMs (1000 / refreshRateHz);
    }

    updateReadouts (limiter);
}
