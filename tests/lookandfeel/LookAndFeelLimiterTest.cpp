// The limiter panel's look: its colours and layout, the six knobs as the
// panel binds them to the real processor (pre gain at +/-6 dB, threshold at
// 0 and -60 dB, the auto-release knob without background arc ...), and the
// release-curve selector with its menu. Pictures in build/snapshots/lookandfeel/.
#include "lookandfeel/LookAndFeelLimiter.h"
#include "lookandfeel/Palette.h"
#include "processor/TarnLimiterAudioProcessor.h"
#include "support/gui/HeadlessWindow.h"
#include "support/gui/Snapshots.h"
#include "lookandfeel/LookAndFeelFixture.h"

#include <gtest/gtest.h>

namespace
{
using namespace tarn::test;

constexpr float pi = juce::MathConstants<float>::pi;

// The part of a picture that shows an area of the stage.
juce::Image clipAtScale (const juce::Image& image, juce::Rectangle<int> area, float scale)
{
    return image.getClippedImage ((area.toFloat() * scale).toNearestInt());
}


class LookAndFeelLimiterTest : public LookAndFeelTest
{
protected:
    LookAndFeelLimiter limiterLook;
};

class LookAndFeelLimiterTestWithDisplay : public LookAndFeelLimiterTest
{
};

//==============================================================================
TEST_F (LookAndFeelLimiterTest, ColoursOnTopOfTheBase)
{
    struct Case
    {
        const char* name;
        int id;
        juce::uint32 argb;
    };
    const Case cases[] = {
        { "slider background", juce::Slider::backgroundColourId, Palette::deepPurple.argb },
        { "slider track", juce::Slider::trackColourId, Palette::mutedPurple.argb },
        { "text box outline", juce::Slider::textBoxOutlineColourId, Palette::mutedPurple.argb },
        // The knobs' background arc keeps the midnight scheme's widget background.
        { "knob background arc", juce::Slider::rotarySliderOutlineColourId, 0xff191926 },
        // The base's own colours stay.
        { "menu background", juce::PopupMenu::backgroundColourId, 0xff2a1d4a },
        { "menu text", juce::PopupMenu::textColourId, Palette::midGrey.argb },
    };
    for (const auto& c : cases)
        EXPECT_EQ (limiterLook.findColour (c.id).getARGB(), c.argb) << c.name;
}

TEST_F (LookAndFeelLimiterTest, BarTextBoxStartsAtSeventyPercentRoundedDown)
{
    struct Case
    {
        const char* name;
        juce::Slider::SliderStyle style;
        juce::Slider::TextEntryBoxPosition position;
        int width, height;
        juce::Rectangle<int> slider, textBox;
    };
    const Case cases[] = {
        // 0.7 x 64 = 44.8: the base would start at 45.
        { "bar 64 high", juce::Slider::LinearBar, juce::Slider::TextBoxBelow, 300, 64, { 1, 1, 298, 62 }, { 0, 44, 300, 20 } },
        { "bar 50 high", juce::Slider::LinearBar, juce::Slider::TextBoxBelow, 300, 50, { 1, 1, 298, 48 }, { 0, 35, 300, 15 } },
        { "vertical bar 101 high", juce::Slider::LinearBarVertical, juce::Slider::TextBoxBelow, 35, 101, { 1, 1, 33, 99 }, { 0, 70, 35, 31 } },
        { "vertical bar without text box", juce::Slider::LinearBarVertical, juce::Slider::NoTextBox, 35, 460, { 1, 1, 33, 458 }, {} },
        // The panel's knobs: the base's layout.
        { "knob", juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::TextBoxBelow, 50, 64, { 0, 0, 50, 47 }, { 6, 47, 38, 17 } },
    };
    for (const auto& c : cases)
    {
        juce::Slider slider (c.style, c.position);
        slider.setTextBoxStyle (c.position, false, c.style == juce::Slider::RotaryHorizontalVerticalDrag ? 38 : 0,
                                c.style == juce::Slider::RotaryHorizontalVerticalDrag ? 17 : 0);
        slider.setSize (c.width, c.height);
        const auto layout = limiterLook.getSliderLayout (slider);
        EXPECT_EQ (layout.sliderBounds, c.slider) << c.name;
        EXPECT_EQ (layout.textBoxBounds, c.textBox) << c.name;
    }
}

//==============================================================================
// The knobs as the panel sets them up: 50 x 64, text box below (38 x 17),
// bound to the processor's parameters, drawn by the limiter look. Their knob
// area is (0, 0, 50, 47): arcs of radius 19 around (25, 23.5), 8 wide.

struct KnobCase
{
    const char* name;
    const char* parameterId;
    const char* componentId;
    float value;
    juce::Colour track;
    enum Arc
    {
        fromStart,
        fromEnd,
        fromTop
    } arc;
    enum Fill
    {
        plain,
        cyanGradient,
        lavenderGradient
    } fill;
    bool backgroundArc = true;
};

const KnobCase knobCases[] = {
    { "PreGain-plus6", "PreGain", "", 6.0f, {}, KnobCase::fromTop, KnobCase::cyanGradient },
    { "PreGain-minus6", "PreGain", "", -6.0f, {}, KnobCase::fromTop, KnobCase::cyanGradient },
    { "PreGain-zero", "PreGain", "", 0.0f, {}, KnobCase::fromTop, KnobCase::cyanGradient },
    { "Threshold-0", "Threshold", "ThresholdSlider", 0.0f, Palette::thresholdOrange, KnobCase::fromEnd, KnobCase::plain },
    { "Threshold-minus60", "Threshold", "ThresholdSlider", -60.0f, Palette::thresholdOrange, KnobCase::fromEnd, KnobCase::plain },
    { "Threshold-minus12", "Threshold", "ThresholdSlider", -12.0f, Palette::thresholdOrange, KnobCase::fromEnd, KnobCase::plain },
    { "PostGain-plus10", "PostGain", "PostGain", 10.0f, {}, KnobCase::fromTop, KnobCase::lavenderGradient },
    { "MaxTarget-minus10", "MaxTarget", "MaxTargetSlider", -10.0f, Palette::signalLavender, KnobCase::fromStart, KnobCase::plain },
    { "Release-manual", "ReleaseTime", "ReleaseSlider", 600.0f, Palette::limeGreen.withAlpha (0x80), KnobCase::fromStart, KnobCase::plain },
    { "Release-auto", "ReleaseTime", "ReleaseSliderAuto", 600.0f, juce::Colour (0xffceff75), KnobCase::fromStart, KnobCase::plain, false },
    { "Reactivity", "AutoReleaseReactivity", "AutoReleaseSlider", 2.0f, Palette::limeGreen.withAlpha (0x66), KnobCase::fromStart, KnobCase::plain },
};

TEST_F (LookAndFeelLimiterTest, KnobsAsThePanelShowsThem)
{
    TarnLimiterAudioProcessor processor;
    auto& tree = processor.getValueTreeState();
    const auto knobBackground = juce::Colour (0xff191926);
    const auto start = 1.2f * pi, end = 2.8f * pi, top = 2.0f * pi;

    for (const auto& c : knobCases)
    {
        Stage stage (70, 84);
        juce::Slider knob (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::TextBoxBelow);
        knob.setComponentID (c.componentId);
        knob.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 38, 17);
        knob.setColour (juce::Slider::textBoxOutlineColourId, Palette::transparentBlack);
        const auto textColour = c.fill == KnobCase::cyanGradient ? juce::Colour (Palette::signalCyan)
                                : c.fill == KnobCase::lavenderGradient ? juce::Colour (Palette::signalLavender)
                                                                       : c.track.withAlpha (1.0f);
        knob.setColour (juce::Slider::textBoxTextColourId, textColour);
        if (c.fill == KnobCase::plain)
            knob.setColour (juce::Slider::trackColourId, c.track);
        knob.setLookAndFeel (&limiterLook);
        knob.setBounds (10, 10, 50, 64);
        stage.add (knob);
        juce::AudioProcessorValueTreeState::SliderAttachment attachment (tree, c.parameterId, knob);
        auto* parameter = tree.getParameter (c.parameterId);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (c.value));
        ASSERT_NEAR (knob.getValue(), c.value, 1.0e-3) << c.name;

