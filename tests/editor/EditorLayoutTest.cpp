// The window's three layouts, its size rules and what it writes back into
// the processor: a table of restored sizes, the top row, the readout panel,
// expanding and collapsing, and the view state saved with the project.
#include "editor/EditorTestHelpers.h"

#include "lookandfeel/Palette.h"
#include "support/gui/HeadlessWindow.h"
#include "support/gui/Snapshots.h"

#include <gtest/gtest.h>

namespace
{
using namespace tarn::test;
using Editor = TarnLimiterAudioProcessorEditor;
using Layout = Editor::Layout;
using R = juce::Rectangle<int>;

TEST (EditorLayout, RestoredSizesChooseTheLayout)
{
    struct Case
    {
        int width, height;
        bool expanded;      // "IsViewExpanded" as restored
        Layout layout;
        int finalWidth, finalHeight;
        bool flagAfter;     // "IsViewExpanded" after opening
        int refreshRateHz;
    };
    const Case cases[] {
        { 800, 174, true, Layout::collapsed, 580, 135, false, 10 },   // below 175: the strip
        { 800, 175, true, Layout::expanded, 800, 175, true, 20 },     // 175 is expanded
        { 1600, 900, true, Layout::expanded, 1600, 900, true, 20 },
        { 575, 600, true, Layout::expanded, 575, 600, true, 20 },     // 575 is wide enough
        { 574, 600, true, Layout::narrow, 278, 600, true, 20 },       // 574 snaps to 278
        { 300, 200, true, Layout::narrow, 278, 555, true, 20 },       // and as tall as the column of controls
        { 1600, 900, false, Layout::collapsed, 580, 135, false, 10 }, // closed while collapsed
        { 100, 100, true, Layout::collapsed, 580, 135, false, 10 },   // within the limits first
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.width) + " x " + juce::String (c.height) + (c.expanded ? " expanded" : " collapsed"));
        EditorSession s;
        s.setWindow (c.width, c.height, c.expanded);
        auto& editor = s.open();
        EXPECT_EQ (editor.getLayout(), c.layout);
        EXPECT_EQ (editor.getWidth(), c.finalWidth);
        EXPECT_EQ (editor.getHeight(), c.finalHeight);
        EXPECT_EQ (s.view().isViewExpanded, c.flagAfter);
        EXPECT_EQ (editor.getRefreshRateHz(), c.refreshRateHz);
        EXPECT_EQ (editor.getTimerInterval(), 1000 / c.refreshRateHz);
        EXPECT_EQ (editor.getHold (Editor::Readout::primaryPeak).holdTicks, c.layout == Layout::collapsed ? 10 : 18);
        EXPECT_EQ (editor.getHold (Editor::Readout::gainReduction).holdTicks, 20);
        EXPECT_EQ (editor.getHold (Editor::Readout::secondaryPeak).holdTicks, 20);
        EXPECT_EQ (editor.getVisualization().isVisible(), c.layout != Layout::collapsed);
        EXPECT_EQ (editor.getLimiterControls().isNarrowLayout(), c.layout == Layout::narrow);
        for (const auto& meter : editor.getVisualization().getMultimeters())
            EXPECT_EQ (meter->getUpdateIntervalMs(), 1000 / c.refreshRateHz);
        // The controls are always placed inside the window.
        EXPECT_TRUE (editor.getLocalBounds().contains (editor.getLimiterControls().getBounds()))
            << editor.getLimiterControls().getBounds().toString();
    }
}

