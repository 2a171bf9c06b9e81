// The shared level and time mapping, the scale's labels and the dragging of
// the scale.
#include "visualisation/PictureHelpers.h"
#include "visualisation/ScalingValueConverter.h"
#include "visualisation/VerticalScale.h"

#include "lookandfeel/Palette.h"
#include "support/gui/HeadlessWindow.h"
#include "support/gui/Snapshots.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

namespace
{
using tarn::test::HeadlessWindow;

// Used both as a level, where -inf dB is silence and must land on the bottom edge, and as a factor
// the converter must refuse or replace.
constexpr float inf = std::numeric_limits<float>::infinity();
constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();

// A shared pointer because the scale and the test hold the same converter: the test changes a
// factor and checks that the scale follows.
std::shared_ptr<ScalingValueConverter> converterWith (float vertical, float horizontal = 50.0f)
{
    return std::make_shared<ScalingValueConverter> (vertical, horizontal);
}

// The labels as the straightforward walk builds them: every whole decibel
// from the top down, then up to 0 dB. The scale skips ahead between labels;
// it must produce exactly these.
std::vector<ScaleLabel> referenceLabels (float v, float h, float top = 0.0f)
{
    // The spacing rule: span is the height from the top level down to the bottom, split into
    // floor(span × 12 / h) rows but at least one, so labels sit at least about a twelfth of the
    // height apart; with h = 240 and top 0 dB, span = 240, rows = 12 and s = 20.
    const ScalingValueConverter c (v);
    const auto a = top == 0.0f ? 0.0f : c.levelToProportion (top);
    const auto span = (1.0f - a) * h;
    // With no height, span / h would be NaN; one row keeps s finite.
    const auto rows = h > 0.0f ? std::max (1, (int) std::floor (span * 12.0f / h)) : 1;
    const auto s = span / (float) rows;
    std::vector<ScaleLabel> labels;
    // Starting far above the scale makes the first level of the downward pass always get a label.
    auto last = -1000.0f;
    // Downward pass: each whole decibel until the converter's lowest level, kept only when it lies
    // more than s below the last label.
    for (double level = top; level >= c.getLowestLevel(); level -= 1.0)
    {
        const auto y = h - c.levelToProportion ((float) level) * h;
        if (y > last + s)
        {
            labels.push_back ({ y, formatScaleValue ((float) level) });
            last = y;
        }
    }
    // Upward pass back to 0 dB, kept only when more than s above the last label; with top 0 dB it
    // only sees 0 dB, which the bottom label is far enough below, so 0 dB appears twice.
    bool atTop = false;
    for (double level = top; level <= 0.0; level += 1.0)
    {
        const auto y = h - c.levelToProportion ((float) level) * h;
        if (last - s > y)
        {
            labels.push_back ({ y, formatScaleValue ((float) level) });
            last = y;
            atTop = atTop || y == 0.0f;
        }
    }
    // A top at 0 pixels that neither pass reached still gets a 0 dB label.
    if (! atTop)
        labels.push_back ({ 0.0f, "0" });
    return labels;
}

// A scale placed as in the editor (below 100 pixels of graph header) in a
// parent, so that the pointer can go above and below it.
struct ScaleInParent final : juce::Component
{
    // The range 10 to 100 is what the drag tests clamp to; the 100 pixels left above and below the
    // scale let the pointer leave it at both ends.
    explicit ScaleInParent (std::shared_ptr<ScalingValueConverter> c, int scaleHeight = 600) : scale (std::move (c))
    {
        scale.setScalingRange (10.0f, 100.0f);
        addAndMakeVisible (scale);
        setSize (100, scaleHeight + 200);
        scale.setBounds (40, 100, 20, scaleHeight);
    }
    // x = 50 is the middle of the 20-pixel scale placed at x = 40; heights are shifted by the 100
    // pixels above the scale.
    juce::Point<float> at (float yInScale) const { return { 50.0f, 100.0f + yInScale }; }

    VerticalScale scale;
};
} // namespace

