// The per-channel peak meters and the gain-reduction meter.
#include "visualisation/MeterComponent.h"
#include "visualisation/MultimeterComponent.h"
#include "visualisation/PictureHelpers.h"
#include "visualisation/VerticalScale.h"

#include "lookandfeel/Palette.h"
#include "support/gui/HeadlessWindow.h"
#include "support/gui/Snapshots.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
using namespace tarn::test;

constexpr float minusInf = -std::numeric_limits<float>::infinity();

// A meter as the editor builds it: 15 x 600 beside a 600-pixel scale, V = 16.
struct Meter
{
    explicit Meter (float v = 16.0f, int height = 600)
    {
        scale.setSize (20, height);
        meter.setSize (15, height);
    }

    float db (int entry) const { return converter->getVerticalScaling() * std::log10 (meter.getLevel (entry)); }

    std::shared_ptr<ScalingValueConverter> converter = std::make_shared<ScalingValueConverter> (16.0f);
    VerticalScale scale { converter };
    MultimeterComponent meter { converter, scale, 20, 2 };
};

// The ramp colour a step takes (its colour at the step's lower edge).
juce::Colour rampAt (const MultimeterComponent::ColourSet& colours, float position)
{
    const auto bottom = colours.base.withMultipliedBrightness (0.7f);
    const auto top = colours.top.withMultipliedBrightness (2.0f);
    return position <= 0.0f ? bottom : bottom.interpolatedWith (top, std::min (position, 1.0f));
}

// The level whose bar top (or peak mark) lies on a whole pixel of a
// 600-pixel meter at V = 16, so that the 1.5-pixel marks cover whole rows.
float levelWithTopAt (int top) { return 16.0f * std::log10 ((600.0f - (float) top) / 600.0f); }
} // namespace

TEST (MultimeterComponent, ABarStandsAtTheLevelsProportion)
{
    Meter m;
    m.meter.update (0, -6.0f);
    EXPECT_NEAR (m.meter.getLevel (0), std::pow (10.0f, -6.0f / 16.0f), 1.0e-6f); // 0.42 of the height
    EXPECT_NEAR (m.meter.getLevel (0), 0.4217f, 1.0e-4f);
    EXPECT_EQ (m.meter.getPeak (0), m.meter.getLevel (0));
    EXPECT_EQ (m.meter.getLevel (1), 0.0f); // the other entry is untouched

    // A level that stays keeps the bar where it is (no fall below what it is fed).
    for (int i = 0; i < 10; ++i)
        m.meter.update (0, -6.0f);
    EXPECT_NEAR (m.meter.getLevel (0), 0.4217f, 1.0e-4f);
    EXPECT_EQ (m.meter.getPeakAlpha (0), 1.0f);

    // Above 0 dBFS the bar fills the meter; NaN counts as silence.
    m.meter.update (1, 3.0f);
    EXPECT_EQ (m.meter.getLevel (1), 1.0f);
    m.meter.update (1, std::numeric_limits<float>::quiet_NaN());
    EXPECT_LT (m.meter.getLevel (1), 1.0f);
    m.meter.update (7, 0.0f); // no such entry: ignored
}

TEST (MultimeterComponent, FallsTwentyDecibelsInTheFallTime)
{
    Meter m;
    EXPECT_NEAR (m.meter.getFallPerUpdate(), 0.2353f, 1.0e-4f); // 20 ms * 20 dB / 1700 ms
    m.meter.update (0, 0.0f);
    m.meter.update (1, -3.0f);
    float previousAlpha = 1.0f;
    for (int i = 0; i < 85; ++i)
    {
        m.meter.update (0, minusInf);
        // The peak mark fades as the bar falls away from it.
        EXPECT_LT (m.meter.getPeakAlpha (0), previousAlpha) << i;
        previousAlpha = m.meter.getPeakAlpha (0);
    }
    EXPECT_NEAR (m.db (0), -20.0f, 0.01f);
    EXPECT_NEAR (m.meter.getPeakAlpha (0), std::pow (10.0f, -20.0f / 16.0f), 1.0e-3f); // the proportion the bar kept
    EXPECT_EQ (m.meter.getPeak (0), 1.0f);
    // Each entry falls with its own updates only.
    EXPECT_NEAR (m.db (1), -3.0f, 1.0e-4f);

    // The step follows the editor's tick: 50 ms gives 0.588 dB.
    m.meter.setUpdateIntervalMs (50);
    EXPECT_NEAR (m.meter.getFallPerUpdate(), 0.5882f, 1.0e-4f);
    m.meter.update (0, minusInf);
    EXPECT_NEAR (m.db (0), -20.5882f, 0.01f);
}

