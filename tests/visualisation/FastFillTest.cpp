// The graph's fast fills draw the framework's picture, to the bit: the vector
// blends against the framework's per-pixel blend; the fills against the
// framework drawing the same calls, through each kind of clip, scale and
// image format; and the whole visualisation over a three-hour session,
// following and scrolled back, against the framework's own rendering of it.
#include "visualisation/FastFill.h"
#include "visualisation/HistorySessions.h"
#include "visualisation/PixelRuns.h"
#include "visualisation/VerticalGradientFill.h"
#include "visualisation/Visualization.h"

#include "lookandfeel/Palette.h"
#include "support/gui/HeadlessWindow.h"
#include "support/gui/Snapshots.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

namespace
{
using tarn::test::HeadlessWindow;
using tarn::test::SyntheticSession;

// Summary of how two images differ. Every field stays at its default when the images match, so
// `pixels == 0` is the pass condition the tests check.
struct Difference
{
    int largest = 0;        // on any channel
    double mean = 0.0;      // per channel, over the whole image
    long pixels = 0;        // pixels that differ at all
    // The smallest rectangle covering every differing pixel; it stays empty when no pixel differs.
    juce::Rectangle<int> where;
};

// Walks both images row by row through read-only bitmap data and compares each channel of each
// pixel. Images with different bounds or pixel strides record a test failure and return an
// all-zero Difference. For example, a 2 x 1 RGB pair differing by 2 on one channel of one pixel
// gives largest 2, pixels 1, mean 2 / 6, about 0.333.
Difference compare (const juce::Image& a, const juce::Image& b)
{
    Difference d;
    const juce::Image::BitmapData p (a, juce::Image::BitmapData::readOnly), q (b, juce::Image::BitmapData::readOnly);
    if (a.getBounds() != b.getBounds() || p.pixelStride != q.pixelStride)
    {
        ADD_FAILURE() << "different images";
        return d;
    }
    // ARGB images compare alpha as well. Any other format compares only the first three bytes of
    // each pixel, whatever its stride.
    const auto channels = a.getFormat() == juce::Image::ARGB ? 4 : 3;
    double total = 0.0;
    for (int y = 0; y < a.getHeight(); ++y)
    {
        const auto* u = p.getLinePointer (y);
        const auto* v = q.getLinePointer (y);
        for (int x = 0; x < a.getWidth(); ++x, u += p.pixelStride, v += q.pixelStride)
        {
            int largest = 0;
            for (int c = 0; c < channels; ++c)
            {
                // Each channel difference lies in 0 to 255. It feeds both the per-pixel maximum
                // and the running total behind the mean.
                const auto diff = std::abs ((int) u[c] - (int) v[c]);
                largest = std::max (largest, diff);
                total += diff;
            }
            if (largest > 0)
            {
                ++d.pixels;
                d.largest = std::max (d.largest, largest);
                // The first differing pixel seeds the box directly rather than being united with
                // the empty default rectangle at the origin.
                d.where = d.where.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : d.where.getUnion ({ x, y, 1, 1 });
            }
        }
    }
    // Divides by every channel of every pixel, identical ones included, so one bad pixel in a
    // large image gives a tiny mean.
    d.mean = total / ((double) a.getWidth() * a.getHeight() * channels);
    return d;
}

// Draws twice into images of the format and scale: once with the fast fills,
// once with the framework drawing everything.
std::pair<juce::Image, juce::Image> drawBothWays (juce::Image::PixelFormat format, int width, int height,
                                                 const std::function<void (juce::Graphics&)>& draw)
{
    // Both images are cleared on creation, so the two drawings start from identical pixels.
    juce::Image fast (format, width, height, true), framework (format, width, height, true);
    {
        juce::Graphics g (fast);
        draw (g);
    }
    {
        // The reference object lives only while the second image is drawn, so the same callback
        // goes through the framework there and through the fast fills for the first image.
        const FastFill::ScopedFrameworkDrawing reference;
        juce::Graphics g (framework);
        draw (g);
    }
    return { fast, framework };
}

// Any format other than ARGB is reported as RGB.
const char* formatName (juce::Image::PixelFormat format) { return format == juce::Image::ARGB ? "ARGB" : "RGB"; }

// A filled curve like the graph's: a noisy top edge, the baseline at the bottom.
juce::Path curve (float width, float height)
{
    juce::Path path;
    path.startNewSubPath (0.0f, height);
    // Samples the top edge every 3 px: a sine swing of ±40 px plus a sawtooth `(x * 7) % 23` of 0
    // to 22 px. At x = 3 that is 0.3 h + 40 sin 0.21 + 21. When the width is not a multiple of 3,
    // the last sample falls short of it and the next line still reaches the right edge.
    for (int x = 0; (float) x <= width; x += 3)
        path.lineTo ((float) x, height * 0.3f + 40.0f * std::sin ((float) x * 0.07f) + (float) ((x * 7) % 23));
    path.lineTo (width, height);
    path.closeSubPath();
    // Fractional corners put this shape's edges on partial pixels, so edge coverage is compared as
    // well.
    path.addRectangle (width * 0.6f + 0.5f, 12.25f, 40.0f, 30.0f); // a second, small shape
    return path;
}
} // namespace