// The heights follow y = h × (1 − 10^(level / V)): V = 20, -6 dB gives 10^-0.3 = 0.5012 and 240 ×
// 0.4988 = 119.715; levels above 0 dB stop at the top.
TEST (ScalingValueConverter, MapsLevelsToHeights)
{
    struct Case
    {
        float v, h, level, y;
    };
    const Case cases[] = {
        { 20, 240, -6, 119.7151f }, // half way, as the amplitude halves
        { 20, 240, 0, 0 },
        { 20, 240, 3, 0 },          // above 0 dB: the top
        { 20, 240, -inf, 240 },
        { 20, 240, notANumber, 240 },      // a NaN level is silence
        { 16, 600, -6, 346.9818f },
        { 40, 240, -6, 70.0930f },  // a larger factor lifts low levels
        { 20, 0, -6, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "V " << c.v << ", h " << c.h << ", level " << c.level);
        const ScalingValueConverter converter (c.v);
        EXPECT_NEAR (converter.levelToY (c.level, c.h), c.y, 1.0e-3f);
    }
}

// The inverse, level = V × log10(1 − y / h): at the bottom log10(0) is -inf, so the converter
// returns its finite lowest level instead.
TEST (ScalingValueConverter, PicksLevelsUnderThePointer)
{
    const ScalingValueConverter converter (20.0f);
    EXPECT_NEAR (converter.yToLevel (119.7151f, 240.0f), -6.0f, 1.0e-4f);
    EXPECT_FLOAT_EQ (converter.yToLevel (0.0f, 240.0f), 0.0f);
    EXPECT_FLOAT_EQ (converter.yToLevel (-30.0f, 240.0f), 0.0f); // above the top
    // The bottom and below it: the lowest level, -6.92369 V.
    EXPECT_NEAR (converter.getLowestLevel(), -6.92369f * 20.0f, 1.0e-3f);
    EXPECT_FLOAT_EQ (converter.yToLevel (240.0f, 240.0f), converter.getLowestLevel());
    EXPECT_FLOAT_EQ (converter.yToLevel (300.0f, 240.0f), converter.getLowestLevel());
    // No height: the lowest level, never NaN.
    EXPECT_FLOAT_EQ (converter.yToLevel (0.0f, 0.0f), converter.getLowestLevel());
    EXPECT_FLOAT_EQ (converter.yToLevel (10.0f, 0.0f), converter.getLowestLevel());
}

// An age moves left by age / horizontal factor pixels from the right edge: 5000 / 50 = 100, so
// 1460 becomes 1360.
TEST (ScalingValueConverter, MapsAgesToTheRightEdge)
{
    const ScalingValueConverter converter (16.0f, 50.0f);
    EXPECT_FLOAT_EQ (converter.ageToX (0.0, 1460.0f), 1460.0f);
    EXPECT_FLOAT_EQ (converter.ageToX (5000.0, 1460.0f), 1360.0f);
}

// The constructor swaps zero, negative, NaN and infinite factors for the defaults instead of
// throwing.
TEST (ScalingValueConverter, ReplacesUnusableFactorsFromASavedState)
{
    for (auto bad : { 0.0f, -5.0f, notANumber, inf })
    {
        const ScalingValueConverter converter (bad, bad);
        EXPECT_EQ (converter.getVerticalScaling(), ScalingValueConverter::defaultVerticalScaling) << bad;
        EXPECT_EQ (converter.getHorizontalScaling(), ScalingValueConverter::defaultHorizontalScaling) << bad;
    }
    // Values outside the drag range are kept: a drag clamps them later.
    EXPECT_EQ (ScalingValueConverter (400.0f).getVerticalScaling(), 400.0f);
}

// A refused factor throws, leaves the old value in place and calls no listener; the message names
// the vertical factor even for the NaN case.
TEST (ScalingValueConverter, RejectsAFactorNotAboveZero)
{
    ScalingValueConverter converter (16.0f);
    int calls = 0;
    const auto listener = converter.addListener ([&] { ++calls; });
    for (auto bad : { 0.0f, -1.0f, notANumber })
    {
        try
        {
            converter.setVerticalScaling (bad);
            ADD_FAILURE() << "no error for " << bad;
        }
        catch (const std::runtime_error& e)
        {
            EXPECT_STREQ (e.what(), "Vertical Scaling Value cannot be lower or equal to zero");
        }
    }
    EXPECT_THROW (converter.setVerticalScaling (inf), std::runtime_error);
    EXPECT_THROW (converter.setHorizontalScaling (0.0f), std::runtime_error);
    EXPECT_EQ (converter.getVerticalScaling(), 16.0f);
    EXPECT_EQ (calls, 0);
}

