// The time line, the graph background that holds it and the decibel grid.
#include "visualisation/GraphBackground.h"
#include "visualisation/HorizontalLines.h"
#include "visualisation/PictureHelpers.h"
#include "visualisation/TimeLine.h"
#include "visualisation/VerticalScale.h"

#include "lookandfeel/Palette.h"
#include "support/gui/HeadlessWindow.h"
#include "support/gui/Snapshots.h"

#include <gtest/gtest.h>

namespace
{
using namespace tarn::test;
} // namespace

TEST (TimeLine, ChoosesTheLabelIntervalForTheZoom)
{
    struct Case
    {
        float msPerPixel;
        int intervalMs, decimals;
    };
    // N = 72 pixels' worth of milliseconds decides.
    const Case cases[] = {
        { 1.0f, 500, 1 },        // N = 72
        { 2.78f, 500, 1 },       // 200
        { 2.8f, 1000, 0 },       // 201
        { 6.0f, 1000, 0 },       // 432: the closest zoom, a label every second
        { 16.67f, 1000, 0 },     // 1200
        { 16.7f, 2000, 0 },      // 1202
        { 27.0f, 2000, 0 },      // 1944
        { 28.0f, 5000, 0 },      // 2016
        { 50.0f, 5000, 0 },      // 3600: the default zoom, every 5 s
        { 55.6f, 10000, 0 },     // 4003
        { 139.0f, 20000, 0 },    // 10008
        { 417.0f, 60000, 0 },    // 30024
        { 556.0f, 80000, 0 },    // 40032: 8 * 10 000
        { 1000.0f, 140000, 0 },  // 72000: 14 * 10 000
    };
    for (const auto& c : cases)
    {
        TimeLine line;
        line.setRange (0, c.msPerPixel);
        EXPECT_EQ (line.getIntervalMs(), c.intervalMs) << c.msPerPixel;
        EXPECT_EQ (line.getDecimals(), c.decimals) << c.msPerPixel;
    }

    // Up to 60 ms in 72 pixels the interval stays as it was.
    TimeLine line;
    line.setRange (0, 50.0f);
    line.setRange (0, 0.5f);
    EXPECT_EQ (line.getIntervalMs(), 5000);
    EXPECT_EQ (line.getMsPerPixel(), 0.5f);
}

TEST (TimeLine, FormatsLabelsWithHoursOnlyWhenThereAreSome)
{
    const std::tuple<double, int, const char*> cases[] = {
        { 0.0, 0, "00:00" },       { 5.0, 0, "00:05" },         { 59.9, 0, "00:59" }, // whole seconds by truncation
        { 90.0, 0, "01:30" },      { 3600.0, 0, "1:00:00" },    { 3605.0, 0, "1:00:05" },
        { 3720.0, 0, "1:02:00" },  { 36000.0, 0, "10:00:00" },  { 5.5, 1, "00:05.5" },
        { 65.5, 1, "01:05.5" },    { 59.96, 1, "01:00.0" },     { 3599.5, 1, "59:59.5" },
    };
    for (const auto& [seconds, decimals, text] : cases)
        EXPECT_EQ (formatTimeLabel (seconds, decimals), juce::String (text)) << seconds;
}

TEST (TimeLine, TicksEveryIntervalBackFromTheEndButNotBeforeZero)
{
    TimeLine line;
    line.setSize (1600, 650);
    line.setRange (12345, 50.0f);
    // The tick nearest the end is 10 s, 46.9 pixels left of the edge; then every 100 pixels.
    const auto ticks = line.getTicks();
    ASSERT_EQ (ticks.size(), 3u);
    EXPECT_EQ (ticks[0].x, 1553.0f);
    EXPECT_EQ (ticks[0].seconds, 10.0);
    EXPECT_EQ (ticks[1].x, 1453.0f);
    EXPECT_EQ (ticks[2].x, 1353.0f);
    EXPECT_EQ (ticks[2].seconds, 0.0);

    // Later in a session: the line is full, 17 ticks across 1600 pixels.
    line.setRange (3725000, 50.0f);
    EXPECT_EQ (line.getTicks().size(), 17u);
    EXPECT_EQ (formatTimeLabel (line.getTicks().front().seconds, 0), "1:02:05");
}

TEST (TimeLine, ANarrowLineStillHasTheNearestTickAndOneMore)
{
    TimeLine line;
    line.setSize (50, 100);
    line.setRange (62000, 50.0f); // 100 pixels between ticks, wider than the line
    const auto ticks = line.getTicks();
    ASSERT_EQ (ticks.size(), 2u);
    EXPECT_EQ (ticks[0].x, 10.0f);
    EXPECT_EQ (ticks[0].seconds, 60.0);
    EXPECT_EQ (ticks[1].x, -90.0f);

    const auto image = renderComponent (line, 2.0f);
    EXPECT_TRUE (pixelIsAtScale (image, 2.0f, 10.5f, 80.0f, Palette::mutedPurple));
}

