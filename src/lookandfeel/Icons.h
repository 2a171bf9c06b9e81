#pragma once

#include <juce_graphics/juce_graphics.h>

// The editor's and the dialogues' icons, drawn in code as filled shapes.
//
// Every icon lies in the unit square (0, 0)-(1, 1) and its bounds are exactly
// that square (two empty sub-paths mark its corners), so that a
// juce::ShapeButton given it with setShape (path, false, true, true) scales
// every icon alike: the square fills the button's shorter side, centred. The
// strokes are about a ninth of the square wide, which is close to two
// pixels on a 20 x 20 button at scale 1 (the drop shadow takes 2 pixels of
// each side) and four at scale 2.
//
// Any thread; each call builds a new path.
namespace Icons
{
// The bypass button's power symbol: a ring open at the top with a bar through the gap.
juce::Path createBypassPath();

// The reset button: an arrow running anticlockwise round three quarters of a circle.
juce::Path createResetPath();

// The information button: a ring with a lower-case i inside.
juce::Path createInformationPath();

// The expand button. Shown while the view is expanded: two arrows pointing
// in from the corners (pressing collapses the view).
juce::Path createExpandedStatePath();
// Shown while the view is collapsed: two arrows pointing out to the corners
// (pressing expands it).
juce::Path createCollapsedStatePath();
// The one of the two above that fits the view's state.
juce::Path createExpandPath (bool isViewExpanded);

// The format notification button: a warning triangle with an exclamation mark cut out.
juce::Path createFormatNotificationPath();

// The bypass overlay's resume button: the power symbol with heavier strokes,
// for its larger size.
juce::Path createResumePath();
} // namespace Icons