// Listeners run in the order they were added, and only when the value really changes.
TEST (ScalingValueConverter, CallsItsListenersInOrderAfterAChange)
{
    ScalingValueConverter converter (16.0f);
    std::vector<int> calls;
    auto first = converter.addListener ([&] { calls.push_back (1); });
    auto second = converter.addListener ([&] { calls.push_back (2); });

    converter.setVerticalScaling (20.0f);
    EXPECT_EQ (calls, (std::vector<int> { 1, 2 }));
    // The same value again notifies nobody.
    converter.setVerticalScaling (20.0f); // no change, no call
    EXPECT_EQ (calls.size(), 2u);

    // A registration ends with its owner: a component that is gone is not called.
    first.reset();
    converter.setVerticalScaling (30.0f);
    EXPECT_EQ (calls, (std::vector<int> { 1, 2, 2 }));
    {
        auto scoped = converter.addListener ([&] { calls.push_back (3); });
        // The registration inside the block is counted while it lives and dropped when it goes out
        // of scope.
        EXPECT_EQ (converter.getNumListeners(), 2);
    }
    EXPECT_EQ (converter.getNumListeners(), 1);
}

// Resetting the second registration from inside the first listener must stop the second from being
// called in the same round.
TEST (ScalingValueConverter, AListenerMayRemoveAnotherWhileCalled)
{
    ScalingValueConverter converter (16.0f);
    std::vector<int> calls;
    ScalingValueConverter::Listener second;
    auto first = converter.addListener ([&] { calls.push_back (1); second.reset(); });
    second = converter.addListener ([&] { calls.push_back (2); });
    converter.setVerticalScaling (20.0f);
    EXPECT_EQ (calls, (std::vector<int> { 1 }));

    // A registration may outlive its converter.
    auto orphan = std::make_unique<ScalingValueConverter> (16.0f);
    auto registration = orphan->addListener ([] {});
    orphan.reset();
    // After the converter is gone, the registration reports itself unregistered rather than
    // pointing at a dead converter.
    EXPECT_FALSE (registration.isRegistered());
}

TEST (FormatScaleValue, WholeNumbersNearWholeValuesOneDecimalElsewhere)
{
    // Positive values carry a plus sign, values of a hundred and more show whole numbers, and zero
    // and values that round to it show as an unsigned "0".
    const std::pair<float, const char*> cases[] = {
        { 100.4f, "+100" }, { 150.6f, "+151" }, { -150.6f, "-151" }, { 0.5f, "+0.5" }, { -1.1f, "-1.1" },
        { -1.9f, "-2" },    { -3.0f, "-3" },    { 12.0f, "+12" },    { 0.0f, "0" },     { -0.04f, "0" },
        { -6.92f, "-7" },   { -6.5f, "-6.5" },  { -inf, "-inf" },
    };
    for (const auto& [value, text] : cases)
        EXPECT_EQ (formatScaleValue (value), juce::String (text)) << value;
}

// Spacing 20 pixels: after -7 dB at 132.8 the next label must lie below 152.8, so -8 dB (144.5) is
// skipped and -9 dB (154.84) is taken.
TEST (VerticalScale, LabelsEveryWholeDecibelWhereThereIsRoom)
{
    // V = 20, 240 pixels: at least 20 pixels between labels; -6 dB (119.7)
    // is too close to -5 dB (105.0), so the next label is -7 dB.
    auto converter = converterWith (20.0f);
    VerticalScale scale (converter);
    scale.setSize (20, 240);

    const std::pair<float, const char*> expected[] = {
        { 0.0f, "0" },      { 26.1f, "-1" },     { 49.36f, "-2" },    { 70.09f, "-3" },
        { 105.04f, "-5" },  { 132.8f, "-7" },    { 154.84f, "-9" },   { 179.71f, "-12" },
        { 201.96f, "-16" }, { 223.01f, "-23" },  { 0.0f, "0" }, // the upward pass adds 0 dB again
    };
    const auto& labels = scale.getLabels();
    ASSERT_EQ (labels.size(), std::size (expected));
    for (size_t i = 0; i < labels.size(); ++i)
    {
        EXPECT_NEAR (labels[i].y, expected[i].first, 0.01f) << i;
        EXPECT_EQ (labels[i].text, juce::String (expected[i].second)) << i;
    }
    // The two 0 dB labels give a single position, so the sorted positions are one fewer than the
    // labels.
    EXPECT_EQ (scale.getSortedLabelPositions().size(), labels.size() - 1);
    EXPECT_EQ (scale.getSortedLabelPositions().front(), 0.0f);
}

