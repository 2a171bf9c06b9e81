/*
 * Computes the per-block numeric work of a peak gain reducer: detector periods and smoothing
 * coefficients, release lengths picked from amplitude, the elapsed count that walks each release,
 * release-curve levels with the first lane where an attack takes over, peak estimates between
 * samples from 8-tap phase filters, and the reduced output with its gain. Each public entry point
 * asks activeSimdLevel() on every call. When x86 kernels are built it runs an AVX-512 or AVX2
 * version, else a plain loop, and the vector versions finish leftover lanes with masks or with the
 * plain code. autoReleaseLengths writes the lengths, limits and reciprocals that
 * autoReleaseElapsed takes. autoReleaseElapsed yields a running bit mask and elapsed counts in the
 * form ReleaseLanes carries into releaseLevels.
 */
#include "engine/LimiterKernels.h"
#include "engine/SimdLevel.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#if TARN_X86_KERNELS
  #include <immintrin.h>
#endif

namespace tarn::kernels
{

namespace
{
    // exp: x = n ln 2 + r, |r| <= ln 2 / 2, exp (r) by the polynomial of the
    // Cephes library, times 2^n. The constants and the order of operations
    // are shared by every version below.
    constexpr float expLow = -87.0f;
    // The clamp to [-87, 0] keeps n at or above -126 (-87 · log2e is -125.51). At that end the
    // result is about 1.40 · 2^-126, still a normal float. An input of 0 or above gives n = 0, r =
    // 0 and exactly 1.
    constexpr float expHigh = 0.0f;
    constexpr float log2e = 1.44269504088896341f;
    // ln 2 split into a high part with few significant bits and a small correction. n · ln2High is
    // exact for every n the clamp allows, so the reduction to r loses no bits.
    constexpr float ln2High = 0.693359375f;
    constexpr float ln2Low = -2.12194440e-4f;
    constexpr float p0 = 1.9875691500e-4f;
    constexpr float p1 = 1.3981999507e-3f;
    constexpr float p2 = 8.3334519073e-3f;
    constexpr float p3 = 4.1665795894e-2f;
    constexpr float p4 = 1.6666665459e-1f;
    constexpr float p5 = 5.0000001201e-1f;

    // Largest length handed to the int64 conversions. It stays under 2^63 (about 9.2e18), so the
    // float-to-integer casts in every version are in range.
    constexpr float lengthCeiling = 4.0e18f;

    // Example: x = -1 gives x · log2e = -1.4427 and n = -1, then r = -1 + ln 2 = -0.3069. The
    // polynomial gives about 0.7358, and taking one from the exponent halves it to about 0.3679,
    // e^-1.
    inline float scalarExp (float x) noexcept
    {
        x = std::min (std::max (x, expLow), expHigh);
        // nearbyint rounds in the current mode, ties to even by default, as
        // _MM_FROUND_TO_NEAREST_INT does in the vector versions.
        const float n = std::nearbyint (x * log2e);
        float r = x - n * ln2High;
        r = r - n * ln2Low;
        const float r2 = r * r;
        float p = p0;
        p = p * r + p1;
        p = p * r + p2;
        p = p * r + p3;
        p = p * r + p4;
        p = p * r + p5;
        p = p * r2 + r;
        p = p + 1.0f;
        int32_t bits;
        std::memcpy (&bits, &p, sizeof (bits));
        // Adding n · 2^23 to the bit pattern adds n to the biased exponent, which multiplies by
        // 2^n. p lies near [0.71, 1.42] here, so for clamped inputs the field never leaves the
        // normal range.
        bits += (int32_t) n * (1 << 23);
        std::memcpy (&p, &bits, sizeof (p));
        return p;
    }

    // Coefficient for one detector period: the cutoff is V over period, floored at 20, and k ·
    // cutoff is formed in double before rounding to float. Example: V = 48000 with period 4000
    // gives 12, raised to 20; period 100 gives 480.
    inline float scalarCoefficient (float period, float V, double k) noexcept
    {
        const float cutoff = std::max (20.0f, V / period);
        return scalarExp ((float) (k * (double) cutoff));
    }

    // Period for power index j: lastPeriod plus highFactor times the low power picked by the low 8
    // bits of j, never under 1. The high power changes only from one run of 256 indices to the
    // next and arrives already folded into highFactor.
    inline float scalarPeriod (const DetectorRun& run, int64_t j, float highFactor) noexcept
    {
        return std::max (1.0f, run.lastPeriod + highFactor * run.lowPowers[j & 255]);
    }

    inline float highFactorAt (const DetectorRun& run, int64_t j) noexcept
    {
        // The high power index is j / 256 capped at 128, so highPowers is read only at 0..128. j =
        // 600 reads highPowers[2] here and lowPowers[88] in scalarPeriod. Every j from 32768 on
        // shares highPowers[128].
        const int64_t high = std::min<int64_t> (j >> 8, 128);
        return run.anchorDifference * run.highPowers[high];
    }

    // Level factor for one amplitude. It is 20 while loudness is unknown, a search of the step
    // table when that is valid, and otherwise a value scaled from the amplitude in decibels
    // against loudnessDb. Every path returns at least 1.
    int scalarFactor (const AutoLengths& in, float a) noexcept
    {
        if (! in.loudnessKnown)
            return 20;

        if (in.stepsValid)
        {
            // Halving search over steps 0..62. Bit by bit, count grows while a is at or below the
            // step at count + bit - 1, so it ends between 0 and 63 and steps[63] is never read. If
            // the table falls with index, count ends as the number of leading steps at or above a.
            // An a above steps[0], or a NaN, leaves 0, which is returned as 1.
            int count = 0;
            for (int bit = 32; bit > 0; bit >>= 1)
                if (a <= in.steps[count + bit - 1])
                    count += bit;
            return std::max (1, count);
        }

        // Example: a = 0.1 is -20 dB; with loudnessDb = -40, q = 0.5 and the factor is 25. q is
        // capped at 1, so this path gives at most 50, and q at or below 0, or NaN, gives 1.
        const float q = std::min (1.0f, 20.0f * std::log10 (a) / in.loudnessDb);
        return q > 0.0f ? (int) std::max (1.0f, 50.0f * q) : 1;
    }

    // Fills factor, length, limit and reciprocal for indices from..to-1. The vector versions call
    // it for their leftover lanes and for groups they cannot convert. Example: factor 25, period
    // 40 and reactivity 0.5 give length 500, so R = 500 and reciprocal 0.002.
    void scalarLengths (const AutoLengths& in, int* factors, int64_t* lengths, int64_t* limits,
                        double* reciprocals, int from, int to) noexcept
    {
        for (int i = from; i < to; ++i)
        {
            const int k = scalarFactor (in, in.amplitudes[i]);
            const float length = (float) k * (in.periods[i] * in.reactivity);
            // Between 1 and 4e18 (a NaN counts as 1), as min and max.
            const auto R = (int64_t) std::min (lengthCeiling, std::max (1.0f, length));
            factors[i] = k;
            lengths[i] = R;
            // R is at least 1, so the reciprocal below is finite and at most 1.
            limits[i] = releaseLimit (R, in.curveEnd);
            reciprocals[i] = 1.0 / (double) R;
        }
    }