TEST (EditorLayout, TheTopRowTheReadoutPanelAndTheGraph)
{
    EditorSession s;
    s.setWindow (1600, 900);
    auto& e = s.open();
    // Buttons from x = W - 140 at 28-pixel steps, the compatibility bubble centred under the first.
    EXPECT_EQ (boundsOf (e.getFormatNotificationButton()), R (1460, 10, 20, 20));
    EXPECT_EQ (boundsOf (e.getBypassButton()), R (1488, 10, 20, 20));
    EXPECT_EQ (boundsOf (e.getResetButton()), R (1516, 10, 20, 20));
    EXPECT_EQ (boundsOf (e.getInformationButton()), R (1544, 10, 20, 20));
    EXPECT_EQ (boundsOf (e.getExpandButton()), R (1572, 10, 20, 20));
    // The bubble under the first, inside the window (centred, it would end 9 pixels beyond).
    EXPECT_EQ (boundsOf (e.getFormatCompatibilityMessage()), R (1322, 30, 278, 75));
    EXPECT_EQ (e.getFormatNotificationDot().getTransform(), juce::AffineTransform::translation (1475.0f, 10.0f));

    EXPECT_EQ (e.getReadoutPanel().getBounds(), R (1415, 40, 175, 90));
    using RO = Editor::Readout;
    EXPECT_EQ (boundsOf (e.getReadout (RO::primaryPeak)), R (1422, 62, 75, 30));
    EXPECT_EQ (boundsOf (e.getCaption (RO::primaryPeak)), R (1422, 45, 140, 30));
    EXPECT_EQ (boundsOf (e.getCaption (RO::gainReduction)), R (1509, 45, 140, 30));
    EXPECT_EQ (boundsOf (e.getReadout (RO::gainReduction)), R (1509, 62, 58, 30));
    EXPECT_EQ (boundsOf (e.getCaption (RO::secondaryPeak)), R (1509, 93, 68, 20));
    EXPECT_EQ (boundsOf (e.getReadout (RO::secondaryPeak)), R (1509, 100, 58, 30));
    EXPECT_EQ (boundsOf (e.getEmphasisSwitch()), R (1425, 107, 48, 15));
    EXPECT_EQ (boundsOf (e.getMainMeterLabel()), R (1420, 92, 68, 15));
    // The units read upwards from the bottom of their readouts, along their right edges.
    EXPECT_EQ (boundsOf (e.getUnit (RO::primaryPeak)), R (1497, 2, 12, 90));
    EXPECT_EQ (boundsOf (e.getUnit (RO::gainReduction)), R (1567, 2, 12, 90));
    EXPECT_EQ (boundsOf (e.getUnit (RO::secondaryPeak)), R (1569, 67, 12, 60));
    // No component of the window is turned: a turned one costs every repaint a clip.
    for (auto* child : e.getChildren())
        EXPECT_TRUE (child->getTransform().isOnlyTranslation()) << child->getName();

    EXPECT_EQ (boundsOf (e.getVisualization()), R (10, 40, 1530, 850));
    EXPECT_EQ (boundsOf (e.getThresholdSlider()), R (1540, 102, 55, 820));
    // The controls float at the bottom centre of the graph.
    EXPECT_EQ (boundsOf (e.getLimiterControls()), R (1530 / 2 - 251, 800, 380, 97));

    // Back to front: the graph, the readout panel, the threshold marker, the
    // rest; the dialogues above everything.
    EXPECT_EQ (e.getIndexOfChildComponent (&e.getVisualization()), 0);
    EXPECT_EQ (e.getIndexOfChildComponent (&e.getReadoutPanel()), 1);
    EXPECT_EQ (e.getIndexOfChildComponent (&e.getThresholdSlider()), 2);
    EXPECT_GT (e.getIndexOfChildComponent (&e.getInformationWindow()), e.getIndexOfChildComponent (&e.getTitleComponent()));
    EXPECT_FALSE (e.getInformationWindow().isVisible());
    EXPECT_FALSE (e.getDitherPanel().isVisible() && e.getDitherPanel().getParentComponent() != nullptr);
    EXPECT_EQ (e.getDitherIconButton().getParentComponent(), nullptr);

    // The background: deepPurple at the top to nightPurple at the bottom.
    const auto& gradient = e.getBackgroundGradient();
    EXPECT_EQ (gradient.getColour (0), juce::Colour (Palette::deepPurple));
    EXPECT_EQ (gradient.getColour (1), juce::Colour (Palette::nightPurple));
    EXPECT_EQ (gradient.point2, juce::Point<float> (0.0f, 900.0f));
}