        const auto pictures = snapshot (stage, juce::String ("lookandfeel/LimiterKnob-") + c.name);
        knob.setLookAndFeel (nullptr);

        const juce::Point<float> centre { 10.0f + 25.0f, 10.0f + 23.5f };
        const auto to = start + (float) knob.valueToProportionOfLength (c.value) * (end - start);
        const auto from = c.arc == KnobCase::fromStart ? start : c.arc == KnobCase::fromEnd ? end : top;
        const float margin = 0.08f * pi;
        std::vector<float> inside, outside;
        if (std::abs (to - from) > 2.0f * margin)
            for (auto f : { 0.25f, 0.5f, 0.75f })
                inside.push_back (from + f * (to - from));
        for (auto a : { start + margin, top - 0.25f * pi, top + 0.25f * pi, end - margin })
            if (a < juce::jmin (from, to) - margin || a > juce::jmax (from, to) + margin)
                outside.push_back (a);
        ASSERT_FALSE (inside.empty() && outside.empty()) << c.name;

        const auto backgroundArc = c.backgroundArc ? knobBackground : juce::Colour (Palette::deepPurple);
        const auto valueColour = [&] (juce::Point<float> pixel)
        {
            const auto proportion = (pixel.y - 10.0f) / 47.0f; // the gradient runs over the knob area's height
            switch (c.fill)
            {
                case KnobCase::cyanGradient:
                    return juce::Colour (Palette::deepCyan).interpolatedWith (Palette::signalCyan, proportion);
                case KnobCase::lavenderGradient:
                    return juce::Colour (Palette::deepViolet).interpolatedWith (Palette::signalLavender, proportion);
                case KnobCase::plain:
                    break;
            }
            return over (backgroundArc, c.track);
        };

