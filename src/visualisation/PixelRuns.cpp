#include "visualisation/PixelRuns.h"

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

#if TARN_PIXEL_RUNS_X86
// What the vector loops blend with. The colour's bytes repeat along the row
// with the pixel stride: for 4-byte pixels one 32-bit word (B, G, R, A; no
// alpha byte for RGB), for 3-byte pixels a 12-byte pattern held in three
// words, w0 = B G R B, w1 = G R B G, w2 = R B G R. The factor is 256 - alpha.
struct Blend
{
    juce::uint32 w0, w1, w2;
    int pixelStride;
    bool keepsFourthByte; // a 4-byte RGB pixel: its unused byte stays as it is
    juce::uint16 factor;
};

Blend makeBlend (int pixelStride, bool hasAlpha, juce::PixelARGB colour) noexcept
{
    const juce::uint32 b = colour.getBlue(), g = colour.getGreen(), r = colour.getRed(), a = colour.getAlpha();
    Blend blend {};
    blend.pixelStride = pixelStride;
    blend.factor = (juce::uint16) (256 - a);
    if (pixelStride == 4)
    {
        blend.w0 = blend.w1 = blend.w2 = b | (g << 8) | (r << 16) | (hasAlpha ? a << 24 : 0u);
        blend.keepsFourthByte = ! hasAlpha;
    }
    else
    {
        blend.w0 = b | (g << 8) | (r << 16) | (b << 24);
        blend.w1 = g | (r << 8) | (b << 16) | (g << 24);
        blend.w2 = r | (b << 8) | (g << 16) | (r << 24);
    }
    return blend;
}

// Per byte c of a vector: min (255, s + (c * factor) >> 8), in 16-bit lanes.
// With one factor f (1 ... 255) for every byte: the low byte c of a lane,
// moved up, times f keeps (c * f) >> 8 in the high half of the product
// (mulhi); the high byte c, in place, times f << 8 gives c * f, whose high
// byte is the result in place.
inline __m128i blendVector (__m128i d, __m128i colour, __m128i factor, __m128i factorHigh) noexcept
{
    const auto highBytes = _mm_set1_epi16 ((short) 0xff00);
    const auto even = _mm_mulhi_epu16 (_mm_slli_epi16 (d, 8), factor);
    const auto odd = _mm_and_si128 (_mm_mulhi_epu16 (_mm_and_si128 (d, highBytes), factorHigh), highBytes);
    return _mm_adds_epu8 (_mm_or_si128 (even, odd), colour);
}

// With a factor per byte (256, which keeps the byte, for the unused byte of
// a 4-byte RGB pixel): the low bytes scaled in the low halves of the lanes,
// the high bytes in the high halves (c * factor stays below 65536).
inline __m128i blendVectorPerByte (__m128i d, __m128i colour, __m128i evenFactor, __m128i oddFactor) noexcept
{
    const auto lowBytes = _mm_set1_epi16 (0x00ff);
    const auto highBytes = _mm_set1_epi16 ((short) 0xff00);
    const auto even = _mm_srli_epi16 (_mm_mullo_epi16 (_mm_and_si128 (d, lowBytes), evenFactor), 8);
    const auto odd = _mm_and_si128 (_mm_mullo_epi16 (_mm_srli_epi16 (d, 8), oddFactor), highBytes);
    return _mm_adds_epu8 (_mm_or_si128 (even, odd), colour);
}