TEST (MultimeterComponent, PeakMarksDisappearAndAnIdleMeterStopsRepainting)
{
    Meter m;
    HeadlessWindow window (m.meter);
    m.meter.update (0, 0.0f);
    m.meter.update (1, -6.0f); // a lower peak fades out as well
    int updates = 0;
    while ((m.meter.getLevel (0) > 0.0f || m.meter.getLevel (1) > 0.0f) && updates < 1000)
    {
        m.meter.update (0, minusInf);
        m.meter.update (1, minusInf);
        ++updates;
    }
    // The bars reach the bottom (the lowest level, -110.8 dB at V = 16) after
    // about 470 updates; the marks go with them.
    EXPECT_GT (updates, 400);
    EXPECT_LT (updates, 500);
    for (int entry : { 0, 1 })
    {
        EXPECT_EQ (m.meter.getPeak (entry), 0.0f);
        EXPECT_EQ (m.meter.getPeakAlpha (entry), 0.0f);
    }

    window.paintPendingRepaints();
    window.resetRepaintCounters();
    for (int i = 0; i < 50; ++i)
    {
        m.meter.update (0, minusInf);
        m.meter.update (1, minusInf);
        m.meter.setDisplayedIndex (0);
    }
    EXPECT_EQ (window.getNumRepaintRequests(), 0);
    m.meter.update (1, -20.0f);
    EXPECT_EQ (window.getNumRepaintRequests(), 1);
}

TEST (MultimeterComponent, FollowsAChangeOfTheVerticalFactor)
{
    Meter m;
    m.meter.update (0, -6.0f);
    m.converter->setVerticalScaling (32.0f);
    // Still -6 dB, now at 10^(-6 / 32) of the height.
    EXPECT_NEAR (m.meter.getLevel (0), std::pow (10.0f, -6.0f / 32.0f), 1.0e-5f);
    EXPECT_NEAR (m.meter.getPeak (0), std::pow (10.0f, -6.0f / 32.0f), 1.0e-5f);
}

TEST (MultimeterComponent, AMeterThatIsGoneIsNotCalled)
{
    auto converter = std::make_shared<ScalingValueConverter> (16.0f);
    VerticalScale scale (converter);
    const auto before = converter->getNumListeners();
    {
        auto meter = std::make_shared<MultimeterComponent> (converter, scale, 20, 2);
        EXPECT_EQ (converter->getNumListeners(), before + 1);
    }
    EXPECT_EQ (converter->getNumListeners(), before);
    converter->setVerticalScaling (20.0f); // would touch a deleted meter otherwise
}

