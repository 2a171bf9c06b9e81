#pragma once

#include "dialogs/BlurBackgroundComponent.h"
#include "dialogs/Title.h"

// The about panel, opened by the editor's information button: the logo, the
// product word, the plug-in's name with its version, the credit of the
// sample-rate converter this build uses (libsoxr, by Rob Sykes) with a button
// that reveals libsoxr's licence notice (taken from the Debian package's
// copyright file when the plug-in was built), the maker's notice and "OK".
// Every opening starts without the licence text. Escape closes it like OK.
//
// It needs 450 x 460 (set as its required size): a 450 x 360 panel centred
// in the window. Message thread only.
class InformationWindow : public BlurBackgroundComponent,
                          private juce::Button::Listener
{
public:
    // The plug-in's name and version as built (JucePlugin_Name, JucePlugin_VersionString).
    InformationWindow();
    InformationWindow (const juce::String& pluginName, const juce::String& version);
    ~InformationWindow() override;

    // The version line: the plug-in's name without the product word "Tarn",
    // a blank before every capital but the first, one blank and the version
    // ("TarnLimiterStereo", "2.0.3" gives "Limiter Stereo 2.0.3").
    static juce::String makeVersionText (const juce::String& pluginName, const juce::String& version);
    const juce::String& getVersionText() const noexcept { return versionText; }

    // libsoxr's copyright and licence notice as the licence box shows it:
    // the package's copyright file with its continuation lines unindented
    // and its " ." lines as blank lines.
    static juce::String getLicenceText();
    static juce::String makeReadable (const juce::String& debianCopyrightFile);

    // The panel: 450 x 360, centred (integer halves).
    juce::Rectangle<int> getPanelArea() const noexcept;
    bool isLicenceTextShown() const noexcept { return licenceTextEditor.isVisible(); }

    void show() override;
    void paint (juce::Graphics& g) override;
    void resized() override;
    bool keyPressed (const juce::KeyPress& key) override;

private:
    void buttonClicked (juce::Button* button) override;
    void layOut();

    juce::TextButton okButton;
    juce::Label creditLabel;
    juce::Label informationLabel;
    juce::TextButton licenceButton;
    Title title;
    juce::Label noticeLabel;
    juce::Label versionLabel;
    juce::TextEditor licenceTextEditor;
    const juce::String versionText;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InformationWindow)
};