    // The curve at t as the release loop evaluates it: the polynomial of the
    // piece, or the formula of the curves without exp and tan.
    inline double plainShape (const ReleaseLanes& in, double t) noexcept
    {
        // Curves 0, 1 and 4 are closed forms: 1 - t, (1 - t)^2 cut to 0 past t = 1, and 1 - t^2.
        // Every other curve number reads the 256-piece table in polynomial, 8 coefficients per
        // piece, with c[0] the constant term.
        switch (in.curve)
        {
            case 0: return 1.0 - t;
            case 1: return t <= 1.0 ? (1.0 - t) * (1.0 - t) : 0.0;
            case 4: return 1.0 - t * t;
            default: break;
        }
        // u places t among the pieces; the piece index is truncated and clamped to 0..255, so a t
        // past the table's end evaluates the last piece. r maps the piece's span [0, 1) onto [-1,
        // 1). Example: polynomialScale 256 and t = 0.5 give u = 128, piece 128 and r = -1, the
        // start of that piece.
        const double u = t * in.polynomialScale;
        int piece = (int) u;
        piece = piece < 0 ? 0 : (piece >= 256 ? 255 : piece);
        const double r = 2.0 * (u - (double) piece) - 1.0;
        const double* c = in.polynomial + piece * 8;
        double y = c[7];
        y = y * r + c[6];
        y = y * r + c[5];
        y = y * r + c[4];
        y = y * r + c[3];
        y = y * r + c[2];
        y = y * r + c[1];
        return y * r + c[0];
    }

    int releaseLevelsPlain (const ReleaseLanes& in, float* levels) noexcept
    {
        // Lanes with their running bit set follow the curve at t = elapsed times the lane's
        // reciprocal, or times the shared one when reciprocals is null. The other lanes take their
        // amplitude as is.
        for (int j = 0; j < in.count; ++j)
        {
            if ((in.running >> j) & 1u)
            {
                const double t = (double) in.elapsed[j] * (in.reciprocals != nullptr ? in.reciprocals[j] : in.reciprocal);
                // The shape is clamped to [0, end] before scaling. Example: floor 0.5, excess 1
                // and shape 0.25 give 0.5 · 1.25 = 0.625.
                const double shape = std::min (std::max (plainShape (in, t), 0.0), in.end);
                levels[j] = (float) (in.floor * (1.0 + in.excess * shape));
            }
            else
            {
                levels[j] = in.amplitudes[j];
            }
        }

        // Scan for the first lane whose amplitude reaches the level of the lane before it
        // (previousLevel for lane 0) and return its index, or count if none does. All levels,
        // including those from that lane on, were already written above.
        float previous = in.previousLevel;
        for (int j = 0; j < in.count; ++j)
        {
            if (in.amplitudes[j] >= previous)
                return j;
            previous = levels[j];
        }
        return in.count;
    }

    // For each index the peak is the largest of the envelope value and every channel's absolute
    // sample. One gain then serves all channels so they are reduced alike. The work is done in
    // double and stored as float.
    void writeLimitedPlain (const LimitedOutput& b, int from, int to) noexcept
    {
        for (int i = from; i < to; ++i)
        {
            double peak = (double) b.envelope[i];
            for (int c = 0; c < b.channels; ++c)
                peak = std::max (peak, (double) std::abs (b.lines[c][i]));
            // G is threshold over peak, capped at 1. Threshold 0.9 and peak 1.2 give 0.75, so a
            // 1.2 sample comes out at 0.9. A peak at or below threshold leaves G = 1, and with a
            // positive threshold a zero peak gives infinity, also 1.
            const double G = std::min (b.threshold / peak, 1.0);
            // Outputs land shift positions before the index they were computed from, while lines
            // and envelope are read at i.
            const int o = i - b.shift;
            for (int c = 0; c < b.channels; ++c)
            {
                const double limited = (double) b.lines[c][i] * G;
                b.io[c][o] = (float) limited;
                b.gain[c][o] = (float) G;
                b.out[c][o] = (float) (limited * b.postGain);
            }
        }
    }

   #if TARN_X86_KERNELS
    #pragma GCC diagnostic push
    #pragma GCC diagnostic ignored "-Wpsabi"
    #pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
    #pragma GCC diagnostic ignored "-Wuninitialized"

