#pragma once

// The component IDs of the window's controls (juce::Component::getComponentID,
// found with findChildWithID on the editor), which are also the buttons'
// names. Tools and checkers that drive the window look its controls up by
// these; nothing else should spell them out.
namespace tarn::editorIds
{
inline constexpr const char* bypass = "bypass";
inline constexpr const char* reset = "reset";
inline constexpr const char* information = "infoButton";
inline constexpr const char* expand = "expandButton";
inline constexpr const char* formatNotification = "formatNotificationButton";
inline constexpr const char* emphasisSwitch = "emphasisSwitch";

// Every button of the top row, left to right.
inline constexpr const char* topRow[] { formatNotification, bypass, reset, information, expand };
} // namespace tarn::editorIds
