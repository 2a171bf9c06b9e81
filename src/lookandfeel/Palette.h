#pragma once

#include <juce_graphics/juce_graphics.h>

// Every colour the plug-in draws with, as 32-bit ARGB values. A palette colour
// converts to juce::Colour wherever one is expected; `argb` gives the raw value
// (tests compare pixels against it).
struct PaletteColour
{
    juce::uint32 argb;

    operator juce::Colour() const noexcept { return juce::Colour (argb); }
    juce::Colour toColour() const noexcept { return juce::Colour (argb); }
    // The same red, green and blue with another alpha byte.
    juce::Colour withAlpha (juce::uint8 alpha) const noexcept { return juce::Colour (argb).withAlpha (alpha); }
};

namespace Palette
{
inline constexpr PaletteColour deepPurple     { 0xff23183e }; // window background top, slider backgrounds, dark fills
inline constexpr PaletteColour nightPurple    { 0xff080016 }; // window background bottom
inline constexpr PaletteColour shadowPurple   { 0xff1f152e }; // side-panel shadow
inline constexpr PaletteColour mutedPurple    { 0xff59516e }; // outlines, panel fills (with alpha), idle icons
inline constexpr PaletteColour paleGrey       { 0xffe0dfe4 }; // main text and icons, hover colour
inline constexpr PaletteColour midGrey        { 0xffa8a8a8 }; // menu and file-list text
inline constexpr PaletteColour dimGrey        { 0xff8c8c8c }; // level-scale labels
inline constexpr PaletteColour darkGrey       { 0xff444444 }; // threshold curve of the preview strip
inline constexpr PaletteColour signalCyan     { 0xff00d0ce }; // limiter true peak, pre-gain
inline constexpr PaletteColour deepCyan       { 0xff005e7b }; // dark variant of signalCyan
inline constexpr PaletteColour signalLavender { 0xffac80ce }; // output true peak, post gain, maximum target
inline constexpr PaletteColour deepViolet     { 0xff5b3499 }; // dark variant of signalLavender
inline constexpr PaletteColour reductionPink  { 0xffff2f6f }; // gain reduction
inline constexpr PaletteColour alertRed       { 0xffd92343 }; // over markers, bypass resume button
inline constexpr PaletteColour noticeYellow   { 0xffffe151 }; // notification dot, meter warnings
inline constexpr PaletteColour activeGreen    { 0xff39a20c }; // dither radio buttons
inline constexpr PaletteColour limeGreen      { 0xffbfed6d }; // release group accent, curve selector

// Framework colours used by name.
inline constexpr PaletteColour thresholdOrange  { 0xffffa500 }; // juce::Colours::orange, the threshold
inline constexpr PaletteColour grey             { 0xff808080 }; // juce::Colours::grey
inline constexpr PaletteColour transparentBlack { 0x00000000 };
inline constexpr PaletteColour transparentWhite { 0x00ffffff };
} // namespace Palette
