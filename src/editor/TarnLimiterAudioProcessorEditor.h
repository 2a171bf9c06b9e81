#pragma once

#include "dialogs/BypassOverlay.h"
#include "dialogs/ErrorWindow.h"
#include "dialogs/FormatCompatibilityPopupMessage.h"
#include "dialogs/InformationWindow.h"
#include "dialogs/Title.h"
#include "editor/DitherComponent.h"
#include "editor/DitherIconButton.h"
#include "editor/HistoryGraph.h"
#include "editor/LimiterControls.h"
#include "editor/Readouts.h"
#include "editor/ThresholdSlider.h"
#include "editor/ToggleSwitch.h"
#include "lookandfeel/LookAndFeelOrvik.h"
#include "processor/ViewState.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <optional>
#include <vector>

class TarnLimiterAudioProcessor;

// The plug-in's window. It owns every component of the window, lays them out
// in one of three layouts, runs the timer that moves the meters and the
// readouts, reacts to its buttons and writes the window's size, the
// expanded/collapsed state and the true-peak emphasis back into the
// processor, which saves them with the host's project.
//
// Layouts (W x H the window's size):
// - expanded (H >= 175): the history graph fills the window, the limiter
//   controls float at its bottom centre, the readout panel sits at the top
//   right; the timer runs at 20 Hz;
// - narrow (expanded and W <= 574): the window snaps to 278 wide (and at
//   least as tall as the column of controls at its left); the graph keeps
//   only its meters and scales;
// - collapsed (H < 175, or the expand button): a 580 x 135 strip with the
//   controls and the readout panel; the timer runs at 10 Hz.
// While a dialogue is shown (the information window, the error window, the
// bypass overlay) the window grows to what the dialogue needs, keeps its
// layout and cannot be resized; it returns to its size when the dialogue is
// hidden.
//
// The timer (timerCallback) reads the limiter only through the processor's
// view, once per tick: it moves the history graph on (the graph's own timer
// is not used: one frame holds everything that moved), the meters, the three
// readouts with their peak hold, the threshold-drag line and the pointer's
// hover line. A tick in which
// nothing changed changes nothing on screen, so it repaints nothing. While
// the processor has caught an error the timer shows the error window and
// does nothing else.
//
// Buttons, by component ID (also their names; the table is
// editor/EditorComponentIds.h): "bypass", "reset", "infoButton",
// "expandButton", "formatNotificationButton" (visible only in hosts where the
// session cannot be kept with the project). Each click logs one analytics
// event.
//
// The constructor is safe with no display and no prepared processor (the
// LV2 build step creates an editor to look at it). Message thread only.
class TarnLimiterAudioProcessorEditor : public juce::AudioProcessorEditor,
                                        public juce::Button::Listener,
                                        public juce::Timer,
                                        public BlurBackgroundComponent::Listener,
                                        public ThresholdSlider::Listener,
                                        private juce::AsyncUpdater
{
public:
    explicit TarnLimiterAudioProcessorEditor (TarnLimiterAudioProcessor& processor);
    ~TarnLimiterAudioProcessorEditor() override;

    //==========================================================================
    // The fixed numbers of the layouts.
    static constexpr int collapsedWidth = 580;
    static constexpr int collapsedHeight = 135;
    static constexpr int expandedMinimumHeight = collapsedHeight + 40; // 175
    static constexpr int narrowMaximumWidth = 574;
    static constexpr int narrowWidth = 278;
    static constexpr int thresholdStripWidth = 50;
    static constexpr int minimumWidth = 140 + thresholdStripWidth; // 190
    static constexpr int maximumSize = 10240;
    static constexpr int defaultWidth = 800, defaultHeight = 600;

    enum class Layout
    {
        expanded,
        narrow,
        collapsed
    };
    Layout getLayout() const noexcept { return layout; }

    //==========================================================================
    // Component
    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;

    // One tick of the timer (at getRefreshRateHz()).
    void timerCallback() override;
    int getRefreshRateHz() const noexcept { return refreshRateHz; }

    void buttonClicked (juce::Button*) override;
    void dialogueVisibilityChanged (BlurBackgroundComponent& dialogue, bool isShown) override;
    void thresholdChanged (ThresholdSlider*) override;

    //==========================================================================
    // The children, for the tests and the tools.
    LimiterControls& getLimiterControls() noexcept { return limiterControls; }
    HistoryGraph& getVisualization() noexcept { return visualization; }
    ThresholdSlider& getThresholdSlider() noexcept { return thresholdSlider; }
    juce::ShapeButton& getBypassButton() noexcept { return bypassButton; }
    juce::ShapeButton& getResetButton() noexcept { return resetButton; }
    juce::ShapeButton& getInformationButton() noexcept { return informationButton; }
    juce::ShapeButton& getExpandButton() noexcept { return expandButton; }
    juce::ShapeButton& getFormatNotificationButton() noexcept { return formatNotificationButton; }
    juce::Component& getFormatNotificationDot() noexcept { return formatNotificationDot; }
    ToggleSwitch& getEmphasisSwitch() noexcept { return emphasisSwitch; }
    Title& getTitleComponent() noexcept { return title; }
    InformationWindow& getInformationWindow() noexcept { return informationWindow; }
    ErrorWindow& getErrorWindow() noexcept { return errorWindow; }
    BypassOverlay& getBypassOverlay() noexcept { return bypassOverlay; }
    FormatCompatibilityPopupMessage& getFormatCompatibilityMessage() noexcept { return formatCompatibilityMessage; }
    juce::DrawableRectangle& getReadoutPanel() noexcept { return readoutPanel; }
    DitherComponent& getDitherPanel() noexcept { return ditherPanel; }
    DitherIconButton& getDitherIconButton() noexcept { return ditherIconButton; }

    enum class Readout
    {
        primaryPeak,
        gainReduction,
        secondaryPeak
    };
    ReadoutLabel& getReadout (Readout) noexcept;
    juce::Label& getCaption (Readout) noexcept;
    juce::Label& getUnit (Readout) noexcept;
    juce::Label& getMainMeterLabel() noexcept { return mainMeterLabel; }
    const ReadoutHold& getHold (Readout readout) const noexcept { return holds[(size_t) readout]; }

    bool isBypassed() const noexcept { return bypassed; }
    bool isResizingEnabled() const noexcept { return resizingEnabled; }
    // A dialogue that holds the window's size (shown over it).
    bool isDialogueShown() const noexcept;

    // The colours of the window's background at the top and at the bottom.
    const juce::ColourGradient& getBackgroundGradient() const noexcept { return backgroundGradient; }

private:
    void setUpButton (juce::ShapeButton& button, const juce::String& accessibleTitle, const juce::String& tooltip,
                      const juce::Path& shape);
    void setUpLabel (juce::Label& label, const juce::String& text, juce::Justification justification);
    void setResizing (bool enabled);
    // The editor's own size changes (a click, a dialogue, a layout rule).
    void setOwnSize (int width, int height);
    // A layout rule wants the window at another size: at once when the
    // editor sized itself or has no host window, else (the host is resizing
    // it) on the next message, where the host's wrapper hears of it. True
    // if the layout ran again at that size.
    bool settleAt (int width, int height);
    void handleAsyncUpdate() override;

    void applyEmphasis();
    void setEmphasisMode (bool onOutput);
    void toggleExpanded();
    void leaveBypass();
    void updateExpandIcon (bool expanded);
    void placeThresholdDragLine();
    void updateHoverLine();
    void updateReadouts (const tarn::LimiterView&);
    void writeView (tarn::ViewKey key, double value);
    void buildBackgroundBands();
    bool isViewExpanded() const;
    static void logButtonEvent (const juce::String& name);

    TarnLimiterAudioProcessor& processor;

    // The window's look, shared by every open editor and installed as the
    // framework's default while one is open (it outlives the children).
    struct SharedLook;
    juce::SharedResourcePointer<SharedLook> sharedLook;

    LimiterControls limiterControls;
    ReadoutLabel primaryPeakReadout, gainReductionReadout, secondaryPeakReadout;
    juce::ShapeButton bypassButton, resetButton, informationButton, expandButton, formatNotificationButton;
    ToggleSwitch emphasisSwitch;
    juce::Label mainMeterLabel, primaryPeakCaption, gainReductionCaption;
    UnitLabel primaryPeakUnit, gainReductionUnit;
    juce::Label secondaryPeakCaption;
    UnitLabel secondaryPeakUnit;
    HistoryGraph visualization;
    ThresholdSlider thresholdSlider;
    juce::DrawableRectangle readoutPanel;
    Title title;
    InformationWindow informationWindow;
    FormatCompatibilityPopupMessage formatCompatibilityMessage;
    BypassOverlay bypassOverlay;
    DitherComponent ditherPanel;
    juce::TooltipWindow tooltipWindow;
    ErrorWindow errorWindow;
    juce::DrawablePath formatNotificationDot;
    DitherIconButton ditherIconButton;

    std::array<ReadoutHold, 3> holds;

    bool bypassed = false;
    bool isEmphasisOnTruePeakOutput = false;
    bool hostSupported = true;
    bool resizingEnabled = true;
    bool resizingBeforeDialogue = true;
    bool sizingItself = false;
    std::optional<juce::Point<int>> settlingSize; // what the last layout pass asked the host for
    bool expandIconExpanded = true;
    bool expandIconSet = false;
    int refreshRateHz = 25;
    Layout layout = Layout::expanded;
    juce::ColourGradient backgroundGradient;
    struct Band
    {
        juce::Rectangle<int> area;
        juce::Colour colour;
    };
    std::vector<Band> backgroundBands;
    juce::Font regularFont;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TarnLimiterAudioProcessorEditor)
};