        for (const auto& [image, scale] : bothScales (pictures))
        {
            for (auto a : inside)
            {
                const auto pixel = onCircle (centre, 19.0f, a);
                EXPECT_TRUE (pixelIsAtScale (image, scale, pixel.x, pixel.y, valueColour (pixel), 3))
                    << c.name << " value arc at " << a / pi << " pi @" << scale;
            }
            for (auto a : outside)
            {
                const auto pixel = onCircle (centre, 19.0f, a);
                EXPECT_TRUE (pixelIsAtScale (image, scale, pixel.x, pixel.y, backgroundArc)) << c.name << " background at " << a / pi << " pi @" << scale;
            }

            if (c.arc == KnobCase::fromTop)
            {
                // The zero tick, 1 x 7 across the arc's top, in the arc's fill.
                const juce::Point<float> tick { centre.x + 0.5f, 10.0f + 4.5f };
                EXPECT_TRUE (pixelIsAtScale (image, scale, tick.x, tick.y, valueColour (tick), 3)) << c.name << " tick @" << scale;
                EXPECT_TRUE (pixelIsAtScale (image, scale, tick.x, 10.0f + 1.5f, valueColour ({ tick.x, 11.5f }), 3)) << c.name << " tick @" << scale;
                if (c.value == 0.0f)
                {
                    // Nothing but the tick.
                    EXPECT_TRUE (pixelIsAtScale (image, scale, centre.x - 2.5f, tick.y, backgroundArc)) << c.name << " @" << scale;
                    EXPECT_TRUE (pixelIsAtScale (image, scale, centre.x + 3.5f, tick.y, backgroundArc)) << c.name << " @" << scale;
                }
            }
            // No thumb.
            EXPECT_TRUE (pixelIsAtScale (image, scale, centre.x, centre.y, Palette::deepPurple)) << c.name << " @" << scale;
        }
    }
}

