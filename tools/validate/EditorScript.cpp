#include "EditorScript.h"

namespace tarn::validate
{
namespace
{
// The window sizes that take the plug-in's own editor through its three
// layouts: expanded; collapsed (a height below 175 makes it the 580 x 135
// strip); narrow (a width of 574 or less with a height above 175 snaps the
// width to 278). The rows at the borders (175 high, 574 and 575 wide) are the
// layout rules' edge cases, taken at the first opening only.
const std::vector<LayoutStep> ownEditorLayouts {
    { "expanded", { 1000, 600 }, { 1000, 600 }, true },
    { "collapsed", { 800, 150 }, { 580, 135 }, true },
    { "narrow", { 500, 600 }, { 278, 600 }, true },
    { "height-175", { 800, 175 }, { 800, 175 }, false },
    { "width-574", { 574, 400 }, { 278, 400 }, false },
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

// The plug-in's own editor: the buttons of the top row sit at x = W - 140 +
// 28 (bypass) and + 84 (information), y = 10, 20 x 20; the information
// window needs 450 x 460 and closes with Escape; a click anywhere on the
// bypass overlay resumes.
const std::vector<DialogueStep> ownEditorDialogues {
    { "information",
      { 300, 200 },
      { [] (WindowSize w) { return WindowSize { w.width - 140 + 84 + 10, 20 }; }, nullptr },
      { nullptr, "Escape" },
      { 450, 460 } },
    { "bypass",
      { 800, 600 },
      { [] (WindowSize w) { return WindowSize { w.width - 140 + 28 + 10, 20 }; }, nullptr },
      { [] (WindowSize w) { return WindowSize { w.width / 2, w.height / 2 }; }, nullptr },
      {} },
};
} // namespace

//==============================================================================
// HOOK for the plug-in's own editor (TarnLimiterAudioProcessorEditor). While
// createEditor() returns the framework's generic editor, the check expects
// the sizes as requested and opens no dialogues. When the plug-in's editor
// replaces it, set this to true: the check then expects the layout rules'
// sizes above and opens and closes the dialogues above (adjust their click
// points and keys to the editor as built; every step takes a screenshot).
constexpr bool pluginHasItsOwnEditor = false;
//==============================================================================

const EditorScript& editorScript()
{
    static const EditorScript script = pluginHasItsOwnEditor
        ? EditorScript { "the plug-in's own editor", ownEditorLayouts, ownEditorDialogues }
        : EditorScript { "an editor that takes the host's sizes (the framework's generic editor)", asRequested (ownEditorLayouts), {} };
    return script;
}
} // namespace tarn::validate