TEST (VerticalScale, AnEmptyScaleHasOnlyZeroDecibelLabels)
{
    auto converter = converterWith (16.0f);
    VerticalScale scale (converter);
    // The scale has no size here, so every level maps to height 0.
    scale.updateLabels (0.0f);
    ASSERT_FALSE (scale.getLabels().empty());
    for (const auto& label : scale.getLabels())
    {
        EXPECT_EQ (label.y, 0.0f);
        EXPECT_EQ (label.text, "0");
    }
    // Drawing a scale of zero size must not throw.
    EXPECT_NO_THROW (tarn::test::renderComponent (scale));
}

TEST (VerticalScale, SkippingAheadGivesTheLabelsOfTheFullWalk)
{
    for (auto v : { 10.0f, 16.0f, 20.0f, 37.5f, 100.0f, 300.0f })
        for (auto h : { 1, 50, 240, 600, 700, 1000 })
            for (auto top : { 0.0f, -10.0f })
            {
                SCOPED_TRACE (testing::Message() << "V " << v << ", h " << h << ", top " << top);
                VerticalScale scale (converterWith (v));
                scale.setSize (20, h);
                scale.updateLabels (top);
                const auto expected = referenceLabels (v, (float) h, top);
                ASSERT_EQ (scale.getLabels().size(), expected.size());
                for (size_t i = 0; i < expected.size(); ++i)
                {
                    // Exact float equality: the skipping scale must compute each height exactly as
                    // the walk does.
                    EXPECT_EQ (scale.getLabels()[i].y, expected[i].y);
                    EXPECT_EQ (scale.getLabels()[i].text, expected[i].text);
                }
            }

    // A factor as large as a saved state may hold builds a handful of labels
    // instead of walking millions of decibels.
    VerticalScale scale (converterWith (1.0e6f));
    // With V = 1e6 the lowest level is millions of decibels down, so a one-decibel walk would not
    // finish in reasonable time.
    scale.setSize (20, 700);
    EXPECT_GE (scale.getLabels().size(), 3u);
    EXPECT_LE (scale.getLabels().size(), 20u);
}

TEST (VerticalScale, BuildsItsLabelsOnlyWhenTheFactorOrTheHeightChange)
{
    auto converter = converterWith (16.0f);
    ScaleInParent parent (converter);
    auto& scale = parent.scale;
    HeadlessWindow window (parent);
    int labelsChanged = 0;
    scale.onLabelsChanged = [&] { ++labelsChanged; };
    // Building once in the constructor or on sizing is allowed; the count taken here is the
    // baseline.
    const auto builds = scale.getLabelBuildCount();
    ASSERT_GE (builds, 1);

    // Repaints, pictures, moves, a narrower scale and the same top level again: no build.
    scale.repaint();
    window.paintPendingRepaints();
    tarn::test::renderComponent (scale, 2.0f);
    scale.setTopLeftPosition (10, 120);
    scale.setSize (30, 600);
    scale.updateLabels (0.0f);
    // The horizontal factor does not affect the labels, so changing it must not rebuild them.
    converter->setHorizontalScaling (20.0f);
    EXPECT_EQ (scale.getLabelBuildCount(), builds);
    EXPECT_EQ (labelsChanged, 0);

    // A new height and a new factor each build once (the scale follows the converter).
    scale.setSize (30, 500);
    EXPECT_EQ (scale.getLabelBuildCount(), builds + 1);
    converter->setVerticalScaling (30.0f);
    EXPECT_EQ (scale.getLabelBuildCount(), builds + 2);
    EXPECT_EQ (labelsChanged, 2);
    // At least 500 / 12 pixels apart: -1 dB (36.9) is too close to the top, -2 dB is next.
    EXPECT_EQ (scale.getLabels()[1].text, "-2");
    EXPECT_NEAR (scale.getLabels()[1].y, 500.0f * (1.0f - std::pow (10.0f, -2.0f / 30.0f)), 0.01f);
}

