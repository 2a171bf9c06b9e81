/*
 * The shared look-and-feel for the editor's controls. The constructor starts from the Midnight
 * scheme and overrides colours for menus, text editors, the file browser, lists and the side
 * panel; every font is then given the embedded regular typeface. The drawing overrides cover
 * buttons, combo boxes, popup menu items, linear sliders (split into a vertical track and two bar
 * styles), rotary knobs and tooltips, and two methods set up slider text boxes and layouts.
 * comboTextColour is state shared between calls: drawComboBox writes it, and drawPopupMenuItem
 * reads it. Some knobs are told apart by their component IDs: PostGain, ReleaseSliderAuto and
 * ThresholdSlider.
 */
#include "lookandfeel/LookAndFeelOrvik.h"

#include "lookandfeel/Fonts.h"
#include "lookandfeel/Palette.h"

#include <cmath>
#include <optional>

namespace
{
// Bar styles take their own paths in layout, text-box colours and drawing.
bool isBarStyle (juce::Slider::SliderStyle style)
{
    return style == juce::Slider::LinearBar || style == juce::Slider::LinearBarVertical;
}

// The test is strict, so a range that only ends at zero, such as -24 to 0, does not count and
// fills from one end instead of from the middle.
bool rangeRunsThroughZero (const juce::Slider& slider)
{
    return slider.getMinimum() < 0.0 && slider.getMaximum() > 0.0;
}

// A label that leaves the mouse wheel to its slider (the slider listens to its
// text box already) and is not a separate element for screen readers.
class SliderTextBox final : public juce::Label
{
public:
    // The label is made with an empty component name and empty text.
    SliderTextBox() : juce::Label ({}, {}) {}

    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override {}

    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override
    {
        return createIgnoredAccessibilityHandler (*this);
    }
};
} // namespace

//==============================================================================
LookAndFeelOrvik::LookAndFeelOrvik() : typeface (Fonts::createRegularTypeface())
{
    // The scheme comes first because every setColour call below overrides one of its entries.
    setColourScheme (getMidnightColourScheme());

    const auto set = [this] (int colourId, juce::Colour colour) { setColour (colourId, colour); };

    // The menu background is the deep purple made 1.2 times as bright.
    set (juce::PopupMenu::backgroundColourId, Palette::deepPurple.toColour().withMultipliedBrightness (1.2f));
    set (juce::PopupMenu::textColourId, Palette::midGrey);
    set (juce::TextEditor::backgroundColourId, Palette::transparentBlack);
    set (juce::TextEditor::textColourId, Palette::paleGrey);
    set (juce::TextEditor::outlineColourId, Palette::mutedPurple);
    set (juce::FileBrowserComponent::currentPathBoxBackgroundColourId, Palette::mutedPurple);
    set (juce::FileBrowserComponent::currentPathBoxTextColourId, Palette::paleGrey);
    set (juce::FileBrowserComponent::filenameBoxBackgroundColourId, Palette::transparentBlack);
    set (juce::FileBrowserComponent::filenameBoxTextColourId, Palette::paleGrey);
    set (juce::FileBrowserComponent::currentPathBoxArrowColourId, Palette::paleGrey);
    set (juce::DirectoryContentsDisplayComponent::textColourId, Palette::midGrey);
    set (juce::DirectoryContentsDisplayComponent::highlightedTextColourId, Palette::paleGrey);
    set (juce::DirectoryContentsDisplayComponent::highlightColourId, Palette::deepPurple);
    set (juce::TreeView::backgroundColourId, Palette::transparentBlack);
    set (juce::ListBox::backgroundColourId, Palette::transparentBlack);
    set (juce::SidePanel::titleTextColour, Palette::mutedPurple);
    set (juce::SidePanel::backgroundColour, Palette::deepPurple);
    set (juce::SidePanel::shadowBaseColour, Palette::shadowPurple);
    set (juce::SidePanel::dismissButtonNormalColour, Palette::mutedPurple);
    set (juce::SidePanel::dismissButtonOverColour, Palette::mutedPurple);
    set (juce::SidePanel::dismissButtonDownColour, Palette::mutedPurple);

    // Transparent black means that no combo box has been painted yet; drawPopupMenuItem tests for
    // it with isTransparent.
    comboTextColour = Palette::transparentBlack;
    // The fill of menu items that are not highlighted is muted purple at alpha 0x66.
    menuItemColour = Palette::mutedPurple.withAlpha (0x66);
}

