#include "visualisation/PixelRuns.h"

#include <cstring>

#if defined(__x86_64__) || defined(_M_X64)
 #define TARN_PIXEL_RUNS_X86 1
 #include <immintrin.h>
#else
 #define TARN_PIXEL_RUNS_X86 0
#endif

namespace
{
// The framework's own per-pixel blend: the reference, and the ends of runs.
void blendScalar (juce::uint8* first, int count, int pixelStride, bool hasAlpha, juce::PixelARGB colour) noexcept
{
    if (hasAlpha)
    {
        auto* pixel = reinterpret_cast<juce::PixelARGB*> (first);
        for (int i = 0; i < count; ++i)
            pixel[i].blend (colour);
    }
    else
    {
        for (int i = 0; i < count; ++i)
            reinterpret_cast<juce::PixelRGB*> (first + i * pixelStride)->blend (colour);
    }
}

// What the vector loops need: the colour's bytes as they repeat along the row
// (one pixel stride, three vectors' worth for 3-byte pixels), and the factor
// 256 - alpha for the low and the high byte of every 16-bit lane (256, which
// keeps the byte, for the unused fourth byte of a 4-byte RGB pixel).
struct Pattern
{
    alignas (32) juce::uint8 colourBytes[96];
    int vectorsPerBlock;   // 1 for 4-byte pixels, 3 for 3-byte ones
    juce::uint16 evenFactor, oddFactorLow, oddFactorHigh;
};

Pattern makePattern (int pixelStride, bool hasAlpha, juce::PixelARGB colour, int vectorBytes) noexcept
{
    Pattern p {};
    const juce::uint8 bytes[4] = { colour.getBlue(), colour.getGreen(), colour.getRed(), hasAlpha ? colour.getAlpha() : (juce::uint8) 0 };
    p.vectorsPerBlock = pixelStride == 3 ? 3 : 1;
    for (int i = 0; i < p.vectorsPerBlock * vectorBytes; ++i)
        p.colourBytes[i] = bytes[i % pixelStride];
    const auto factor = (juce::uint16) (256 - colour.getAlpha());
    p.evenFactor = factor;
    p.oddFactorLow = factor;
    p.oddFactorHigh = (pixelStride == 4 && ! hasAlpha) ? (juce::uint16) 256 : factor;
    return p;
}

#if TARN_PIXEL_RUNS_X86
// Per byte c of a vector: min (255, s + (c * factor) >> 8). The bytes at even
// positions are scaled in the low halves of 16-bit lanes, the odd ones in the
// high halves (c * factor stays below 65536).
inline __m128i blendVector (__m128i d, __m128i colourBytes, __m128i evenFactor, __m128i oddFactor) noexcept
{
    const auto lowBytes = _mm_set1_epi16 (0x00ff);
    const auto highBytes = _mm_set1_epi16 ((short) 0xff00);
    auto even = _mm_srli_epi16 (_mm_mullo_epi16 (_mm_and_si128 (d, lowBytes), evenFactor), 8);
    auto odd = _mm_and_si128 (_mm_mullo_epi16 (_mm_srli_epi16 (d, 8), oddFactor), highBytes);
    return _mm_adds_epu8 (_mm_or_si128 (even, odd), colourBytes);
}

int blendSse2 (juce::uint8* first, int numBytes, const Pattern& p) noexcept
{
    const auto evenFactor = _mm_set1_epi16 ((short) p.evenFactor);
    const auto oddFactor = _mm_set1_epi32 ((int) ((juce::uint32) p.oddFactorLow | ((juce::uint32) p.oddFactorHigh << 16)));
    const int blockBytes = 16 * p.vectorsPerBlock;
    int done = 0;
    if (p.vectorsPerBlock == 1)
    {
        const auto colour = _mm_load_si128 (reinterpret_cast<const __m128i*> (p.colourBytes));
        for (; done + 16 <= numBytes; done += 16)
        {
            auto* at = reinterpret_cast<__m128i*> (first + done);
            _mm_storeu_si128 (at, blendVector (_mm_loadu_si128 (at), colour, evenFactor, oddFactor));
        }
    }
    else
    {
        const auto c0 = _mm_load_si128 (reinterpret_cast<const __m128i*> (p.colourBytes));
        const auto c1 = _mm_load_si128 (reinterpret_cast<const __m128i*> (p.colourBytes + 16));
        const auto c2 = _mm_load_si128 (reinterpret_cast<const __m128i*> (p.colourBytes + 32));
        for (; done + blockBytes <= numBytes; done += blockBytes)
        {
            auto* at = reinterpret_cast<__m128i*> (first + done);
            _mm_storeu_si128 (at, blendVector (_mm_loadu_si128 (at), c0, evenFactor, oddFactor));
            _mm_storeu_si128 (at + 1, blendVector (_mm_loadu_si128 (at + 1), c1, evenFactor, oddFactor));
            _mm_storeu_si128 (at + 2, blendVector (_mm_loadu_si128 (at + 2), c2, evenFactor, oddFactor));
        }
    }
    return done;
}

__attribute__ ((target ("avx2"))) inline __m256i blendVector256 (__m256i d, __m256i colourBytes, __m256i evenFactor,
                                                                 __m256i oddFactor) noexcept
{
    const auto lowBytes = _mm256_set1_epi16 (0x00ff);
    const auto highBytes = _mm256_set1_epi16 ((short) 0xff00);
    auto even = _mm256_srli_epi16 (_mm256_mullo_epi16 (_mm256_and_si256 (d, lowBytes), evenFactor), 8);
    auto odd = _mm256_and_si256 (_mm256_mullo_epi16 (_mm256_srli_epi16 (d, 8), oddFactor), highBytes);
    return _mm256_adds_epu8 (_mm256_or_si256 (even, odd), colourBytes);
}

__attribute__ ((target ("avx2"))) int blendAvx2 (juce::uint8* first, int numBytes, const Pattern& p) noexcept
{
    const auto evenFactor = _mm256_set1_epi16 ((short) p.evenFactor);
    const auto oddFactor = _mm256_set1_epi32 ((int) ((juce::uint32) p.oddFactorLow | ((juce::uint32) p.oddFactorHigh << 16)));
    const int blockBytes = 32 * p.vectorsPerBlock;
    int done = 0;
    if (p.vectorsPerBlock == 1)
    {
        const auto colour = _mm256_load_si256 (reinterpret_cast<const __m256i*> (p.colourBytes));
        for (; done + 64 <= numBytes; done += 64)
        {
            auto* at = reinterpret_cast<__m256i*> (first + done);
            const auto a = _mm256_loadu_si256 (at), b = _mm256_loadu_si256 (at + 1);
            _mm256_storeu_si256 (at, blendVector256 (a, colour, evenFactor, oddFactor));
            _mm256_storeu_si256 (at + 1, blendVector256 (b, colour, evenFactor, oddFactor));
        }
        for (; done + 32 <= numBytes; done += 32)
        {
            auto* at = reinterpret_cast<__m256i*> (first + done);
            _mm256_storeu_si256 (at, blendVector256 (_mm256_loadu_si256 (at), colour, evenFactor, oddFactor));
        }
    }
    else
    {
        const auto c0 = _mm256_load_si256 (reinterpret_cast<const __m256i*> (p.colourBytes));
        const auto c1 = _mm256_load_si256 (reinterpret_cast<const __m256i*> (p.colourBytes + 32));
        const auto c2 = _mm256_load_si256 (reinterpret_cast<const __m256i*> (p.colourBytes + 64));
        for (; done + blockBytes <= numBytes; done += blockBytes)
        {
            auto* at = reinterpret_cast<__m256i*> (first + done);
            _mm256_storeu_si256 (at, blendVector256 (_mm256_loadu_si256 (at), c0, evenFactor, oddFactor));
            _mm256_storeu_si256 (at + 1, blendVector256 (_mm256_loadu_si256 (at + 1), c1, evenFactor, oddFactor));
            _mm256_storeu_si256 (at + 2, blendVector256 (_mm256_loadu_si256 (at + 2), c2, evenFactor, oddFactor));
        }
    }
    return done;
}
#endif

PixelRuns::Implementation detectBest() noexcept
{
#if TARN_PIXEL_RUNS_X86
    __builtin_cpu_init();
    return __builtin_cpu_supports ("avx2") ? PixelRuns::Implementation::avx2 : PixelRuns::Implementation::sse2;
#else
    return PixelRuns::Implementation::scalar;
#endif
}
} // namespace

