#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The plug-in's look: the framework's V4 look with the midnight colour scheme,
// the embedded Open Sans Regular face for every font without a typeface of
// its own, our palette for menus, text editors, file browsers and side panels,
// and our own drawing of buttons, popup-menu items, combo boxes, sliders and
// tooltips. The editor installs one instance as the application's default;
// each value-bar control owns one for its bar; the knob panel's and the
// threshold control's looks derive from it.
//
// Message thread only.
class LookAndFeelOrvik : public juce::LookAndFeel_V4
{
public:
    LookAndFeelOrvik();
    ~LookAndFeelOrvik() override;

    // The text colour of the combo box painted last with this look (its popup
    // menu draws its item texts in it); transparent black until one is painted.
    juce::Colour getComboTextColour() const noexcept { return comboTextColour; }
    // The fill of popup-menu items that are not highlighted.
    juce::Colour getMenuItemColour() const noexcept { return menuItemColour; }

    //==========================================================================
    // Overrides, in the order of the framework's tables.
    juce::Typeface::Ptr getTypefaceForFont (const juce::Font&) override;

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&,
                         bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    void drawPopupMenuItem (juce::Graphics&, const juce::Rectangle<int>& area,
                            bool isSeparator, bool isActive, bool isHighlighted, bool isTicked, bool hasSubMenu,
                            const juce::String& text, const juce::String& shortcutKeyText,
                            const juce::Drawable* icon, const juce::Colour* textColour) override;

    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown,
                       int buttonX, int buttonY, int buttonW, int buttonH, juce::ComboBox&) override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;

    void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height,
                           float sliderPos, float minSliderPos, float maxSliderPos,
                           juce::Slider::SliderStyle, juce::Slider&) override;
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height,
                           float sliderPosProportional, float rotaryStartAngle, float rotaryEndAngle,
                           juce::Slider&) override;
    juce::Label* createSliderTextBox (juce::Slider&) override;
    juce::Slider::SliderLayout getSliderLayout (juce::Slider&) override;

    void drawTooltip (juce::Graphics&, const juce::String& text, int width, int height) override;

    //==========================================================================
    // Shared shapes and geometry, for the derived looks and the controls.

    // The marker shape: a house-shaped pentagon of size d at (x, y), its tip at
    // the top, turned clockwise by direction quarter turns about its centre
    // (1 points right, 2 down, 3 left).
    static juce::Path createPointerPath (float x, float y, float size, int direction);
    static void fillPointer (juce::Graphics&, float x, float y, float size, juce::Colour, int direction);

    // Knob geometry for a rotary slider drawn in (x, y, width, height): the
    // width alone sets the size, the knob is centred vertically.
    struct RotaryGeometry
    {
        juce::Point<float> centre;
        float radius;    // outer radius of the arcs
        float lineWidth; // width of the arc strokes
        float arcRadius; // radius of the arcs' centre line
    };
    static RotaryGeometry getRotaryGeometry (int x, int y, int width, int height);
    // Strokes the arc between two angles (radians, clockwise from twelve o'clock).
    static void strokeRotaryArc (juce::Graphics&, const RotaryGeometry&, float fromAngle, float toAngle);

    // The rounded frame a combo box is drawn in: the box's width, 5 pixels
    // off the top and the bottom.
    static juce::Rectangle<float> getComboBoxFrame (int width, int height);
    // Whether the mouse pointer lies strictly inside the component (on its
    // edge does not count). The position is the one the framework last
    // delivered a mouse event at, in desktop coordinates.
    static bool isPointerStrictlyInside (const juce::Component&);
    // The hover fill of a combo box: drawn only while the pointer is strictly inside.
    static void fillComboBoxHover (juce::Graphics&, juce::ComboBox&, int width, int height);

    // The fill of a popup-menu item (one pixel short of its bottom): a faint
    // veil when highlighted (more of the menu background shows), else `menuItemColour`.
    void fillPopupMenuItem (juce::Graphics&, const juce::Rectangle<int>& area, bool isHighlighted) const;
    // The item text area: 10 pixels in from the left, one below the top.
    static juce::Rectangle<int> getPopupMenuTextArea (const juce::Rectangle<int>& area);

protected:
    // The fill of a knob's value arc when its range runs through zero (drawn
    // from twelve o'clock). The base uses the track colour, and the lavender
    // gradient for the post-gain knob; derived looks may use other gradients.
    // y and height are those given to drawRotarySlider.
    virtual juce::FillType getCentredValueArcFill (juce::Slider&, int y, int height);

    // Fills the rectangle unless it is empty (the bar formulas give negative
    // sizes at the ends of the travel).
    static void fillIfNotEmpty (juce::Graphics&, juce::Rectangle<float>);

    juce::Typeface::Ptr typeface;
    juce::Colour comboTextColour;
    juce::Colour menuItemColour;

private:
    void drawVerticalSlider (juce::Graphics&, int x, int y, int width, int height,
                             float sliderPos, float minSliderPos, float maxSliderPos,
                             juce::Slider::SliderStyle, juce::Slider&);
    void drawHorizontalBar (juce::Graphics&, int x, int y, int width, float sliderPos, juce::Slider&);
    void drawVerticalBar (juce::Graphics&, int x, int y, int width, float sliderPos, juce::Slider&);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LookAndFeelOrvik)
};