TEST (VerticalScale, TheGrabbedLevelFollowsThePointer)
{
    auto converter = converterWith (16.0f);
    ScaleInParent parent (converter);
    HeadlessWindow window (parent);
    std::vector<float> heard;
    const auto listener = converter->addListener ([&] { heard.push_back (converter->getVerticalScaling()); });

    // 16 × log10(1 − 300 / 600) ≈ -4.82 dB.
    const auto grabbed = converter->yToLevel (300.0f, 600.0f); // -4.8 dB at V = 16
    window.press (parent.at (300.0f));
    EXPECT_EQ (converter->getVerticalScaling(), 16.0f); // pressing changes nothing
    for (auto y : { 350.0f, 250.0f, 150.0f })
    {
        window.dragTo (parent.at (y));
        // The drag solves the factor so that the grabbed level sits under the pointer: V = level /
        // log10(1 − y / h); at y = 150 that is -4.82 / log10(0.75) ≈ 38.6, inside the range 10 to
        // 100.
        EXPECT_NEAR (converter->levelToY (grabbed, 600.0f), y, 0.01f) << y;
    }
    window.release();
    // Dragging down lowers the factor (the level moves down), up raises it.
    EXPECT_NEAR (converter->getVerticalScaling(), grabbed / std::log10 (1.0f - 150.0f / 600.0f), 1.0e-3f);
    EXPECT_GE (heard.size(), 3u);
    EXPECT_EQ (heard.back(), converter->getVerticalScaling());
}

