// Real framework widgets drawn with the look at the sizes the editor uses, at
// scale 1 and 2, written to build/snapshots/lookandfeel/ and checked at chosen
// pixels: buttons, combo box and its menu, value bars, knobs, the vertical
// slider and the tooltip.
#include "lookandfeel/LookAndFeelOrvik.h"
#include "lookandfeel/Palette.h"
#include "support/gui/HeadlessWindow.h"
#include "support/gui/Snapshots.h"
#include "lookandfeel/LookAndFeelFixture.h"

#include <gtest/gtest.h>

namespace
{
using namespace tarn::test;

constexpr float pi = juce::MathConstants<float>::pi;

//==============================================================================
// Buttons

TEST_F (LookAndFeelTest, ButtonFillAndOutlineFollowTheState)
{
    struct Case
    {
        const char* name;
        juce::Button::ButtonState state;
        bool enabled;
        juce::uint8 alpha;
    };
    const Case cases[] = {
        { "normal", juce::Button::buttonNormal, true, 0x1a },
        { "over", juce::Button::buttonOver, true, 0x4c },
        { "down", juce::Button::buttonDown, true, 0x66 },
        { "disabled", juce::Button::buttonNormal, false, 0x0d },
    };

    Stage stage (4 * 110 + 10, 50);
    std::vector<std::unique_ptr<juce::TextButton>> buttons;
    for (const auto& c : cases)
    {
        // Each button lives on the heap, so its address stays the same while the vector grows and
        // moves its pointers.
        auto& b = *buttons.emplace_back (std::make_unique<juce::TextButton> ("OK"));
        // The size minus one is the index of the button just added, so the four buttons sit at x =
        // 10, 120, 230 and 340, each 100 wide. That makes the stage 4 * 110 + 10 = 450 wide: the
        // last button ends at 440, and 10 pixels of margin follow it.
        b.setBounds (10 + 110 * (int) (buttons.size() - 1), 10, 100, 30);
        stage.add (b);
        b.setEnabled (c.enabled);
        // The state is forced after the enabled flag is set, so the button is drawn in the state
        // the case names. The disabled case reuses buttonNormal, so only the flag sets it apart
        // from "normal".
        b.setState (c.state);
    }
    // The stage is rendered once here, and the pictures are written under this name. The loop
    // below reads them at scale 1 and at scale 2 through bothScales.
    const auto pictures = snapshot (stage, "lookandfeel/TextButton-states");

    // Cases and buttons share an index, because the first loop pushed one button per case, in the
    // same order.
    for (size_t i = 0; i < std::size (cases); ++i)
    {
        const auto& c = cases[i];
        // This is the button's left edge in stage coordinates. The checks below add offsets that
        // stay inside its 100 x 30 bounds.
        const auto x = (float) buttons[i]->getX();
        for (const auto& [image, scale] : bothScales (pictures))
        {
            // Square corners, a one-pixel outline, then the veil.
            EXPECT_TRUE (pixelIsAtScale (image, scale, x + 0.5f, 10.5f, Palette::mutedPurple)) << c.name << " @" << scale;
            // This is the button's last pixel: x + 99 across, and 10 + 29 = 39 down. The outline
            // must also be on its last row and column.
            EXPECT_TRUE (pixelIsAtScale (image, scale, x + 99.5f, 39.5f, Palette::mutedPurple)) << c.name << " @" << scale;
            // The point is 4 pixels in and halfway down (10 + 15), clear of the centred label. The
            // expected colour is grey, at the alpha for this case, laid over deep purple.
            EXPECT_TRUE (pixelIsAtScale (image, scale, x + 4.5f, 25.5f, over (Palette::deepPurple, Palette::grey.withAlpha (c.alpha))))
                << c.name << " @" << scale;
        }
    }
}

TEST_F (LookAndFeelTest, LonePlusOrMinusIsDrawnThirtyPixelsHigh)
{
    // The ink of each label compared with the ink of the same text in the
    // embedded face at the expected height.
    const auto inkHeight = [] (const juce::String& text, float height)
    {
        // The text is laid out at the origin in the default font at the given height, and the
        // bounds of its outline are taken. Width and height both come from the glyph shapes, not
        // from the font's line height, so they match the drawn ink.
        juce::GlyphArrangement glyphs;
        glyphs.addLineOfText (juce::Font (height), text, 0.0f, 0.0f);
        juce::Path path;
        glyphs.createPath (path);
        return path.getBounds();
    };

    struct Case
    {
        const char* text;
        float fontHeight;
    };
    // A lone + or - is expected at 30 pixels. Two-character labels, such as ++ and +1, are
    // expected at 16.
    const Case cases[] = { { "+", 30.0f }, { "-", 30.0f }, { "++", 16.0f }, { "+1", 16.0f } };

    // The buttons are 40 x 40, at x = 10, 60, 110 and 160, so the stage is 4 * 50 + 10 = 210 wide.
    // Its 60 rows leave 10 pixels above and 10 below each button.
    Stage stage (4 * 50 + 10, 60);
    std::vector<std::unique_ptr<juce::TextButton>> buttons;
    for (const auto& c : cases)
    {
        auto& b = *buttons.emplace_back (std::make_unique<juce::TextButton> (c.text));
        // Pale grey text stands far from the deep purple fill. The tolerance of 110 used below
        // then picks out only the label.
        b.setColour (juce::TextButton::textColourOffId, Palette::paleGrey);
        b.setBounds (10 + 50 * (int) (buttons.size() - 1), 10, 40, 40);
        stage.add (b);
    }
    const auto pictures = snapshot (stage, "lookandfeel/TextButton-signs");

    for (size_t i = 0; i < std::size (cases); ++i)
    {
        const auto& c = cases[i];
        // The reference bounds depend only on the text and the height, so they are computed once
        // per case for both scales.
        const auto expected = inkHeight (c.text, c.fontHeight);
        for (const auto& [image, scale] : bothScales (pictures))
        {
            // The button is shrunk by 2 on each side to skip its outline, then scaled to image
            // pixels and rounded. At scale 2, the first button's (10, 10, 40, 40) becomes (24, 24,
            // 72, 72).
            const auto area = (buttons[i]->getBounds().reduced (2).toFloat() * scale).toNearestInt();
            // The bounds are found inside the clipped area, so they are relative to a point 2
            // pixels inside the button. Dividing by the scale brings both pictures back to stage
            // pixels.
            const auto ink = boundsWhere (image.getClippedImage (area), differsFrom (Palette::deepPurple, 110)).toFloat() / scale;
            // A slack of 1.5 pixels on each axis covers antialiasing and rounding at either scale.
            EXPECT_NEAR (ink.getWidth(), expected.getWidth(), 1.5f) << c.text << " @" << scale;
            EXPECT_NEAR (ink.getHeight(), expected.getHeight(), 1.5f) << c.text << " @" << scale;
            // Centred in the button.
            EXPECT_NEAR (ink.getCentreX() + 2.0f, 20.0f, 1.5f) << c.text << " @" << scale;
        }
    }
}

//==============================================================================
// Combo box and popup menu

struct ComboStage
{
    // The 200 rows leave room under the box, which ends at y = 40, for the menu preview in the
    // later test. Items are numbered from 1, so ID 2 selects "Natural", and no listener is told.
    ComboStage() : stage (220, 200)
    {
        box.addItemList ({ "Linear", "Natural", "Transparent", "Smooth", "Pumping" }, 1);
        box.setSelectedId (2, juce::dontSendNotification);
        box.setBounds (10, 10, 100, 30);
        stage.add (box);
    }