// For each available implementation, pixel layout, alpha and run length, blends a run into random
// bytes with blendWith and demands the bytes match the framework's per-pixel blend exactly. The
// run lengths sit on both sides of 16, 32, 64 and 96 pixels.
TEST (PixelRuns, EveryImplementationBlendsAsTheFrameworkDoes)
{
    struct Layout
    {
        int stride;
        bool hasAlpha;
    };
    juce::Random random (12);
    for (auto implementation : { PixelRuns::Implementation::scalar, PixelRuns::Implementation::sse2, PixelRuns::Implementation::avx2 })
    {
        // An implementation the machine lacks is reported and skipped, not failed.
        if (! PixelRuns::isAvailable (implementation))
        {
            std::printf ("[ info ] %s is not available here\n", PixelRuns::getName (implementation));
            continue;
        }
        // The third layout is RGB blending over a 4-byte stride.
        for (const auto layout : { Layout { 4, true }, Layout { 3, false }, Layout { 4, false } })
            for (int alpha : { 0, 1, 0x1a, 0x33, 0x80, 0xc7, 0xfe, 0xff })
                for (int count : { 0, 1, 7, 15, 16, 17, 21, 22, 31, 32, 33, 63, 64, 65, 95, 96, 97, 150, 301 })
                    for (int offset : { 0, 1, 3 })
                    {
                        SCOPED_TRACE (juce::String (PixelRuns::getName (implementation)) + " stride " + juce::String (layout.stride)
                                      + (layout.hasAlpha ? " ARGB" : " RGB") + " alpha " + juce::String (alpha) + " count "
                                      + juce::String (count) + " offset " + juce::String (offset));
                        // A colour as the fills make them (premultiplied), or any four bytes.
                        const auto r = (juce::uint8) random.nextInt (256), g = (juce::uint8) random.nextInt (256),
                                   b = (juce::uint8) random.nextInt (256);
                        // Half the colours come premultiplied from Colour, the others are four
                        // arbitrary bytes with the alpha under test.
                        const auto colour = random.nextBool() ? juce::Colour (r, g, b, (juce::uint8) alpha).getPixelARGB()
                                                              : juce::PixelARGB ((juce::uint8) alpha, r, g, b);
                        // Room for offset pixels before the run and two after. The memcmp over the
                        // whole buffer therefore also proves nothing outside the run changes.
                        // Offset 3, count 17, stride 4 gives (3 + 17 + 2) * 4 = 88 bytes.
                        std::vector<juce::uint8> bytes ((size_t) ((offset + count + 2) * layout.stride));
                        for (auto& b : bytes)
                            b = (juce::uint8) random.nextInt (256);
                        auto expected = bytes;
                        for (int i = 0; i < count; ++i)
                        {
                            auto* at = expected.data() + (offset + i) * layout.stride;
                            if (layout.hasAlpha)
                                reinterpret_cast<juce::PixelARGB*> (at)->blend (colour);
                            else
                                reinterpret_cast<juce::PixelRGB*> (at)->blend (colour);
                        }
                        PixelRuns::blendWith (implementation, bytes.data() + offset * layout.stride, count, layout.stride,
                                              layout.hasAlpha, colour);
                        // Asserts stop this test at the first mismatching case; the scoped trace
                        // names it.
                        ASSERT_EQ (std::memcmp (bytes.data(), expected.data(), bytes.size()), 0);
                    }
    }
}