namespace PixelRuns
{
Implementation getBestImplementation() noexcept
{
    static const Implementation best = detectBest();
    return best;
}

const char* getName (Implementation i) noexcept
{
    switch (i)
    {
        case Implementation::avx2: return "avx2";
        case Implementation::sse2: return "sse2";
        case Implementation::scalar: break;
    }
    return "scalar";
}

bool isAvailable (Implementation i) noexcept
{
    switch (i)
    {
        case Implementation::scalar: return true;
        case Implementation::sse2: return TARN_PIXEL_RUNS_X86 != 0;
        case Implementation::avx2: return getBestImplementation() == Implementation::avx2;
    }
    return false;
}

void blendWith (Implementation implementation, juce::uint8* first, int count, int pixelStride, bool hasAlpha,
                juce::PixelARGB colour) noexcept
{
    jassert (pixelStride == 4 || (pixelStride == 3 && ! hasAlpha));
    if (count <= 0 || colour.getNativeARGB() == 0) // a transparent colour changes nothing
        return;

    const auto numBytes = count * pixelStride;
    int done = 0;
#if TARN_PIXEL_RUNS_X86
    // Short runs (the edges of shapes) are not worth setting up the vectors for.
    if (implementation != Implementation::scalar && numBytes >= 64)
    {
        const auto vectorBytes = implementation == Implementation::avx2 ? 32 : 16;
        const auto pattern = makePattern (pixelStride, hasAlpha, colour, vectorBytes);
        done = implementation == Implementation::avx2 ? blendAvx2 (first, numBytes, pattern) : blendSse2 (first, numBytes, pattern);
    }
#else
    juce::ignoreUnused (implementation);
#endif
    // Blocks end on whole pixels.
    blendScalar (first + done, count - done / pixelStride, pixelStride, hasAlpha, colour);
}

void blend (juce::uint8* first, int count, int pixelStride, bool hasAlpha, juce::PixelARGB colour) noexcept
{
    blendWith (getBestImplementation(), first, count, pixelStride, hasAlpha, colour);
}
} // namespace PixelRuns