    // Members are built in declaration order, so the stage exists before the box is added to it.
    // The box is destroyed first.
    Stage stage;
    juce::ComboBox box;
};

TEST_F (LookAndFeelTestWithDisplay, ComboBoxIsHighlightedOnlyWhileThePointerIsStrictlyInside)
{
    TARN_REQUIRE_DISPLAY();
    ComboStage s;
    // The window drives the desktop's main mouse source over the stage. In the loop, pixels are
    // read back from the window's image, not from a snapshot.
    HeadlessWindow window (s.stage);

    // A spot in the rounded frame, clear of the text and the arrow.
    const juce::Point<float> spot { 10.0f + 93.5f, 10.0f + 15.5f };
    const auto plain = juce::Colour (Palette::deepPurple);
    // The highlight is muted purple at half alpha over the deep purple fill. The plain fill is
    // deep purple alone.
    const auto highlighted = over (Palette::deepPurple, Palette::mutedPurple.withAlpha (0x80));

    struct Step
    {
        const char* name;
        juce::Point<float> pointer; // in the stage; the box spans (10, 10) to (110, 40)
        bool highlighted;
    };
    const Step steps[] = {
        // The framework counts its edge pixels in: the box gets the pointer
        // (and repaints) on the edge, but the highlight waits for the inside.
        { "left edge", { 10.0f, 25.0f }, false },
        { "one pixel inside the left edge", { 11.0f, 25.0f }, true },
        { "top edge", { 100.0f, 10.0f }, false },
        { "one pixel inside the top edge", { 100.0f, 11.0f }, true },
        { "inside, by the arrow", { 95.0f, 25.0f }, true },
        { "bottom right corner pixel", { 109.0f, 39.0f }, true },
        { "outside", { 150.0f, 25.0f }, false },
    };

    for (const auto& step : steps)
    {
        // Every step first takes the pointer away and reads the window image, so it starts from
        // the unhovered state, not from the state the previous step left.
        window.leave();
        window.getWindowImage();
        window.moveTo (step.pointer);
        auto* under = juce::Desktop::getInstance().getMainMouseSource().getComponentUnderMouse();
        // The pointer must land on the box, or on a child inside it, for every step except
        // "outside" at x = 150. ASSERT stops the test there, because the pixel check would mean
        // nothing if the pointer went elsewhere.
        ASSERT_EQ (under == &s.box || s.box.isParentOf (under), step.pointer.x < 150.0f) << step.name;
        // The box is repainted before the image is read, so the pixel reflects the hover state
        // after this move.
        s.box.repaint();
        EXPECT_TRUE (pixelIs (window.getWindowImage(), (int) spot.x, (int) spot.y, step.highlighted ? highlighted : plain))
            << step.name;
    }

    // The pictures, hovered and not, at both scales.
    window.moveTo ({ 95.0f, 25.0f });
    // The pointer is still over the box, at (95, 25), when this snapshot is taken, so the
    // highlight is in the picture. The leave that follows gives the idle one.
    const auto hovered = snapshot (s.stage, "lookandfeel/ComboBox-hover");
    window.leave();
    const auto idle = snapshot (s.stage, "lookandfeel/ComboBox-normal");
    for (const auto& [image, scale] : bothScales (hovered))
        EXPECT_TRUE (pixelIsAtScale (image, scale, spot.x, spot.y, highlighted)) << scale;
    for (const auto& [image, scale] : bothScales (idle))
    {
        EXPECT_TRUE (pixelIsAtScale (image, scale, spot.x, spot.y, plain)) << scale;
        // The outline (0.75 wide) runs along the frame's top edge, 5 pixels into the box.
        const auto outline = boundsWhere (image.getClippedImage ((juce::Rectangle<int> (30, 10, 40, 10).toFloat() * scale).toNearestInt()),
                                          differsFrom (Palette::deepPurple, 16)).toFloat() / scale;
        EXPECT_NEAR (outline.getCentreY(), 5.0f, 0.5f) << scale;
        // A height of at most 2 lets the 0.75-wide line spread across two rows after antialiasing,
        // at either scale.
        EXPECT_LE (outline.getHeight(), 2.0f) << scale;
    }
}

// A popup menu's window as the framework lays it out and draws it (border,
// background, one item component per item), drawn through the same look
// entry points. The framework's own menu window needs a display to place
// itself, which these tests do not have.
struct MenuPreview final : juce::Component
{
    // The width starts at the minimum outer width less both borders, and only grows as each item's
    // ideal width is taken. The outer width therefore never falls below minimumWidth.
    MenuPreview (juce::LookAndFeel& lafIn, const juce::PopupMenu& menu, int selectedIdIn, int minimumWidth, int itemHeightIn)
        : laf (lafIn), selectedId (selectedIdIn), itemHeight (itemHeightIn)
    {
        // options is a default-constructed member. It is ready here because every member is built
        // before the constructor body runs.
        border = laf.getPopupMenuBorderSizeWithOptions (options);
        int width = minimumWidth - 2 * border;
        for (juce::PopupMenu::MenuItemIterator i (menu); i.next();)
        {
            auto item = i.getItem();
            // The item whose ID matches the selection is ticked, as a combo box marks its current
            // choice.
            item.isTicked = item.itemID == selectedId;
            int w = 0, h = 0;
            // The ideal height h is not used: every row gets itemHeight.
            laf.getIdealPopupMenuItemSizeWithOptions (item.text, false, itemHeight, w, h, options);
            width = juce::jmax (width, w);
            items.push_back (item);
        }
        // For example, a box 100 wide with border b starts at 100 - 2b and grows to the widest
        // item, then gets the 2b back. Five items of 28 give a height of 140 + 2b.
        setSize (width + 2 * border, (int) items.size() * itemHeight + 2 * border);
    }