// Draws the same background and fills through four kinds of clip, both image formats and three
// scales. It requires the fast fills and the framework to produce identical pixels.
TEST (FastFill, FillsWhatTheFrameworkFillsThroughEveryKindOfClip)
{
    enum class Clip
    {
        none,
        rectanglesWithAHole,
        path,
        transparencyLayer
    };
    // Something to blend onto, then the fills under the clip.
    const auto draw = [] (juce::Graphics& g, float scale, Clip clip, bool fills)
    {
        g.setGradientFill (juce::ColourGradient::vertical (Palette::deepPurple, 0.0f, Palette::nightPurple, 300.0f * scale));
        g.fillAll();
        g.setColour (juce::Colours::white);
        g.drawLine (0.0f, 0.0f, 400.0f * scale, 300.0f * scale, 9.0f);

        // The scale and origin are applied before the clip, so the clip coordinates are in the
        // scaled, shifted space like the fills.
        g.addTransform (juce::AffineTransform::scale (scale));
        g.setOrigin (3, 5);
        if (clip == Clip::rectanglesWithAHole)
            g.excludeClipRegion ({ 100, 60, 80, 50 });
        else if (clip == Clip::path)
        {
            juce::Path ellipse;
            ellipse.addEllipse (20.0f, 10.0f, 330.0f, 250.0f);
            g.reduceClipRegion (ellipse);
        }
        else if (clip == Clip::transparencyLayer)
            g.beginTransparencyLayer (0.7f);
        if (! fills)
            return;

        FastFill::fillRect (g, { 10.0f, 10.0f, 200.0f, 100.0f }, Palette::mutedPurple.withAlpha (0x33));
        // Reaches past the left and bottom edges, so the fills must clip to the image as the
        // framework does.
        FastFill::fillRect (g, { -20.0f, 250.0f, 500.0f, 100.0f }, juce::Colours::black.withAlpha ((juce::uint8) 0x1a));
        FastFill::fillRect (g, { 300.0f, 10.0f, 50.0f, 50.0f }, Palette::shadowPurple);
        FastFill::fillRect (g, { 50.5f, 20.25f, 100.0f, 80.5f }, juce::Colours::black.withAlpha ((juce::uint8) 0x66));
        // A fully transparent fill over the whole area must leave both images unchanged.
        FastFill::fillRect (g, { 0.0f, 0.0f, 400.0f, 300.0f }, juce::Colours::transparentBlack);
        const auto shape = curve (390.0f, 280.0f);
        fillWithVerticalGradient (g, shape, juce::ColourGradient::vertical (Palette::signalCyan.withAlpha (0x80), 20.0f,
                                                                           Palette::deepCyan.withAlpha (0x30), 280.0f));
        fillWithVerticalGradient (g, shape, juce::ColourGradient::vertical (Palette::signalLavender, 20.0f, Palette::deepViolet, 280.0f), 0.2f);
        fillWithVerticalGradient (g, shape, juce::ColourGradient::vertical (Palette::deepViolet, 0.0f, Palette::deepViolet, 280.0f));
        juce::Path stroke;
        // The stroke is outlined by the framework and only its filling goes through
        // FastFill::fillPath.
        juce::PathStrokeType (2.0f).createStrokedPath (stroke, curve (380.0f, 200.0f), {}, scale);
        FastFill::fillPath (g, stroke, Palette::thresholdOrange.withAlpha (0x80));

        // The layer ends only after the fills, so its 0.7 opacity applies to them too.
        if (clip == Clip::transparencyLayer)
            g.endTransparencyLayer();
    };

    for (auto format : { juce::Image::ARGB, juce::Image::RGB })
        for (float scale : { 1.0f, 2.0f, 1.5f })
            for (auto clip : { Clip::none, Clip::rectanglesWithAHole, Clip::path, Clip::transparencyLayer })
            {
                SCOPED_TRACE (juce::String (formatName (format)) + " scale " + juce::String (scale) + " clip " + juce::String ((int) clip));
                // At scale 1.5 the image is 600 x 450.
                const auto width = (int) (400 * scale), height = (int) (300 * scale);
                auto [fast, framework] = drawBothWays (format, width, height, [&] (juce::Graphics& g) { draw (g, scale, clip, true); });
                // For the clip with a hole, the reference is built in three steps. The framework
                // drawing is made with no clip at all. A mask marks the hole: white everywhere,
                // then black everywhere except the excluded rectangle. Inside the hole, the
                // reference then takes the pixels drawn with the clip but without fills.
                if (clip == Clip::rectanglesWithAHole)
                {
                    // A clip of several rectangles, as in a partial repaint:
                    // around the hole, what the fills draw without it.
                    framework = drawBothWays (format, width, height, [&] (juce::Graphics& g) { draw (g, scale, Clip::none, true); }).second;
                    const auto untouched = drawBothWays (format, width, height, [&] (juce::Graphics& g) { draw (g, scale, clip, false); }).second;
                    juce::Image hole (juce::Image::ARGB, width, height, true);
                    {
                        juce::Graphics g (hole);
                        g.fillAll (juce::Colours::white);
                        g.addTransform (juce::AffineTransform::scale (scale));
                        g.setOrigin (3, 5);
                        g.excludeClipRegion ({ 100, 60, 80, 50 });
                        g.fillAll (juce::Colours::black);
                    }
                    for (int y = 0; y < height; ++y)
                        for (int x = 0; x < width; ++x)
                            if (hole.getPixelAt (x, y).getRed() == 255)
                                framework.setPixelAt (x, y, untouched.getPixelAt (x, y));
                }
                // Zero differing pixels is required; the message gives the largest difference and
                // where the differences lie.
                const auto d = compare (fast, framework);
                EXPECT_EQ (d.pixels, 0) << "largest " << d.largest << " at " << d.where.toString();
            }
}