TEST (EditorLayout, TitleWidthAndTheNarrowAndCollapsedPlaces)
{
    // The title is 110 wide while W - 140 > 120, else 20 (only the mark).
    struct Case
    {
        int width, titleWidth;
    };
    // A window settles at 278 wide at least, so only the whole logo shows.
    for (const auto& c : { Case { 1600, 110 }, Case { 580, 110 }, Case { 278, 110 } })
    {
        EditorSession s;
        s.setWindow (c.width, 600);
        auto& e = s.open();
        EXPECT_EQ (e.getTitleComponent().getBounds(), R (10, 10, c.titleWidth, 20)) << c.width;
    }

    EditorSession s;
    s.setWindow (500, 700);
    auto& e = s.open();
    ASSERT_EQ (e.getLayout(), Layout::narrow);
    EXPECT_EQ (boundsOf (e.getLimiterControls()), R (2, 35, 88, 520));
    EXPECT_EQ (boundsOf (e.getVisualization()), R (93, 40, 140, 650));
    EXPECT_EQ (e.getReadoutPanel().getBounds(), R (93, 40, 175, 90));

    s.setWindow (1600, 900, false);
    auto& collapsed = s.open();
    ASSERT_EQ (collapsed.getLayout(), Layout::collapsed);
    EXPECT_EQ (boundsOf (collapsed.getLimiterControls()), R (10, 35, 380, 97));
    EXPECT_EQ (collapsed.getReadoutPanel().getBounds(), R (395, 40, 175, 90));
    EXPECT_EQ (boundsOf (collapsed.getExpandButton()), R (552, 10, 20, 20));
    EXPECT_FALSE (collapsed.getVisualization().isVisible());
    s.tick();
    EXPECT_TRUE (collapsed.getVisualization().getHistoryView().isPaused());
}

TEST (EditorLayout, ResizingFollowsTheLayoutAndTheHostsSizesAreKept)
{
    EditorSession s;
    s.setWindow (1200, 700);
    auto& e = s.open();
    EXPECT_TRUE (e.isResizingEnabled());
    EXPECT_TRUE (e.isResizable());
    auto* constrainer = e.getConstrainer();
    ASSERT_NE (constrainer, nullptr);
    EXPECT_EQ (constrainer->getMinimumWidth(), 190);
    EXPECT_EQ (constrainer->getMinimumHeight(), 135);
    EXPECT_EQ (constrainer->getMaximumWidth(), 10240);
    EXPECT_EQ (constrainer->getMaximumHeight(), 10240);

    // The host resizes: every expanded size is kept for the project.
    e.setSize (1300, 750);
    EXPECT_EQ (s.view().windowWidth, 1300);
    EXPECT_EQ (s.view().windowHeight, 750);

    // Height exactly 175 is expanded, with the controls at the bottom.
    e.setSize (1300, 175);
    EXPECT_EQ (e.getLayout(), Layout::expanded);
    EXPECT_EQ (e.getLimiterControls().getY(), 75);
    e.setSize (1300, 750);

    // Collapsing keeps the expanded size; resizing is locked in the strip.
    e.getExpandButton().triggerClick();
    dispatchPendingMessages();
    EXPECT_EQ (e.getLayout(), Layout::collapsed);
    EXPECT_EQ (e.getBounds().getWidth(), 580);
    EXPECT_EQ (e.getHeight(), 135);
    EXPECT_FALSE (e.isResizingEnabled());
    EXPECT_FALSE (e.isResizable());
    EXPECT_FALSE (s.view().isViewExpanded);
    EXPECT_EQ (s.view().windowWidth, 1300);
    EXPECT_EQ (s.view().windowHeight, 750);

    // Closed while collapsed, it opens collapsed, and expands to that size.
    s.close();
    EXPECT_EQ (s.view().windowWidth, 1300);
    auto& reopened = s.open();
    EXPECT_EQ (reopened.getLayout(), Layout::collapsed);
    EXPECT_EQ (reopened.getWidth(), 580);
    reopened.getExpandButton().triggerClick();
    dispatchPendingMessages();
    EXPECT_EQ (reopened.getLayout(), Layout::expanded);
    EXPECT_EQ (reopened.getWidth(), 1300);
    EXPECT_EQ (reopened.getHeight(), 750);
    EXPECT_TRUE (reopened.isResizingEnabled());
    EXPECT_TRUE (s.view().isViewExpanded);

    // A state that kept a collapsed window's size (below 175) expands to the default size.
    s.close();
    s.setWindow (580, 135, false);
    auto& old = s.open();
    old.getExpandButton().triggerClick();
    dispatchPendingMessages();
    EXPECT_EQ (old.getLayout(), Layout::expanded);
    EXPECT_EQ (old.getWidth(), 800);
    EXPECT_EQ (old.getHeight(), 600);
}