    juce::Rectangle<int> getItemBounds (size_t index) const
    {
        // Rows are stacked from just inside the top border, with no gaps. With rows 28 high, index
        // 2 starts at border + 56.
        return { border, border + (int) index * itemHeight, getWidth() - 2 * border, itemHeight };
    }

    void paint (juce::Graphics& g) override
    {
        laf.drawPopupMenuBackgroundWithOptions (g, getWidth(), getHeight(), options);
        for (size_t i = 0; i < items.size(); ++i)
        {
            // Each item is a component of its own: its own origin, clip and a fresh font.
            juce::Graphics::ScopedSaveState state (g);
            const auto area = getItemBounds (i);
            // The clip, origin and font set here are undone when state goes out of scope at the
            // end of each pass. The next item therefore starts from the whole component.
            g.reduceClipRegion (area);
            g.setOrigin (area.getPosition());
            g.setFont (juce::Font());
            // The highlight flag is true only for the selected item, so that row is drawn
            // highlighted and ticked.
            laf.drawPopupMenuItemWithOptions (g, area.withZeroOrigin(), items[i].itemID == selectedId, items[i], options);
        }
    }

    // The preview only refers to the look, so the look must outlive it.
    juce::LookAndFeel& laf;
    juce::PopupMenu::Options options;
    std::vector<juce::PopupMenu::Item> items;
    // border stays 0 only until the constructor asks the look for it.
    int selectedId, itemHeight, border = 0;
};

TEST_F (LookAndFeelTest, MenuItemsTakeTheTextColourOfTheComboBoxPaintedLast)
{
    // Two stages let the remembered combo text colour be seen changing from one box to the next.
    ComboStage other, s;
    other.box.setColour (juce::ComboBox::textColourId, Palette::signalCyan);
    s.box.setColour (juce::ComboBox::textColourId, Palette::limeGreen);
    // Rendering a stage paints its box, which sets the colour the look remembers. After both
    // renders, the box painted last is the one that counts.
    renderComponent (other.stage);
    EXPECT_EQ (laf.getComboTextColour(), juce::Colour (Palette::signalCyan));
    renderComponent (s.stage);
    EXPECT_EQ (laf.getComboTextColour(), juce::Colour (Palette::limeGreen));

    // The menu opens under the box, as wide as the box at least, items as high as its text.
    MenuPreview menu (laf, *s.box.getRootMenu(), s.box.getSelectedId(), s.box.getWidth(), s.box.getHeight() - 2);
    // The item height passed in is the box height less 2, which is 28. The minimum width is the
    // box's 100.
    menu.setTopLeftPosition (s.box.getX(), s.box.getBottom());
    s.stage.add (menu);
    const auto pictures = snapshot (s.stage, "lookandfeel/PopupMenu-fromComboBox");

    // The item fills are checked as colours laid over this menu background.
    const auto background = laf.findColour (juce::PopupMenu::backgroundColourId);
    for (size_t i = 0; i < menu.items.size(); ++i)
    {
        const bool selected = menu.items[i].itemID == s.box.getSelectedId();
        // The item's bounds are moved from the menu's space into stage coordinates, the space the
        // pixel checks use.
        const auto item = s.stage.getLocalArea (&menu, menu.getItemBounds (i));
        for (const auto& [image, scale] : bothScales (pictures))
        {
            // The fill: fainter on the highlighted item, so more of the menu background shows.
            const auto fill = over (background, selected ? Palette::mutedPurple.withAlpha (0x1a) : laf.getMenuItemColour());
            // The sample sits 4.5 pixels from the item's right and at mid-height, clear of the
            // text, which starts about 10 pixels from the left.
            EXPECT_TRUE (pixelIsAtScale (image, scale, (float) item.getRight() - 4.5f, (float) item.getCentreY() + 0.5f, fill))
                << i << " @" << scale;
            // The outline above each item in the menu's text colour.
            EXPECT_TRUE (pixelIsAtScale (image, scale, (float) item.getRight() - 4.5f, (float) item.getY() + 0.5f, Palette::midGrey))
                << i << " @" << scale;
            // The text: lime green, from 10 pixels in.
            const auto area = (item.withTrimmedTop (2).withTrimmedBottom (2).toFloat() * scale).toNearestInt();
            const auto text = boundsOfColour (image.getClippedImage (area), Palette::limeGreen, scale > 1.0f ? 2 : 60).toFloat() / scale;
            EXPECT_FALSE (text.isEmpty()) << i << " @" << scale;
            // x is relative to the trimmed area, which begins at the item's left edge, so 10 means
            // 10 pixels into the item.
            EXPECT_NEAR (text.getX(), 10.0f, 1.5f) << i << " @" << scale;
        }
    }
}

TEST_F (LookAndFeelTest, MenuBeforeAnyComboBoxIsReadable)
{
    // A context menu (a text editor's, say) shown before any combo box was
    // painted: the remembered colour is still transparent black, so the items
    // use the menu's own text colour instead of vanishing.
    EXPECT_EQ (laf.getComboTextColour(), juce::Colour (Palette::transparentBlack));

    juce::PopupMenu context;
    context.addItem (1, "Cut");
    context.addItem (2, "Copy");
    context.addItem (3, "Paste");
    Stage stage (140, 120);
    // A selected ID of 0 matches no item, so no row is ticked or highlighted. The rows are 24
    // high, and the menu is at least 100 wide.
    MenuPreview menu (laf, context, 0, 100, 24);
    menu.setTopLeftPosition (10, 10);
    stage.add (menu);
    const auto pictures = snapshot (stage, "lookandfeel/PopupMenu-context");

    // Drawing the menu leaves the remembered colour as it was.
    EXPECT_EQ (laf.getComboTextColour(), juce::Colour (Palette::transparentBlack));
    for (size_t i = 0; i < menu.items.size(); ++i)
    {
        const auto item = stage.getLocalArea (&menu, menu.getItemBounds (i));
        // Only the scale-2 picture is checked. The item is trimmed by 2 above and below, then
        // doubled.
        const auto area = (item.withTrimmedTop (2).withTrimmedBottom (2).toFloat() * 2.0f).toNearestInt();
        EXPECT_FALSE (boundsOfColour (pictures.scale2.getClippedImage (area), Palette::midGrey).isEmpty()) << i;
    }
}

//==============================================================================
// Value bars, as the pop-out controls show them: a 300 x 50 bar on a rounded
// plate of 360 x 64, and a 35 x 460 bar on a plate of 78 x 500.

struct BarStage
{
    BarStage (juce::Slider::SliderStyle style, juce::Rectangle<int> plate, juce::Rectangle<int> barBounds)
        : stage (plate.getWidth(), plate.getHeight(), Palette::nightPurple), bar (style, style == juce::Slider::LinearBar ? juce::Slider::TextBoxBelow : juce::Slider::NoTextBox)
    {
        // The lambda holds this, so a BarStage must not be copied or moved once it is built.
        stage.onPaint = [this] (juce::Graphics& g)
        {
            g.setColour (Palette::mutedPurple.withAlpha (0xe6));
            g.fillRoundedRectangle (stage.getLocalBounds().toFloat(), 10.0f);
        };
        // The text box keeps its position but gets a width and height of 0, and it cannot be
        // edited.
        bar.setTextBoxStyle (bar.getTextBoxPosition(), false, 0, 0);
        bar.setColour (juce::Slider::textBoxOutlineColourId, Palette::transparentWhite);
        bar.setBounds (barBounds);
        stage.add (bar);
    }

