/*
 * Builds the about window: a fixed 450 x 360 panel centred over the veil. The panel holds the
 * product word, a version line made from the plug-in name, credit and notice labels, OK, and a
 * button that reveals a read-only licence text. The licence text becomes a child only on its first
 * reveal, and every show() hides it again. layOut() places the licence text only while it is
 * visible, so opening, revealing and resizing each end in layOut().
 */
#include "dialogs/InformationWindow.h"

#include "TarnResources.h"
#include "lookandfeel/Fonts.h"
#include "lookandfeel/Palette.h"

namespace
{
// The panel's size, used for its centred area and, with 100 added to the height, for the required
// window size of 450 x 460.
constexpr int panelWidth = 450, panelHeight = 360;

const char* const productWord = "Tarn";
const char* const creditText = "Sample rate converter designed by\nRob Sykes (libsoxr).";
const char* const noticeText = "Tarn Limiter 2 is made by Tarn Audio.\n"
                               "Copyright \xc2\xa9 2026 Tarn Audio. All rights reserved.";
} // namespace

// Takes the name and the version from the plug-in's build settings; the second constructor lets
// callers pass them in.
InformationWindow::InformationWindow() : InformationWindow (JucePlugin_Name, JucePlugin_VersionString) {}

InformationWindow::InformationWindow (const juce::String& pluginName, const juce::String& version)
    : okButton ("okButton"),
      creditLabel ("creditLabel", juce::CharPointer_UTF8 (creditText)),
      informationLabel ("informationLabel", juce::String (productWord).toUpperCase()),
      licenceButton ("licenceButton"),
      noticeLabel ("new label", juce::CharPointer_UTF8 (noticeText)),
      versionLabel ("versionLabel"),
      licenceTextEditor ("new text editor"),
      versionText (makeVersionText (pluginName, version))
{
    setName ("InformationWindow");
    setTitle ("About " + pluginName);
    setRequiredSize (panelWidth, panelHeight + 100);

    okButton.setButtonText ("OK");
    licenceButton.setButtonText ("libsoxr Licence");
    licenceButton.setTooltip ("Show the licence of libsoxr, the sample rate converter");
    title.setName ("new component");
    versionLabel.setText (versionText, juce::dontSendNotification);

    const auto regular = Fonts::regularFont().withHeight (15.0f);
    creditLabel.setFont (regular);
    creditLabel.setJustificationType (juce::Justification::topLeft);
    informationLabel.setFont (Fonts::semiboldFont().withHeight (32.0f));
    informationLabel.setJustificationType (juce::Justification::centredLeft);
    noticeLabel.setFont (regular);
    noticeLabel.setJustificationType (juce::Justification::centred);
    versionLabel.setFont (regular);
    versionLabel.setJustificationType (juce::Justification::centredLeft);

    // Read-only, wrapped, scrollable and without a caret, so the text can only be read; its title
    // names it to screen readers.
    licenceTextEditor.setReadOnly (true);
    licenceTextEditor.setMultiLine (true, true);
    licenceTextEditor.setScrollbarsShown (true);
    licenceTextEditor.setCaretVisible (false);
    licenceTextEditor.setTitle ("libsoxr licence");
    licenceTextEditor.setColour (juce::TextEditor::backgroundColourId, Palette::shadowPurple);
    licenceTextEditor.setColour (juce::TextEditor::textColourId, Palette::mutedPurple);

    // Tab order: OK first (it has the focus when the window opens), then the
    // licence button and the licence text.
    okButton.setExplicitFocusOrder (1);
    licenceButton.setExplicitFocusOrder (2);
    licenceTextEditor.setExplicitFocusOrder (3);

    // The licence text is left out here; it joins the children on its first reveal in
    // buttonClicked().
    for (auto* child : std::initializer_list<juce::Component*> { &okButton, &creditLabel, &informationLabel,
                                                                  &licenceButton, &title, &noticeLabel, &versionLabel })
        addAndMakeVisible (child);

    okButton.addListener (this);
    licenceButton.addListener (this);
}

InformationWindow::~InformationWindow() = default;

//==============================================================================
juce::String InformationWindow::makeVersionText (const juce::String& pluginName, const juce::String& version)
{
    // Removes the product word, then puts a blank before every capital after the first character.
    // "TarnLimiterPro" becomes "LimiterPro" and then "Limiter Pro". Digits get no blank, so
    // "Limiter2" stays whole.
    const auto name = pluginName.replace (productWord, "");
    juce::String spaced;
    for (int i = 0; i < name.length(); ++i)
    {
        const auto c = name[i];
        if (i > 0 && juce::CharacterFunctions::isUpperCase (c))
            spaced << ' ';
        spaced << c;
    }

    // Single blanks only, none at the ends (a name like "Tarn Limiter 2").
    auto words = juce::StringArray::fromTokens (spaced, " ", "");
    words.removeEmptyStrings();
    words.add (version);
    return words.joinIntoString (" ");
}

