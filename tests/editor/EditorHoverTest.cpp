// The hover line and the level under the pointer: the editor's tick reads
// the live pointer the framework's normal way, which needs a display (CTest
// runs this under Xvfb).
#include "editor/EditorTestHelpers.h"

#include "support/gui/HeadlessWindow.h"

#include <gtest/gtest.h>

namespace
{
using namespace tarn::test;

TEST (EditorHoverWithDisplay, TheHoverLineFollowsThePointerOverTheGraph)
{
    TARN_REQUIRE_DISPLAY();
    EditorSession s;
    s.setWindow (1600, 900);
    auto& e = s.open();
    HeadlessWindow window (e);
    s.playAndShow (2.0);
    s.session.stop();
    s.tick (30);
    auto& v = e.getVisualization();

    // Over the graph, below the strip: the line at the pointer and the level on both scales.
    window.moveTo ({ 400.0f, 500.0f });
    e.timerCallback();
    EXPECT_TRUE (v.getHoverLine().isVisible());
    EXPECT_EQ (v.getHoverLine().getBounds(), juce::Rectangle<int> (0, 460, v.getWidth(), 1));
    EXPECT_TRUE (v.getRightScale().getShowPointerValue());
    EXPECT_TRUE (v.getLeftScale().getShowPointerValue());
    EXPECT_EQ (v.getRightScale().getPointerY(), 360.0f);

    // A pointer at rest: the ticks change nothing and repaint nothing.
    window.paintPendingRepaints();
    window.resetRepaintCounters();
    s.tick (10);
    EXPECT_EQ (window.getNumRepaintRequests(), 0);

    // It moves: the line follows, and only the line and the scales are repainted.
    window.moveTo ({ 400.0f, 520.0f });
    window.resetRepaintCounters();
    e.timerCallback();
    EXPECT_EQ (v.getHoverLine().getY(), 480);
    EXPECT_LT (window.getPendingRepaints().getBounds().getHeight(), 900);

    // Over the strip at the top, and outside the window: no line.
    window.moveTo ({ 400.0f, 100.0f });
    e.timerCallback();
    EXPECT_FALSE (v.getHoverLine().isVisible());
    EXPECT_FALSE (v.getRightScale().getShowPointerValue());
    window.moveTo ({ 400.0f, 500.0f });
    e.timerCallback();
    ASSERT_TRUE (v.getHoverLine().isVisible());
    window.leave();
    e.timerCallback();
    EXPECT_FALSE (v.getHoverLine().isVisible());
    EXPECT_FALSE (v.getLeftScale().getShowPointerValue());
}
} // namespace
