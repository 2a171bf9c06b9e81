// The speech bubble that explains, in hosts where the history is not kept,
// that remetering is not supported there: its texts per host and plug-in
// format (the host's type is passed in, as the framework reports it), the
// bubble and where its texts sit, and its pictures.
#include "dialogs/DialogueFixture.h"
#include "dialogs/FormatCompatibilityPopupMessage.h"

#include <gtest/gtest.h>

namespace
{
using namespace tarn::test;
using Wrapper = juce::AudioProcessor::WrapperType;
using Host = juce::PluginHostType::HostType;

juce::PluginHostType hostOfType (Host type)
{
    juce::PluginHostType host;
    host.type = type;
    return host;
}

const char* const abletonHint = "Please use VST2 for remetering support in Ableton.";
const char* const bitwigHint = "Please use VST2 for remetering support in BitWig.";

TEST (FormatCompatibilityPopupMessage, TextsPerHostAndFormat)
{
    struct Case
    {
        Host host;
        Wrapper wrapper;
        const char* message;
        const char* hint;
    };
    const Case cases[] = {
        { juce::PluginHostType::BitwigStudio, Wrapper::wrapperType_VST3,
          "Remetering is not supported for VST3 in Bitwig Studio. Please use reset button to clear history.", bitwigHint },
        { juce::PluginHostType::AbletonLive11, Wrapper::wrapperType_VST3,
          "Remetering is not supported for VST3 in Ableton Live 11. Please use reset button to clear history.", abletonHint },
        { juce::PluginHostType::AbletonLive11, Wrapper::wrapperType_LV2,
          "Remetering is not supported for LV2 in Ableton Live 11. Please use reset button to clear history.", abletonHint },
        { juce::PluginHostType::AbletonLiveGeneric, Wrapper::wrapperType_Standalone,
          "Remetering is not supported for Standalone in Ableton Live. Please use reset button to clear history.", abletonHint },
        { juce::PluginHostType::AbletonLive6, Wrapper::wrapperType_VST3,
          "Remetering is not supported for VST3 in Ableton Live 6. Please use reset button to clear history.", abletonHint },
        { juce::PluginHostType::Reaper, Wrapper::wrapperType_LV2,
          "Remetering is not supported for LV2 in Reaper. Please use reset button to clear history.", "" },
        { juce::PluginHostType::UnknownHost, Wrapper::wrapperType_Undefined,
          "Remetering is not supported for Undefined in Unknown. Please use reset button to clear history.", "" },
    };
    for (const auto& c : cases)
    {
        const auto host = hostOfType (c.host);
        EXPECT_EQ (FormatCompatibilityPopupMessage::getMessageText (c.wrapper, host), c.message);
        EXPECT_EQ (FormatCompatibilityPopupMessage::getHintText (host), c.hint) << c.message;

        const FormatCompatibilityPopupMessage bubble (c.wrapper, host);
        EXPECT_EQ (bubble.getMessageText(), c.message);
        EXPECT_EQ (bubble.getHintText(), c.hint);
    }
}

// Sizes of 0 x 0, 15 x 12 and 30 x 8 are smaller than the bubble's margins and arrow. The areas
// derived from them must clamp at zero rather than come out negative.
TEST (FormatCompatibilityPopupMessage, TinyBoundsDrawNothingAndDoNotFail)
{
    FormatCompatibilityPopupMessage bubble (Wrapper::wrapperType_VST3, hostOfType (juce::PluginHostType::BitwigStudio));
    for (const auto& size : { juce::Point<int> (0, 0), juce::Point<int> (15, 12), juce::Point<int> (30, 8) })
    {
        bubble.setSize (size.x, size.y);
        EXPECT_GE (bubble.getBodyArea().getWidth(), 0);
        EXPECT_GE (bubble.getTextArea().getHeight(), 0);
        // Only sizes with both sides above zero are rendered, and each must give a valid image.
        if (size.x > 0 && size.y > 0)
        {
            EXPECT_TRUE (renderComponent (bubble).isValid());
        }
    }
}

TEST_F (DialogueTest, FormatCompatibilityPictures)
{
    struct Case
    {
        const char* name;
        Host host;
        Wrapper wrapper;
    };
    // The rows cover a host from each hinted family and a host without a hint. The hint's presence
    // decides which vertical placement is checked further down.
    const Case cases[] = {
        { "Bitwig", juce::PluginHostType::BitwigStudio, Wrapper::wrapperType_VST3 },
        { "AbletonLive11", juce::PluginHostType::AbletonLive11, Wrapper::wrapperType_VST3 },
        { "NoHint", juce::PluginHostType::Reaper, Wrapper::wrapperType_LV2 },
    };
    for (const auto& c : cases)
    {
        // As the editor places it: under the format button, on the window.
        Stage stage (298, 95);
        FormatCompatibilityPopupMessage bubble (c.wrapper, hostOfType (c.host));
        // The 278 x 75 bubble sits at (10, 10) on the 298 x 95 stage, which leaves a 10-pixel
        // margin on every side.
        bubble.setBounds (10, 10, 278, 75);
        stage.add (bubble);
        // The body is inset 10 on each side of the bubble's own bounds. For example, 10 + 258 =
        // 268 = 278 - 10, and 10 + 55 = 65 = 75 - 10.
        EXPECT_EQ (bubble.getBodyArea(), juce::Rectangle<int> (10, 10, 258, 55));
        // The text area is the body inset by another 4 on each side: 14 + 250 = 264 = 268 - 4, and
        // 14 + 47 = 61 = 65 - 4.
        EXPECT_EQ (bubble.getTextArea(), juce::Rectangle<int> (14, 14, 250, 47));

        const auto pictures = snapshot (stage, juce::String ("dialogs/FormatCompatibilityPopupMessage-") + c.name);
        for (const auto& [image, scale] : bothScales (pictures))
        {
            // The bubble and its arrow, pointing up at the button from the middle.
            EXPECT_TRUE (pixelIsAtScale (image, scale, 10 + 12.5f, 10 + 37.5f, Palette::mutedPurple, 3)) << c.name << " @" << scale;
            // The x value 10 + 139 is the horizontal middle of the body, which spans 10 to 268,
            // shifted by the bubble's position. At y = 10 + 5, above the body's top edge, only the
            // arrow can be bubble-coloured.
            EXPECT_TRUE (pixelIsAtScale (image, scale, 10 + 139.0f, 10 + 5.0f, Palette::mutedPurple, 3)) << c.name << " @" << scale;
            // The same height 39 pixels to the left must show the background, so the arrow is
            // narrow and stays in the middle.
            EXPECT_TRUE (pixelIsAtScale (image, scale, 10 + 100.0f, 10 + 5.0f, Palette::deepPurple, 3)) << c.name << " @" << scale;

            // Where the texts sit inside the text area.
            const auto area = scaled (bubble.getTextArea() + bubble.getPosition(), scale);
            // The text's bounds are taken as the pixels that differ from the bubble colour by more
            // than 70. The text area plus the bubble's position gives (24, 24, 250, 47) on the
            // stage.
            const auto ink = inkIn (image, area, Palette::mutedPurple, 70);
            ASSERT_FALSE (ink.isEmpty()) << c.name;
            // The text area's centre is 14 + 250 / 2 = 139 in the bubble, which becomes 149 on the
            // stage.
            EXPECT_NEAR (ink.getCentreX() / scale, 10 + 139.0f, 4.0f) << c.name << ": centred horizontally";
            // With a hint, the message and hint are pushed to the top and bottom edges of the text
            // area, from 14 to 61 in the bubble.
            if (bubble.getHintText().isNotEmpty())
            {
                EXPECT_NEAR (ink.getY() / scale, 10 + 14.0f, 5.0f) << c.name << ": the message at the top";
                EXPECT_NEAR (ink.getBottom() / scale, 10 + 61.0f, 5.0f) << c.name << ": the hint at the bottom";
            }
            else
            {
                // Without a hint, the single text is centred at 14 + 47 / 2 = 37.5 in the bubble,
                // the same height as the body's centre.
                EXPECT_NEAR (ink.getCentreY() / scale, 10 + 37.5f, 3.0f) << c.name << ": centred vertically";
            }
        }
    }
}
} // namespace
