// The grid, the time line, the scales and the meters together, placed as the
// editor places them in a 1600 x 700 visualisation with two channels: one
// picture to judge them by, and the check that the meters' colour steps meet
// the grid's ticks.
#include "visualisation/GraphBackground.h"
#include "visualisation/HorizontalLines.h"
#include "visualisation/MeterComponent.h"
#include "visualisation/MultimeterComponent.h"
#include "visualisation/PictureHelpers.h"
#include "visualisation/VerticalScale.h"

#include "lookandfeel/Palette.h"
#include "support/gui/Snapshots.h"

#include <gtest/gtest.h>

namespace
{
using namespace tarn::test;

struct Sketch final : juce::Component
{
    Sketch()
    {
        for (auto* scale : { &leftScale, &rightScale })
        {
            scale->setScalingRange (10.0f, 100.0f);
            scale->setHighlightFirstLabel (false);
        }
        for (auto* meter : { &left, &right })
            addAndMakeVisible (*meter);
        addAndMakeVisible (reduction);
        addAndMakeVisible (background);
        addAndMakeVisible (lines);
        addAndMakeVisible (leftScale);
        addAndMakeVisible (rightScale);
        setSize (1600, 700);

        background.setEndTime (3725000);
        left.update (0, -2.5f);
        left.update (1, -0.4f);
        right.update (0, -7.0f);
        right.update (1, 0.0f);
        right.setDisplayedIndex (1);
        reduction.feedReduction (3.0f);
    }

    void resized() override
    {
        // Three meters (two channels and the reduction): 15 wide, 10 apart.
        background.setBounds (0, 50, 1460, 650);
        leftScale.setBounds (1465, 100, 20, 600);
        left.setBounds (1485, 100, 15, 600);
        right.setBounds (1510, 100, 15, 600);
        reduction.setBounds (1535, 100, 15, 600);
        rightScale.setBounds (1550, 100, 20, 600);
        lines.setBounds (0, 100, 1550, 600);
        lines.setLayout (15, 3, 10, 1460);
        lines.setPositions (rightScale.getLabelPositions());
    }

    void paint (juce::Graphics& g) override { g.fillAll (Palette::deepPurple); }

    std::shared_ptr<ScalingValueConverter> converter = std::make_shared<ScalingValueConverter> (16.0f, 50.0f);
    GraphBackground background { converter };
    HorizontalLines lines;
    VerticalScale leftScale { converter }, rightScale { converter };
    MultimeterComponent left { converter, rightScale, 20, 2 }, right { converter, rightScale, 20, 2 };
    MeterComponent reduction { converter };
};
} // namespace

TEST (VisualisationSketch, MeterStepsMeetTheGridTicks)
{
    Sketch sketch;
    const auto pictures = snapshot (sketch, "visualisation/Visualisation-sketch");
    const auto tick = over (Palette::deepPurple, sketch.lines.getLineColour());

    for (const auto& [image, s] : { std::pair { pictures.scale1, 1 }, std::pair { pictures.scale2, 2 } })
    {
        SCOPED_TRACE (s);
        // Below the bar's top every tick row starts a new step of the meter:
        // the rows above and below the tick differ in colour.
        for (auto position : sketch.rightScale.getSortedLabelPositions())
        {
            const auto y = 100 + (int) position;
            if (position <= 9.0f || (int) position <= 200) // the 0 dB label has no tick; stay below the bar top
                continue;
            for (auto x : { 1490, 1515 })
            {
                EXPECT_FALSE (pixelIs (image, x * s, y * s, tick)) << x << ", " << y; // ticks drawn over a bar blend with it
                EXPECT_NE (image.getPixelAt (x * s, y * s - 1), image.getPixelAt (x * s, (y + 1) * s)) << x << ", " << y;
            }
        }
        // Outside the meters the ticks sit on the background at the same rows.
        EXPECT_TRUE (pixelIs (image, 1505 * s, (100 + (int) sketch.rightScale.getSortedLabelPositions()[3]) * s, Palette::deepPurple));
        // The output of the right channel reached 0 dBFS: its red mark at the top of the meter.
        EXPECT_TRUE (pixelIs (image, 1517 * s, 101 * s, Palette::alertRed));
    }
}