TEST_F (LookAndFeelLimiterTest, PreGainArcRunsClockwiseAboveZeroAnticlockwiseBelow)
{
    // The arc's extent, read from the picture: at +6 dB it lies right of
    // twelve o'clock, at -6 dB left of it, mirror images of each other.
    TarnLimiterAudioProcessor processor;
    auto& tree = processor.getValueTreeState();
    std::map<float, juce::Rectangle<float>> extents;
    for (const float value : { 6.0f, -6.0f })
    {
        Stage stage (70, 84);
        juce::Slider knob (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::TextBoxBelow);
        knob.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 38, 17);
        knob.setLookAndFeel (&limiterLook);
        knob.setBounds (10, 10, 50, 64);
        stage.add (knob);
        juce::AudioProcessorValueTreeState::SliderAttachment attachment (tree, "PreGain", knob);
        tree.getParameter ("PreGain")->setValueNotifyingHost (tree.getParameter ("PreGain")->convertTo0to1 (value));
        const auto image = renderComponent (stage, 2.0f);
        knob.setLookAndFeel (nullptr);
        // Cyan-ish pixels (green and blue well above red) in the knob area, above its value text.
        const auto knobArea = image.getClippedImage ({ 0, 0, image.getWidth(), (10 + 47) * 2 });
        extents[value] = boundsWhere (knobArea, [] (juce::Colour p) { return p.getGreen() > 60 && p.getBlue() > 90 && p.getRed() < 30; }).toFloat() / 2.0f;
    }
    const float twelve = 35.0f; // the knob's centre line
    EXPECT_NEAR (extents[6.0f].getX(), twelve, 1.5f);
    EXPECT_GT (extents[6.0f].getRight(), twelve + 15.0f);
    EXPECT_NEAR (extents[-6.0f].getRight(), twelve + 1.0f, 1.5f); // (the tick is one pixel right of the line)
    EXPECT_LT (extents[-6.0f].getX(), twelve - 15.0f);
    EXPECT_NEAR (extents[6.0f].getRight() - twelve, twelve - extents[-6.0f].getX(), 1.5f);
}

//==============================================================================
// The release-curve selector: 85 x 32, as the panel places it.

struct SelectorStage
{
    // The panel's selector is 85 x 32; in the narrow layout 80 x 30.
    explicit SelectorStage (juce::LookAndFeel& look, int width = 85, int height = 32) : stage (width + 20, height + 20)
    {
        box.addItemList ({ "Linear", "Natural", "Transparent", "Smooth", "Pumping" }, 1);
        box.setLookAndFeel (&look);
        box.setBounds (10, 10, width, height);
        stage.add (box);
    }
    ~SelectorStage() { box.setLookAndFeel (nullptr); }

    juce::Label* boxLabel()
    {
        for (auto* child : box.getChildren())
            if (auto* label = dynamic_cast<juce::Label*> (child))
                return label;
        return nullptr;
    }

    Stage stage;
    juce::ComboBox box;
};