LookAndFeelOrvik::~LookAndFeelOrvik() = default;

//==============================================================================
juce::Typeface::Ptr LookAndFeelOrvik::getTypefaceForFont (const juce::Font&)
{
    // The same regular typeface serves every font, whatever name, style or weight it asks for, the
    // tooltip's bold font included.
    return typeface;
}

//==============================================================================
void LookAndFeelOrvik::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                             bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    // The base colour is grey at alpha 0x1a, more saturated while the button or one of its
    // children has keyboard focus. A disabled button halves that alpha, to 0x0d.
    auto colour = Palette::grey.withAlpha (0x1a).withMultipliedSaturation (button.hasKeyboardFocus (true) ? 1.3f : 0.9f);
    if (! button.isEnabled())
        colour = colour.withMultipliedAlpha (0.5f);

    // The down and highlighted states set the alpha outright, so they replace the halving above
    // rather than scale it.
    if (shouldDrawButtonAsDown)
        colour = colour.withAlpha ((juce::uint8) 0x66);
    else if (shouldDrawButtonAsHighlighted)
        colour = colour.withAlpha ((juce::uint8) 0x4c);

    // The whole button is filled first, and then a one-pixel muted-purple outline is drawn over
    // its edge.
    const auto bounds = button.getLocalBounds();
    g.setColour (colour);
    g.fillRect (bounds);
    g.setColour (Palette::mutedPurple);
    g.drawRect (bounds, 1);
}

void LookAndFeelOrvik::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    // The framework's text-button text, except that a lone plus or minus sign
    // (zoom-style buttons) is drawn large; the indents keep the normal font.
    const auto font = getTextButtonFont (button, button.getHeight());
    const auto text = button.getButtonText();
    g.setFont (text == "+" || text == "-" ? font.withHeight (30.0f) : font);
    g.setColour (button.findColour (button.getToggleState() ? juce::TextButton::textColourOnId
                                                            : juce::TextButton::textColourOffId)
                     .withMultipliedAlpha (button.isEnabled() ? 1.0f : 0.5f));

    // On a 100 × 30 button, yIndent is min(4, 9) = 4 and cornerSize is 15. An unconnected side may
    // then take 2 + 7 = 9 pixels and a connected side 2 + 3 = 5, each capped at 60 % of the normal
    // font's height.
    const int yIndent = juce::jmin (4, button.proportionOfHeight (0.3f));
    const int cornerSize = juce::jmin (button.getHeight(), button.getWidth()) / 2;
    const int fontHeight = juce::roundToInt (font.getHeight() * 0.6f);
    const int leftIndent = juce::jmin (fontHeight, 2 + cornerSize / (button.isConnectedOnLeft() ? 4 : 2));
    const int rightIndent = juce::jmin (fontHeight, 2 + cornerSize / (button.isConnectedOnRight() ? 4 : 2));
    const int textWidth = button.getWidth() - leftIndent - rightIndent;

    // When the indents take the whole width, nothing is drawn.
    if (textWidth > 0)
        g.drawFittedText (text, leftIndent, yIndent, textWidth, button.getHeight() - yIndent * 2,
                          juce::Justification::centred, 2);
}

//==============================================================================
void LookAndFeelOrvik::fillPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area, bool isHighlighted) const
{
    // A highlighted item gets the fainter fill, alpha 0x1a against the 0x66 of the others, so it
    // stands out by being lighter.
    g.setColour (isHighlighted ? Palette::mutedPurple.withAlpha (0x1a) : menuItemColour);
    g.fillRect (area.withHeight (area.getHeight() - 1));
}

juce::Rectangle<int> LookAndFeelOrvik::getPopupMenuTextArea (const juce::Rectangle<int>& area)
{
    // The rectangle starts at x 10 and y 1 whatever the area's position, and runs to the area's
    // right edge. For an area of 0, 0, 200, 24 it is 10, 1, 190, 24.
    return { 10, 1, juce::jmax (area.getRight() - 10, 0), area.getHeight() };
}