    void configure (double minimum, double maximum, double value, juce::Colour colour)
    {
        bar.setRange (minimum, maximum);
        // Ranges that go above 100 show whole milliseconds, and the rest show one decimal place of
        // decibels. Release at 1250 in 1 to 5000 reads "1250ms", and Threshold at -12 reads
        // "-12.0dB".
        bar.setNumDecimalPlacesToDisplay (maximum > 100.0 ? 0 : 1);
        bar.setTextValueSuffix (maximum > 100.0 ? "ms" : "dB");
        bar.setValue (value, juce::dontSendNotification);
        // (A colour change makes the slider's text box again, with these colours.)
        for (auto id : { juce::Slider::trackColourId, juce::Slider::backgroundColourId, juce::Slider::textBoxTextColourId })
            bar.setColour (id, colour);
    }

    // This is the expected colour of an empty part of a bar: muted purple at alpha 0xe6 over night
    // purple, as the plate is painted on the stage.
    juce::Colour plateColour() const { return over (Palette::nightPurple, Palette::mutedPurple.withAlpha (0xe6)); }

    Stage stage;
    juce::Slider bar;
};

// Fill says where a bar's filled part starts. The vertical test reads fromLeft as from the bottom
// and toRight as from the top.
enum class Fill
{
    fromLeft,
    toRight,
    fromMiddle
};

TEST_F (LookAndFeelTest, HorizontalBarFillsFromTheLeftTheRightOrTheMiddle)
{
    struct Case
    {
        const char* name;
        double minimum, maximum, value;
        Fill fill;
        PaletteColour colour;
    };
    // Threshold fills toward the right end, and both gain cases fill from the middle. Release
    // fills from the left, including at its minimum, where nothing is filled.
    const Case cases[] = {
        { "Threshold", -60.0, 0.0, -12.0, Fill::toRight, Palette::thresholdOrange },
        { "Gain-positive", -20.0, 20.0, 6.0, Fill::fromMiddle, Palette::signalCyan },
        { "Gain-negative", -20.0, 20.0, -6.0, Fill::fromMiddle, Palette::signalCyan },
        { "Release", 1.0, 5000.0, 1250.0, Fill::fromLeft, Palette::limeGreen },
        { "Release-minimum", 1.0, 5000.0, 1.0, Fill::fromLeft, Palette::limeGreen },
    };

    for (const auto& c : cases)
    {
        BarStage s (juce::Slider::LinearBar, { 360, 64 }, { 30, 10, 300, 50 });
        s.configure (c.minimum, c.maximum, c.value, c.colour);
        const auto pictures = snapshot (s.stage, juce::String ("lookandfeel/LinearBar-") + c.name);

        // In bar coordinates: the value's position, the middle, the fill's rows.
        const auto p = (float) s.bar.getPositionOfValue (c.value);
        // This is the x taken as the middle. It is used only by the gain cases, whose ranges are
        // symmetric around zero.
        const float middle = 149.0f;
        std::vector<float> filled, empty;
        switch (c.fill)
        {
            case Fill::toRight:
                // Samples lie 8 pixels past p on each side, plus one near each end: 294 is near
                // the right and filled, 10 is near the left and empty.
                filled = { p + 8.0f, 294.0f };
                empty = { p - 8.0f, 10.0f };
                break;
            case Fill::fromLeft:
                // At the Release minimum, p lies near the left end. With p at most 20, there is no
                // filled stretch to sample, so only empty points are checked.
                filled = p > 20.0f ? std::vector<float> { 8.0f, p - 8.0f } : std::vector<float> {};
                empty = { p + 8.0f, 290.0f };
                break;
            case Fill::fromMiddle:
                filled = { (middle + p) / 2.0f };
                // One filled sample is taken halfway between the middle and p. The empty samples
                // are on the far side of the middle and 8 pixels beyond p.
                empty = { c.value > 0 ? middle - 8.0f : middle + 11.0f, c.value > 0 ? p + 8.0f : p - 8.0f };
                break;
        }

        for (const auto& [image, scale] : bothScales (pictures))
        {
            // Row 16.5 of the bar lies inside the outline, which spans rows 1 to 31.
            for (auto x : filled)
                EXPECT_TRUE (pixelIsAtScale (image, scale, 30.0f + x, 10.0f + 16.5f, c.colour)) << c.name << " x " << x << " @" << scale;
            for (auto x : empty)
                EXPECT_TRUE (pixelIsAtScale (image, scale, 30.0f + x, 10.0f + 16.5f, s.plateColour())) << c.name << " x " << x << " @" << scale;

            // The outline: 1 pixel inside the bar, two thirds of its height (rows 1 to 31).
            EXPECT_TRUE (pixelIsAtScale (image, scale, 30.0f + 1.5f, 10.0f + 16.5f, c.colour)) << c.name << " @" << scale;
            EXPECT_TRUE (pixelIsAtScale (image, scale, 30.0f + 150.5f, 10.0f + 31.5f, c.colour)) << c.name << " @" << scale;
            // Row 31 still has the outline colour, and row 33 has the plate colour, so the
            // outline's bottom falls between them.
            EXPECT_TRUE (pixelIsAtScale (image, scale, 30.0f + 150.5f, 10.0f + 33.5f, s.plateColour())) << c.name << " @" << scale;

            // The value text sits under the outline, in the bottom 30 % of the bar.
            const auto textArea = (juce::Rectangle<int> (30, 10 + 34, 300, 16).toFloat() * scale).toNearestInt();
            // The strip covers bar rows 34 to 49. Pixels in it that differ from the plate by more
            // than the tolerance of 90 count as text.
            const auto text = boundsWhere (image.getClippedImage (textArea), differsFrom (s.plateColour(), 90));
            EXPECT_FALSE (text.isEmpty()) << c.name << " @" << scale;
            // The text centre is moved back to stage x and compared with the bar's centre, 30 +
            // 150 = 180, within 4 pixels.
            EXPECT_NEAR ((float) (text.getCentreX() + textArea.getX()) / scale, 30.0f + 150.0f, 4.0f) << c.name << " @" << scale;
        }
    }
}

TEST_F (LookAndFeelTest, VerticalBarFillsFromTheBottomTheTopOrTheMiddle)
{
    struct Case
    {
        const char* name;
        double minimum, maximum, value;
        Fill fill; // fromLeft: from the bottom; toRight: from the top
        PaletteColour colour;
    };
    const Case cases[] = {
        { "Threshold", -60.0, 0.0, -12.0, Fill::toRight, Palette::thresholdOrange },
        { "Gain-positive", -20.0, 20.0, 6.0, Fill::fromMiddle, Palette::signalCyan },
        { "Gain-negative", -20.0, 20.0, -6.0, Fill::fromMiddle, Palette::signalCyan },
        { "Release", 1.0, 5000.0, 1250.0, Fill::fromLeft, Palette::limeGreen },
    };

    for (const auto& c : cases)
    {
        BarStage s (juce::Slider::LinearBarVertical, { 78, 500 }, { 22, 22, 35, 460 });
        s.configure (c.minimum, c.maximum, c.value, c.colour);
        const auto pictures = snapshot (s.stage, juce::String ("lookandfeel/LinearBarVertical-") + c.name);

        const auto p = (float) s.bar.getPositionOfValue (c.value);
        std::vector<float> filled, empty;
        switch (c.fill)
        {
            case Fill::fromLeft:
                // Larger values sit higher, so p shrinks as the value grows. Filling from the
                // bottom means the samples below p (p + 8, and 450) are filled, and those above
                // are empty.
                filled = { p + 8.0f, 450.0f };
                empty = { p - 8.0f, 10.0f };
                break;
            case Fill::toRight:
                filled = { 8.0f, p - 8.0f };
                empty = { p + 8.0f, 450.0f };
                break;
            case Fill::fromMiddle:
                // 230 is half of the bar's 460 rows. A positive value lies above it, so the sample
                // at 240, below the middle, must be empty.
                filled = { (230.0f + p) / 2.0f };
                empty = { c.value > 0 ? 240.0f : 220.0f, c.value > 0 ? p - 8.0f : p + 8.0f };
                break;
        }

        for (const auto& [image, scale] : bothScales (pictures))
        {
            for (auto y : filled)
                EXPECT_TRUE (pixelIsAtScale (image, scale, 22.0f + 17.5f, 22.0f + y, c.colour)) << c.name << " y " << y << " @" << scale;
            for (auto y : empty)
                EXPECT_TRUE (pixelIsAtScale (image, scale, 22.0f + 17.5f, 22.0f + y, s.plateColour())) << c.name << " y " << y << " @" << scale;
            // The outline 1 pixel inside the bar.
            EXPECT_TRUE (pixelIsAtScale (image, scale, 22.0f + 1.5f, 22.0f + 100.5f, c.colour)) << c.name << " @" << scale;
            // The outline also runs along the top row, checked here in the middle column.
            EXPECT_TRUE (pixelIsAtScale (image, scale, 22.0f + 17.5f, 22.0f + 1.5f, c.colour)) << c.name << " @" << scale;
        }
    }
}

//==============================================================================
// Knobs, as the limiter panel places them: 50 x 64 with a 38 x 17 text box below.

TEST_F (LookAndFeelTest, KnobArcsByRangeAndComponentId)
{
    // The look's rotary outline colour is the expected colour of the background arc.
    const auto knobBackground = laf.findColour (juce::Slider::rotarySliderOutlineColourId);
    // Angles are in radians. top (2π) lies halfway between start (1.2π) and end (2.8π), which
    // gives a sweep of 1.6π.
    const auto start = 1.2f * pi, end = 2.8f * pi, top = 2.0f * pi;

    enum class Arc
    {
        // Arc names the angle the value arc grows from: the start, the end, or the top.
        fromStart,
        fromEnd,
        fromTop
    };
    struct Case
    {
        const char* name;
        const char* id;
        double minimum, maximum, value;
        PaletteColour colour;
        Arc arc;
        bool enabled = true;
    };
    // The component ID picks the arc. Empty IDs and PostGain grow from the top, ThresholdSlider
    // from the end, and the rest from the start.
    const Case cases[] = {
        { "PreGain", "", -20.0, 20.0, 6.0, Palette::signalCyan, Arc::fromTop },
        { "PreGain-negative", "", -20.0, 20.0, -6.0, Palette::signalCyan, Arc::fromTop },
        { "PreGain-zero", "", -20.0, 20.0, 0.0, Palette::signalCyan, Arc::fromTop },
        { "Threshold", "ThresholdSlider", -60.0, 0.0, -20.0, Palette::thresholdOrange, Arc::fromEnd },
        { "PostGain", "PostGain", -20.0, 20.0, 10.0, Palette::signalLavender, Arc::fromTop },
        { "MaxTarget", "MaxTargetSlider", -30.0, 0.0, -10.0, Palette::signalLavender, Arc::fromStart },
        { "Release", "ReleaseSlider", 1.0, 1000.0, 600.0, Palette::limeGreen, Arc::fromStart },
        { "ReleaseAuto", "ReleaseSliderAuto", 1.0, 1000.0, 600.0, Palette::limeGreen, Arc::fromStart },
        { "PreGain-disabled", "", -20.0, 20.0, 10.0, Palette::signalCyan, Arc::fromTop, false },
        { "Release-disabled", "ReleaseSlider", 1.0, 1000.0, 600.0, Palette::limeGreen, Arc::fromStart, false },
    };

    for (const auto& c : cases)
    {
        Stage stage (70, 84);
        juce::Slider knob (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::TextBoxBelow);
        knob.setComponentID (c.id);
        // The 17-row text box below leaves the knob 64 - 17 = 47 rows, the area the angle checks
        // assume.
        knob.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 38, 17);
        knob.setColour (juce::Slider::textBoxOutlineColourId, Palette::transparentBlack);
        knob.setColour (juce::Slider::textBoxTextColourId, c.colour);
        knob.setColour (juce::Slider::trackColourId, c.colour);
        knob.setRange (c.minimum, c.maximum);
        knob.setNumDecimalPlacesToDisplay (c.maximum > 100.0 ? 0 : 1);
        knob.setTextValueSuffix (c.maximum > 100.0 ? "ms" : "");
        knob.setValue (c.value, juce::dontSendNotification);
        knob.setEnabled (c.enabled);
        knob.setBounds (10, 10, 50, 64);
        stage.add (knob);
        const auto pictures = snapshot (stage, juce::String ("lookandfeel/RotarySlider-") + c.name);

        // The knob area is (0, 0, 50, 47): centre (25, 23.5), arcs of radius
        // 19, 8 wide. Angles well inside and outside the value's arc.
        const juce::Point<float> centre { 10.0f + 25.0f, 10.0f + 23.5f };
        // This is the value's angle. For Release at 600 in 1 to 1000, the proportion is (600 - 1)
        // / 999 ≈ 0.5996, so to ≈ 1.2π + 0.96π ≈ 2.16π.
        const auto to = start + (float) knob.valueToProportionOfLength (c.value) * (end - start);
        const auto [from, toward] = c.arc == Arc::fromStart ? std::pair { start, to } : c.arc == Arc::fromEnd ? std::pair { end, to } : std::pair { top, to };
        // A margin of 0.08π keeps every sample away from the antialiased ends of the arcs.
        const float margin = 0.08f * pi;
        std::vector<float> inside, outside;
        // An inside sample is taken only when the arc is longer than two margins. PreGain-zero,
        // where from and to are both the top, gets none.
        if (std::abs (toward - from) > 2.0f * margin)
            inside.push_back ((from + toward) / 2.0f);
        // Each candidate is kept only if it lies more than a margin outside the value arc. For
        // Release (1.2π to 2.16π), 1.28π and 1.8π are inside. 2.2π is not past 2.24π, so it is
        // dropped too, and only 2.72π remains.
        for (auto a : { start + margin, top - 0.2f * pi, top + 0.2f * pi, end - margin })
            if (a < juce::jmin (from, toward) - margin || a > juce::jmax (from, toward) + margin)
                outside.push_back (a);

        // The Auto variant expects a deep purple background arc in place of the outline colour.
        const auto backgroundArc = juce::String (c.id) == "ReleaseSliderAuto" ? juce::Colour (Palette::deepPurple) : knobBackground;
        for (const auto& [image, scale] : bothScales (pictures))
        {
            for (auto a : inside)
            {
                const auto pixel = onCircle (centre, 19.0f, a);
                // A disabled knob is expected to show the background colour where its value arc
                // would be.
                auto expected = c.enabled ? juce::Colour (c.colour) : backgroundArc;
                // PostGain's arc blends from deep violet at the knob's top (stage y 10) to
                // lavender 47 rows lower. The sample's height sets the mix.
                if (c.enabled && juce::String (c.id) == "PostGain")
                    expected = juce::Colour (Palette::deepViolet).interpolatedWith (Palette::signalLavender, (pixel.y - 10.0f) / 47.0f);
                EXPECT_TRUE (pixelIsAtScale (image, scale, pixel.x, pixel.y, expected, 3)) << c.name << " value arc at " << a / pi << " pi @" << scale;
            }
            for (auto a : outside)
            {
                const auto pixel = onCircle (centre, 19.0f, a);
                EXPECT_TRUE (pixelIsAtScale (image, scale, pixel.x, pixel.y, backgroundArc)) << c.name << " background at " << a / pi << " pi @" << scale;
            }

            // The zero tick: 1 x 7 at the top, only for ranges through zero, only when enabled.
            const bool tick = c.enabled && c.minimum < 0.0 && c.maximum > 0.0;
            // 3.5 of 47 is the middle of the 7-row tick at the top, so this is the PostGain blend
            // at that height.
            const auto tickColour = juce::String (c.id) == "PostGain" ? juce::Colour (Palette::deepViolet).interpolatedWith (Palette::signalLavender, 3.5f / 47.0f)
                                                                    : juce::Colour (c.colour);
            if (tick)
            {
                EXPECT_TRUE (pixelIsAtScale (image, scale, centre.x + 0.5f, 10.0f + 4.5f, tickColour, 3)) << c.name << " @" << scale;
            }
            // With a zero value or a disabled knob, the pixels on either side of the tick must
            // show the background. The tick's own pixel joins them when no tick is drawn.
            if (c.value == 0.0 || ! c.enabled)
            {
                // No value arc at the top: only the tick, or nothing.
                EXPECT_TRUE (pixelIsAtScale (image, scale, centre.x - 1.5f, 10.0f + 4.5f, backgroundArc)) << c.name << " @" << scale;
                EXPECT_TRUE (pixelIsAtScale (image, scale, centre.x + 2.5f, 10.0f + 4.5f, backgroundArc)) << c.name << " @" << scale;
                if (! tick)
                {
                    EXPECT_TRUE (pixelIsAtScale (image, scale, centre.x + 0.5f, 10.0f + 4.5f, backgroundArc)) << c.name << " @" << scale;
                }
            }
            // No thumb: the knob's middle is the stage.
            EXPECT_TRUE (pixelIsAtScale (image, scale, centre.x, centre.y, Palette::deepPurple)) << c.name << " @" << scale;
        }
    }
}