juce::String InformationWindow::getLicenceText()
{
    // The resource is decoded as UTF-8 by its stored size, not up to a terminator.
    return makeReadable (juce::String::fromUTF8 (TarnResources::libsoxrcopyright_txt,
                                                 TarnResources::libsoxrcopyright_txtSize));
}

juce::String InformationWindow::makeReadable (const juce::String& debianCopyrightFile)
{
    juce::StringArray lines;
    lines.addLines (debianCopyrightFile);
    for (auto& line : lines)
    {
        if (line == " .")
            line = {};
        else if (line.startsWithChar (' '))
            line = line.substring (1);
    }
    return lines.joinIntoString ("\n").trimEnd();
}

//==============================================================================
juce::Rectangle<int> InformationWindow::getPanelArea() const noexcept
{
    // For a 600 x 500 window the panel is (75, 70, 450, 360).
    return { (getWidth() - panelWidth) / 2, (getHeight() - panelHeight) / 2, panelWidth, panelHeight };
}

void InformationWindow::show()
{
    // Every opening starts without the licence text.
    licenceTextEditor.setVisible (false);
    BlurBackgroundComponent::show();
    layOut();
}

void InformationWindow::paint (juce::Graphics& g)
{
    paintBackground (g);

    const auto panel = getPanelArea();
    // Alpha 0xe6 lets the veiled snapshot show faintly through the panel. The radial gradient is
    // centred on the panel's top-left corner.
    g.setGradientFill (juce::ColourGradient (Palette::nightPurple.withAlpha (0xe6), (float) panel.getX(), (float) panel.getY(),
                                             Palette::deepPurple.withAlpha (0xe6), (float) panel.getRight(), (float) panel.getBottom(),
                                             true));
    g.fillRect (panel);
}

void InformationWindow::resized()
{
    BlurBackgroundComponent::resized();
    layOut();
}

void InformationWindow::layOut()
{
    // Colours are set again on every layout. The positions below are offsets from the panel's
    // top-left corner (t, u).
    informationLabel.setColour (juce::Label::textColourId, juce::Colours::white);
    creditLabel.setColour (juce::Label::textColourId, Palette::mutedPurple);
    noticeLabel.setColour (juce::Label::textColourId, Palette::mutedPurple);
    licenceButton.setColour (juce::TextButton::textColourOffId, Palette::mutedPurple);

    const auto panel = getPanelArea();
    const int t = panel.getX(), u = panel.getY();
    informationLabel.setBounds (t + 290, u + 20, 120, 40);
    versionLabel.setBounds (t + 290, u + 45, 150, 24);
    title.setBounds (t + 50, u + 25, 220, 40);
    licenceButton.setBounds (t + 270, u + 166, 120, 24);
    creditLabel.setBounds (t + 50, u + 166, 215, 35); // up to the licence button, not under it
    noticeLabel.setBounds (t, u + 200, panelWidth, 63);
    // The licence text covers everything between the logo row and OK: the
    // credit, its button and the whole notice (none of it peeks out).
    if (licenceTextEditor.isVisible())
        licenceTextEditor.setBounds (t + 10, u + 85, 430, 170);
    // OK is 150 wide and centred on the window, which is also the panel's centre. For a 600-wide
    // window x is 225, that is t + 150.
    okButton.setBounds (getWidth() / 2 - 75, u + 265, 150, 24);
}

bool InformationWindow::keyPressed (const juce::KeyPress& key)
{
    // Escape closes the window wherever the focus is; other keys go to the base, which handles
    // Tab, Enter and Space.
    if (key == juce::KeyPress::escapeKey)
    {
        hide();
        return true;
    }
    return BlurBackgroundComponent::keyPressed (key);
}

void InformationWindow::buttonClicked (juce::Button* button)
{
    if (button == &okButton)
    {
        hide();
    }
    else if (button == &licenceButton)
    {
        // Added on first use only; addChildComponent keeps it hidden until the setVisible call
        // below.
        if (licenceTextEditor.getParentComponent() != this)
            addChildComponent (licenceTextEditor);
        licenceTextEditor.setVisible (true);
        // Brings the text above the labels and buttons it covers, without taking the keyboard
        // focus.
        licenceTextEditor.toFront (false);
        licenceTextEditor.setText (getLicenceText(), true);
        layOut();
    }
}