TEST_F (LookAndFeelLimiterTest, SelectorShowsTheCurveInLimeGreen)
{
    struct Size
    {
        const char* name;
        int width, height;
    };
    for (const auto& size : { Size { "", 85, 32 }, Size { "-narrow", 80, 30 } })
        for (const int id : { 1, 2, 3, 4, 5 })
        {
            SelectorStage s (limiterLook, size.width, size.height);
            s.box.setSelectedId (id, juce::dontSendNotification);
            const auto name = s.box.getText() + size.name;
            const auto w = (float) size.width;
            const auto middle = (float) size.height / 2.0f;

            // The box's own label is hidden: the look draws the text.
            ASSERT_NE (s.boxLabel(), nullptr);
            EXPECT_FALSE (s.boxLabel()->isVisible()) << name;

            const auto pictures = snapshot (s.stage, "lookandfeel/CurveSelector-" + name);
            // (The selector's text colour is not handed to the menus.)
            EXPECT_EQ (limiterLook.getComboTextColour(), juce::Colour (Palette::transparentBlack)) << name;

            for (const auto& [image, scale] : bothScales (pictures))
            {
                // The text: lime green, from 5 pixels in, one line, vertically
                // centred, ending at least 2 pixels before the arrow. (Searched
                // inside the frame, from x 2 to the arrow's start, 8 above and
                // below the middle.)
                const auto textArea = juce::Rectangle<int> (10 + 2, 10 + size.height / 2 - 8, size.width - 18 - 2, 16);
                const auto ink = boundsWhere (clipAtScale (image, textArea, scale), differsFrom (Palette::deepPurple, 80)).toFloat() / scale
                                 + textArea.getPosition().toFloat();
                EXPECT_FALSE (boundsOfColour (clipAtScale (image, textArea, scale), Palette::limeGreen, 4).isEmpty()) << name << " @" << scale;
                ASSERT_FALSE (ink.isEmpty()) << name << " @" << scale;
                EXPECT_NEAR (ink.getX(), 10.0f + 5.0f, 1.5f) << name << " @" << scale;
                EXPECT_NEAR (ink.getCentreY(), 10.0f + middle, 2.5f) << name << " @" << scale;
                EXPECT_LE (ink.getRight(), 10.0f + w - 17.5f - 2.0f) << name << " @" << scale << ": the text runs into the arrow";

                // The frame: lime green along its top (5 pixels in), corner size 6.
                const auto frameTop = boundsWhere (clipAtScale (image, { 10 + 30, 10, 20, 10 }, scale), differsFrom (Palette::deepPurple, 40)).toFloat() / scale;
                EXPECT_NEAR (frameTop.getCentreY(), 5.0f, 0.75f) << name << " @" << scale;
                // The arrow from W - 17.5 to W - 4.5, its tip 3 below the middle.
                const juce::Rectangle<int> arrowArea { 10 + size.width - 20, 10 + size.height / 2 - 6, 18, 12 };
                const auto arrow = boundsWhere (clipAtScale (image, arrowArea, scale), differsFrom (Palette::deepPurple, 30)).toFloat() / scale
                                   + (arrowArea.getPosition() - juce::Point<int> (10, 10)).toFloat();
                EXPECT_NEAR (arrow.getX(), w - 17.5f, 1.0f) << name << " @" << scale;
                EXPECT_NEAR (arrow.getRight(), w - 4.5f, 1.0f) << name << " @" << scale;
                EXPECT_NEAR (arrow.getBottom(), middle + 3.0f, 1.0f) << name << " @" << scale;
            }
        }
}

// The items of a combo box's popup menu drawn through the look's entry point,
// one below the other, as the framework's menu window draws them: each item
// with its own origin and a fresh font, the selected item ticked.
struct MenuItems final : juce::Component
{
    MenuItems (juce::LookAndFeel& lookIn, juce::ComboBox& box, int widthIn, int itemHeightIn)
        : look (lookIn), itemHeight (itemHeightIn)
    {
        for (juce::PopupMenu::MenuItemIterator i (*box.getRootMenu()); i.next();)
        {
            auto item = i.getItem();
            item.isTicked = item.itemID == box.getSelectedId();
            items.push_back (item);
        }
        setSize (widthIn, (int) items.size() * itemHeight);
    }

    juce::Rectangle<int> getItemBounds (size_t index) const { return { 0, (int) index * itemHeight, getWidth(), itemHeight }; }

    void paint (juce::Graphics& g) override
    {
        g.fillAll (look.findColour (juce::PopupMenu::backgroundColourId));
        for (size_t i = 0; i < items.size(); ++i)
        {
            juce::Graphics::ScopedSaveState state (g);
            const auto area = getItemBounds (i);
            g.reduceClipRegion (area);
            g.setOrigin (area.getPosition());
            g.setFont (juce::Font());
            look.drawPopupMenuItemWithOptions (g, area.withZeroOrigin(), (int) i == highlighted, items[i], {});
        }
    }

    juce::LookAndFeel& look;
    int itemHeight;
    int highlighted = -1;
    std::vector<juce::PopupMenu::Item> items;
};

