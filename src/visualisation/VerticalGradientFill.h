#pragma once

#include <juce_graphics/juce_graphics.h>

// Fills a path with a vertical linear gradient: the same picture as
// g.setGradientFill (gradient); g.setOpacity (opacity); g.fillPath (path),
// within 1/255 on any channel, in a fraction of the framework's time.
//
// A vertical gradient has one colour per row of device pixels. The
// framework's software renderer takes that colour from a table of at most
// 256 entries (one per few rows), so the rows fall into bands of one colour
// each; this fills the path row by row with solid colours taken from the
// same table, by the same row mapping: with FastFill straight into a
// software renderer's image, else with the path set as the clip, band by
// band. Where the gradient is not vertical, or the context draws with a
// rotation, it leaves the work to the framework.
void fillWithVerticalGradient (juce::Graphics& g, const juce::Path& path, juce::ColourGradient gradient, float opacity = 1.0f);
