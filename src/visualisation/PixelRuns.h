#pragma once

#include <juce_graphics/juce_graphics.h>

// Blends one premultiplied colour over a run of pixels in an image's row, with
// the software renderer's arithmetic, many pixels at a time.
//
// The framework blends a colour with alpha a over a pixel one channel at a
// time: c' = min (255, s + (c * (256 - a)) >> 8), s the colour's premultiplied
// channel (PixelARGB::blend, PixelRGB::blend); an opaque colour simply
// replaces the pixel. Every channel of a pixel is scaled by the same factor,
// so the rule applies to the bytes of a row whatever the pixel layout: only
// the colour's bytes repeat with the pixel stride. That lets the runs be
// blended 16 bytes at a time (SSE2, any x86-64) or 32 (AVX2, chosen at run
// time where the processor has it), with the same result as the framework's
// per-pixel loop, to the bit.
namespace PixelRuns
{
enum class Implementation
{
    scalar,
    sse2,
    avx2
};

// The best implementation this processor runs.
Implementation getBestImplementation() noexcept;
const char* getName (Implementation) noexcept;
bool isAvailable (Implementation) noexcept;

// Blends colour over count pixels from first on. pixelStride 4 with hasAlpha:
// PixelARGB; 3 or 4 without: PixelRGB (a fourth byte is left alone).
void blend (juce::uint8* first, int count, int pixelStride, bool hasAlpha, juce::PixelARGB colour) noexcept;
// The same with a chosen implementation (it must be available).
void blendWith (Implementation, juce::uint8* first, int count, int pixelStride, bool hasAlpha, juce::PixelARGB colour) noexcept;
} // namespace PixelRuns