// Each returns the number of bytes blended: whole blocks (of whole pixels).
int blendSse2 (juce::uint8* first, int numBytes, const Blend& b) noexcept
{
    int done = 0;
    if (b.keepsFourthByte)
    {
        const auto colour = _mm_set1_epi32 ((int) b.w0);
        const auto evenFactor = _mm_set1_epi16 ((short) b.factor);
        const auto oddFactor = _mm_set1_epi32 ((int) (b.factor | (256u << 16)));
        for (; done + 16 <= numBytes; done += 16)
        {
            auto* at = reinterpret_cast<__m128i*> (first + done);
            _mm_storeu_si128 (at, blendVectorPerByte (_mm_loadu_si128 (at), colour, evenFactor, oddFactor));
        }
        return done;
    }

    const auto factor = _mm_set1_epi16 ((short) b.factor);
    const auto factorHigh = _mm_set1_epi16 ((short) (b.factor << 8));
    if (b.pixelStride == 4)
    {
        const auto colour = _mm_set1_epi32 ((int) b.w0);
        for (; done + 16 <= numBytes; done += 16)
        {
            auto* at = reinterpret_cast<__m128i*> (first + done);
            _mm_storeu_si128 (at, blendVector (_mm_loadu_si128 (at), colour, factor, factorHigh));
        }
        return done;
    }

    // Three vectors (48 bytes, 16 pixels) per block.
    const auto c0 = _mm_setr_epi32 ((int) b.w0, (int) b.w1, (int) b.w2, (int) b.w0);
    const auto c1 = _mm_setr_epi32 ((int) b.w1, (int) b.w2, (int) b.w0, (int) b.w1);
    const auto c2 = _mm_setr_epi32 ((int) b.w2, (int) b.w0, (int) b.w1, (int) b.w2);
    for (; done + 48 <= numBytes; done += 48)
    {
        auto* at = reinterpret_cast<__m128i*> (first + done);
        _mm_storeu_si128 (at, blendVector (_mm_loadu_si128 (at), c0, factor, factorHigh));
        _mm_storeu_si128 (at + 1, blendVector (_mm_loadu_si128 (at + 1), c1, factor, factorHigh));
        _mm_storeu_si128 (at + 2, blendVector (_mm_loadu_si128 (at + 2), c2, factor, factorHigh));
    }
    return done;
}

__attribute__ ((target ("avx2"))) inline __m256i blendVector256 (__m256i d, __m256i colour, __m256i factor,
                                                                 __m256i factorHigh) noexcept
{
    const auto highBytes = _mm256_set1_epi16 ((short) 0xff00);
    const auto even = _mm256_mulhi_epu16 (_mm256_slli_epi16 (d, 8), factor);
    const auto odd = _mm256_and_si256 (_mm256_mulhi_epu16 (_mm256_and_si256 (d, highBytes), factorHigh), highBytes);
    return _mm256_adds_epu8 (_mm256_or_si256 (even, odd), colour);
}

__attribute__ ((target ("avx2"))) inline __m256i blendVector256PerByte (__m256i d, __m256i colour, __m256i evenFactor,
                                                                        __m256i oddFactor) noexcept
{
    const auto lowBytes = _mm256_set1_epi16 (0x00ff);
    const auto highBytes = _mm256_set1_epi16 ((short) 0xff00);
    const auto even = _mm256_srli_epi16 (_mm256_mullo_epi16 (_mm256_and_si256 (d, lowBytes), evenFactor), 8);
    const auto odd = _mm256_and_si256 (_mm256_mullo_epi16 (_mm256_srli_epi16 (d, 8), oddFactor), highBytes);
    return _mm256_adds_epu8 (_mm256_or_si256 (even, odd), colour);
}