TEST (MultimeterComponent, DrawsStepsAtTheGridAndTheMarks)
{
    Meter m;
    m.meter.update (0, levelWithTopAt (210)); // -3 dB
    m.meter.update (1, levelWithTopAt (494)); // -12 dB
    Backdrop backdrop (m.meter);
    const auto pictures = snapshot (backdrop, "visualisation/MultimeterComponent-limiter");

    const auto cyan = m.meter.getColourSet (0);
    const auto& positions = m.scale.getSortedLabelPositions();
    const auto barTop = 210;
    const auto firstStepEnd = *std::find_if (positions.begin(), positions.end(), [&] (float p) { return std::floor (p) > barTop; });

    for (const auto& [image, s] : { std::pair { pictures.scale1, 1 }, std::pair { pictures.scale2, 2 } })
    {
        SCOPED_TRACE (s);
        EXPECT_TRUE (pixelIs (image, 7 * s, 100 * s, Palette::deepPurple));   // above the bar
        // The top step takes the ramp's colour at its lower edge, the grid line below it.
        EXPECT_TRUE (pixelIs (image, 7 * s, (barTop + 3) * s, rampAt (cyan, 1.0f - std::floor (firstStepEnd) / 600.0f)));
        EXPECT_TRUE (pixelIs (image, 7 * s, (int) std::floor (firstStepEnd) * s - 1, rampAt (cyan, 1.0f - std::floor (firstStepEnd) / 600.0f)));
        EXPECT_FALSE (pixelIs (image, 7 * s, (int) std::floor (firstStepEnd) * s, rampAt (cyan, 1.0f - std::floor (firstStepEnd) / 600.0f)));
        // The bottom step, darkest, reaches the bottom.
        EXPECT_TRUE (pixelIs (image, 7 * s, 600 * s - 1, rampAt (cyan, 0.0f)));
        // The limiter's peak mark on its bar top, the output's 1.5 pixels high below.
        EXPECT_TRUE (pixelIs (image, 0, barTop * s, cyan.mark));
        EXPECT_TRUE (pixelIs (image, 14 * s, 494 * s, Palette::signalLavender));
    }
    // The 1.5-pixel mark covers one whole row and half the next; at twice the pixels three whole rows.
    EXPECT_EQ (boundsOfColour (pictures.scale1, Palette::signalLavender), juce::Rectangle<int> (0, 494, 15, 1));
    EXPECT_EQ (boundsOfColour (pictures.scale2, Palette::signalLavender), juce::Rectangle<int> (0, 988, 30, 3));
}

TEST (MultimeterComponent, SwitchingTheDisplayedEntryShowsTheOtherBarAtOnce)
{
    Meter m;
    m.meter.update (0, levelWithTopAt (210));
    m.meter.update (1, levelWithTopAt (494));
    Backdrop backdrop (m.meter);
    HeadlessWindow window (backdrop);
    window.paintPendingRepaints();
    window.resetRepaintCounters();

    m.meter.setDisplayedIndex (1);
    EXPECT_EQ (window.getNumRepaintRequests(), 1);
    const auto pictures = snapshot (backdrop, "visualisation/MultimeterComponent-output");
    const auto violet = m.meter.getColourSet (1);
    for (const auto& [image, s] : { std::pair { pictures.scale1, 1 }, std::pair { pictures.scale2, 2 } })
    {
        SCOPED_TRACE (s);
        // Between the two bar tops: background now, with the limiter's mark still above.
        EXPECT_TRUE (pixelIs (image, 7 * s, 300 * s, Palette::deepPurple));
        EXPECT_TRUE (pixelIs (image, 7 * s, 210 * s, Palette::signalCyan));
        // The output's bar in violet steps.
        const auto below = image.getPixelAt (7 * s, 599 * s);
        EXPECT_TRUE (pixelIs (image, 7 * s, 599 * s, rampAt (violet, 0.0f)))
            << below.toDisplayString (true);
        EXPECT_TRUE (pixelIs (image, 7 * s, 494 * s, Palette::signalLavender));
    }
    m.meter.setDisplayedIndex (5); // clamped to the last entry
    EXPECT_EQ (m.meter.getDisplayedIndex(), 1);
}