void LookAndFeelOrvik::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area,
                                          bool, bool, bool isHighlighted, bool, bool,
                                          const juce::String& text, const juce::String&,
                                          const juce::Drawable*, const juce::Colour*)
{
    fillPopupMenuItem (g, area, isHighlighted);

    g.setColour (findColour (juce::PopupMenu::textColourId));
    // The outline uses the menu's text colour, and the rectangle reaches one pixel past the item's
    // right edge.
    g.drawRect (area.withWidth (area.getWidth() + 1), 1);

    // Items take the text colour of the combo box painted last. Menus that
    // come before any combo box (a text editor's context menu, say) would be
    // unreadable in its initial transparent black: they use the menu's own
    // text colour.
    g.setColour (comboTextColour.isTransparent() ? findColour (juce::PopupMenu::textColourId) : comboTextColour);
    g.drawText (text, getPopupMenuTextArea (area), juce::Justification::centredLeft, false);
}

//==============================================================================
juce::Rectangle<float> LookAndFeelOrvik::getComboBoxFrame (int width, int height)
{
    // The frame is inset 5 pixels at the top and at the bottom: a box 30 high gives a frame from y
    // 5 that is 20 high. The jmax keeps boxes under 10 pixels high from getting a negative height.
    return { 0.0f, 5.0f, (float) width, (float) juce::jmax (height - 10, 0) };
}

bool LookAndFeelOrvik::isPointerStrictlyInside (const juce::Component& component)
{
    // The live pointer position, in whole pixels; on the edge is not inside.
    const auto p = component.getMouseXYRelative();
    // The pointer is read at paint time rather than taken from a mouse event, so the hover fill
    // follows wherever the pointer is when the box repaints.
    return p.x > 0 && p.y > 0 && p.x < component.getWidth() && p.y < component.getHeight();
}

void LookAndFeelOrvik::fillComboBoxHover (juce::Graphics& g, juce::ComboBox& box, int width, int height)
{
    // The hover fill is a rounded rectangle in the frame's shape, muted purple at half alpha.
    if (! isPointerStrictlyInside (box))
        return;
    g.setColour (Palette::mutedPurple.withAlpha (0x80));
    g.fillRoundedRectangle (getComboBoxFrame (width, height), 6.0f);
}