TEST (VerticalScale, DragsBeyondTheEndsClampTheFactor)
{
    struct Case
    {
        const char* what;
        float pressY, dragY;
        // A negative expected value stands for an unchanged factor.
        float expected; // < 0: unchanged
    };
    // Dragging to the bottom makes log10(0) infinite and the solved factor zero, so it clamps to
    // 10; near the top the solved factor passes 300 and clamps to 100; a grab at 0 dB gives 0 /
    // log10(…) = 0, which no drag can move.
    const Case cases[] = {
        { "far up, within the range", 300, 100, 16.0f * std::log10 (0.5f) / std::log10 (5.0f / 6.0f) },
        { "near the top: the largest factor", 300, 20, 100 },
        { "above the top: the largest factor", 300, -40, 100 },
        { "to the bottom: the smallest factor", 300, 600, 10 },
        { "below the bottom: the smallest factor", 300, 700, 10 },
        { "the 0 dB line cannot move", 0, 300, -1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto converter = converterWith (16.0f);
        ScaleInParent parent (converter);
        HeadlessWindow window (parent);
        window.press (parent.at (c.pressY));
        window.dragTo (parent.at (c.dragY));
        window.release();
        EXPECT_NEAR (converter->getVerticalScaling(), c.expected < 0 ? 16.0f : c.expected, 1.0e-3f);
    }
}

TEST (VerticalScale, RefusesAScalingRangeNotAboveZero)
{
    VerticalScale scale (converterWith (16.0f));
    // A scale given no range drags between 20 and 300, unlike ScaleInParent's 10 to 100.
    EXPECT_EQ (scale.getMinimumScaling(), 20.0f);
    EXPECT_EQ (scale.getMaximumScaling(), 300.0f);
    try
    {
        scale.setScalingRange (0.0f, 100.0f);
        ADD_FAILURE() << "no error";
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_STREQ (e.what(), "Vertical Scaling Value cannot be lower or equal to zero");
    }
    // The range is checked before it is stored: both refused calls leave 20 and 300.
    EXPECT_THROW (scale.setScalingRange (10.0f, -1.0f), std::runtime_error);
    EXPECT_EQ (scale.getMinimumScaling(), 20.0f);
    EXPECT_EQ (scale.getMaximumScaling(), 300.0f);
}

TEST (VerticalScale, Pictures)
{
    using namespace tarn::test;
    struct Case
    {
        const char* name;
        float v;
        bool highlightFirst;
        int height;
    };
    const Case cases[] = {
        { "VerticalScale-default", 16.0f, true, 600 },
        { "VerticalScale-editor", 16.0f, false, 600 },
        { "VerticalScale-wide-range", 100.0f, false, 600 },
        { "VerticalScale-short", 16.0f, false, 200 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        VerticalScale scale (converterWith (c.v));
        scale.setHighlightFirstLabel (c.highlightFirst);
        scale.setSize (20, c.height);
        Backdrop backdrop (scale);
        const auto pictures = snapshot (backdrop, juce::String ("visualisation/") + c.name);

        // snapshot gives the picture at one and at two pixels per unit; each check scales its
        // rectangles by s.
        for (const auto& [image, s] : { std::pair { pictures.scale1, 1 }, std::pair { pictures.scale2, 2 } })
        {
            SCOPED_TRACE (s);
            // The text of each label is centred on its height, inside the scale.
            for (const auto& label : scale.getLabels())
            {
                // A 0 dB label at the very top cannot be centred on its height; it is checked
                // below instead.
                if (label.y == 0.0f)
                    continue;
                // The ink is what differs from the deepPurple backdrop within a 16-pixel band
                // around the label's height.
                const auto ink = inkBounds (image, juce::Rectangle<int> (0, (int) label.y - 8, 20, 16) * s, Palette::deepPurple);
                ASSERT_FALSE (ink.isEmpty()) << label.text;
                EXPECT_NEAR (ink.getCentreY() / (float) s, label.y, 2.0f) << label.text;
            }
            // The 0 dB label at the top is whole: its ink starts below the top edge.
            const auto top = inkBounds (image, juce::Rectangle<int> (0, 0, 20, 12) * s, Palette::deepPurple);
            ASSERT_FALSE (top.isEmpty());
            EXPECT_GE (top.getY(), 0);
            // Column 0 keeps the background colour, so text does not start at the left edge.
            EXPECT_TRUE (pixelIs (image, 0, image.getHeight() / 2 + 3, Palette::deepPurple)); // left margin: background
        }
        // At twice the pixels the strokes are solid: the label colours show exactly.
        const auto second = scale.getLabels()[1];
        EXPECT_TRUE (somePixelIs (pictures.scale2, juce::Rectangle<int> (0, (int) second.y - 8, 20, 16) * 2, Palette::dimGrey));
        // pale grey shows in the top corner only when the first label is highlighted.
        EXPECT_EQ (somePixelIs (pictures.scale2, { 0, 0, 40, 24 }, Palette::paleGrey), c.highlightFirst);
    }
}

TEST (VerticalScale, ShowsTheLevelUnderThePointer)
{
    using namespace tarn::test;
    auto converter = converterWith (16.0f);
    VerticalScale scale (converter);
    scale.setHighlightFirstLabel (false);
    scale.setSize (20, 600);
    Backdrop backdrop (scale);
    HeadlessWindow window (backdrop);
    window.paintPendingRepaints();
    window.resetRepaintCounters();

    // At y = 330, 16 × log10(1 − 330 / 600) ≈ -5.55 dB.
    scale.showPointerValueAt (330.4f); // -5.5 dB at V = 16
    EXPECT_EQ (window.getNumRepaintRequests(), 1);
    // Only a change of whole pixel asks for a repaint.
    scale.showPointerValueAt (330.0f); // same whole pixel: nothing to redraw
    EXPECT_EQ (window.getNumRepaintRequests(), 1);
    EXPECT_EQ (formatScaleValue (converter->yToLevel (scale.getPointerY(), 600.0f)), "-5.5");

    const auto pictures = snapshot (backdrop, "visualisation/VerticalScale-pointer-value");
    // The band from 322 to 338 is centred on the pointer's height of 330.
    EXPECT_TRUE (somePixelIs (pictures.scale2, juce::Rectangle<int> (0, 322, 20, 16) * 2, Palette::paleGrey));

    scale.hidePointerValue();
    EXPECT_EQ (window.getNumRepaintRequests(), 2);
    // Once hidden, no pale grey text is left in that band.
    const auto hidden = renderComponent (backdrop, 2.0f);
    EXPECT_FALSE (somePixelIs (hidden, juce::Rectangle<int> (0, 322, 20, 16) * 2, Palette::paleGrey));
}