    // exp over 16 lanes with the constants and step order of scalarExp. The clamp, the round to
    // nearest and the exponent add match it lane by lane.
    TARN_TARGET_AVX512 inline __m512 exp512 (__m512 x) noexcept
    {
        x = _mm512_min_ps (_mm512_max_ps (x, _mm512_set1_ps (expLow)), _mm512_set1_ps (expHigh));
        const __m512 n = _mm512_roundscale_ps (_mm512_mul_ps (x, _mm512_set1_ps (log2e)), _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
        __m512 r = _mm512_sub_ps (x, _mm512_mul_ps (n, _mm512_set1_ps (ln2High)));
        r = _mm512_sub_ps (r, _mm512_mul_ps (n, _mm512_set1_ps (ln2Low)));
        const __m512 r2 = _mm512_mul_ps (r, r);
        __m512 p = _mm512_set1_ps (p0);
        p = _mm512_add_ps (_mm512_mul_ps (p, r), _mm512_set1_ps (p1));
        p = _mm512_add_ps (_mm512_mul_ps (p, r), _mm512_set1_ps (p2));
        p = _mm512_add_ps (_mm512_mul_ps (p, r), _mm512_set1_ps (p3));
        p = _mm512_add_ps (_mm512_mul_ps (p, r), _mm512_set1_ps (p4));
        p = _mm512_add_ps (_mm512_mul_ps (p, r), _mm512_set1_ps (p5));
        p = _mm512_add_ps (_mm512_mul_ps (p, r2), r);
        p = _mm512_add_ps (p, _mm512_set1_ps (1.0f));
        // n is already whole, so the conversion to int32 is exact, and the left shift by 23 gives
        // the same bits as n · 2^23 for negative n too.
        const __m512i shift = _mm512_slli_epi32 (_mm512_cvtps_epi32 (n), 23);
        return _mm512_castsi512_ps (_mm512_add_epi32 (_mm512_castps_si512 (p), shift));
    }

    // The 8-lane AVX2 form of exp512.
    TARN_TARGET_AVX2 inline __m256 exp256 (__m256 x) noexcept
    {
        x = _mm256_min_ps (_mm256_max_ps (x, _mm256_set1_ps (expLow)), _mm256_set1_ps (expHigh));
        const __m256 n = _mm256_round_ps (_mm256_mul_ps (x, _mm256_set1_ps (log2e)), _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
        __m256 r = _mm256_sub_ps (x, _mm256_mul_ps (n, _mm256_set1_ps (ln2High)));
        r = _mm256_sub_ps (r, _mm256_mul_ps (n, _mm256_set1_ps (ln2Low)));
        const __m256 r2 = _mm256_mul_ps (r, r);
        __m256 p = _mm256_set1_ps (p0);
        p = _mm256_add_ps (_mm256_mul_ps (p, r), _mm256_set1_ps (p1));
        p = _mm256_add_ps (_mm256_mul_ps (p, r), _mm256_set1_ps (p2));
        p = _mm256_add_ps (_mm256_mul_ps (p, r), _mm256_set1_ps (p3));
        p = _mm256_add_ps (_mm256_mul_ps (p, r), _mm256_set1_ps (p4));
        p = _mm256_add_ps (_mm256_mul_ps (p, r), _mm256_set1_ps (p5));
        p = _mm256_add_ps (_mm256_mul_ps (p, r2), r);
        p = _mm256_add_ps (p, _mm256_set1_ps (1.0f));
        const __m256i shift = _mm256_slli_epi32 (_mm256_cvtps_epi32 (n), 23);
        return _mm256_castsi256_ps (_mm256_add_epi32 (_mm256_castps_si256 (p), shift));
    }

    // periods and coefficients for count samples whose powers all lie in one
    // run of 256 (one high power).
    TARN_TARGET_AVX512 void detectorPiece512 (const DetectorRun& run, int64_t j, float highFactor,
                                              float* periods, float* coefficients, int count) noexcept
    {
        // Vector form of scalarPeriod and scalarCoefficient for one piece from detectorRun. The
        // piece never crosses a multiple of 256 in j, so all its lanes share highFactor and read
        // consecutive lowPowers starting at j & 255.
        const __m512 P = _mm512_set1_ps (run.lastPeriod);
        const __m512 H = _mm512_set1_ps (highFactor);
        const __m512 V = _mm512_set1_ps (run.oversampledRate);
        const __m512d k = _mm512_set1_pd (run.cutoffToExponent);
        const float* low = run.lowPowers + (j & 255);

        for (int l = 0; l < count; l += 16)
        {
            // Tail mask: with 5 samples left it is 0x1f. Masked-off lanes load zero power and are
            // computed but never stored.
            const __mmask16 m = count - l >= 16 ? (__mmask16) 0xffff : (__mmask16) ((1u << (count - l)) - 1u);
            const __m512 power = _mm512_maskz_loadu_ps (m, low + l);
            const __m512 period = _mm512_max_ps (_mm512_add_ps (P, _mm512_mul_ps (H, power)), _mm512_set1_ps (1.0f));
            const __m512 cutoff = _mm512_max_ps (_mm512_div_ps (V, period), _mm512_set1_ps (20.0f));
            // The cutoffs are widened to double in two halves of 8, so k · cutoff is formed in
            // double and rounded to float as in scalarCoefficient. The halves are then rejoined
            // for one exp512 call.
            const __m256 lo = _mm512_cvtpd_ps (_mm512_mul_pd (k, _mm512_cvtps_pd (_mm512_castps512_ps256 (cutoff))));
            const __m256 hi = _mm512_cvtpd_ps (_mm512_mul_pd (k, _mm512_cvtps_pd (_mm256_castpd_ps (_mm512_extractf64x4_pd (_mm512_castps_pd (cutoff), 1)))));
            const __m512 x = _mm512_castpd_ps (_mm512_insertf64x4 (_mm512_castps_pd (_mm512_castps256_ps512 (lo)), _mm256_castps_pd (hi), 1));
            _mm512_mask_storeu_ps (periods + l, m, period);
            _mm512_mask_storeu_ps (coefficients + l, m, exp512 (x));
        }
    }

    // AVX2 form of detectorPiece512: 8 lanes per pass with unmasked loads, and the last count % 8
    // samples done one by one.
    TARN_TARGET_AVX2 void detectorPiece256 (const DetectorRun& run, int64_t j, float highFactor,
                                            float* periods, float* coefficients, int count) noexcept
    {
        const __m256 P = _mm256_set1_ps (run.lastPeriod);
        const __m256 H = _mm256_set1_ps (highFactor);
        const __m256 V = _mm256_set1_ps (run.oversampledRate);
        const __m256d k = _mm256_set1_pd (run.cutoffToExponent);
        const float* low = run.lowPowers + (j & 255);

        int l = 0;
        for (; l + 8 <= count; l += 8)
        {
            const __m256 power = _mm256_loadu_ps (low + l);
            const __m256 period = _mm256_max_ps (_mm256_add_ps (P, _mm256_mul_ps (H, power)), _mm256_set1_ps (1.0f));
            const __m256 cutoff = _mm256_max_ps (_mm256_div_ps (V, period), _mm256_set1_ps (20.0f));
            const __m128 lo = _mm256_cvtpd_ps (_mm256_mul_pd (k, _mm256_cvtps_pd (_mm256_castps256_ps128 (cutoff))));
            const __m128 hi = _mm256_cvtpd_ps (_mm256_mul_pd (k, _mm256_cvtps_pd (_mm256_extractf128_ps (cutoff, 1))));
            _mm256_storeu_ps (periods + l, period);
            // _mm256_set_m128 takes the high half first, so lo keeps lanes 0..3 and the samples
            // stay in order.
            _mm256_storeu_ps (coefficients + l, exp256 (_mm256_set_m128 (hi, lo)));
        }

        for (; l < count; ++l)
        {
            // Within one piece, (j + l) & 255 equals (j & 255) + l, so the scalar tail reads the
            // same low powers as the vector loop.
            periods[l] = scalarPeriod (run, j + l, highFactor);
            coefficients[l] = scalarCoefficient (periods[l], run.oversampledRate, run.cutoffToExponent);
        }
    }

    // The level factor's count of steps by halving, 16 amplitudes; the 64
    // steps sit in four registers.
    TARN_TARGET_AVX512 __m512i stepCount512 (__m512 a, const __m512* table) noexcept
    {
        // Same halving as scalarFactor's step search, without a gather. permutex2var uses the low
        // 5 bits of the index to pick among the 32 entries of table[0] and table[1], or of
        // table[2] and table[3], and bit 5 (32) selects the pair. Indices stay within 0..62, as in
        // the scalar search.
        __m512i count = _mm512_setzero_si512();
        for (int bit = 32; bit > 0; bit >>= 1)
        {
            const __m512i candidate = _mm512_add_epi32 (count, _mm512_set1_epi32 (bit));
            const __m512i index = _mm512_sub_epi32 (candidate, _mm512_set1_epi32 (1));
            const __m512 low = _mm512_permutex2var_ps (table[0], index, table[1]);
            const __m512 high = _mm512_permutex2var_ps (table[2], index, table[3]);
            const __m512 step = _mm512_mask_blend_ps (_mm512_test_epi32_mask (index, _mm512_set1_epi32 (32)), low, high);
            // An ordered compare is false for a NaN amplitude, so such a lane keeps its count, as
            // a <= step does in scalarFactor.
            count = _mm512_mask_mov_epi32 (count, _mm512_cmp_ps_mask (a, step, _CMP_LE_OQ), candidate);
        }
        return _mm512_max_epi32 (count, _mm512_set1_epi32 (1));
    }

    TARN_TARGET_AVX512 void lengths512 (const AutoLengths& in, int* factors, int64_t* lengths, int64_t* limits,
                                        double* reciprocals, int count) noexcept
    {
        const __m512 reactivity = _mm512_set1_ps (in.reactivity);
        // When curveEnd is exactly 1 the limit is R itself and the rounding step is skipped.
        const bool unitEnd = in.curveEnd == 1.0;
        const __m512d end = _mm512_set1_pd (in.curveEnd);
        __m512 table[4];
        for (int t = 0; t < 4; ++t)
            table[t] = _mm512_loadu_ps (in.steps + 16 * t);
        int i = 0;

        // 16 lanes per pass. Without known loudness every lane gets the factor 20, as in
        // scalarFactor.
        for (; i + 16 <= count; i += 16)
        {
            const __m512i k = in.loudnessKnown ? stepCount512 (_mm512_loadu_ps (in.amplitudes + i), table)
                                               : _mm512_set1_epi32 (20);
            _mm512_storeu_si512 (factors + i, k);
            const __m512 length = _mm512_mul_ps (_mm512_cvtepi32_ps (k), _mm512_mul_ps (_mm512_loadu_ps (in.periods + i), reactivity));
            // max_ps returns its second operand when a lane is NaN, so a NaN length becomes 1,
            // matching the scalar clamp. The ceiling keeps R within int64.
            const __m512 clamped = _mm512_min_ps (_mm512_max_ps (length, _mm512_set1_ps (1.0f)), _mm512_set1_ps (lengthCeiling));

            for (int half = 0; half < 2; ++half)
            {
                const __m256 part = half == 0 ? _mm512_castps512_ps256 (clamped)
                                              : _mm256_castpd_ps (_mm512_extractf64x4_pd (_mm512_castps_pd (clamped), 1));
                // Each half of 8 floats is truncated to int64, giving the same R as the (int64_t)
                // cast in scalarLengths.
                const __m512i R = _mm512_cvttps_epi64 (part);
                const __m512d Rd = _mm512_cvtepi64_pd (R);
                // Otherwise the limit is curveEnd · R rounded up. R = 1000 with curveEnd 0.95
                // gives 950, and R = 7 with curveEnd 1.5 gives ceil(10.5) = 11.
                const __m512i limit = unitEnd ? R : _mm512_cvttpd_epi64 (_mm512_roundscale_pd (_mm512_mul_pd (end, Rd), _MM_FROUND_TO_POS_INF | _MM_FROUND_NO_EXC));
                _mm512_storeu_si512 (lengths + i + 8 * half, R);
                _mm512_storeu_si512 (limits + i + 8 * half, limit);
                _mm512_storeu_pd (reciprocals + i + 8 * half, _mm512_div_pd (_mm512_set1_pd (1.0), Rd));
            }
        }

        // Fewer than 16 lanes remain; they go through scalarLengths.
        scalarLengths (in, factors, lengths, limits, reciprocals, i, count);
    }

    // AVX2 step search: each step is gathered from index count + bit - 1 with a 4-byte scale. The
    // all-ones or all-zero compare lanes then pick candidate or count in the byte blend.
    TARN_TARGET_AVX2 __m256i stepCount256 (__m256 a, const float* steps) noexcept
    {
        __m256i count = _mm256_setzero_si256();
        for (int bit = 32; bit > 0; bit >>= 1)
        {
            const __m256i candidate = _mm256_add_epi32 (count, _mm256_set1_epi32 (bit));
            const __m256 step = _mm256_i32gather_ps (steps, _mm256_sub_epi32 (candidate, _mm256_set1_epi32 (1)), 4);
            const __m256i below = _mm256_castps_si256 (_mm256_cmp_ps (a, step, _CMP_LE_OQ));
            count = _mm256_blendv_epi8 (count, candidate, below);
        }
        return _mm256_max_epi32 (count, _mm256_set1_epi32 (1));
    }

    TARN_TARGET_AVX2 void lengths256 (const AutoLengths& in, int* factors, int64_t* lengths, int64_t* limits,
                                      double* reciprocals, int count) noexcept
    {
        // AVX2 form of lengths512, 8 lanes per pass.
        const __m256 reactivity = _mm256_set1_ps (in.reactivity);
        const bool unitEnd = in.curveEnd == 1.0;
        const __m256d end = _mm256_set1_pd (in.curveEnd);
        // Lengths from 2^31 on take the plain path (no conversion to 64-bit
        // integers in AVX2).
        const __m256 convertible = _mm256_set1_ps (2147483520.0f);
        int i = 0;

        for (; i + 8 <= count; i += 8)
        {
            const __m256i k = in.loudnessKnown ? stepCount256 (_mm256_loadu_ps (in.amplitudes + i), in.steps)
                                               : _mm256_set1_epi32 (20);
            const __m256 length = _mm256_mul_ps (_mm256_cvtepi32_ps (k), _mm256_mul_ps (_mm256_loadu_ps (in.periods + i), reactivity));
            const __m256 clamped = _mm256_min_ps (_mm256_max_ps (length, _mm256_set1_ps (1.0f)), _mm256_set1_ps (lengthCeiling));
            // 2147483520 is the largest float below 2^31. If any lane of the 8 exceeds it, the
            // whole group goes through scalarLengths, which also writes its factors. That is why
            // the factors store comes after this test.
            if (_mm256_movemask_ps (_mm256_cmp_ps (clamped, convertible, _CMP_GT_OQ)) != 0)
            {
                scalarLengths (in, factors, lengths, limits, reciprocals, i, i + 8);
                continue;
            }

            _mm256_storeu_si256 ((__m256i*) (factors + i), k);
            // Every lane is now below 2^31, so truncating to int32 is exact, and both the int64
            // lengths and the double divisors come from those integers.
            const __m256i R32 = _mm256_cvttps_epi32 (clamped);
            for (int half = 0; half < 2; ++half)
            {
                const __m128i part = half == 0 ? _mm256_castsi256_si128 (R32) : _mm256_extracti128_si256 (R32, 1);
                const __m256d Rd = _mm256_cvtepi32_pd (part);
                const __m256i R = _mm256_cvtepi32_epi64 (part);
                const __m256i limit = unitEnd ? R : _mm256_cvtepi32_epi64 (_mm256_cvttpd_epi32 (_mm256_ceil_pd (_mm256_mul_pd (end, Rd))));
                _mm256_storeu_si256 ((__m256i*) (lengths + i + 4 * half), R);
                _mm256_storeu_si256 ((__m256i*) (limits + i + 4 * half), limit);
                _mm256_storeu_pd (reciprocals + i + 4 * half, _mm256_div_pd (_mm256_set1_pd (1.0), Rd));
            }
        }

        scalarLengths (in, factors, lengths, limits, reciprocals, i, count);
    }

    // For each start i, eight consecutive input samples are filtered with each phase's 8 taps (h
    // holds phases rows of 8), and the largest absolute result is kept. With raise set the peaks
    // already stored are folded in; otherwise each peak starts at 0. input must hold n + 7
    // samples. The loop handles 16 starts per pass and masks the tail.
    TARN_TARGET_AVX512 void betweenPeaks512 (const float* input, const float* h, int phases, float* peaks, int n, bool raise) noexcept
    {
        for (int i = 0; i < n; i += 16)
        {
            const __mmask16 m = n - i >= 16 ? (__mmask16) 0xffff : (__mmask16) ((1u << (n - i)) - 1u);
            __m512 x[8];
            for (int k = 0; k < 8; ++k)
                x[k] = _mm512_maskz_loadu_ps (m, input + i + k);
            __m512 best = raise ? _mm512_maskz_loadu_ps (m, peaks + i) : _mm512_setzero_ps();
            for (int p = 0; p < phases; ++p)
            {
                const float* c = h + 8 * p;
                __m512 e = _mm512_mul_ps (_mm512_set1_ps (c[0]), x[0]);
                for (int k = 1; k < 8; ++k)
                    e = _mm512_fmadd_ps (_mm512_set1_ps (c[k]), x[k], e);
                best = _mm512_max_ps (best, _mm512_abs_ps (e));
            }
            _mm512_mask_storeu_ps (peaks + i, m, best);
        }
    }

    // AVX2 form of betweenPeaks512. It takes 8 starts per pass and clears the sign by and-not with
    // -0.0. The rest run one by one, with std::fma in the same order as the vector lanes.
    TARN_TARGET_AVX2 void betweenPeaks256 (const float* input, const float* h, int phases, float* peaks, int n, bool raise) noexcept
    {
        const __m256 signMask = _mm256_set1_ps (-0.0f);
        int i = 0;
        for (; i + 8 <= n; i += 8)
        {
            __m256 x[8];
            for (int k = 0; k < 8; ++k)
                x[k] = _mm256_loadu_ps (input + i + k);
            __m256 best = raise ? _mm256_loadu_ps (peaks + i) : _mm256_setzero_ps();
            for (int p = 0; p < phases; ++p)
            {
                const float* c = h + 8 * p;
                __m256 e = _mm256_mul_ps (_mm256_set1_ps (c[0]), x[0]);
                for (int k = 1; k < 8; ++k)
                    e = _mm256_fmadd_ps (_mm256_set1_ps (c[k]), x[k], e);
                best = _mm256_max_ps (best, _mm256_andnot_ps (signMask, e));
            }
            _mm256_storeu_ps (peaks + i, best);
        }
        for (; i < n; ++i)
        {
            float best = raise ? peaks[i] : 0.0f;
            for (int p = 0; p < phases; ++p)
            {
                const float* c = h + 8 * p;
                float e = c[0] * input[i];
                for (int k = 1; k < 8; ++k)
                    e = std::fma (c[k], input[i + k], e);
                best = std::max (best, std::abs (e));
            }
            peaks[i] = best;
        }
    }

    // Vector form of writeLimitedPlain, 8 indices per pass in double, with the tail masked.
    // Masked-off lanes load 0 for envelope and samples.
    TARN_TARGET_AVX512 void writeLimited512 (const LimitedOutput& b, int from, int to) noexcept
    {
        const __m512d one = _mm512_set1_pd (1.0), thr = _mm512_set1_pd (b.threshold), P = _mm512_set1_pd (b.postGain);
        const __m512d signMask = _mm512_set1_pd (-0.0);
        for (int i = from; i < to; i += 8)
        {
            const __mmask8 m = to - i >= 8 ? (__mmask8) 0xff : (__mmask8) ((1u << (to - i)) - 1u);
            __m512d peak = _mm512_cvtps_pd (_mm256_maskz_loadu_ps (m, b.envelope + i));
            for (int c = 0; c < b.channels; ++c)
                peak = _mm512_max_pd (peak, _mm512_andnot_pd (signMask, _mm512_cvtps_pd (_mm256_maskz_loadu_ps (m, b.lines[c] + i))));
            // Lanes past the end divide by zero and are not stored.
            const __m512d G = _mm512_min_pd (_mm512_div_pd (thr, peak), one);
            // The gain is rounded to float once and stored for every channel.
            const __m256 Gf = _mm512_cvtpd_ps (G);
            const int o = i - b.shift;
            for (int c = 0; c < b.channels; ++c)
            {
                const __m512d limited = _mm512_mul_pd (_mm512_cvtps_pd (_mm256_maskz_loadu_ps (m, b.lines[c] + i)), G);
                _mm256_mask_storeu_ps (b.io[c] + o, m, _mm512_cvtpd_ps (limited));
                _mm256_mask_storeu_ps (b.gain[c] + o, m, Gf);
                _mm256_mask_storeu_ps (b.out[c] + o, m, _mm512_cvtpd_ps (_mm512_mul_pd (limited, P)));
            }
        }
    }

    // AVX2 form: 4 indices per pass in double with unmasked loads. The last (to - from) % 4
    // indices go through writeLimitedPlain.
    TARN_TARGET_AVX2 void writeLimited256 (const LimitedOutput& b, int from, int to) noexcept
    {
        const __m256d one = _mm256_set1_pd (1.0), thr = _mm256_set1_pd (b.threshold), P = _mm256_set1_pd (b.postGain);
        const __m256d signMask = _mm256_set1_pd (-0.0);
        int i = from;
        for (; i + 4 <= to; i += 4)
        {
            __m256d peak = _mm256_cvtps_pd (_mm_loadu_ps (b.envelope + i));
            for (int c = 0; c < b.channels; ++c)
                peak = _mm256_max_pd (peak, _mm256_andnot_pd (signMask, _mm256_cvtps_pd (_mm_loadu_ps (b.lines[c] + i))));
            const __m256d G = _mm256_min_pd (_mm256_div_pd (thr, peak), one);
            const __m128 Gf = _mm256_cvtpd_ps (G);
            const int o = i - b.shift;
            for (int c = 0; c < b.channels; ++c)
            {
                const __m256d limited = _mm256_mul_pd (_mm256_cvtps_pd (_mm_loadu_ps (b.lines[c] + i)), G);
                _mm_storeu_ps (b.io[c] + o, _mm256_cvtpd_ps (limited));
                _mm_storeu_ps (b.gain[c] + o, Gf);
                _mm_storeu_ps (b.out[c] + o, _mm256_cvtpd_ps (_mm256_mul_pd (limited, P)));
            }
        }
        writeLimitedPlain (b, i, to);
    }

    // Eight lanes of the curve in double, with t in lanes whose mask is set.
    TARN_TARGET_AVX512 __m512d shape512 (const ReleaseLanes& in, __m512d t) noexcept
    {
        // Closed-form curves as in plainShape. For curve 1, the mask zeroes lanes with t above 1
        // or NaN, as t <= 1.0 does in the plain version.
        const __m512d one = _mm512_set1_pd (1.0);
        switch (in.curve)
        {
            case 0: return _mm512_sub_pd (one, t);
            case 1:
            {
                const __m512d d = _mm512_sub_pd (one, t);
                return _mm512_maskz_mov_pd (_mm512_cmp_pd_mask (t, one, _CMP_LE_OQ), _mm512_mul_pd (d, d));
            }
            case 4: return _mm512_sub_pd (one, _mm512_mul_pd (t, t));
            default: break;
        }
        const __m512d u = _mm512_mul_pd (t, _mm512_set1_pd (in.polynomialScale));
        // Piece indices as in plainShape: truncated to int32 and clamped to 0..255.
        __m256i piece = _mm512_cvttpd_epi32 (u);
        piece = _mm256_min_epi32 (_mm256_max_epi32 (piece, _mm256_setzero_si256()), _mm256_set1_epi32 (255));
        const __m512d r = _mm512_sub_pd (_mm512_mul_pd (_mm512_set1_pd (2.0), _mm512_sub_pd (u, _mm512_cvtepi32_pd (piece))), one);
        const double* c = in.polynomial;
        const int first = _mm256_cvtsi256_si32 (piece);
        __m512d y;
        // When all 8 lanes share a piece, its coefficients are broadcast. Otherwise each Horner
        // step gathers coefficient d of every lane's piece at index piece · 8 + d with an 8-byte
        // scale. Lanes loaded with t = 0 sit in piece 0, which can send a partly running half down
        // the gather path.
        if (_mm256_movemask_epi8 (_mm256_cmpeq_epi32 (piece, _mm256_set1_epi32 (first))) == -1)
        {
            const double* p = c + 8 * first;
            y = _mm512_set1_pd (p[7]);
            for (int d = 6; d >= 0; --d)
                y = _mm512_add_pd (_mm512_mul_pd (y, r), _mm512_set1_pd (p[d]));
        }
        else
        {
            const __m256i base = _mm256_slli_epi32 (piece, 3);
            y = _mm512_i32gather_pd (_mm256_add_epi32 (base, _mm256_set1_epi32 (7)), c, 8);
            for (int d = 6; d >= 0; --d)
                y = _mm512_add_pd (_mm512_mul_pd (y, r), _mm512_i32gather_pd (_mm256_add_epi32 (base, _mm256_set1_epi32 (d)), c, 8));
        }
        return y;
    }

    // 16-lane form of releaseLevelsPlain. Its lane masks are 16 bits wide, so count is limited to
    // 16.
    TARN_TARGET_AVX512 int releaseLevels512 (const ReleaseLanes& in, float* levels) noexcept
    {
        const __m512d one = _mm512_set1_pd (1.0), zero = _mm512_setzero_pd(), end = _mm512_set1_pd (in.end);
        const __m512d floorV = _mm512_set1_pd (in.floor), excessV = _mm512_set1_pd (in.excess);
        const __mmask16 active = (__mmask16) ((1u << in.count) - 1u);
        const __m512 amplitudes = _mm512_maskz_loadu_ps (active, in.amplitudes);
        __m256 halves[2];

        for (int h = 0; h < 2; ++h)
        {
            // Running lanes of each half of 8. A half with none skips the curve, and the blend
            // below gives those lanes their amplitudes.
            const __mmask8 run = (__mmask8) ((in.running & active) >> (8 * h));
            if (run == 0)
            {
                halves[h] = _mm256_setzero_ps();
                continue;
            }
            // Only running lanes load elapsed and reciprocal; the others get 0, so their t is 0.
            const __m512d e = _mm512_cvtepi64_pd (_mm512_maskz_loadu_epi64 (run, in.elapsed + 8 * h));
            const __m512d reciprocal = in.reciprocals != nullptr ? _mm512_maskz_loadu_pd (run, in.reciprocals + 8 * h)
                                                                 : _mm512_set1_pd (in.reciprocal);
            const __m512d t = _mm512_mul_pd (e, reciprocal);
            const __m512d shape = _mm512_min_pd (_mm512_max_pd (shape512 (in, t), zero), end);
            halves[h] = _mm512_cvtpd_ps (_mm512_mul_pd (floorV, _mm512_add_pd (one, _mm512_mul_pd (excessV, shape))));
        }

        const __m512 curve = _mm512_castpd_ps (_mm512_insertf64x4 (_mm512_castps_pd (_mm512_castps256_ps512 (halves[0])),
                                                                   _mm256_castps_pd (halves[1]), 1));
        // Running lanes take the curve and the others their amplitude. All count lanes are stored,
        // as in releaseLevelsPlain.
        const __m512 level = _mm512_mask_blend_ps ((__mmask16) in.running, amplitudes, curve);
        _mm512_mask_storeu_ps (levels, active, level);

        // Lane j against the level before it.
        const __m512 before = _mm512_castsi512_ps (_mm512_alignr_epi32 (_mm512_castps_si512 (level),
                                                                        _mm512_castps_si512 (_mm512_set1_ps (in.previousLevel)), 15));
        // alignr puts previousLevel, from the top lane of the broadcast, in lane 0 and level j - 1
        // in lane j. The lowest set bit of the attack mask is then the same index the plain scan
        // returns.
        const __mmask16 attacks = _mm512_mask_cmp_ps_mask (active, amplitudes, before, _CMP_GE_OQ);
        return attacks != 0 ? (int) __builtin_ctz (attacks) : in.count;
    }

    TARN_TARGET_AVX2 __m256d shape256 (const ReleaseLanes& in, __m256d t) noexcept
    {
        // 4-lane form of shape512, with the same closed forms, clamp and broadcast-or-gather
        // choice.
        const __m256d one = _mm256_set1_pd (1.0);
        switch (in.curve)
        {
            case 0: return _mm256_sub_pd (one, t);
            case 1:
            {
                const __m256d d = _mm256_sub_pd (one, t);
                return _mm256_and_pd (_mm256_cmp_pd (t, one, _CMP_LE_OQ), _mm256_mul_pd (d, d));
            }
            case 4: return _mm256_sub_pd (one, _mm256_mul_pd (t, t));
            default: break;
        }
        const __m256d u = _mm256_mul_pd (t, _mm256_set1_pd (in.polynomialScale));
        __m128i piece = _mm256_cvttpd_epi32 (u);
        piece = _mm_min_epi32 (_mm_max_epi32 (piece, _mm_setzero_si128()), _mm_set1_epi32 (255));
        const __m256d r = _mm256_sub_pd (_mm256_mul_pd (_mm256_set1_pd (2.0), _mm256_sub_pd (u, _mm256_cvtepi32_pd (piece))), one);
        const double* c = in.polynomial;
        const int first = _mm_cvtsi128_si32 (piece);
        __m256d y;
        if (_mm_movemask_epi8 (_mm_cmpeq_epi32 (piece, _mm_set1_epi32 (first))) == 0xffff)
        {
            const double* p = c + 8 * first;
            y = _mm256_set1_pd (p[7]);
            for (int d = 6; d >= 0; --d)
                y = _mm256_add_pd (_mm256_mul_pd (y, r), _mm256_set1_pd (p[d]));
        }
        else
        {
            const __m128i base = _mm_slli_epi32 (piece, 3);
            y = _mm256_i32gather_pd (c, _mm_add_epi32 (base, _mm_set1_epi32 (7)), 8);
            for (int d = 6; d >= 0; --d)
                y = _mm256_add_pd (_mm256_mul_pd (y, r), _mm256_i32gather_pd (c, _mm_add_epi32 (base, _mm_set1_epi32 (d)), 8));
        }
        return y;
    }

    TARN_TARGET_AVX2 int releaseLevels256 (const ReleaseLanes& in, float* levels) noexcept
    {
        // AVX2 form of releaseLevels in groups of 4 lanes. curve holds 16 lanes, and only lanes
        // whose running bit is set ever read it, so groups without running lanes can stay
        // unwritten.
        const __m256d one = _mm256_set1_pd (1.0), zero = _mm256_setzero_pd(), end = _mm256_set1_pd (in.end);
        const __m256d floorV = _mm256_set1_pd (in.floor), excessV = _mm256_set1_pd (in.excess);
        // Elapsed counts (below 2^52) to double: as the low bits of 2^52.
        const __m256i magicBits = _mm256_set1_epi64x (0x4330000000000000ll);
        const __m256d magic = _mm256_set1_pd (4503599627370496.0);
        alignas (32) float curve[16];

        for (int q = 0; q < in.count; q += 4)
        {
            if (((in.running >> q) & 0xfu) == 0)
                continue;
            const __m256i e = _mm256_loadu_si256 ((const __m256i*) (in.elapsed + q));
            // Example: e = 5 ORed into the bits of 2^52 reads as 2^52 + 5, and subtracting 2^52
            // leaves exactly 5.0.
            const __m256d ed = _mm256_sub_pd (_mm256_castsi256_pd (_mm256_or_si256 (e, magicBits)), magic);
            __m256d reciprocal = _mm256_set1_pd (in.reciprocal);
            if (in.reciprocals != nullptr && q + 4 <= in.count)
            {
                reciprocal = _mm256_loadu_pd (in.reciprocals + q);
            }
            else if (in.reciprocals != nullptr)
            {
                // Not past the end of the block.
                alignas (32) double part[4] { 1.0, 1.0, 1.0, 1.0 };
                // Example: count 10 and q = 8 copy two reciprocals, and lanes 2 and 3 keep 1.0.
                std::copy_n (in.reciprocals + q, std::min (4, in.count - q), part);
                reciprocal = _mm256_load_pd (part);
            }
            const __m256d t = _mm256_mul_pd (ed, reciprocal);
            const __m256d shape = _mm256_min_pd (_mm256_max_pd (shape256 (in, t), zero), end);
            // curve is 32-byte aligned and q is a multiple of 4, so curve + q meets the 16-byte
            // alignment _mm_store_ps needs.
            _mm_store_ps (curve + q, _mm256_cvtpd_ps (_mm256_mul_pd (floorV, _mm256_add_pd (one, _mm256_mul_pd (excessV, shape)))));
        }

        float previous = in.previousLevel;
        // Unlike the other versions, levels are written only for lanes before the first attack;
        // the returned index is the same.
        for (int j = 0; j < in.count; ++j)
        {
            const float level = ((in.running >> j) & 1u) ? curve[j] : in.amplitudes[j];
            if (in.amplitudes[j] >= previous)
                return j;
            levels[j] = level;
            previous = level;
        }
        return in.count;
    }

    #pragma GCC diagnostic pop
   #endif
} // namespace

// Returns the index of the first lane whose amplitude reaches the level before it, or count if
// none does. levels gets the curve or the amplitude for each lane, but the AVX2 path stops writing
// at that index.
int releaseLevels (const ReleaseLanes& lanes, float* levels) noexcept
{
   #if TARN_X86_KERNELS
    switch (activeSimdLevel())
    {
        case SimdLevel::avx512: return releaseLevels512 (lanes, levels);
        case SimdLevel::avx2:   return releaseLevels256 (lanes, levels);
        case SimdLevel::generic: break;
    }
   #endif
    return releaseLevelsPlain (lanes, levels);
}

// Reduces indices from..to-1 with the widest kernel the active SIMD level allows.
void writeLimited (const LimitedOutput& b, int from, int to) noexcept
{
   #if TARN_X86_KERNELS
    switch (activeSimdLevel())
    {
        case SimdLevel::avx512: writeLimited512 (b, from, to); return;
        case SimdLevel::avx2:   writeLimited256 (b, from, to); return;
        case SimdLevel::generic: break;
    }
   #endif
    writeLimitedPlain (b, from, to);
}

// Walks each release's elapsed count across count samples, keeping elapsed, the applied length,
// its limit and its reciprocal in state between calls. For sample j the count is first rescaled to
// keep its place as the length moves from applied to lengths[j]. A release that had ended then
// jumps to the ended position of a new length. used[j] gets the count, which advances by one only
// while below limits[j], and after[j] gets the advanced count. Bit j of the result marks running
// samples, so count is at most 32.
uint32_t autoReleaseElapsed (ElapsedState& state, const int64_t* lengths, const int64_t* limits, const double* reciprocals,
                             int64_t endedPastLimit, int count, int64_t* used, int64_t* after) noexcept
{
    int64_t e = state.elapsed;
    int64_t applied = state.applied;
    int64_t appliedLimit = state.appliedLimit;
    double appliedReciprocal = state.appliedReciprocal;
    uint32_t running = 0;

    for (int j = 0; j < count; ++j)
    {
        const int64_t R = lengths[j];
        const int64_t limitR = limits[j];
        const double ratio = (double) R * appliedReciprocal;
        int64_t scaled;
        // The 32.32 ratio is rounded up. Truncated, it comes out a count
        // short wherever elapsed R / A is whole, and a length that flips
        // between two values (quiet material after a limit) then takes back
        // every step the release makes and holds the gain down for good.
        // Rounded up, the product lies at most elapsed / 2^32 above the exact
        // one: whole counts stay whole, and at worst a count comes out one
        // high (long lengths only), which the release never notices.
        //
        // The product in 32.32 is e + e (q - 2^32) / 2^32 for the rounded-up
        // ratio q: with 0 <= e < 2^30 and the ratio below 2, the second term
        // fits a signed 64-bit product and its arithmetic shift is the floor,
        // so the sum is the 128-bit product's value. One 64-bit multiply and
        // a shift on the sample-to-sample chain instead of a 128-bit multiply
        // and a double shift.
        if (ratio < 2147483648.0) [[likely]]
        {
            // Example: e = 300, applied 1000 and R = 500 give ratio 0.5 and q = 2^31 + 1. e · (q -
            // 2^32) >> 32 is -150, so scaled is 150. R = 2000 gives ratio 2, which takes the
            // 128-bit path: 300 · (2^33 + 1) >> 32 = 600.
            const int64_t q = (int64_t) (ratio * 4294967296.0) + 1;
            if ((uint64_t) e < ((uint64_t) 1 << 30) && ratio < 2.0) [[likely]]
                scaled = e + ((e * (q - ((int64_t) 1 << 32))) >> 32);
            else
                scaled = (int64_t) (((unsigned __int128) (uint64_t) e * (uint64_t) q) >> 32);
        }
        else
            scaled = (int64_t) (ratio * (double) e);
        // Where the length stays, R / A rounds to 1 or just below it, and the
        // rounded-up ratio to exactly 1 in 32.32: scaled is e itself (for
        // counts below 2^32, some six hours at 192 kHz). Only a release that
        // has ended needs the test for a change of length, which then moves
        // it to the ended position of the new length. Whether a release has
        // ended stays the same for long runs of samples, a branch that
        // predicts well; whether the length changed follows no pattern a
        // branch predictor could learn: a mask, which the compiler cannot
        // turn into a branch.
        if (e >= appliedLimit) [[unlikely]]
        {
            // When R differs from applied, changed is all ones and scaled becomes limitR +
            // endedPastLimit, for example 801 with limitR 800 and endedPastLimit 1. With the same
            // length, changed is 0 and scaled is kept.
            const int64_t changed = -(int64_t) (R != applied);
            const int64_t ended = limitR + endedPastLimit;
            scaled = scaled ^ ((scaled ^ ended) & changed);
        }
        e = scaled;
        applied = R;
        appliedLimit = limitR;
        appliedReciprocal = reciprocals[j];

        // A count at or past the limit stops advancing, so an ended release holds its position
        // until the length changes.
        const bool run = e < limitR;
        used[j] = e;
        running |= (uint32_t) run << j;
        e += run;
        after[j] = e;
    }

    // The carried values are written back once, after the loop, so the next call resumes from the
    // last sample's length, limit and reciprocal.
    state.elapsed = e;
    state.applied = applied;
    state.appliedLimit = appliedLimit;
    state.appliedReciprocal = appliedReciprocal;
    return running;
}

// In the generic path phases form the outer loop, so each peak is raised once per phase.
void betweenSamplePeaks (const float* input, const float* h, int phases, float* peaks, int n, bool raise) noexcept
{
   #if TARN_X86_KERNELS
    switch (activeSimdLevel())
    {
        case SimdLevel::avx512: betweenPeaks512 (input, h, phases, peaks, n, raise); return;
        case SimdLevel::avx2:   betweenPeaks256 (input, h, phases, peaks, n, raise); return;
        case SimdLevel::generic: break;
    }
   #endif

    // Without raise the peaks start at 0, which the absolute estimates can only raise.
    if (! raise)
        std::fill_n (peaks, n, 0.0f);

    for (int p = 0; p < phases; ++p)
    {
        const float* c = h + 8 * p;
        for (int i = 0; i < n; ++i)
        {
            const float* x = input + i;
            const float estimate = c[0] * x[0] + c[1] * x[1] + c[2] * x[2] + c[3] * x[3]
                                 + c[4] * x[4] + c[5] * x[5] + c[6] * x[6] + c[7] * x[7];
            peaks[i] = std::max (peaks[i], std::abs (estimate));
        }
    }
}

float detectorExp (float x) noexcept
{
    // The same clamped exp the detector coefficients use, for one value.
    return scalarExp (x);
}

// Coefficient for a given cutoff: exp of cutoffToExponent · cutoff, with the product in double.
// The cutoff is used as given, without the floor at 20 that scalarCoefficient applies.
float detectorCoefficient (float cutoff, float oversampledRate, double cutoffToExponent) noexcept
{
    (void) oversampledRate;
    return scalarExp ((float) (cutoffToExponent * (double) cutoff));
}

// Fills periods and coefficients for count samples whose power indices start at firstPower. It
// works one piece at a time, so each piece shares one highFactor.
void detectorRun (const DetectorRun& run, float* periods, float* coefficients, int count) noexcept
{
    const SimdLevel level = activeSimdLevel();
    int64_t j = run.firstPower;
    int done = 0;

    while (done < count)
    {
        // Samples that share the high power.
        const int piece = (int) std::min<int64_t> (count - done, j >= detectorPowerSpan ? count - done : 256 - (j & 255));
        const float highFactor = highFactorAt (run, j);

       #if TARN_X86_KERNELS
        if (level == SimdLevel::avx512 && j < detectorPowerSpan)
            detectorPiece512 (run, j, highFactor, periods + done, coefficients + done, piece);
        else if (level == SimdLevel::avx2 && j < detectorPowerSpan)
            detectorPiece256 (run, j, highFactor, periods + done, coefficients + done, piece);
        else
       #endif
        {
            for (int l = 0; l < piece; ++l)
            {
                const int64_t jj = j + l;
                // Past detectorPowerSpan the period is lastPeriod alone, at least 1.
                periods[done + l] = jj < detectorPowerSpan ? scalarPeriod (run, jj, highFactor) : std::max (1.0f, run.lastPeriod);
                coefficients[done + l] = scalarCoefficient (periods[done + l], run.oversampledRate, run.cutoffToExponent);
            }
        }

        done += piece;
        j += piece;
    }
}

void autoReleaseLengths (const AutoLengths& in, int* factors, int64_t* lengths, int64_t* limits,
                         double* reciprocals, int count) noexcept
{
   #if TARN_X86_KERNELS
    // The vector versions know only the constant 20 and the step table. A known loudness without a
    // valid table therefore takes the scalar decibel formula.
    if (! in.loudnessKnown || in.stepsValid)
    {
        switch (activeSimdLevel())
        {
            case SimdLevel::avx512: lengths512 (in, factors, lengths, limits, reciprocals, count); return;
            case SimdLevel::avx2:   lengths256 (in, factors, lengths, limits, reciprocals, count); return;
            case SimdLevel::generic: break;
        }
    }
   #endif
    scalarLengths (in, factors, lengths, limits, reciprocals, 0, count);
}

} // namespace tarn::kernels
