/*
 * Estimates each block's true peak for a meter. For every host interval it takes the magnitudes of
 * the interval's two samples and of interpolated points between them, and keeps the largest over
 * all channels in readings. The constructor builds interpolation kernels of two kinds:
 * ebur128-style kernels whose phase count depends on the rate, and ffmpeg-style kernels either at
 * the phases of 192 kHz or at eighths of the interval. It packs them into one table of span taps
 * per kernel, plain kernels first and grid kernels last. process appends each channel's samples to
 * a history of span - 1 kept samples, then runs either one fused vector pass or the plain path of
 * separate convolutions and maxima. Both paths carry the grid's last eighth per channel into the
 * next call, and reset clears that carry and the history.
 */
#include "engine/MeterReadingDetector.h"
#include "engine/SimdLevel.h"

#if TARN_X86_KERNELS
  #include <immintrin.h>
#endif

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tarn
{

namespace
{
    constexpr double pi = std::numbers::pi;

    // out[q] = sum over t of taps[t] * in[q + t], q = 0 .. n - 1, the sum
    // running over t in order for every q. The vector versions keep 64 (32)
    // sums in registers across all taps and fuse each multiply-add (so they
    // agree with each other to the bit, and with the plain version to
    // rounding); the plain version adds one tap at a time over the block.
    void convolvePlain (const float* in, const float* taps, int numTaps, float* out, int n) noexcept
    {
        // The plain version accumulates tap by tap across the whole block, so out must start at
        // zero. Its sums follow the same tap order as the vector versions, but each product is
        // rounded before it is added.
        std::fill_n (out, n, 0.0f);

        for (int t = 0; t < numTaps; ++t)
        {
            const float h = taps[t];
            // x is in shifted by the tap, so in must hold n + numTaps - 1 readable samples.
            const float* x = in + t;
            for (int q = 0; q < n; ++q)
                out[q] += h * x[q];
        }
    }

   #if TARN_X86_KERNELS
    // Four 16-lane accumulators cover 64 outputs. Lane l of a0 sums taps[t] * in[q + l + t], using
    // an unaligned load at each tap offset.
    TARN_TARGET_AVX512 void convolveAvx512 (const float* in, const float* taps, int numTaps, float* out, int n) noexcept
    {
        int q = 0;
        for (; q + 64 <= n; q += 64)
        {
            __m512 a0 = _mm512_setzero_ps(), a1 = _mm512_setzero_ps(), a2 = _mm512_setzero_ps(), a3 = _mm512_setzero_ps();
            const float* x = in + q;
            for (int t = 0; t < numTaps; ++t)
            {
                const __m512 h = _mm512_set1_ps (taps[t]);
                a0 = _mm512_fmadd_ps (h, _mm512_loadu_ps (x + t), a0);
                a1 = _mm512_fmadd_ps (h, _mm512_loadu_ps (x + t + 16), a1);
                a2 = _mm512_fmadd_ps (h, _mm512_loadu_ps (x + t + 32), a2);
                a3 = _mm512_fmadd_ps (h, _mm512_loadu_ps (x + t + 48), a3);
            }
            _mm512_storeu_ps (out + q, a0);
            _mm512_storeu_ps (out + q + 16, a1);
            _mm512_storeu_ps (out + q + 32, a2);
            _mm512_storeu_ps (out + q + 48, a3);
        }
        // The tail runs 16 lanes at a time with a mask. Lanes past n load as zero and are never
        // stored, so out past n stays untouched. Example: n = 70 leaves q = 64 and mask 0x3f for 6
        // lanes.
        for (; q < n; q += 16)
        {
            const __mmask16 m = n - q >= 16 ? (__mmask16) 0xffff : (__mmask16) ((1u << (n - q)) - 1u);
            __m512 a = _mm512_setzero_ps();
            for (int t = 0; t < numTaps; ++t)
                a = _mm512_fmadd_ps (_mm512_set1_ps (taps[t]), _mm512_maskz_loadu_ps (m, in + q + t), a);
            _mm512_mask_storeu_ps (out + q, m, a);
        }
    }

    // Same layout as the AVX-512 version, with four 8-lane accumulators for 32 outputs.
    TARN_TARGET_AVX2 void convolveAvx2 (const float* in, const float* taps, int numTaps, float* out, int n) noexcept
    {
        int q = 0;
        for (; q + 32 <= n; q += 32)
        {
            __m256 a0 = _mm256_setzero_ps(), a1 = _mm256_setzero_ps(), a2 = _mm256_setzero_ps(), a3 = _mm256_setzero_ps();
            const float* x = in + q;
            for (int t = 0; t < numTaps; ++t)
            {
                const __m256 h = _mm256_set1_ps (taps[t]);
                a0 = _mm256_fmadd_ps (h, _mm256_loadu_ps (x + t), a0);
                a1 = _mm256_fmadd_ps (h, _mm256_loadu_ps (x + t + 8), a1);
                a2 = _mm256_fmadd_ps (h, _mm256_loadu_ps (x + t + 16), a2);
                a3 = _mm256_fmadd_ps (h, _mm256_loadu_ps (x + t + 24), a3);
            }
            _mm256_storeu_ps (out + q, a0);
            _mm256_storeu_ps (out + q + 8, a1);
            _mm256_storeu_ps (out + q + 16, a2);
            _mm256_storeu_ps (out + q + 24, a3);
        }
        // The scalar tail uses std::fma, which rounds once per tap like the vector lanes, so these
        // outputs match the vector ones to the bit.
        for (; q < n; ++q)
        {
            float a = 0.0f;
            for (int t = 0; t < numTaps; ++t)
                a = std::fma (taps[t], in[q + t], a);
            out[q] = a;
        }
    }
   #endif

    void convolve (const float* in, const float* taps, int numTaps, float* out, int n) noexcept
    {
       #if TARN_X86_KERNELS
        // The level is asked for on every call. Generic falls through to the plain loop, as do
        // builds without the x86 kernels.
        switch (activeSimdLevel())
        {
            case SimdLevel::avx512: convolveAvx512 (in, taps, numTaps, out, n); return;
            case SimdLevel::avx2:   convolveAvx2 (in, taps, numTaps, out, n); return;
            case SimdLevel::generic: break;
        }
       #endif
        convolvePlain (in, taps, numTaps, out, n);
    }

    // peaks[q] = max (peaks[q], |row[q]|).
   #if defined(__x86_64__) && defined(__GNUC__) && ! defined(__clang__) && ! defined(__SANITIZE_THREAD__)
    __attribute__ ((target_clones ("avx512f", "avx2", "default")))
   #endif
    void raiseToMagnitudes (const float* row, float* peaks, int n) noexcept
    {
        for (int q = 0; q < n; ++q)
            peaks[q] = std::max (peaks[q], std::abs (row[q]));
    }

    // The eighths grid of one interval per q: values g0 (the sample), g1 .. g7,
    // g8 (the next sample) and gm (the previous interval's seventh eighth), all
    // magnitudes. Raises peaks[q] to the largest of them, each interior local
    // maximum replaced by the top of the parabola through it and its two
    // neighbours.
   #if defined(__x86_64__) && defined(__GNUC__) && ! defined(__clang__) && ! defined(__SANITIZE_THREAD__)
    __attribute__ ((target_clones ("avx512f", "avx2", "default")))
   #endif
    void raiseToRefinedGrid (const float* const* grid, float* peaks, int n) noexcept
    {
        // grid[0] = previous eighth (gm), grid[1] = g0, ..., grid[9] = g8.
        for (int q = 0; q < n; ++q)
        {
            // g8 enters only here, because the loop's centres run from g0 to g7. g0 is covered as
            // the centre at j = 1.
            float best = std::max (peaks[q], grid[9][q]);

            for (int j = 1; j <= 8; ++j)
            {
                const float a = grid[j - 1][q], b = grid[j][q], c = grid[j + 1][q];
                // bend = 2b - a - c for the parabola through (-1, a), (0, b) and (1, c), whose top
                // is b + (a - c)^2 / (8 bend). Example: a = 0.5, b = 1, c = 0 gives bend 1.5, lean
                // 0.5 and a top of 1 + 0.25 / 12 ≈ 1.021.
                const float bend = (b - a) + (b - c);
                const float lean = a - c;
                // Only where b is a local maximum; bend > 0 there unless flat.
                const bool top = b >= a && b >= c && bend > 0.0f;
                // Where b is not a top, the divisor is 8, so the division never meets zero or a
                // negative bend. The select below then discards that vertex.
                const float vertex = b + (lean * lean) / (8.0f * (top ? bend : 1.0f));
                best = std::max (best, top ? vertex : b);
            }

            // best never falls below the incoming peaks[q], so across channels the readings only
            // rise.
            peaks[q] = best;
        }
    }

   #if TARN_X86_KERNELS
    #pragma GCC diagnostic push
    #pragma GCC diagnostic ignored "-Wpsabi"
    #pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

    // All readings of one channel for host samples q = 0 .. n - 1 from one
    // pass: per vector of intervals, every kernel's sum over the span (each
    // sample loaded once, fused multiply-adds in tap order, so the sums are
    // those of the convolutions above), the interval's two samples, the
    // plain kernels' magnitudes and, with a grid, its refined maximum;
    // raised into readings. previousEighth: the grid's last eighth of the
    // interval before the first.
    template <int plainKernels, bool grid>
    TARN_TARGET_AVX512 inline void readings512 (const float* in, const float* taps, float* readings, int n, float& previousEighth) noexcept
    {
        // There are K rows of sums: the plain kernels first, then, with a grid, the seven eighths
        // in order. This matches the row order of spanTaps.
        constexpr int K = plainKernels + (grid ? 7 : 0);
        constexpr int span = MeterReadingDetector::span;
        constexpr int before = MeterReadingDetector::before;
        const __m512 signMask = _mm512_set1_ps (-0.0f);
        // carry is the seventh eighth of the last valid interval handled so far; it becomes gm for
        // the next vector's lane 0.
        float carry = previousEighth;

        for (int q = 0; q < n; q += 16)
        {
            // This is the tail mask: lanes at or past n load zero and are not stored.
            const __mmask16 m = n - q >= 16 ? (__mmask16) 0xffff : (__mmask16) ((1u << (n - q)) - 1u);
            __m512 sums[K];
            for (int k = 0; k < K; ++k)
                sums[k] = _mm512_setzero_ps();
            __m512 g0 = _mm512_setzero_ps(), g8 = _mm512_setzero_ps();

            // Each input vector is loaded once per tap position and fed to all K sums. The loads
            // at before and before + 1 are the interval's own two samples.
            for (int t = 0; t < span; ++t)
            {
                const __m512 x = _mm512_maskz_loadu_ps (m, in + q + t);
                if (t == before)
                    g0 = _mm512_andnot_ps (signMask, x);
                if (t == before + 1)
                    g8 = _mm512_andnot_ps (signMask, x);
                for (int k = 0; k < K; ++k)
                    sums[k] = _mm512_fmadd_ps (_mm512_set1_ps (taps[k * span + t]), x, sums[k]);
            }

            // readings arrive holding the other channels' maxima, so the new values are raised
            // into them rather than written over them.
            __m512 best = _mm512_max_ps (_mm512_maskz_loadu_ps (m, readings + q), _mm512_max_ps (g0, g8));
            for (int k = 0; k < plainKernels; ++k)
                best = _mm512_max_ps (best, _mm512_andnot_ps (signMask, sums[k]));

            if constexpr (grid)
            {
                // g1 .. g7, and the eighth before g0: the seventh eighth of
                // the interval before.
                __m512 g[10];
                g[1] = g0;
                for (int j = 0; j < 7; ++j)
                    g[j + 2] = _mm512_andnot_ps (signMask, sums[plainKernels + j]);
                g[9] = g8;
                // alignr over (g[8], broadcast carry) by 15 lanes shifts g[8] up one lane and puts
                // carry in lane 0. Lane i thus gets the seventh eighth of interval i - 1.
                g[0] = _mm512_castsi512_ps (_mm512_alignr_epi32 (_mm512_castps_si512 (g[8]), _mm512_castps_si512 (_mm512_set1_ps (carry)), 15));
                // Only the last valid lane carries forward. With n - q = 5 that is lane 4, so zero
                // lanes past n never feed the next vector or call.
                const int last = std::min (16, n - q) - 1;
                alignas (64) float seventh[16];
                _mm512_store_ps (seventh, g[8]);
                carry = seventh[last];

                const __m512 zero = _mm512_setzero_ps(), eight = _mm512_set1_ps (8.0f), one = _mm512_set1_ps (1.0f);
                for (int j = 1; j <= 8; ++j)
                {
                    const __m512 a = g[j - 1], b = g[j], c = g[j + 1];
                    const __m512 bend = _mm512_add_ps (_mm512_sub_ps (b, a), _mm512_sub_ps (b, c));
                    const __m512 lean = _mm512_sub_ps (a, c);
                    const __mmask16 top = _mm512_cmp_ps_mask (b, a, _CMP_GE_OQ) & _mm512_cmp_ps_mask (b, c, _CMP_GE_OQ)
                                        & _mm512_cmp_ps_mask (bend, zero, _CMP_GT_OQ);
                    // Blending bend to 1 outside tops keeps the divisor at 8 there, which avoids
                    // dividing by zero or by a negative bend.
                    const __m512 divisor = _mm512_mul_ps (eight, _mm512_mask_blend_ps (top, one, bend));
                    const __m512 vertex = _mm512_add_ps (b, _mm512_div_ps (_mm512_mul_ps (lean, lean), divisor));
                    best = _mm512_max_ps (best, _mm512_mask_blend_ps (top, b, vertex));
                }
            }

            _mm512_mask_storeu_ps (readings + q, m, best);
        }

        previousEighth = carry;
    }

    template <int plainKernels, bool grid>
    TARN_TARGET_AVX2 inline void readings256 (const float* in, const float* taps, float* readings, int n, float& previousEighth) noexcept
    {
        constexpr int K = plainKernels + (grid ? 7 : 0);
        constexpr int span = MeterReadingDetector::span;
        constexpr int before = MeterReadingDetector::before;
        const __m256 signMask = _mm256_set1_ps (-0.0f);
        float carry = previousEighth;
        for (int q = 0; q < n; q += 8)
        {
            // AVX2 has no mask registers. Lane l's mask is all ones when l < n - q, and the same
            // mask serves both maskload and maskstore.
            const __m256i m = _mm256_cmpgt_epi32 (_mm256_set1_epi32 (n - q), _mm256_setr_epi32 (0, 1, 2, 3, 4, 5, 6, 7));
            __m256 sums[K];
            for (int k = 0; k < K; ++k)
                sums[k] = _mm256_setzero_ps();
            __m256 g0 = _mm256_setzero_ps(), g8 = _mm256_setzero_ps();

            for (int t = 0; t < span; ++t)
            {
                const __m256 x = _mm256_maskload_ps (in + q + t, m);
                if (t == before)
                    g0 = _mm256_andnot_ps (signMask, x);
                if (t == before + 1)
                    g8 = _mm256_andnot_ps (signMask, x);
                for (int k = 0; k < K; ++k)
                    sums[k] = _mm256_fmadd_ps (_mm256_set1_ps (taps[k * span + t]), x, sums[k]);
            }

            __m256 best = _mm256_max_ps (_mm256_maskload_ps (readings + q, m), _mm256_max_ps (g0, g8));
            for (int k = 0; k < plainKernels; ++k)
                best = _mm256_max_ps (best, _mm256_andnot_ps (signMask, sums[k]));

            if constexpr (grid)
            {
                __m256 g[10];
                g[1] = g0;
                for (int j = 0; j < 7; ++j)
                    g[j + 2] = _mm256_andnot_ps (signMask, sums[plainKernels + j]);
                g[9] = g8;
                // The one-lane shift of g[8], with carry in lane 0, goes through memory here:
                // previous is carry followed by the first seven lanes of g[8].
                alignas (32) float seventh[8], previous[8];
                _mm256_store_ps (seventh, g[8]);
                previous[0] = carry;
                std::copy_n (seventh, 7, previous + 1);
                g[0] = _mm256_load_ps (previous);
                // As in the AVX-512 version, only the last valid lane's seventh eighth is carried.
                carry = seventh[std::min (8, n - q) - 1];

                const __m256 zero = _mm256_setzero_ps(), eight = _mm256_set1_ps (8.0f), one = _mm256_set1_ps (1.0f);
                for (int j = 1; j <= 8; ++j)
                {
                    const __m256 a = g[j - 1], b = g[j], c = g[j + 1];
                    const __m256 bend = _mm256_add_ps (_mm256_sub_ps (b, a), _mm256_sub_ps (b, c));
                    const __m256 lean = _mm256_sub_ps (a, c);
                    const __m256 top = _mm256_and_ps (_mm256_and_ps (_mm256_cmp_ps (b, a, _CMP_GE_OQ), _mm256_cmp_ps (b, c, _CMP_GE_OQ)),
                                                      _mm256_cmp_ps (bend, zero, _CMP_GT_OQ));
                    // blendv takes bend in lanes where top is all ones, and 1 elsewhere.
                    const __m256 divisor = _mm256_mul_ps (eight, _mm256_blendv_ps (one, bend, top));
                    const __m256 vertex = _mm256_add_ps (b, _mm256_div_ps (_mm256_mul_ps (lean, lean), divisor));
                    best = _mm256_max_ps (best, _mm256_blendv_ps (b, vertex, top));
                }
            }

            _mm256_maskstore_ps (readings + q, m, best);
        }

        previousEighth = carry;
    }

    using ReadingsKernel = void (*) (const float*, const float*, float*, int, float&) noexcept;

    // flatten asks GCC to inline every call inside, so the templated body compiles under this
    // function's target.
    template <int plainKernels, bool grid>
    TARN_TARGET_AVX512 __attribute__ ((flatten)) void readingsAvx512 (const float* in, const float* taps, float* readings, int n, float& previous) noexcept
    {
        readings512<plainKernels, grid> (in, taps, readings, n, previous);
    }

    template <int plainKernels, bool grid>
    TARN_TARGET_AVX2 __attribute__ ((flatten)) void readingsAvx2 (const float* in, const float* taps, float* readings, int n, float& previous) noexcept
    {
        readings256<plainKernels, grid> (in, taps, readings, n, previous);
    }

    // Versions for the kernel sets of the common rates: 2 plain kernels at
    // 96 kHz, 5 at 64, 6 at 48, 8 at 32, 10 at 24 kHz, and 1 or 3 plus the
    // grid (88.2, 176.4, 44.1 and 22.05 kHz); other rates take the plain way.
    ReadingsKernel readingsKernelFor (SimdLevel level, int plain, bool grid) noexcept
    {
        // A null result sends process to the plain path. Example: at 192 kHz no kernels are built,
        // plain is 0, and the default case returns null.
        const bool wide = level == SimdLevel::avx512;
        if (level == SimdLevel::generic)
            return nullptr;
        // Grid versions exist only for 1 or 3 plain kernels. Example: 44.1 kHz has 3 ebur128
        // kernels plus the eighths, since 192000 / 44100 ≈ 4.354 is not whole.
        if (grid)
        {
            if (plain == 3) return wide ? &readingsAvx512<3, true> : &readingsAvx2<3, true>;
            if (plain == 1) return wide ? &readingsAvx512<1, true> : &readingsAvx2<1, true>;
            return nullptr;
        }
        switch (plain)
        {
            case 1: return wide ? &readingsAvx512<1, false> : &readingsAvx2<1, false>;
            case 2: return wide ? &readingsAvx512<2, false> : &readingsAvx2<2, false>;
            case 3: return wide ? &readingsAvx512<3, false> : &readingsAvx2<3, false>;
            case 4: return wide ? &readingsAvx512<4, false> : &readingsAvx2<4, false>;
            case 5: return wide ? &readingsAvx512<5, false> : &readingsAvx2<5, false>;
            case 6: return wide ? &readingsAvx512<6, false> : &readingsAvx2<6, false>;
            case 8: return wide ? &readingsAvx512<8, false> : &readingsAvx2<8, false>;
            case 10: return wide ? &readingsAvx512<10, false> : &readingsAvx2<10, false>;
            default: return nullptr;
        }
    }

    #pragma GCC diagnostic pop
   #endif

    // This is an unnormalised Kaiser window, I0 (beta sqrt (1 - w^2)). The max keeps the root's
    // argument non-negative where |w| > 1. The missing 1 / I0 (beta) factor cancels in the later
    // division by norm.
    double kaiserWindow (double offset, double halfLength, double beta)
    {
        const double w = offset / halfLength;
        return std::cyl_bessel_i (0.0, beta * std::sqrt (std::max (1.0 - w * w, 0.0)));
    }

    // This is the unnormalised sinc, defined as 1 at x = 0. Callers pass pi times the offset.
    double sinc (double x)
    {
        return x == 0.0 ? 1.0 : std::sin (x) / x;
    }
} // namespace

// Builds every kernel once. The clamps to at least 1 keep the channel count and buffer sizes
// positive for zero or negative arguments.
MeterReadingDetector::MeterReadingDetector (double hostRate, int numChannelsToUse, int maxHostSamplesToUse)
    : numChannels (std::max (1, numChannelsToUse)),
      maxHostSamples (std::max (1, maxHostSamplesToUse))
{
    // libebur128: 49 taps, c(j) = sinc ((j - 24) / F) * Hann (j), coefficients of
    // magnitude 1e-6 or less left out as the library does. Its point f / F past
    // sample m weighs sample m + k with c (24 - F k + f).
    const int ebuFactor = hostRate < 96000.0 ? 4 : (hostRate < 192000.0 ? 2 : 1);
    // This loop builds phases f / F for f = 1 .. F - 1. At 192 kHz and above F is 1, so no kernels
    // are built.
    for (int f = 1; f < ebuFactor; ++f)
    {
        auto coefficient = [&] (int j)
        {
            const double m = (double) j - 24.0;
            // At m = 0 the sinc is 1. The product with the Hann window over j = 0 .. 48 is then
            // zeroed if its magnitude is 1e-6 or less.
            double c = std::abs (m) > 1.0e-6 ? std::sin (m * pi / ebuFactor) / (m * pi / ebuFactor) : 1.0;
            c *= 0.5 * (1.0 - std::cos (2.0 * pi * j / 48.0));
            return std::abs (c) > 1.0e-6 ? c : 0.0;
        };

        // k runs over the sample offsets whose index j = 24 - F k + f stays within 0 .. 48.
        // Example: F = 4, f = 1 gives k = -5 .. 6, and j goes from 45 down to 1 in steps of 4, for
        // 12 taps.
        const int kFirst = -((24 - f) / ebuFactor);
        const int kLast = (24 + f) / ebuFactor;
        std::vector<double> taps;
        for (int k = kFirst; k <= kLast; ++k)
            taps.push_back (coefficient (24 - ebuFactor * k + f));
        // Starting at before + kFirst places tap 0 on sample m + kFirst, since the interval's
        // first sample sits at index before.
        addKernel (before + kFirst, taps);
    }

    // ffmpeg: 32 taps, sample m + i - 15 weighed by sinc (i - 15 - mu) times a
    // Kaiser window over 16 samples each side, normalised by the sum of the
    // taps at phase 0.
    const double ratio = 192000.0 / hostRate;
    // exact means 192000 / hostRate is whole to within a relative 1e-9. Example: 48 kHz gives 4
    // and phases 1/4, 2/4 and 3/4.
    const long whole = std::lround (ratio);
    const bool exact = std::abs (ratio - (double) whole) < 1.0e-9 * ratio;

    if (hostRate < 192000.0)
    {
        constexpr double beta = 9.0;
        // At phase 0 the sinc vanishes at every nonzero integer offset, up to rounding, so norm is
        // close to the window's value at the centre tap.
        double norm = 0.0;
        for (int i = 0; i < 32; ++i)
            norm += sinc (pi * (i - before)) * kaiserWindow (i - before, 16.0, beta);

        auto ffmpegKernel = [&] (double mu)
        {
            std::vector<double> taps (32);
            for (int i = 0; i < 32; ++i)
            {
                // offset is measured from the interval's first sample at index before, so tap i
                // weighs in[q + i], and first is 0.
                const double offset = (double) (i - before) - mu;
                taps[(size_t) i] = sinc (pi * offset) * kaiserWindow (offset, 16.0, beta) / norm;
            }
            addKernel (0, taps);
        };

        if (exact)
        {
            for (long p = 1; p < whole; ++p)
                ffmpegKernel ((double) p / (double) whole);
        }
        else
        {
            // A ratio that is not whole gets seven kernels at j / 8. They are marked onGrid and
            // their indices recorded, so both paths can find them.
            refineGrid = true;
            for (int j = 1; j <= 7; ++j)
            {
                gridKernels[j - 1] = (int) kernels.size();
                ffmpegKernel (j / 8.0);
                kernels.back().onGrid = true;
            }
        }
    }

    // Plain kernels come first, then the grid's seven in eighth order. The fused pass relies on
    // this order, taking sums[plainKernels + j] as eighth j + 1.
    std::vector<int> order;
    for (int k = 0; k < (int) kernels.size(); ++k)
        if (! kernels[(size_t) k].onGrid)
            order.push_back (k);
    numPlainKernels = (int) order.size();
    if (refineGrid)
        for (int j = 0; j < 7; ++j)
            order.push_back (gridKernels[j]);
    // spanTaps holds one row of span taps per kernel, zero outside that kernel's own taps, so
    // every row runs over the same input span in the fused pass.
    spanTaps.assign ((size_t) (order.size() * span), 0.0f);
    for (size_t o = 0; o < order.size(); ++o)
    {
        const auto& kernel = kernels[(size_t) order[o]];
        for (size_t t = 0; t < kernel.taps.size(); ++t)
            spanTaps[o * span + (size_t) kernel.first + t] = kernel.taps[t];
    }

    // Each channel's history holds span - 1 kept samples, followed by room for maxHostSamples new
    // ones. The zeros stand for silence before the first call.
    input.assign ((size_t) numChannels, AlignedVector<float> ((size_t) (span - 1 + maxHostSamples), 0.0f));
    lastEighth.assign ((size_t) numChannels, 0.0f);
    // kernelOut is written only by the plain path, one row per kernel.
    kernelOut.assign (kernels.size(), AlignedVector<float> ((size_t) maxHostSamples, 0.0f));
}

// Only the ends are trimmed; interior zeros stay. first moves past the leading zeros so each tap
// keeps its position. An all-zero list yields a kernel with no taps.
void MeterReadingDetector::addKernel (int first, const std::vector<double>& taps)
{
    // Leading and trailing zeros cost time and change nothing.
    int begin = 0, end = (int) taps.size();
    while (begin < end && taps[(size_t) begin] == 0.0)
        ++begin;
    while (end > begin && taps[(size_t) end - 1] == 0.0)
        --end;

    Kernel kernel;
    kernel.first = first + begin;
    for (int t = begin; t < end; ++t)
        kernel.taps.push_back ((float) taps[(size_t) t]);
    kernels.push_back (std::move (kernel));
}

// After reset the next call starts as if silence came before it. The kernels and buffer sizes stay
// as they are.
void MeterReadingDetector::reset() noexcept
{
    for (auto& channel : input)
        std::fill (channel.begin(), channel.end(), 0.0f);
    std::fill (lastEighth.begin(), lastEighth.end(), 0.0f);
}

// readings must hold n floats, and hostSamples must hold one pointer per channel. Samples past
// maxHostSamples are cut, so they are neither read nor kept in history.
void MeterReadingDetector::process (const float* const* hostSamples, int n, float* readings) noexcept
{
    n = std::min (n, maxHostSamples);
    if (n <= 0)
        return;

    // readings is zeroed first because each channel only raises it. The result is the largest
    // magnitude over all channels.
    std::fill_n (readings, n, 0.0f);

   #if TARN_X86_KERNELS
    if (const auto kernel = readingsKernelFor (activeSimdLevel(), numPlainKernels, refineGrid))
    {
        for (int c = 0; c < numChannels; ++c)
        {
            float* const in = input[(size_t) c].data();
            // New samples go right after the span - 1 kept samples.
            std::copy_n (hostSamples[c], n, in + span - 1);
            kernel (in, spanTaps.data(), readings, n, lastEighth[(size_t) c]);
            // This moves the last span - 1 samples to the front. The destination lies before the
            // source, which std::copy permits for overlapping ranges.
            std::copy (in + n, in + n + span - 1, in);
        }
        return;
    }
   #endif

    for (int c = 0; c < numChannels; ++c)
    {
        float* const in = input[(size_t) c].data();
        std::copy_n (hostSamples[c], n, in + span - 1);

        // Reading q covers in[q .. q + span - 1]; its interval starts at
        // in[q + before].
        for (size_t k = 0; k < kernels.size(); ++k)
            convolve (in + kernels[k].first, kernels[k].taps.data(), (int) kernels[k].taps.size(), kernelOut[k].data(), n);

        // The samples themselves: both ends of every interval.
        for (int q = 0; q < n; ++q)
            readings[q] = std::max (readings[q], std::max (std::abs (in[q + before]), std::abs (in[q + before + 1])));

        // Plain kernels raise readings by their magnitudes. Grid rows are left for the refinement
        // below.
        for (size_t k = 0; k < kernels.size(); ++k)
            if (! kernels[k].onGrid)
                raiseToMagnitudes (kernelOut[k].data(), readings, n);

        if (refineGrid)
        {
            // Magnitudes of the grid, in place; the previous eighth is the
            // seventh eighth one interval back.
            float* rows[7];
            // Rows are made absolute in place; they are recomputed from the input on the next
            // call.
            for (int j = 0; j < 7; ++j)
            {
                rows[j] = kernelOut[(size_t) gridKernels[j]].data();
                for (int q = 0; q < n; ++q)
                    rows[j][q] = std::abs (rows[j][q]);
            }

            // previous carries the seventh eighth of the interval before the first, and serves as
            // gm at q = 0.
            float previous = lastEighth[(size_t) c];
            // Interval by interval, in blocks the vector loop can take.
            constexpr int chunk = 64;
            float gm[chunk], g0[chunk], g8[chunk];
            for (int start = 0; start < n; start += chunk)
            {
                const int count = std::min (chunk, n - start);
                for (int q = 0; q < count; ++q)
                {
                    // At q = 0 of a later chunk, previous already equals rows[6][start - 1], so gm
                    // stays continuous across chunks.
                    gm[q] = q == 0 ? previous : rows[6][start + q - 1];
                    g0[q] = std::abs (in[start + q + before]);
                    g8[q] = std::abs (in[start + q + before + 1]);
                }
                const float* grid[10] = { gm, g0,
                                          rows[0] + start, rows[1] + start, rows[2] + start, rows[3] + start,
                                          rows[4] + start, rows[5] + start, rows[6] + start, g8 };
                raiseToRefinedGrid (grid, readings + start, count);
                previous = rows[6][start + count - 1];
            }
            // This carry lets the next call's first interval see its neighbouring eighth.
            lastEighth[(size_t) c] = previous;
        }

        // Keep the last span - 1 samples for the next call.
        std::copy (in + n, in + n + span - 1, in);
    }
}

} // namespace tarn
