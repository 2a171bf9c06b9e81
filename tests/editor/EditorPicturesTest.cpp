// Pictures of the whole window over a real session, in every layout and
// with every dialogue, at scale 1 and 2 (build/snapshots/editor/), checked
// at chosen pixels; and the window at the host's scale factor 2.
#include "editor/EditorTestHelpers.h"

#include "lookandfeel/Palette.h"
#include "support/gui/HeadlessWindow.h"
#include "support/gui/Snapshots.h"

#include <gtest/gtest.h>

namespace
{
using namespace tarn::test;
using Editor = TarnLimiterAudioProcessorEditor;

// The window's background at height y of a window h high.
juce::Colour backgroundAt (int y, int h)
{
    return juce::Colour (Palette::deepPurple).interpolatedWith (Palette::nightPurple, (float) y / (float) h);
}

// A session with something to show: loud programme limited at -1 dB for 20 s.
struct PictureSession : EditorSession
{
    explicit PictureSession (int width = 1600, int height = 900, bool expanded = true)
    {
        session.setParameter ("Threshold", -1.0f);
        setWindow (width, height, expanded);
        open();
        playAndShow (20.0, 0.0f, 5);
    }
};

// Checks shared by every picture of a window: the corner of the background,
// and the readout panel's fill beside its captions.
void checkFrame (const SnapshotPair& pictures, Editor& e)
{
    for (const auto& [image, scale] : { std::pair { pictures.scale1, 1.0f }, std::pair { pictures.scale2, 2.0f } })
    {
        SCOPED_TRACE (scale);
        ASSERT_EQ (image.getWidth(), (int) ((float) e.getWidth() * scale));
        ASSERT_EQ (image.getHeight(), (int) ((float) e.getHeight() * scale));
        EXPECT_TRUE (pixelIsAtScale (image, scale, 3, 3, backgroundAt (3, e.getHeight()), 3));
        const auto panel = e.getReadoutPanel().getBounds();
        const int y = panel.getY() + 50;
        const auto fill = backgroundAt (y, e.getHeight()).overlaidWith (Palette::mutedPurple.withAlpha (0x54));
        EXPECT_TRUE (pixelIsAtScale (image, scale, (float) panel.getRight() - 5.0f, (float) y, fill, 3));
    }
}

TEST (EditorPictures, TheThreeLayouts)
{
    {
        PictureSession s;
        auto& e = *s.editor;
        const auto pictures = snapshot (e, "editor/Editor-expanded");
        checkFrame (pictures, e);
        // The threshold line across the meters at -1 dB, and the marker at its right.
        auto& v = e.getVisualization();
        const auto lineY = v.getY() + v.getThresholdLine().getY();
        EXPECT_TRUE (pixelIsAtScale (pictures.scale1, 1.0f, (float) (v.getX() + v.getLeftScale().getX() + 2), (float) lineY,
                                     Palette::thresholdOrange, 40));
        const auto orange = boundsOfColour (pictures.scale1.getClippedImage (e.getThresholdSlider().getBounds()),
                                            Palette::thresholdOrange, 10);
        ASSERT_FALSE (orange.isEmpty());
        EXPECT_NEAR (e.getThresholdSlider().getY() + orange.getCentreY(), lineY, 3);
    }
    {
        PictureSession s (1600, 900, false);
        auto& e = *s.editor;
        ASSERT_EQ (e.getLayout(), Editor::Layout::collapsed);
        const auto pictures = snapshot (e, "editor/Editor-collapsed");
        checkFrame (pictures, e);
        // The expand button's arrows in mutedPurple.
        EXPECT_FALSE (boundsOfColour (pictures.scale2.getClippedImage ((e.getExpandButton().getBounds() * 2)), Palette::mutedPurple, 8).isEmpty());
    }
    {
        PictureSession s (500, 700);
        auto& e = *s.editor;
        ASSERT_EQ (e.getLayout(), Editor::Layout::narrow);
        const auto pictures = snapshot (e, "editor/Editor-narrow");
        checkFrame (pictures, e);
        // The meters stand beside the controls' column.
        auto& meter = *e.getVisualization().getMultimeters()[0];
        const auto bar = e.getLocalArea (&meter, meter.getLocalBounds());
        EXPECT_FALSE (boundsOfColour (pictures.scale1.getClippedImage (bar), Palette::signalCyan, 40).isEmpty());
    }
}

TEST (EditorPictures, TheDialoguesOverTheWindow)
{
    PictureSession s;
    auto& e = *s.editor;

    e.getInformationWindow().show();
    auto pictures = snapshot (e, "editor/Editor-information");
    const auto panel = e.getInformationWindow().getPanelArea();
    EXPECT_EQ (panel.getCentre(), e.getLocalBounds().getCentre());
    // Inside the panel's corner: its dark gradient over the veiled window.
    const auto corner = pictures.scale1.getPixelAt (panel.getX() + 2, panel.getY() + 2);
    EXPECT_LT (corner.getBrightness(), 0.12f);
    e.getInformationWindow().hide();

    e.getBypassButton().triggerClick();
    dispatchPendingMessages();
    pictures = snapshot (e, "editor/Editor-bypassed");
    // The red resume button, 30 % of the window, in the middle.
    const auto red = boundsOfColour (pictures.scale1, Palette::alertRed, 10);
    EXPECT_NEAR (red.getCentreX(), 800, 4);
    EXPECT_NEAR (red.getCentreY(), 450, 4);
    EXPECT_LE (red.getHeight(), 270);
    // The veil over the window: the corner is the background under 70 % of deepPurple.
    EXPECT_TRUE (pixelIs (pictures.scale1, 3, 3, backgroundAt (3, 900).overlaidWith (Palette::deepPurple.withAlpha (0xb2)), 3));
    e.getBypassOverlay().hide();

    // A host where the session cannot be kept: the bubble under its button.
    EditorSession unsupported;
    unsupported.processor().setTimelinePositionsSupplied (false);
    unsupported.setWindow (1000, 600);
    auto& u = unsupported.open();
    pictures = snapshot (u, "editor/Editor-formatNotification");
    EXPECT_TRUE (pixelIsAtScale (pictures.scale1, 1.0f, u.getFormatNotificationDot().getBoundsInParent().getCentreX(),
                                 u.getFormatNotificationDot().getBoundsInParent().getCentreY(), Palette::noticeYellow, 30));
    u.getFormatNotificationButton().triggerClick();
    dispatchPendingMessages();
    pictures = snapshot (u, "editor/Editor-formatMessage");
    const auto bubble = u.getFormatCompatibilityMessage().getBounds();
    EXPECT_TRUE (pixelIsAtScale (pictures.scale1, 1.0f, (float) bubble.getX() + 20.0f, (float) bubble.getBottom() - 12.0f,
                                 Palette::mutedPurple, 3));
}

TEST (EditorPictures, TheErrorWindow)
{
    PictureSession s;
    auto& e = *s.editor;
    s.session.head.position = std::numeric_limits<juce::int64>::max() / 4;
    s.session.play (0.1);
    (void) s.processor().waitUntilHistoryStored();
    s.session.play (0.1);
    ASSERT_TRUE (s.processor().hasErrorOccurred());
    e.timerCallback();
    const auto pictures = snapshot (e, "editor/Editor-error");
    // The band across the middle with the red headline at its top.
    const int top = 900 / 2 - 200;
    EXPECT_TRUE (pixelIs (pictures.scale1, 1, top + 1, Palette::nightPurple, 3));
    const auto red = boundsOfColour (pictures.scale1, Palette::alertRed, 10);
    EXPECT_GE (red.getY(), top + 20);
    EXPECT_LE (red.getY(), top + 40);
}

TEST (EditorPictures, AtTheHostsScaleFactorTwoNothingIsCut)
{
    PictureSession s (1200, 700);
    auto& e = *s.editor;

    // The host's window holds the editor at its scaled size (as the VST3 and
    // LV2 wrappers do after setScaleFactor).
    juce::Component hostWindow;
    hostWindow.addAndMakeVisible (e);
    e.setScaleFactor (2.0f);
    hostWindow.setSize (e.getBoundsInParent().getWidth(), e.getBoundsInParent().getHeight());
    EXPECT_EQ (hostWindow.getWidth(), 2400);
    EXPECT_EQ (hostWindow.getHeight(), 1400);
    EXPECT_EQ (e.getWidth(), 1200); // the layout is in the editor's own units

    const auto hosted = renderComponent (hostWindow, 1.0f);
    writeSnapshot (hosted, "editor/Editor-hostScale2");
    const auto direct = renderComponent (e, 2.0f);
    ASSERT_EQ (hosted.getBounds(), direct.getBounds());

    // Twice the pixels, the same picture: the top row's right end, the
    // controls at the bottom and the meters' scale at the right edge.
    for (const auto& area : { juce::Rectangle<int> (2200, 0, 200, 80), juce::Rectangle<int> (800, 1200, 800, 200),
                              juce::Rectangle<int> (2300, 1300, 100, 100) })
    {
        int different = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                different += hosted.getPixelAt (x, y) == direct.getPixelAt (x, y) ? 0 : 1;
        EXPECT_LT (different, area.getWidth() * area.getHeight() / 100) << area.toString();
    }
    // The expand button at the far right is drawn in full.
    const auto button = e.getExpandButton().getBounds() * 2;
    EXPECT_FALSE (boundsOfColour (hosted.getClippedImage (button), Palette::mutedPurple, 8).isEmpty());

    // A dialogue's picture of the window behind it has the window's pixels
    // (not half of them, stretched).
    e.getInformationWindow().show();
    EXPECT_EQ (e.getInformationWindow().getSnapshot().getWidth(), 2 * e.getWidth());
    EXPECT_EQ (e.getInformationWindow().getSnapshot().getHeight(), 2 * e.getHeight());
    writeSnapshot (renderComponent (hostWindow, 1.0f), "editor/Editor-hostScale2-information");
    e.getInformationWindow().hide();
    hostWindow.removeChildComponent (&e);
}
} // namespace