TEST (MultimeterComponent, MarksAnOverInRed)
{
    Meter m;
    m.meter.update (0, -0.1f);
    m.meter.update (1, 0.0f); // reaches 0 dBFS
    Backdrop backdrop (m.meter);
    const auto pictures = snapshot (backdrop, "visualisation/MultimeterComponent-over");
    for (const auto& [image, s] : { std::pair { pictures.scale1, 1 }, std::pair { pictures.scale2, 2 } })
    {
        SCOPED_TRACE (s);
        EXPECT_EQ (boundsOfColour (image, Palette::alertRed), juce::Rectangle<int> (0, 0, 15 * s, 4 * s));
    }
    // Just below 0 dBFS is no over; a warning level above it is marked yellow.
    m.meter.update (1, minusInf);
    for (int i = 0; i < 500; ++i)
        m.meter.update (1, minusInf);
    EXPECT_TRUE (boundsOfColour (renderComponent (backdrop), Palette::alertRed).isEmpty());
    m.meter.setWarnLevels (0, -1.0f, minusInf);
    EXPECT_FALSE (boundsOfColour (renderComponent (backdrop, 2.0f), Palette::noticeYellow).isEmpty());
}

TEST (MultimeterComponent, AMeterWithoutHeightDrawsOnlyItsBackground)
{
    auto converter = std::make_shared<ScalingValueConverter> (16.0f);
    VerticalScale scale (converter);
    MultimeterComponent meter (converter, scale, 20, 2);
    meter.setSize (15, 0);
    meter.update (0, 0.0f);
    meter.update (1, -6.0f);
    juce::Image image (juce::Image::ARGB, 15, 10, true);
    {
        juce::Graphics g (image);
        meter.paint (g);
    }
    EXPECT_EQ (boundsOfColour (image, Palette::deepPurple), image.getBounds());
}

TEST (MeterComponent, HangsTheReductionFromTheTop)
{
    auto converter = std::make_shared<ScalingValueConverter> (16.0f);
    MeterComponent meter (converter);
    meter.setSize (15, 600);
    HeadlessWindow window (meter);
    window.paintPendingRepaints();
    window.resetRepaintCounters();

    meter.feedReduction (6.0f); // 1 - 10^(-6 / 16) = 0.578 of the height
    EXPECT_NEAR (meter.getReductionProportion(), 0.5783f, 1.0e-4f);
    EXPECT_EQ (window.getNumRepaintRequests(), 1);

    const auto pictures = snapshot (meter, "visualisation/MeterComponent-reduction");
    const auto pink = over (Palette::deepPurple, Palette::reductionPink.withAlpha (0x66));
    for (const auto& [image, s] : { std::pair { pictures.scale1, 1 }, std::pair { pictures.scale2, 2 } })
    {
        SCOPED_TRACE (s);
        EXPECT_TRUE (pixelIs (image, 7 * s, 0, pink));
        EXPECT_TRUE (pixelIs (image, 7 * s, 346 * s - 1, pink));
        EXPECT_TRUE (pixelIs (image, 7 * s, 348 * s, Palette::deepPurple));
    }

    // Less reduction lets the bar fall 0.07 per tick; none at all as well.
    meter.feedReduction (1.0f);
    EXPECT_NEAR (meter.getReductionProportion(), 0.5083f, 1.0e-4f);
    meter.feedReduction (minusInf);
    EXPECT_NEAR (meter.getReductionProportion(), 0.4383f, 1.0e-4f);
    for (int i = 0; i < 10; ++i)
        meter.feedReduction (minusInf);
    EXPECT_EQ (meter.getReductionProportion(), 0.0f);

    // Idle: nothing changes, nothing is repainted.
    window.paintPendingRepaints();
    window.resetRepaintCounters();
    for (int i = 0; i < 10; ++i)
        meter.feedReduction (minusInf);
    meter.update();
    EXPECT_EQ (window.getNumRepaintRequests(), 0);

    // Zero height: only the background.
    meter.setReductionProportion (0.5f);
    meter.setSize (15, 0);
    juce::Image image (juce::Image::ARGB, 15, 10, true);
    {
        juce::Graphics g (image);
        meter.paint (g);
    }
    EXPECT_EQ (boundsOfColour (image, Palette::deepPurple), image.getBounds());
}