//==============================================================================
// The vertical slider: the text-box height is lost at the bottom even without a text box.

TEST_F (LookAndFeelTest, VerticalSliderLosesTheTextBoxHeightAtTheBottom)
{
    Stage stage (60, 220, Palette::nightPurple);
    juce::Slider slider (juce::Slider::LinearVertical, juce::Slider::NoTextBox);
    // There is no text box, but its height of 20 is still given. The layout takes those 20 rows
    // off the bottom anyway.
    slider.setTextBoxStyle (juce::Slider::NoTextBox, true, 80, 20);
    slider.setRange (0.0, 1.0);
    slider.setValue (0.5, juce::dontSendNotification);
    slider.setColour (juce::Slider::backgroundColourId, Palette::deepPurple);
    slider.setColour (juce::Slider::trackColourId, Palette::signalCyan);
    slider.setColour (juce::Slider::thumbColourId, Palette::thresholdOrange);
    slider.setBounds (10, 10, 40, 200);
    stage.add (slider);
    const auto pictures = snapshot (stage, "lookandfeel/LinearVertical-half");

    // Travel from y = 12 to 168 (200 - 20 - 2 x 12): the value at the middle, 90.
    EXPECT_FLOAT_EQ ((float) slider.getPositionOfValue (1.0), 12.0f);
    // Higher values sit nearer the top, so 0 maps to the largest y.
    EXPECT_FLOAT_EQ ((float) slider.getPositionOfValue (0.0), 168.0f);

    const float lx = 10.0f + 16.0f; // 0.4 of the width
    for (const auto& [image, scale] : bothScales (pictures))
    {
        // 170 lies past the end of travel at 168, yet it still has the value colour, so the fill
        // reaches the track's end.
        EXPECT_TRUE (pixelIsAtScale (image, scale, lx + 0.5f, 10.0f + 170.5f, Palette::signalCyan)) << scale; // value down to the end
        EXPECT_TRUE (pixelIsAtScale (image, scale, lx + 0.5f, 10.0f + 95.5f, Palette::signalCyan)) << scale;
        EXPECT_TRUE (pixelIsAtScale (image, scale, lx + 0.5f, 10.0f + 60.5f, Palette::deepPurple)) << scale; // the track above
        // 185 falls inside the 20 rows taken away, where only the stage's night purple shows.
        EXPECT_TRUE (pixelIsAtScale (image, scale, lx + 0.5f, 10.0f + 185.5f, Palette::nightPurple)) << scale; // the lost 20 pixels
        EXPECT_TRUE (pixelIsAtScale (image, scale, 10.0f + 8.5f, 10.0f + 120.5f, Palette::signalCyan)) << scale;  // outline
        EXPECT_TRUE (pixelIsAtScale (image, scale, 10.0f + 4.5f, 10.0f + 80.5f, Palette::thresholdOrange)) << scale; // pointer
    }

    // Lower than 35 pixels, less is lost: at 30 high only 15.
    slider.setBounds (10, 10, 40, 30);
    // At 30 pixels high, the track has zero height and starts at y = 12.
    EXPECT_EQ (laf.getSliderLayout (slider).sliderBounds, juce::Rectangle<int> (0, 12, 40, 0));
}