__attribute__ ((target ("avx2"))) int blendAvx2 (juce::uint8* first, int numBytes, const Blend& b) noexcept
{
    int done = 0;
    if (b.keepsFourthByte)
    {
        const auto colour = _mm256_set1_epi32 ((int) b.w0);
        const auto evenFactor = _mm256_set1_epi16 ((short) b.factor);
        const auto oddFactor = _mm256_set1_epi32 ((int) (b.factor | (256u << 16)));
        for (; done + 32 <= numBytes; done += 32)
        {
            auto* at = reinterpret_cast<__m256i*> (first + done);
            _mm256_storeu_si256 (at, blendVector256PerByte (_mm256_loadu_si256 (at), colour, evenFactor, oddFactor));
        }
        return done;
    }

    const auto factor = _mm256_set1_epi16 ((short) b.factor);
    const auto factorHigh = _mm256_set1_epi16 ((short) (b.factor << 8));
    if (b.pixelStride == 4)
    {
        const auto colour = _mm256_set1_epi32 ((int) b.w0);
        for (; done + 64 <= numBytes; done += 64)
        {
            auto* at = reinterpret_cast<__m256i*> (first + done);
            const auto x = _mm256_loadu_si256 (at), y = _mm256_loadu_si256 (at + 1);
            _mm256_storeu_si256 (at, blendVector256 (x, colour, factor, factorHigh));
            _mm256_storeu_si256 (at + 1, blendVector256 (y, colour, factor, factorHigh));
        }
        for (; done + 32 <= numBytes; done += 32)
        {
            auto* at = reinterpret_cast<__m256i*> (first + done);
            _mm256_storeu_si256 (at, blendVector256 (_mm256_loadu_si256 (at), colour, factor, factorHigh));
        }
        // The last pixels (up to seven) through a mask: nothing beyond the run is touched.
        if (const auto rest = (numBytes - done) / 4; rest > 0)
        {
            const auto mask = _mm256_cmpgt_epi32 (_mm256_set1_epi32 (rest), _mm256_setr_epi32 (0, 1, 2, 3, 4, 5, 6, 7));
            auto* at = reinterpret_cast<int*> (first + done);
            _mm256_maskstore_epi32 (at, mask, blendVector256 (_mm256_maskload_epi32 (at, mask), colour, factor, factorHigh));
            done += rest * 4;
        }
        return done;
    }

    // Three vectors (96 bytes, 32 pixels) per block: words 0-7, 8-15, 16-23 of the pattern.
    const auto w0 = (int) b.w0, w1 = (int) b.w1, w2 = (int) b.w2;
    const auto c0 = _mm256_setr_epi32 (w0, w1, w2, w0, w1, w2, w0, w1);
    const auto c1 = _mm256_setr_epi32 (w2, w0, w1, w2, w0, w1, w2, w0);
    const auto c2 = _mm256_setr_epi32 (w1, w2, w0, w1, w2, w0, w1, w2);
    for (; done + 96 <= numBytes; done += 96)
    {
        auto* at = reinterpret_cast<__m256i*> (first + done);
        _mm256_storeu_si256 (at, blendVector256 (_mm256_loadu_si256 (at), c0, factor, factorHigh));
        _mm256_storeu_si256 (at + 1, blendVector256 (_mm256_loadu_si256 (at + 1), c1, factor, factorHigh));
        _mm256_storeu_si256 (at + 2, blendVector256 (_mm256_loadu_si256 (at + 2), c2, factor, factorHigh));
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

const PixelRuns::Implementation bestImplementation = detectBest();
} // namespace

namespace PixelRuns
{
Implementation getBestImplementation() noexcept { return bestImplementation; }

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
        case Implementation::avx2: return bestImplementation == Implementation::avx2;
    }
    return false;
}

void blendWith (Implementation implementation, juce::uint8* first, int count, int pixelStride, bool hasAlpha,
                juce::PixelARGB colour) noexcept
{
    jassert (pixelStride == 4 || (pixelStride == 3 && ! hasAlpha));
    if (count <= 0 || colour.getNativeARGB() == 0) // a transparent colour changes nothing
        return;

    int done = 0;
#if TARN_PIXEL_RUNS_X86
    // Short runs (the edges of shapes) are not worth the vectors' set-up
    // (AVX2 blends the ends of runs of 4-byte pixels through a mask); nor is
    // a colour with alpha 0 but not black (not a premultiplied colour: its
    // factor, 256, is beyond the vectors' range).
    const auto numBytes = count * pixelStride;
    const auto shortest = implementation == Implementation::avx2 && pixelStride == 4 && hasAlpha ? 12 : 64;
    if (implementation != Implementation::scalar && numBytes >= shortest && colour.getAlpha() != 0)
    {
        const auto blend = makeBlend (pixelStride, hasAlpha, colour);
        done = (implementation == Implementation::avx2 ? blendAvx2 (first, numBytes, blend) : blendSse2 (first, numBytes, blend))
               / pixelStride;
    }
#else
    juce::ignoreUnused (implementation);
#endif
    blendScalar (first + done * pixelStride, count - done, pixelStride, hasAlpha, colour);
}

void blend (juce::uint8* first, int count, int pixelStride, bool hasAlpha, juce::PixelARGB colour) noexcept
{
    blendWith (bestImplementation, first, count, pixelStride, hasAlpha, colour);
}
} // namespace PixelRuns