TEST_F (LookAndFeelLimiterTest, MenuListsTheCurvesInLimeGreenWithTheSelectedOneFaded)
{
    SelectorStage s (limiterLook);
    s.box.setSelectedId (3, juce::dontSendNotification); // Transparent
    // Item height as the framework works it out for the box's hidden label.
    int idealWidth = 0, itemHeight = 0;
    limiterLook.getIdealPopupMenuItemSize ("Transparent", false, s.boxLabel()->getHeight(), idealWidth, itemHeight);
    MenuItems menu (limiterLook, s.box, 85, itemHeight);
    menu.highlighted = 1; // the pointer over "Natural"

    Stage stage (105, menu.getHeight() + 20);
    menu.setTopLeftPosition (10, 10);
    stage.add (menu);
    const auto pictures = snapshot (stage, "lookandfeel/CurveSelector-menu");

    const auto background = limiterLook.findColour (juce::PopupMenu::backgroundColourId);
    for (size_t i = 0; i < menu.items.size(); ++i)
    {
        const bool ticked = menu.items[i].isTicked;
        const bool highlighted = (int) i == menu.highlighted;
        const auto item = menu.getItemBounds (i) + menu.getPosition();
        const auto fill = over (background, Palette::mutedPurple.withAlpha (highlighted ? 0x1a : 0x66));
        for (const auto& [image, scale] : bothScales (pictures))
        {
            EXPECT_TRUE (pixelIsAtScale (image, scale, (float) item.getRight() - 4.5f, (float) item.getCentreY() + 0.5f, fill)) << i << " @" << scale;
            // No outline along the item's top.
            EXPECT_TRUE (pixelIsAtScale (image, scale, (float) item.getRight() - 4.5f, (float) item.getY() + 0.5f, fill)) << i << " @" << scale;

            // The text from 10 pixels in: lime green, faded for the selected curve.
            const auto text = over (fill, Palette::limeGreen.withAlpha (ticked ? LookAndFeelLimiter::tickedItemAlpha : (juce::uint8) 0xff));
            const auto ink = boundsOfColour (clipAtScale (image, item.reduced (0, 2), scale), text, scale > 1.0f ? 4 : 40).toFloat() / scale;
            EXPECT_FALSE (ink.isEmpty()) << i << " @" << scale;
            EXPECT_NEAR (ink.getX(), 10.0f, 1.5f) << i << " @" << scale;
            // ... and the selected curve's name nowhere at full strength.
            if (ticked)
            {
                EXPECT_TRUE (boundsOfColour (clipAtScale (image, item.reduced (0, 2), scale), over (fill, Palette::limeGreen), 12).isEmpty()) << i;
            }
        }
    }
}

TEST_F (LookAndFeelLimiterTestWithDisplay, SelectorIsHighlightedWhileThePointerIsInside)
{
    TARN_REQUIRE_DISPLAY();
    SelectorStage s (limiterLook);
    s.box.setSelectedId (2, juce::dontSendNotification);
    HeadlessWindow window (s.stage);

    const juce::Point<float> spot { 10.0f + 60.5f, 10.0f + 7.5f }; // in the frame, clear of text and arrow
    window.moveTo ({ 50.0f, 26.0f });
    s.box.repaint();
    const auto hovered = snapshot (s.stage, "lookandfeel/CurveSelector-hover");
    window.leave();
    s.box.repaint();
    const auto idle = renderComponent (s.stage);

    for (const auto& [image, scale] : bothScales (hovered))
        EXPECT_TRUE (pixelIsAtScale (image, scale, spot.x, spot.y, over (Palette::deepPurple, Palette::mutedPurple.withAlpha (0x80)))) << scale;
    EXPECT_TRUE (pixelIs (idle, (int) spot.x, (int) spot.y, Palette::deepPurple));
    // The text stays lime green over the highlight.
    EXPECT_FALSE (boundsOfColour (hovered.scale2, Palette::limeGreen, 4).isEmpty());
}
} // namespace