TEST_F (LookAndFeelTest, TwoValueSliderHasAPointerAtEachEnd)
{
    Stage stage (60, 220, Palette::nightPurple);
    juce::Slider slider (juce::Slider::TwoValueVertical, juce::Slider::NoTextBox);
    slider.setRange (0.0, 1.0);
    slider.setMinAndMaxValues (0.25, 0.75, juce::dontSendNotification);
    slider.setColour (juce::Slider::backgroundColourId, Palette::deepPurple);
    slider.setColour (juce::Slider::trackColourId, Palette::signalLavender);
    slider.setColour (juce::Slider::thumbColourId, Palette::paleGrey);
    slider.setBounds (10, 10, 40, 200);
    stage.add (slider);
    const auto pictures = snapshot (stage, "lookandfeel/TwoValueVertical");

    // low is the lower value, so it sits further down and has the larger y.
    const auto low = (float) slider.getPositionOfValue (0.25), high = (float) slider.getPositionOfValue (0.75);
    for (const auto& [image, scale] : bothScales (pictures))
    {
        // The point halfway between the two values lies in the filled range.
        EXPECT_TRUE (pixelIsAtScale (image, scale, 26.5f, 10.0f + (low + high) / 2.0f, Palette::signalLavender)) << scale;
        // 15 pixels below the low value and 15 above the high value are outside the range, so the
        // track there shows deep purple.
        EXPECT_TRUE (pixelIsAtScale (image, scale, 26.5f, 10.0f + low + 15.0f, Palette::deepPurple)) << scale;
        EXPECT_TRUE (pixelIsAtScale (image, scale, 26.5f, 10.0f + high - 15.0f, Palette::deepPurple)) << scale;
        // At x = 14.5, just below the low value and just above the high value, are the pointers,
        // drawn in the thumb colour.
        EXPECT_TRUE (pixelIsAtScale (image, scale, 14.5f, 10.0f + low + 5.5f, Palette::paleGrey)) << scale;
        EXPECT_TRUE (pixelIsAtScale (image, scale, 14.5f, 10.0f + high - 9.5f, Palette::paleGrey)) << scale;
    }
}

