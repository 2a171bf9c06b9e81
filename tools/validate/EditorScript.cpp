#include "EditorScript.h"

namespace tarn::validate
{
namespace
{
// The window sizes that take the plug-in's own editor through its three
// layouts: expanded; collapsed (a height below 175 makes it the 580 x 135
// strip); narrow (a width of 574 or less with a height above 175 snaps the
// width to 278, and the height to at least 555, the column of controls at
// its left). The rows at the borders (175 high, 574 and 575 wide) are the
// layout rules' edge cases, taken at the first opening only.
const std::vector<LayoutStep> ownEditorLayouts {
    { "expanded", { 1000, 600 }, { 1000, 600 }, true },
    { "collapsed", { 800, 150 }, { 580, 135 }, true },
    { "narrow", { 500, 600 }, { 278, 600 }, true },
    { "height-175", { 800, 175 }, { 800, 175 }, false },
    { "width-574", { 574, 400 }, { 278, 555 }, false },
    { "width-575", { 575, 400 }, { 575, 400 }, false },
    { "large", { 1600, 900 }, { 1600, 900 }, false },
    { "expanded-again", { 800, 600 }, { 800, 600 }, true },
};

// The same sizes for an editor that takes whatever size the host gives it
// (the framework's generic parameter editor does).
std::vector<LayoutStep> asRequested (std::vector<LayoutStep> steps)
{
    for (auto& step : steps)
        step.expected = {};
    return steps;
}

// The plug-in's own editor: the buttons of the top row (component IDs
// "formatNotificationButton", "bypass", "reset", "infoButton",
// "expandButton", src/editor/EditorComponentIds.h; the host cannot reach
// them inside the plug-in's binary, so it clicks where they are) sit at
// x = W - 140 + 0, 28, 56, 84, 112, y = 10, 20 x 20. The information
// window needs 450 x 460 and closes with its OK button, 97 pixels below the
// window's centre (Escape closes it too, but the framework's LV2 UI in
// 7.0.5 gets no key focus in every host); asked for 300 x 200, the
// window takes the narrow layout (278 x 555) first, so it grows to 450 x 555.
// A click anywhere on the bypass overlay resumes.
const std::vector<DialogueStep> ownEditorDialogues {
    { "information",
      { 300, 200 },
      { [] (WindowSize w) { return WindowSize { w.width - 140 + 84 + 10, 20 }; }, nullptr },
      { [] (WindowSize w) { return WindowSize { w.width / 2, w.height / 2 + 97 }; }, nullptr }, // its OK button
      { 450, 555 } },
    { "bypass",
      { 800, 600 },
      { [] (WindowSize w) { return WindowSize { w.width - 140 + 28 + 10, 20 }; }, nullptr },
      { [] (WindowSize w) { return WindowSize { w.width / 2, w.height / 2 }; }, nullptr },
      {} },
};
} // namespace

//==============================================================================
// The plug-in has its own editor (TarnLimiterAudioProcessorEditor): the
// check expects the layout rules' sizes above and opens and closes the
// dialogues above (every step takes a screenshot). Set to false for an
// editor that takes whatever size the host gives (the framework's generic
// one): the sizes as requested, no dialogues.
constexpr bool pluginHasItsOwnEditor = true;
//==============================================================================

const EditorScript& editorScript()
{
    static const EditorScript script = pluginHasItsOwnEditor
        ? EditorScript { "the plug-in's own editor", ownEditorLayouts, ownEditorDialogues }
        : EditorScript { "an editor that takes the host's sizes (the framework's generic editor)", asRequested (ownEditorLayouts), {} };
    return script;
}
} // namespace tarn::validate