void LookAndFeelOrvik::drawComboBox (juce::Graphics& g, int width, int height, bool, int, int, int, int,
                                     juce::ComboBox& box)
{
    // Painting also records this box's text colour, so a menu opened later draws its items in the
    // colour of the box painted most recently.
    comboTextColour = box.findColour (juce::ComboBox::textColourId);

    fillComboBoxHover (g, box, width, height);

    g.setColour (box.findColour (juce::ComboBox::outlineColourId));
    g.drawRoundedRectangle (getComboBoxFrame (width, height), 6.0f, 0.75f);

    const auto w = (float) width;
    // Integer division puts the arrow's middle on a whole pixel: a height of 31 gives 15. The
    // chevron is 14 wide and 5 deep, and its right end lies 13 pixels from the edge.
    const auto middle = (float) (height / 2);
    juce::Path arrow;
    arrow.startNewSubPath (w - 27.0f, middle - 2.0f);
    arrow.lineTo (w - 20.0f, middle + 3.0f);
    arrow.lineTo (w - 13.0f, middle - 2.0f);
    g.setColour (box.findColour (juce::ComboBox::arrowColourId));
    g.strokePath (arrow, juce::PathStrokeType (2.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
}

juce::Font LookAndFeelOrvik::getComboBoxFont (juce::ComboBox&)
{
    // Each call returns a copy of the shared regular font set to height 12.
    return Fonts::regularFont().withHeight (12.0f);
}

//==============================================================================
juce::Path LookAndFeelOrvik::createPointerPath (float x, float y, float size, int direction)
{
    // The outline is a pentagon in a size × size square: an apex at the top middle, shoulders at
    // 60 % of the height and a flat base. It is then turned by direction quarter turns, clockwise
    // on screen, about the square's centre, so direction 1 points the apex right.
    juce::Path p;
    p.startNewSubPath (x + size * 0.5f, y);
    p.lineTo (x + size, y + size * 0.6f);
    p.lineTo (x + size, y + size);
    p.lineTo (x, y + size);
    p.lineTo (x, y + size * 0.6f);
    p.closeSubPath();
    p.applyTransform (juce::AffineTransform::rotation ((float) direction * juce::MathConstants<float>::halfPi,
                                                       x + size * 0.5f, y + size * 0.5f));
    return p;
}

void LookAndFeelOrvik::fillPointer (juce::Graphics& g, float x, float y, float size, juce::Colour colour, int direction)
{
    g.setColour (colour);
    g.fillPath (createPointerPath (x, y, size, direction));
}

void LookAndFeelOrvik::fillIfNotEmpty (juce::Graphics& g, juce::Rectangle<float> area)
{
    // Widths and heights worked out near a bar's ends can come out zero or negative, and those
    // fills are skipped.
    if (area.getWidth() > 0.0f && area.getHeight() > 0.0f)
        g.fillRect (area);
}

void LookAndFeelOrvik::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height,
                                         float sliderPos, float minSliderPos, float maxSliderPos,
                                         juce::Slider::SliderStyle style, juce::Slider& slider)
{
    // Vertical, two-value vertical and both bar styles are drawn here; every other style is left
    // to the framework's V4 drawing.
    switch (style)
    {
        case juce::Slider::LinearVertical:
        case juce::Slider::TwoValueVertical:
            drawVerticalSlider (g, x, y, width, height, sliderPos, minSliderPos, maxSliderPos, style, slider);
            break;
        case juce::Slider::LinearBar:
            drawHorizontalBar (g, x, y, width, sliderPos, slider);
            break;
        case juce::Slider::LinearBarVertical:
            drawVerticalBar (g, x, y, width, sliderPos, slider);
            break;
        default:
            LookAndFeel_V4::drawLinearSlider (g, x, y, width, height, sliderPos, minSliderPos, maxSliderPos, style, slider);
            break;
    }
}

void LookAndFeelOrvik::drawVerticalSlider (juce::Graphics& g, int x, int y, int width, int height,
                                           float sliderPos, float minSliderPos, float maxSliderPos,
                                           juce::Slider::SliderStyle style, juce::Slider& slider)
{
    const bool twoValue = style == juce::Slider::TwoValueVertical;
    // A single value fills from the bottom up to the thumb, and a two-value slider fills between
    // its two thumbs.
    const float lower = twoValue ? minSliderPos : (float) (y + height);
    const float upper = twoValue ? maxSliderPos : sliderPos;
    // The track lies 40 % across the slider's width. Its 15-wide stroke has square caps, so it
    // reaches 7.5 pixels beyond each end.
    const float lx = (float) x + 0.4f * (float) width;
    const juce::PathStrokeType stroke (15.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::square);

    juce::Path track;
    track.startNewSubPath (lx, (float) (y + height));
    track.lineTo (lx, (float) y);
    g.setColour (slider.findColour (juce::Slider::backgroundColourId));
    g.strokePath (track, stroke);

    g.setColour (slider.findColour (juce::Slider::trackColourId));
    // The outline follows the capped stroke: it begins 7.5 pixels left of the track line and 7.5
    // above y, and is 16 wide and 15 taller than the track.
    g.drawRect ((int) (lx - 7.5f), (int) ((float) y - 7.5f), 16, (int) ((float) height + 15.0f), 1);

    juce::Path value;
    value.startNewSubPath (lx, lower);
    value.lineTo (lx, upper);
    // The value part uses the same track colour as the outline.
    g.strokePath (value, stroke);

    const auto thumb = slider.findColour (juce::Slider::thumbColourId);
    if (twoValue)
        fillPointer (g, (float) x, juce::jmin ((float) (y + height) - 5.0f, minSliderPos), 10.0f, thumb, 1);
    // The pointer sits above the value by min(0.4 × width, 15), but never higher than y 2.5. With
    // a width of 20 the offset is 8, so a value at y 100 puts the pointer's top at 92.
    fillPointer (g, (float) x, juce::jmax (2.5f, upper - juce::jmin (0.4f * (float) width, 15.0f)), 10.0f, thumb, 1);
}

void LookAndFeelOrvik::drawHorizontalBar (juce::Graphics& g, int x, int y, int width, float sliderPos,
                                          juce::Slider& slider)
{
    // The outline and fill take the top 66 % of the slider's height, leaving the rest for the text
    // box. For a height of 50, t is 33, the outline is 31 high and the fill starts 3 below y and
    // is 25 high.
    const int t = juce::roundToInt (0.66 * slider.getHeight());
    // In the through-zero case, h, half the width, is where the fill starts.
    const int h = width / 2;
    const auto fy = (float) (y + 3);
    const auto fh = (float) (t - 8);

    g.setColour (slider.findColour (juce::Slider::trackColourId));
    g.drawRect (x, y, width, t - 2, 1);

    // With a width of 200, a negative value at sliderPos 60 fills from 63, 40 wide, and a positive
    // one at 150 fills from 100, 47 wide. For a range from zero up, with x 0 and sliderPos 150,
    // the fill runs from 3 and is 144 wide.
    if (rangeRunsThroughZero (slider))
    {
        // From the middle towards the value.
        if (slider.getValue() < 0.0)
            fillIfNotEmpty (g, { sliderPos + 3.0f, fy, (float) h - sliderPos, fh });
        else
            fillIfNotEmpty (g, { (float) h, fy, sliderPos - (float) h - 3.0f, fh });
    }
    else if (slider.getMinimum() >= 0.0)
    {
        // From the left end to the value.
        fillIfNotEmpty (g, { (float) (x + 3), fy, (float) juce::roundToInt (sliderPos - (float) x - 6.0f), fh });
    }
    else
    {
        // A range at or below zero: from the value to the right end.
        fillIfNotEmpty (g, { (float) juce::roundToInt (sliderPos + 3.0f), fy,
                             (float) juce::roundToInt ((float) width - sliderPos - 4.0f), fh });
    }
}

void LookAndFeelOrvik::drawVerticalBar (juce::Graphics& g, int x, int y, int width, float sliderPos,
                                        juce::Slider& slider)
{
    // The vertical bar uses the slider's whole height, and hh, half of it, is where a through-zero
    // fill starts.
    const int sh = slider.getHeight();
    const int hh = sh / 2;
    const auto fx = (float) (x + 3);
    const auto fw = (float) (width - 6);

    g.setColour (slider.findColour (juce::Slider::trackColourId));
    g.drawRect (x, y, width, sh - 2, 1);

    // With a height of 200 and y 0, a negative value at sliderPos 150 fills from 103, 44 high, and
    // a positive one at 40 fills from 43, 54 high.
    if (rangeRunsThroughZero (slider))
    {
        // From the middle towards the value.
        if (slider.getValue() < 0.0)
            fillIfNotEmpty (g, { fx, (float) (hh + 3), fw, sliderPos - (float) hh - 6.0f });
        else
            fillIfNotEmpty (g, { fx, sliderPos + 3.0f, fw, (float) (hh + y) - sliderPos - 6.0f });
    }
    else if (slider.getMinimum() >= 0.0)
    {
        // From the value down to the bottom.
        const int top = (int) sliderPos;
        // With a height of 200 and the value at 50, the fill runs from 53 and is 143 high, ending
        // 4 pixels above the bottom, inside the outline that ends at 198.
        fillIfNotEmpty (g, { fx, (float) (top + 3), fw, (float) (sh - top - 7) });
    }
    else
    {
        // A range at or below zero: from the top down to the value.
        fillIfNotEmpty (g, { fx, (float) (y + 3), (float) (width - 7), (float) ((int) sliderPos + y - 8) });
    }
}

//==============================================================================
LookAndFeelOrvik::RotaryGeometry LookAndFeelOrvik::getRotaryGeometry (int x, int y, int width, int height)
{
    RotaryGeometry geometry;
    geometry.radius = (float) juce::jmax (width - 4, 0) / 2.0f;
    geometry.lineWidth = juce::jmin (geometry.radius / 2.0f, 8.0f);
    geometry.arcRadius = geometry.radius - geometry.lineWidth / 2.0f;
    geometry.centre = { (float) x + 2.0f + geometry.radius, (float) y + 2.0f + (float) juce::jmax (height - 4, 0) / 2.0f };
    return geometry;
}

void LookAndFeelOrvik::strokeRotaryArc (juce::Graphics& g, const RotaryGeometry& geometry, float fromAngle, float toAngle)
{
    juce::Path arc;
    arc.addCentredArc (geometry.centre.x, geometry.centre.y, geometry.arcRadius, geometry.arcRadius, 0.0f,
                       fromAngle, toAngle, true);
    // Butt ends make the arc stop exactly at its two angles.
    g.strokePath (arc, juce::PathStrokeType (geometry.lineWidth, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
}

juce::FillType LookAndFeelOrvik::getCentredValueArcFill (juce::Slider& slider, int y, int height)
{
    // PostGain gets a deep-violet-to-lavender gradient down the given height, and every other knob
    // gets its plain track colour. Derived classes can swap the fill here.
    if (slider.getComponentID() == "PostGain")
        return juce::ColourGradient::vertical (Palette::deepViolet, (float) y, Palette::signalLavender, (float) (y + height));
    return slider.findColour (juce::Slider::trackColourId);
}

void LookAndFeelOrvik::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height,
                                         float sliderPos, float rotaryStartAngle, float rotaryEndAngle,
                                         juce::Slider& slider)
{
    const auto geometry = getRotaryGeometry (x, y, width, height);

    // The automatic-release knob lies over the manual one: no background of its own.
    g.setColour (slider.getComponentID() == "ReleaseSliderAuto" ? juce::Colours::transparentBlack
                                                                : slider.findColour (juce::Slider::rotarySliderOutlineColourId));
    strokeRotaryArc (g, geometry, rotaryStartAngle, rotaryEndAngle);

    // A disabled knob shows only its background arc.
    if (! slider.isEnabled())
        return;

    // The angle is interpolated along the range. With angles from 1.2π to 2.8π, sliderPos 0.5
    // gives 2π, which is twelve o'clock.
    const float toAngle = rotaryStartAngle + sliderPos * (rotaryEndAngle - rotaryStartAngle);

    if (rangeRunsThroughZero (slider))
    {
        // From twelve o'clock, with a tick marking zero at the top.
        g.setFillType (getCentredValueArcFill (slider, y, height));
        // The fill starts at 2π, not 0. That keeps it in the same turn as rotary angles running
        // past π, so the arc from twelve o'clock to the value takes the short way.
        strokeRotaryArc (g, geometry, juce::MathConstants<float>::twoPi, toAngle);
        // The tick is a 1 × 7 rectangle centred on the arc's radius at the top, drawn with the
        // same fill as the arc.
        g.drawRect (juce::Rectangle<float> (geometry.centre.x, geometry.centre.y - geometry.arcRadius - 3.5f, 1.0f, 7.0f), 1.0f);
    }
    else
    {
        // The threshold knob fills from the top of its range down to the value.
        g.setColour (slider.findColour (juce::Slider::trackColourId));
        // Other knobs fill from the start of the range to the value.
        if (slider.getComponentID() == "ThresholdSlider")
            strokeRotaryArc (g, geometry, rotaryEndAngle, toAngle);
        else
            strokeRotaryArc (g, geometry, rotaryStartAngle, toAngle);
    }
}

juce::Label* LookAndFeelOrvik::createSliderTextBox (juce::Slider& slider)
{
    const auto style = slider.getSliderStyle();
    const bool bar = isBarStyle (style);
    // A raw pointer is returned because the slider takes ownership of its text box.
    auto* label = new SliderTextBox();

    label->setJustificationType (juce::Justification::centred);
    // Vertical bars get a 12-high font so their value fits the narrow column.
    if (style == juce::Slider::LinearBarVertical)
        label->setFont (label->getFont().withHeight (12.0f));
    label->setKeyboardType (juce::TextInputTarget::decimalKeyboard);

    const auto text = slider.findColour (juce::Slider::textBoxTextColourId);
    const auto background = slider.findColour (juce::Slider::textBoxBackgroundColourId);
    const auto outline = slider.findColour (juce::Slider::textBoxOutlineColourId);
    label->setColour (juce::Label::textColourId, text);
    label->setColour (juce::TextEditor::textColourId, text);
    // A bar's value shows over the bar itself, so its label has no background, and its editor
    // background is only 0xb2 alpha, about 70 %. Other sliders use opaque backgrounds.
    label->setColour (juce::Label::backgroundColourId, bar ? juce::Colours::transparentBlack : background);
    label->setColour (juce::Label::outlineColourId, outline);
    label->setColour (juce::TextEditor::outlineColourId, outline);
    label->setColour (juce::TextEditor::backgroundColourId, background.withAlpha ((juce::uint8) (bar ? 0xb2 : 0xff)));
    label->setColour (juce::TextEditor::highlightColourId, slider.findColour (juce::Slider::textBoxHighlightColourId));
    // The text may be squeezed to 10 % of its width before it is cut short.
    label->setMinimumHorizontalScale (0.1f);
    return label;
}

juce::Slider::SliderLayout LookAndFeelOrvik::getSliderLayout (juce::Slider& slider)
{
    const int w = slider.getWidth();
    const int h = slider.getHeight();
    const auto position = slider.getTextBoxPosition();
    const bool sideways = position == juce::Slider::TextBoxLeft || position == juce::Slider::TextBoxRight;
    const bool bar = isBarStyle (slider.getSliderStyle());

    // The requested size is clamped so that a sideways box leaves at least 30 pixels of width for
    // the slider and any other box leaves at least 15 pixels of height. A 60-wide slider asking
    // for a 50-wide box on its left gets 30.
    const int tw = juce::jlimit (0, juce::jmax (0, sideways ? w - 30 : w), slider.getTextBoxWidth());
    const int th = juce::jlimit (0, juce::jmax (0, sideways ? h : h - 15), slider.getTextBoxHeight());

    juce::Slider::SliderLayout layout;

    if (position != juce::Slider::NoTextBox)
    {
        if (bar)
        {
            // Bars carry their value text in the bottom 30 %, under the outline.
            const int m = juce::roundToInt (0.7 * h);
            layout.textBoxBounds = { 0, m, w, juce::jmax (h - m, 0) };
        }
        else
        {
            // Boxes above or below are centred across the width, and boxes left or right are
            // centred down the height. For a width of 80 and a box 60 wide, tx is 10.
            const int tx = position == juce::Slider::TextBoxLeft ? 0 : position == juce::Slider::TextBoxRight ? w - tw : (w - tw) / 2;
            const int ty = position == juce::Slider::TextBoxAbove ? 0 : position == juce::Slider::TextBoxBelow ? h - th : (h - th) / 2;
            layout.textBoxBounds = { tx, ty, tw, th };
        }
    }

    if (bar)
    {
        // A bar fills its slider with a 1-pixel inset on every side. The jmax keeps the size at
        // zero or more for sliders under 2 pixels.
        layout.sliderBounds = { 1, 1, juce::jmax (w, 2) - 2, juce::jmax (h, 2) - 2 };
        return layout;
    }

    // The text box's height always comes off the bottom, wherever the box is
    // and also without one (the threshold control's travel relies on it).
    layout.sliderBounds = { 0, 0, w, juce::jmax (h - th, 0) };
    // Linear sliders lose the thumb radius at both ends of their travel. For a vertical slider 120
    // high with th 20 and r 8, the bounds start at y 8 and are 84 high. Rotary sliders are neither
    // horizontal nor vertical and keep the full bounds.
    const int r = getSliderThumbRadius (slider);
    if (slider.isHorizontal())
        layout.sliderBounds = layout.sliderBounds.withX (r).withWidth (juce::jmax (w - 2 * r, 0));
    else if (slider.isVertical())
        layout.sliderBounds = layout.sliderBounds.withY (r).withHeight (juce::jmax (h - th - 2 * r, 0));
    return layout;
}

//==============================================================================
void LookAndFeelOrvik::drawTooltip (juce::Graphics& g, const juce::String& text, int width, int height)
{
    g.setColour (findColour (juce::TooltipWindow::backgroundColourId));
    g.fillRect (0, 0, width, height);

    g.setColour (findColour (juce::TooltipWindow::outlineColourId));
    // The outline is set half a pixel in, so its one-pixel line lies on whole pixels inside the
    // window.
    g.drawRect (juce::Rectangle<float> (0.5f, 0.5f, (float) juce::jmax (width - 1, 0), (float) juce::jmax (height - 1, 0)), 1.0f);

    juce::AttributedString string;
    string.setJustification (juce::Justification::centred);
    string.append (text, juce::Font (13.0f, juce::Font::bold), findColour (juce::TooltipWindow::textColourId));

    juce::TextLayout layout;
    // Lines are balanced in length and wrapped at 400 pixels, and the layout is drawn centred over
    // the whole tooltip.
    layout.createLayoutWithBalancedLineLengths (string, 400.0f);
    layout.draw (g, { (float) width, (float) height });
}