TEST (TimeLine, RepaintsOnlyWhenItsRangeChanges)
{
    TimeLine line;
    line.setSize (400, 300);
    HeadlessWindow window (line);
    line.setRange (10000, 50.0f);
    window.paintPendingRepaints();
    window.resetRepaintCounters();

    line.setRange (10000, 50.0f);
    EXPECT_EQ (window.getNumRepaintRequests(), 0);
    // Scrolled: the ticks and labels only, where they were and are.
    line.setRange (10040, 50.0f);
    EXPECT_GT (window.getNumRepaintRequests(), 0);
    EXPECT_FALSE (window.getPendingRepaints().containsRectangle (line.getLocalBounds()));
    for (const auto& tick : line.getTicks())
        EXPECT_TRUE (window.getPendingRepaints().containsPoint ({ (int) tick.x, 150 })) << tick.x;
    // Zoomed: everything.
    window.paintPendingRepaints();
    line.setRange (10040, 20.0f);
    EXPECT_TRUE (window.getPendingRepaints().containsRectangle (line.getLocalBounds()));
    line.setRange (10040, std::numeric_limits<float>::quiet_NaN()); // ignored
    EXPECT_EQ (line.getMsPerPixel(), 20.0f);
}

TEST (TimeLine, Pictures)
{
    struct Case
    {
        const char* name;
        juce::int64 endMs;
        float msPerPixel;
        const char* firstLabel;
    };
    const Case cases[] = {
        { "TimeLine-hour", 3725000, 50.0f, "1:02:05" },
        { "TimeLine-start", 12345, 50.0f, "00:10" },
        { "TimeLine-closest-zoom", 95500, 6.0f, "01:36" },
        { "TimeLine-half-seconds", 7250, 2.0f, "00:07.5" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TimeLine line;
        line.setSize (1600, 650);
        line.setRange (c.endMs, c.msPerPixel);
        Backdrop backdrop (line);
        const auto pictures = snapshot (backdrop, juce::String ("visualisation/") + c.name);
        const auto ticks = line.getTicks();
        ASSERT_FALSE (ticks.empty());
        EXPECT_EQ (formatTimeLabel (ticks[0].seconds, line.getDecimals()), c.firstLabel);

        // A column between two ticks.
        int between = 700;
        while (std::any_of (ticks.begin(), ticks.end(), [&] (const TimeLine::Tick& t) { return std::abs (t.x - (float) between) < 3.0f; }))
            ++between;

        for (const auto& [image, s] : { std::pair { pictures.scale1, 1 }, std::pair { pictures.scale2, 2 } })
        {
            SCOPED_TRACE (s);
            // The axis at 44, one pixel (two at scale 2), crisp.
            EXPECT_TRUE (pixelIs (image, between * s, 44 * s, Palette::mutedPurple));
            EXPECT_TRUE (pixelIs (image, between * s, 45 * s - 1, Palette::mutedPurple));
            EXPECT_TRUE (pixelIs (image, between * s, 44 * s - 1, Palette::deepPurple));
            EXPECT_TRUE (pixelIs (image, between * s, 45 * s, Palette::deepPurple));
            for (const auto& tick : ticks)
            {
                if (tick.x < 0.0f || tick.x >= 1600.0f)
                    continue;
                const auto x = (int) tick.x;
                // A vertical line over the whole height, background beside it.
                EXPECT_TRUE (pixelIs (image, x * s, 300 * s, Palette::mutedPurple)) << x;
                EXPECT_TRUE (pixelIs (image, x * s + s - 1, 600 * s, Palette::mutedPurple)) << x;
                if (x > 0)
                {
                    EXPECT_TRUE (pixelIs (image, x * s - 1, 300 * s, Palette::deepPurple)) << x;
                }
                // Its label right of it, above the axis, within the label box.
                if (x + 62 <= 1600)
                {
                    const auto ink = inkBounds (image, juce::Rectangle<int> (x + 1, 0, 62, 44) * s, Palette::deepPurple, 25);
                    ASSERT_FALSE (ink.isEmpty()) << x;
                    EXPECT_GE (ink.getX(), (x + 2) * s) << x;
                    EXPECT_GE (ink.getY(), 12 * s) << x;
                    EXPECT_LE (ink.getBottom(), 42 * s) << x;
                }
            }
        }
    }
}

TEST (GraphBackground, GivesTheTimeLineItsAreaAndTheConvertersZoom)
{
    auto converter = std::make_shared<ScalingValueConverter> (16.0f, 6.0f);
    GraphBackground background (converter);
    background.setBounds (0, 50, 1460, 650);
    EXPECT_EQ (background.getTimeLine().getBounds(), juce::Rectangle<int> (0, 0, 1460, 650));
    background.setEndTime (95500);
    EXPECT_EQ (background.getTimeLine().getEndTimeMs(), 95500);
    EXPECT_EQ (background.getTimeLine().getMsPerPixel(), 6.0f);
    EXPECT_EQ (background.getTimeLine().getIntervalMs(), 1000);
    bool clicks = true, childClicks = true;
    background.getInterceptsMouseClicks (clicks, childClicks);
    EXPECT_FALSE (clicks);
    EXPECT_FALSE (childClicks);
}

namespace
{
// The grid as the editor lays it out for a 1600 x 700 window with two
// channels: bounds (0, 100, 1550, 600), three meter columns of 15 pixels with
// gaps of 10, a graph 1460 wide; label heights from a 600-pixel scale at V = 16.
struct Grid
{
    Grid()
    {
        scale.setSize (20, 600);
        lines.setSize (1550, 600);
        lines.setLayout (15, 3, 10, 1460);
        lines.setPositions (scale.getLabelPositions());
    }

    std::shared_ptr<ScalingValueConverter> converter = std::make_shared<ScalingValueConverter> (16.0f);
    VerticalScale scale { converter };
    HorizontalLines lines;
};
} // namespace

TEST (HorizontalLines, ShadesEveryOtherGapAndTicksTheMeterColumns)
{
    Grid grid;
    const auto& positions = grid.lines.getPositions();
    ASSERT_EQ (positions.size(), grid.scale.getSortedLabelPositions().size()); // the repeated 0 dB dropped
    Backdrop backdrop (grid.lines);
    const auto pictures = snapshot (backdrop, "visualisation/HorizontalLines-grid");

    const auto band = over (Palette::deepPurple, grid.lines.getBandColour());
    const auto tick = over (Palette::deepPurple, grid.lines.getLineColour());
    for (const auto& [image, s] : { std::pair { pictures.scale1, 1 }, std::pair { pictures.scale2, 2 } })
    {
        SCOPED_TRACE (s);
        for (size_t i = 0; i + 1 < positions.size(); ++i)
        {
            const auto middle = (int) ((positions[i] + positions[i + 1]) / 2.0f);
            // Shaded from the 0 dB gap down, every other one, up to the graph's width.
            EXPECT_TRUE (pixelIs (image, 700 * s, middle * s, i % 2 == 0 ? band : juce::Colour (Palette::deepPurple))) << i;
            EXPECT_TRUE (pixelIs (image, 1465 * s, middle * s, Palette::deepPurple)) << i;
        }
        for (auto position : positions)
        {
            const auto y = (int) position;
            for (auto x : { 1535, 1549, 1510, 1485 })
                EXPECT_TRUE (pixelIs (image, x * s, y * s, y <= 9 ? juce::Colour (Palette::deepPurple) : tick)) << x << ", " << y;
            EXPECT_FALSE (pixelIs (image, 1530 * s, y * s, tick)) << y; // the gap between columns
            EXPECT_FALSE (pixelIs (image, 1470 * s, y * s, tick)) << y; // left of the last column
        }
    }
}

TEST (HorizontalLines, AHighlightReplacesTheTicksNearIt)
{
    Grid grid;
    const auto highlighted = grid.lines.getPositions()[3];
    grid.lines.setHighlightColour (juce::Colours::white.withAlpha ((juce::uint8) 0x64));
    grid.lines.setHighlightPosition (highlighted + 2.0f);
    Backdrop backdrop (grid.lines);
    const auto image = renderComponent (backdrop, 2.0f);
    const auto y = (int) (highlighted + 2.0f);
    EXPECT_TRUE (pixelIsAtScale (image, 2.0f, 100, (float) y, over (Palette::deepPurple, juce::Colours::white.withAlpha ((juce::uint8) 0x64))));
    const auto tick = over (Palette::deepPurple, grid.lines.getLineColour());
    EXPECT_FALSE (pixelIsAtScale (image, 2.0f, 1540, (float) (int) highlighted, tick)); // within 10 px: no tick
    EXPECT_TRUE (pixelIsAtScale (image, 2.0f, 1540, (float) (int) grid.lines.getPositions()[5], tick));

    // New positions (a new factor) drop the highlight.
    grid.lines.setPositions (grid.scale.getLabelPositions());
    EXPECT_EQ (grid.lines.getHighlightPosition(), -1.0f);
}