// Builds the visualisation over a synthetic 540000-entry session. It compares the fast and
// framework renderings of the whole component, while following with both emphasis modes and while
// scrolled back with the read-out showing.
TEST (FastFill, TheVisualisationOfAThreeHourSessionIsTheFrameworksPicture)
{
    // Over the editor's background, as the editor shows it.
    SyntheticSession session (540000, { 100000, 300000, 520000, 539000 });
    Visualization v (session.supplier(), { 16.0f, 50.0f, 2 });
    v.setSize (1600, 900);
    v.setThresholdLineLevel (-1.0f);
    v.setEmphasisMode (1);
    HeadlessWindow window (v);
    auto& view = v.getHistoryView();
    for (int i = 0; i < 3; ++i)
        view.tick();
    v.updateMeters (session.limiter());

    // For each format and scale, draws the editor's background gradient and then the whole
    // component both ways. It prints the figures for every case and writes both images as
    // snapshots whenever any pixel differs.
    const auto check = [&] (const char* state)
    {
        for (auto format : { juce::Image::ARGB, juce::Image::RGB })
            for (float scale : { 1.0f, 2.0f, 1.5f })
            {
                SCOPED_TRACE (juce::String (state) + " " + formatName (format) + " scale " + juce::String (scale));
                const auto [fast, framework] = drawBothWays (format, (int) (1600 * scale), (int) (900 * scale), [&] (juce::Graphics& g)
                {
                    g.setGradientFill (juce::ColourGradient::vertical (Palette::deepPurple, 0.0f, Palette::nightPurple, 900.0f * scale));
                    g.fillAll();
                    g.addTransform (juce::AffineTransform::scale (scale));
                    // The true argument paints the component ignoring its alpha level.
                    v.paintEntireComponent (g, true);
                });
                const auto d = compare (fast, framework);
                std::printf ("[ figures ] %s, %s, scale %.1f: %ld pixels differ, largest difference %d, mean %.6f\n", state,
                             formatName (format), (double) scale, d.pixels, d.largest, d.mean);
                EXPECT_EQ (d.pixels, 0) << "largest " << d.largest << " at " << d.where.toString();
                if (d.pixels > 0)
                {
                    tarn::test::writeSnapshot (fast, "visualisation/zz-fast-" + juce::String (state));
                    tarn::test::writeSnapshot (framework, "visualisation/zz-framework-" + juce::String (state));
                }
            }
    };
    check ("following, emphasis 1");
    v.setEmphasisMode (2);
    check ("following, emphasis 2");
    // The emphasis mode goes back to 1 so the scrolled-back check matches the first check's
    // emphasis.
    v.setEmphasisMode (1);

    // Scrolled back an hour, the pointer's read-out over the graph.
    window.click ({ 300.0f, 4.0f });
    // Each click is followed by ticks so the view applies it before the next step.
    view.tick();
    window.click ({ 700.0f, 30.0f });
    view.tick();
    view.tick();
    // Both asserts stop the test before the check if the scroll or the read-out did not take
    // effect, so the last check really shows that state.
    ASSERT_FALSE (v.getPreviewSection().isFollowing());
    window.moveTo ({ 700.0f, 500.0f });
    ASSERT_TRUE (view.getReadout().has_value());
    check ("scrolled back with the read-out");
}