TEST (EditorLayout, TheViewStateIsSavedWithTheProject)
{
    EditorSession s;
    s.setWindow (1000, 640);
    auto& e = s.open();
    e.setSize (1111, 666);
    e.getEmphasisSwitch().triggerClick();
    dispatchPendingMessages();
    EXPECT_TRUE (s.view().isEmphasisOnTruePeakOutput);

    juce::MemoryBlock state;
    s.processor().getStateInformation (state);
    s.close();

    EditorSession restored;
    restored.processor().setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_EQ (restored.view().windowWidth, 1111);
    EXPECT_EQ (restored.view().windowHeight, 666);
    EXPECT_TRUE (restored.view().isEmphasisOnTruePeakOutput);
    auto& again = restored.open();
    EXPECT_EQ (again.getWidth(), 1111);
    EXPECT_EQ (again.getHeight(), 666);
    EXPECT_TRUE (again.getEmphasisSwitch().getToggleState());
    EXPECT_EQ (again.getCaption (Editor::Readout::primaryPeak).getText(), "True Peak Output");

    // The open editor's size also seeds new instances (the settings file).
    auto* settings = restored.processor().getUserSettingsFile();
    ASSERT_NE (settings, nullptr);
    juce::MemoryBlock again2;
    restored.processor().getStateInformation (again2);
    EXPECT_EQ (settings->getIntValue ("WindowWidth"), 1111);
}

TEST (EditorLayout, TheConstructorIsSafeWithoutALimiterOrADisplay)
{
    // As the LV2 build step makes it: a processor never prepared, no window.
    TarnLimiterAudioProcessor processor;
    processor.setViewState (tarn::ViewState());
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    auto& e = dynamic_cast<TarnLimiterAudioProcessorEditor&> (*editor);
    EXPECT_EQ (e.getWidth(), 800);
    e.timerCallback();                     // no limiter: nothing to do
    EXPECT_EQ (e.getReadout (Editor::Readout::primaryPeak).getText(), "-inf");
    EXPECT_FALSE (e.getErrorWindow().isShown());
    const auto image = renderComponent (e, 1.0f);
    EXPECT_TRUE (image.isValid());
}
} // namespace

namespace
{
// A host's window as the framework's plug-in wrappers make it: it sets the
// editor's size from its own resize and does not hear of the editor's
// changes meanwhile; any other change of the editor's size it follows.
class WrapperWindow final : public juce::Component
{
public:
    explicit WrapperWindow (juce::Component& editorToHold) : editor (editorToHold)
    {
        addAndMakeVisible (editor);
        setSize (editor.getWidth(), editor.getHeight());
    }
    ~WrapperWindow() override { removeChildComponent (&editor); }

    void resized() override
    {
        const juce::ScopedValueSetter<bool> guard (resizingChild, true);
        editor.setBounds (getLocalBounds());
    }
    void childBoundsChanged (juce::Component*) override
    {
        if (! resizingChild)
            setSize (editor.getWidth(), editor.getHeight());
    }

private:
    juce::Component& editor;
    bool resizingChild = false;
};

TEST (EditorLayout, TheHostsWindowFollowsTheSizesTheLayoutRulesGive)
{
    EditorSession s;
    s.setWindow (1000, 600);
    auto& e = s.open();
    WrapperWindow host (e);

    struct Case
    {
        int width, height;
        Layout layout;
        int finalWidth, finalHeight;
    };
    const Case cases[] {
        { 500, 600, Layout::narrow, 278, 600 },
        { 574, 400, Layout::narrow, 278, 555 },
        { 800, 150, Layout::collapsed, 580, 135 },
        { 1200, 700, Layout::expanded, 1200, 700 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.width) + " x " + juce::String (c.height));
        host.setSize (c.width, c.height); // the user drags the host's window
        EXPECT_EQ (e.getLayout(), c.layout); // at once, at the host's size for a moment
        dispatchPendingMessages();
        EXPECT_EQ (e.getWidth(), c.finalWidth);
        EXPECT_EQ (e.getHeight(), c.finalHeight);
        EXPECT_EQ (host.getWidth(), c.finalWidth);
        EXPECT_EQ (host.getHeight(), c.finalHeight);
        EXPECT_TRUE (e.getLocalBounds().contains (e.getLimiterControls().getBounds()));
    }
    // The sizes kept for the project are the ones the window settled at.
    EXPECT_EQ (s.view().windowWidth, 1200);
    EXPECT_EQ (s.view().windowHeight, 700);
}
} // namespace