//==============================================================================
// Tooltips: square, centred text, the sizes the framework's tooltip window asks for.

struct TooltipPreview final : juce::Component
{
    TooltipPreview (LookAndFeelOrvik& lafIn, const juce::String& tipIn) : laf (lafIn), tip (tipIn)
    {
        // The look is asked for tooltip bounds at an empty position inside a 1000 x 1000 area.
        // Only the size is kept, and it is asked for twice with the same arguments.
        setSize (laf.getTooltipBounds (tip, {}, { 0, 0, 1000, 1000 }).getWidth(),
                 laf.getTooltipBounds (tip, {}, { 0, 0, 1000, 1000 }).getHeight());
    }
    void paint (juce::Graphics& g) override { laf.drawTooltip (g, tip, getWidth(), getHeight()); }

    // Like the menu preview, this only refers to the look, so the look must outlive it.
    LookAndFeelOrvik& laf;
    juce::String tip;
};

TEST_F (LookAndFeelTest, TooltipIsASquareBoxWithCentredText)
{
    // A one-line tip and a two-line tip exercise both the sizing and the centring.
    for (const auto& [name, tip] : { std::pair { "short", "Bypass" }, std::pair { "two-lines", "Reset\nWill clear all history" } })
    {
        TooltipPreview preview (laf, tip);
        const auto pictures = snapshot (preview, juce::String ("lookandfeel/Tooltip-") + name);
        for (const auto& [image, scale] : bothScales (pictures))
        {
            // The top-left and bottom-right pixels both have the box colour, so the box is square
            // and fills the whole component.
            EXPECT_TRUE (pixelIsAtScale (image, scale, 0.0f, 0.0f, juce::Colour (0xff606073))) << name << " @" << scale;
            EXPECT_TRUE (pixelIsAtScale (image, scale, (float) preview.getWidth() - 0.5f, (float) preview.getHeight() - 0.5f,
                                        juce::Colour (0xff606073)))
                << name << " @" << scale;
            // Ink is any pixel, across the whole picture, that differs from the box colour by more
            // than the tolerance of 100.
            const auto ink = boundsWhere (image, differsFrom (juce::Colour (0xff606073), 100)).toFloat() / scale;
            // ASSERT stops here, because the centring checks would mean nothing on empty bounds.
            ASSERT_FALSE (ink.isEmpty()) << name;
            EXPECT_NEAR (ink.getCentreX(), (float) preview.getWidth() / 2.0f, 1.5f) << name << " @" << scale;
            EXPECT_NEAR (ink.getCentreY(), (float) preview.getHeight() / 2.0f, 2.0f) << name << " @" << scale;
        }
    }
}
} // namespace
