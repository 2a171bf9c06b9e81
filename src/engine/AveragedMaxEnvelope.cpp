#include "engine/AveragedMaxEnvelope.h"
#include "engine/SimdLevel.h"

#if TARN_X86_KERNELS
  #include <immintrin.h>
#endif

#include <algorithm>
#include <cmath>

namespace tarn
{

AveragedMaxEnvelope::AveragedMaxEnvelope (float sampleRateToUse, float lookaheadMs, float averagingMs)
    : sampleRate (sampleRateToUse)
{
    blockLengthValue = std::max (1, (int) (0.05f * sampleRate / 1000.0f));

    const auto lookaheadSamples = (int) ((sampleRate / 1000.0f) * lookaheadMs);
    const auto groupSamples = 20 * blockLengthValue;
    const auto coveringGroups = (lookaheadSamples + groupSamples - 1) / groupSamples;
    groupCount = (uint32_t) std::max (0, coveringGroups - 1);
    windowLengthValue = (uint32_t) ((20 * (int) groupCount + 20) * blockLengthValue);

    averagingLengthValue = std::max (2, (int) ((sampleRate / 1000.0f) * averagingMs));
    const int smoothingLength = averagingLengthValue | 1;
    alpha = 1.0 - std::pow (10.0, -4.0000434272769105 / (double) smoothingLength);
    leakage = std::pow (1.0 - alpha, (double) smoothingLength);
    inverseMeanLength = 1.0 / (double) (averagingLengthValue - 1);
    inverseRetained = 1.0 / (1.0 - leakage);

    chunkValues.assign ((size_t) windowLengthValue + 1, 0.0f);
    averagingWindow.assign ((size_t) averagingLengthValue, 0.0);

    state.windowLength = windowLengthValue;
    state.averagingLength = (uint32_t) averagingLengthValue;
    state.alpha = alpha;
    state.oneMinusAlpha = 1.0 - alpha;
    state.leakage = leakage;
    state.inverseMeanLength = inverseMeanLength;
    state.inverseRetained = inverseRetained;
    state.chunkValues = chunkValues.data();
    state.averagingWindow = averagingWindow.data();

    reset();
}

AveragedMaxEnvelope::~AveragedMaxEnvelope() = default;

void AveragedMaxEnvelope::reset()
{
    // The window starts as L zeros: a previous chunk of zeros.
    std::fill (chunkValues.begin(), chunkValues.end(), 0.0f);
    state.chunkPosition = 0;
    state.chunkMaximum = 0.0f;

    state.smoothed = 0.0;
    std::fill (averagingWindow.begin(), averagingWindow.end(), 0.0);
    state.averagingPosition = 0;
    state.average = 0.0;

    state.groupBound = 0.0;
    state.groupRemaining = 0;
    state.anchorBefore = 0.0;
    state.leftBefore = 0.0;
    state.pendingCount = 0;
}


//==============================================================================
// Vector kernels of processBlock.
//
// The steps of process() hang on one another only through two things: the
// compensation reads the previous average, and the smoothing, the mean and the
// running maximum of the chunk each carry one value. The compensation is done
// for a group of up to groupLength values at once with a lower bound B of the
// averages before them: the average at the start of the previous group, less
// everything that can leave the mean from there to the end of this group (the
// mean only falls by what leaves it: the smoothed values are never negative).
// With B at most the true average, (x - w B) / (1 - w) is at least the
// compensated value of process(): the envelope reaches every peak as before,
// and lies at most w / (1 - w) (about 1e-4) times the distance between B and
// the average above it, a few millionths of the value at most.
//
// The rest runs in vectors of W values: the running maximum of the chunk as a
// prefix maximum, the smoothing as a first-order linear scan, the mean as a
// prefix sum, each with the value carried in from the vector before. A vector
// never crosses the end of a chunk, and the value at the end of the mean's
// window, where the mean is summed afresh, is done by process() itself.

// GCC warns about the ABI of vector arguments in functions it inlines away,
// and about the undefined upper lanes its own intrinsics start from.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

namespace
{
    constexpr int groupLength = 32;

   #if TARN_X86_KERNELS
    // Eight doubles (and eight floats) per vector.
    struct Avx512Kernel
    {
        static constexpr int W = 8;
        using F = __m256;
        using D = __m512d;
        using Mask = __mmask8;

        TARN_TARGET_AVX512 static Mask mask (int w) noexcept { return w == 8 ? (Mask) 0xff : (Mask) ((1u << w) - 1u); }
        // Whole vectors without a mask: a load that overlaps a recent masked
        // store waits until the store has reached the cache.
        TARN_TARGET_AVX512 static F loadF (const float* p, Mask m) noexcept
        {
            return m == 0xff ? _mm256_loadu_ps (p) : _mm256_maskz_loadu_ps (m, p);
        }
        TARN_TARGET_AVX512 static void storeF (float* p, F v, Mask m) noexcept
        {
            if (m == 0xff)
                _mm256_storeu_ps (p, v);
            else
                _mm256_mask_storeu_ps (p, m, v);
        }
        TARN_TARGET_AVX512 static D loadD (const double* p, Mask m) noexcept
        {
            return m == 0xff ? _mm512_loadu_pd (p) : _mm512_maskz_loadu_pd (m, p);
        }
        TARN_TARGET_AVX512 static void storeD (double* p, D v, Mask m) noexcept
        {
            if (m == 0xff)
                _mm512_storeu_pd (p, v);
            else
                _mm512_mask_storeu_pd (p, m, v);
        }
        // Lanes first .. active - 1 of v to p[0 .. active - first - 1].
        TARN_TARGET_AVX512 static void storeFresh (float* p, F v, int first, int active) noexcept
        {
            if (first == 0 && active == W)
                _mm256_storeu_ps (p, v);
            else
                _mm256_mask_storeu_ps (p, mask (active - first),
                                       _mm256_permutexvar_ps (_mm256_add_epi32 (_mm256_setr_epi32 (0, 1, 2, 3, 4, 5, 6, 7),
                                                                                _mm256_set1_epi32 (first)), v));
        }
        TARN_TARGET_AVX512 static D setD (double x) noexcept { return _mm512_set1_pd (x); }
        TARN_TARGET_AVX512 static F setF (float x) noexcept { return _mm256_set1_ps (x); }
        TARN_TARGET_AVX512 static D toD (F v) noexcept { return _mm512_cvtps_pd (v); }
        TARN_TARGET_AVX512 static F toF (D v) noexcept { return _mm512_cvtpd_ps (v); }
        TARN_TARGET_AVX512 static F absF (F v) noexcept { return _mm256_andnot_ps (_mm256_set1_ps (-0.0f), v); }
        TARN_TARGET_AVX512 static F maxF (F a, F b) noexcept { return _mm256_max_ps (a, b); }
        TARN_TARGET_AVX512 static D minD (D a, D b) noexcept { return _mm512_min_pd (a, b); }
        TARN_TARGET_AVX512 static D add (D a, D b) noexcept { return _mm512_add_pd (a, b); }
        TARN_TARGET_AVX512 static D sub (D a, D b) noexcept { return _mm512_sub_pd (a, b); }
        TARN_TARGET_AVX512 static D mul (D a, D b) noexcept { return _mm512_mul_pd (a, b); }
        TARN_TARGET_AVX512 static D fma (D a, D b, D c) noexcept { return _mm512_fmadd_pd (a, b, c); }

        // x where the compensated value c is not above it, else (float) c.
        TARN_TARGET_AVX512 static F raise (F x, D xd, D c) noexcept
        {
            const __mmask8 above = _mm512_cmp_pd_mask (c, xd, _CMP_GT_OQ);
            return _mm256_mask_blend_ps (above, x, toF (c));
        }

        // Lane j takes lane j - k, the first k lanes 0.
        template <int k>
        TARN_TARGET_AVX512 static F upF (F v) noexcept
        {
            return _mm256_castsi256_ps (_mm256_alignr_epi32 (_mm256_castps_si256 (v), _mm256_setzero_si256(), 8 - k));
        }
        template <int k>
        TARN_TARGET_AVX512 static D upD (D v) noexcept
        {
            return _mm512_castsi512_pd (_mm512_alignr_epi64 (_mm512_castpd_si512 (v), _mm512_setzero_si512(), 8 - k));
        }

        TARN_TARGET_AVX512 static F prefixMax (F v) noexcept
        {
            v = _mm256_max_ps (v, upF<1> (v));
            v = _mm256_max_ps (v, upF<2> (v));
            return _mm256_max_ps (v, upF<4> (v));
        }
        // y_j = v_j + b y_(j-1) within the vector; powers = b, b^2, b^4.
        TARN_TARGET_AVX512 static D linearScan (D v, const D* powers) noexcept
        {
            v = _mm512_fmadd_pd (powers[0], upD<1> (v), v);
            v = _mm512_fmadd_pd (powers[1], upD<2> (v), v);
            return _mm512_fmadd_pd (powers[2], upD<4> (v), v);
        }
        TARN_TARGET_AVX512 static D prefixSum (D v) noexcept
        {
            v = _mm512_add_pd (v, upD<1> (v));
            v = _mm512_add_pd (v, upD<2> (v));
            return _mm512_add_pd (v, upD<4> (v));
        }
        // The last lane (the usual case) by a constant index.
        TARN_TARGET_AVX512 static D laneD (D v, int lane) noexcept
        {
            return _mm512_permutexvar_pd (lane == 7 ? _mm512_set1_epi64 (7) : _mm512_set1_epi64 (lane), v);
        }
        TARN_TARGET_AVX512 static F laneF (F v, int lane) noexcept
        {
            return _mm256_permutexvar_ps (lane == 7 ? _mm256_set1_epi32 (7) : _mm256_set1_epi32 (lane), v);
        }
        TARN_TARGET_AVX512 static double first (D v) noexcept { return _mm512_cvtsd_f64 (v); }
        TARN_TARGET_AVX512 static float firstF (F v) noexcept { return _mm256_cvtss_f32 (v); }
        // True when some active lane is not above zero (or is NaN).
        TARN_TARGET_AVX512 static bool notAllPositive (D v, Mask m) noexcept
        {
            return _mm512_mask_cmp_pd_mask (m, v, _mm512_setzero_pd(), _CMP_NGT_UQ) != 0;
        }
        TARN_TARGET_AVX512 static void storeAllD (double* p, D v) noexcept { _mm512_storeu_pd (p, v); }
        TARN_TARGET_AVX512 static double sumD (const double* p, int n) noexcept
        {
            __m512d sum = _mm512_setzero_pd();
            int i = 0;
            for (; i + 8 <= n; i += 8)
                sum = _mm512_add_pd (sum, _mm512_loadu_pd (p + i));
            if (i < n)
                sum = _mm512_add_pd (sum, _mm512_maskz_loadu_pd (mask (n - i), p + i));
            return _mm512_reduce_add_pd (sum);
        }

        // The maxima from each position to the end, in place.
        TARN_TARGET_AVX512 static void closeChunk (float* values, uint32_t length) noexcept
        {
            __m512 carry = _mm512_setzero_ps();
            const __m512i zero = _mm512_setzero_si512();
            int k = (int) length;
            for (; k >= 16; k -= 16)
            {
                __m512 v = _mm512_loadu_ps (values + k - 16);
                v = _mm512_max_ps (v, _mm512_castsi512_ps (_mm512_alignr_epi32 (zero, _mm512_castps_si512 (v), 1)));
                v = _mm512_max_ps (v, _mm512_castsi512_ps (_mm512_alignr_epi32 (zero, _mm512_castps_si512 (v), 2)));
                v = _mm512_max_ps (v, _mm512_castsi512_ps (_mm512_alignr_epi32 (zero, _mm512_castps_si512 (v), 4)));
                v = _mm512_max_ps (v, _mm512_castsi512_ps (_mm512_alignr_epi32 (zero, _mm512_castps_si512 (v), 8)));
                v = _mm512_max_ps (v, carry);
                _mm512_storeu_ps (values + k - 16, v);
                carry = _mm512_permutexvar_ps (_mm512_setzero_si512(), v);
            }
            float m = _mm512_cvtss_f32 (carry);
            while (k-- > 0)
            {
                m = values[k] > m ? values[k] : m;
                values[k] = m;
            }
        }
    };

    // Four doubles (and four floats) per vector.
    struct Avx2Kernel
    {
        static constexpr int W = 4;
        using F = __m128;
        using D = __m256d;
        using Mask = int;

        TARN_TARGET_AVX2 static Mask mask (int w) noexcept { return w; }
        TARN_TARGET_AVX2 static __m128i lanesF (int w) noexcept
        {
            return _mm_cmpgt_epi32 (_mm_set1_epi32 (w), _mm_setr_epi32 (0, 1, 2, 3));
        }
        TARN_TARGET_AVX2 static __m256i lanesD (int w) noexcept
        {
            return _mm256_cmpgt_epi64 (_mm256_set1_epi64x (w), _mm256_setr_epi64x (0, 1, 2, 3));
        }
        TARN_TARGET_AVX2 static F loadF (const float* p, Mask w) noexcept
        {
            return w == 4 ? _mm_loadu_ps (p) : _mm_maskload_ps (p, lanesF (w));
        }
        TARN_TARGET_AVX2 static void storeF (float* p, F v, Mask w) noexcept
        {
            if (w == 4)
                _mm_storeu_ps (p, v);
            else
                _mm_maskstore_ps (p, lanesF (w), v);
        }
        TARN_TARGET_AVX2 static D loadD (const double* p, Mask w) noexcept
        {
            return w == 4 ? _mm256_loadu_pd (p) : _mm256_maskload_pd (p, lanesD (w));
        }
        TARN_TARGET_AVX2 static void storeD (double* p, D v, Mask w) noexcept
        {
            if (w == 4)
                _mm256_storeu_pd (p, v);
            else
                _mm256_maskstore_pd (p, lanesD (w), v);
        }
        TARN_TARGET_AVX2 static void storeFresh (float* p, F v, int first, int active) noexcept
        {
            if (first == 0 && active == W)
                _mm_storeu_ps (p, v);
            else
                _mm_maskstore_ps (p, lanesF (active - first),
                                  _mm_permutevar_ps (v, _mm_add_epi32 (_mm_setr_epi32 (0, 1, 2, 3), _mm_set1_epi32 (first))));
        }
        TARN_TARGET_AVX2 static D setD (double x) noexcept { return _mm256_set1_pd (x); }
        TARN_TARGET_AVX2 static F setF (float x) noexcept { return _mm_set1_ps (x); }
        TARN_TARGET_AVX2 static D toD (F v) noexcept { return _mm256_cvtps_pd (v); }
        TARN_TARGET_AVX2 static F toF (D v) noexcept { return _mm256_cvtpd_ps (v); }
        TARN_TARGET_AVX2 static F absF (F v) noexcept { return _mm_andnot_ps (_mm_set1_ps (-0.0f), v); }
        TARN_TARGET_AVX2 static F maxF (F a, F b) noexcept { return _mm_max_ps (a, b); }
        TARN_TARGET_AVX2 static D minD (D a, D b) noexcept { return _mm256_min_pd (a, b); }
        TARN_TARGET_AVX2 static D add (D a, D b) noexcept { return _mm256_add_pd (a, b); }
        TARN_TARGET_AVX2 static D sub (D a, D b) noexcept { return _mm256_sub_pd (a, b); }
        TARN_TARGET_AVX2 static D mul (D a, D b) noexcept { return _mm256_mul_pd (a, b); }
        TARN_TARGET_AVX2 static D fma (D a, D b, D c) noexcept { return _mm256_fmadd_pd (a, b, c); }

        TARN_TARGET_AVX2 static F raise (F x, D xd, D c) noexcept
        {
            const __m128 above = _mm256_cvtpd_ps (_mm256_cmp_pd (c, xd, _CMP_GT_OQ));
            // The comparison's all-ones lanes turn into NaNs: only the sign
            // bit matters to the blend.
            return _mm_blendv_ps (x, toF (c), above);
        }

        template <int k>
        TARN_TARGET_AVX2 static F upF (F v) noexcept
        {
            return _mm_castsi128_ps (_mm_slli_si128 (_mm_castps_si128 (v), 4 * k));
        }
        template <int k>
        TARN_TARGET_AVX2 static D upD (D v) noexcept
        {
            if constexpr (k == 1)
                return _mm256_blend_pd (_mm256_permute4x64_pd (v, _MM_SHUFFLE (2, 1, 0, 0)), _mm256_setzero_pd(), 0x1);
            else
                return _mm256_permute2f128_pd (v, v, 0x08);
        }

        TARN_TARGET_AVX2 static F prefixMax (F v) noexcept
        {
            v = _mm_max_ps (v, upF<1> (v));
            return _mm_max_ps (v, upF<2> (v));
        }
        TARN_TARGET_AVX2 static D linearScan (D v, const D* powers) noexcept
        {
            v = _mm256_fmadd_pd (powers[0], upD<1> (v), v);
            return _mm256_fmadd_pd (powers[1], upD<2> (v), v);
        }
        TARN_TARGET_AVX2 static D prefixSum (D v) noexcept
        {
            v = _mm256_add_pd (v, upD<1> (v));
            return _mm256_add_pd (v, upD<2> (v));
        }
        TARN_TARGET_AVX2 static D laneD (D v, int lane) noexcept
        {
            const __m256i index = _mm256_setr_epi32 (2 * lane, 2 * lane + 1, 2 * lane, 2 * lane + 1,
                                                     2 * lane, 2 * lane + 1, 2 * lane, 2 * lane + 1);
            return _mm256_castps_pd (_mm256_permutevar8x32_ps (_mm256_castpd_ps (v), index));
        }
        TARN_TARGET_AVX2 static F laneF (F v, int lane) noexcept
        {
            return _mm_permutevar_ps (v, _mm_set1_epi32 (lane));
        }
        TARN_TARGET_AVX2 static double first (D v) noexcept { return _mm256_cvtsd_f64 (v); }
        TARN_TARGET_AVX2 static float firstF (F v) noexcept { return _mm_cvtss_f32 (v); }
        TARN_TARGET_AVX2 static bool notAllPositive (D v, Mask w) noexcept
        {
            const int bits = _mm256_movemask_pd (_mm256_cmp_pd (v, _mm256_setzero_pd(), _CMP_NGT_UQ));
            return (bits & ((1 << w) - 1)) != 0;
        }
        TARN_TARGET_AVX2 static void storeAllD (double* p, D v) noexcept { _mm256_storeu_pd (p, v); }
        TARN_TARGET_AVX2 static double sumD (const double* p, int n) noexcept
        {
            __m256d sum = _mm256_setzero_pd();
            int i = 0;
            for (; i + 4 <= n; i += 4)
                sum = _mm256_add_pd (sum, _mm256_loadu_pd (p + i));
            double lanes[4];
            _mm256_storeu_pd (lanes, sum);
            double total = (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
            for (; i < n; ++i)
                total += p[i];
            return total;
        }

        TARN_TARGET_AVX2 static void closeChunk (float* values, uint32_t length) noexcept
        {
            __m256 carry = _mm256_setzero_ps();
            int k = (int) length;
            for (; k >= 8; k -= 8)
            {
                __m256 v = _mm256_loadu_ps (values + k - 8);
                // Lane j takes lane j + s, the last s lanes 0.
                v = _mm256_max_ps (v, _mm256_permutevar8x32_ps (_mm256_blend_ps (v, _mm256_setzero_ps(), 0x01),
                                                                _mm256_setr_epi32 (1, 2, 3, 4, 5, 6, 7, 0)));
                v = _mm256_max_ps (v, _mm256_permutevar8x32_ps (_mm256_blend_ps (v, _mm256_setzero_ps(), 0x03),
                                                                _mm256_setr_epi32 (2, 3, 4, 5, 6, 7, 0, 1)));
                v = _mm256_max_ps (v, _mm256_permute2f128_ps (v, v, 0x81));
                v = _mm256_max_ps (v, carry);
                _mm256_storeu_ps (values + k - 8, v);
                carry = _mm256_permutevar8x32_ps (v, _mm256_setzero_si256());
            }
            float m = _mm256_cvtss_f32 (carry);
            while (k-- > 0)
            {
                m = values[k] > m ? values[k] : m;
                values[k] = m;
            }
        }
    };
   #endif
} // namespace

template <class K>
void AveragedMaxEnvelope::Steps::processVectors (const float* in, float* out, int n) noexcept
{
    using D = typename K::D;
    using F = typename K::F;
    constexpr int W = K::W;

    const D alphaV = K::setD (alpha);
    const D inverseLengthV = K::setD (inverseMeanLength);
    const D inverseRetainedV = K::setD (inverseRetained);
    const D floatMaxV = K::setD ((double) std::numeric_limits<float>::max());

    // b, b^2, b^4 for the scan, and b^(j + 1) per lane for the carried value.
    D scanPowers[3];
    alignas (64) double carryPowers[W];
    {
        double power = oneMinusAlpha;
        for (int k = 0; k < 3; ++k)
        {
            scanPowers[k] = K::setD (power);
            power *= power;
        }
        double p = oneMinusAlpha;
        for (int j = 0; j < W; ++j)
        {
            carryPowers[j] = p;
            p *= oneMinusAlpha;
        }
    }
    const D carryPowersV = K::loadD (carryPowers, K::mask (W));

    // The state of the steps in locals; the arrays are written through
    // pointers that could otherwise alias them.
    float* const chunk = chunkValues;
    double* const window = averagingWindow;
    const uint32_t chunkLength = windowLength;
    const uint32_t meanLength = averagingLength;
    uint32_t chunkAt = chunkPosition;
    uint32_t meanAt = averagingPosition;
    F chunkMaximumV = K::setF (chunkMaximum);
    D smoothedV = K::setD (smoothed);
    D averageV = K::setD (average);
    D bound = K::setD (groupBound);

    auto storeState = [&]
    {
        chunkPosition = chunkAt;
        averagingPosition = meanAt;
        chunkMaximum = K::firstF (chunkMaximumV);
        smoothed = K::first (smoothedV);
        average = K::first (averageV);
    };

    int i = 0;
    while (i < n)
    {
        if (groupRemaining == 0)
        {
            if (meanAt + 1 == meanLength)
            {
                // The last slot of the mean's window, where process() sums
                // the mean afresh.
                storeState();
                out[i] = process (in[i]);
                ++i;
                chunkAt = chunkPosition;
                meanAt = averagingPosition;
                chunkMaximumV = K::setF (chunkMaximum);
                smoothedV = K::setD (smoothed);
                averageV = K::setD (average);
                anchorBefore = average;
                leftBefore = 0.0;
                continue;
            }

            // A new group, with the lower bound of the averages before
            // every value in it.
            const uint32_t g = std::min ((uint32_t) groupLength, meanLength - 1 - meanAt);
            const double anchorNow = K::first (averageV);
            const double leftNow = K::sumD (window + meanAt + 1, (int) g) * inverseMeanLength;
            groupBound = (anchorBefore - (leftBefore + leftNow)) * leakage;
            bound = K::setD (groupBound);
            anchorBefore = anchorNow;
            leftBefore = leftNow;
            groupRemaining = g;
        }

        // One vector: within the group and the chunk. Its first values may
        // have come in the last call.
        const int w = (int) std::min ({ (uint32_t) W, groupRemaining, chunkLength - chunkAt });
        const int have = (int) pendingCount;
        const int fresh = std::min (w - have, n - i);
        const int active = have + fresh;
        const auto m = K::mask (active);

        F raw;
        if (have == 0)
        {
            raw = K::loadF (in + i, m);
        }
        else
        {
            alignas (64) float lanes[W] {};
            std::copy_n (pendingValues, have, lanes);
            std::copy_n (in + i, fresh, lanes + have);
            raw = K::loadF (lanes, K::mask (W));
        }
        raw = K::absF (raw);

        const D rawD = K::toD (raw);
        const D c = K::minD (K::mul (K::sub (rawD, bound), inverseRetainedV), floatMaxV);
        const F x = K::raise (raw, rawD, c);
        const F fromPrevious = K::loadF (chunk + chunkAt + 1, m);
        const F running = K::maxF (K::prefixMax (x), chunkMaximumV);
        const F maximum = K::maxF (running, fromPrevious);

        const D y = K::fma (carryPowersV, smoothedV, K::linearScan (K::mul (alphaV, K::toD (maximum)), scanPowers));

        const D leaving = K::loadD (window + meanAt + 1, m);
        const D step = K::mul (K::sub (y, leaving), inverseLengthV);
        D mean = K::add (averageV, K::prefixSum (step));

        if (K::notAllPositive (mean, m)) [[unlikely]]
        {
            // A mean at or below zero is taken as zero, one value at a time,
            // as process() does.
            alignas (64) double steps[W], means[W] {};
            K::storeAllD (steps, step);
            double a = K::first (averageV);
            for (int k = 0; k < active; ++k)
            {
                a = a + steps[k];
                if (! (a > 0.0))
                    a = 0.0;
                means[k] = a;
            }
            mean = K::loadD (means, K::mask (W));
        }

        // The answers for the values new in this call.
        K::storeFresh (out + i, K::toF (mean), have, active);
        i += fresh;

        if (active < w)
        {
            // The block ended inside the vector: keep its values for the
            // next call, which does the vector again in full.
            K::storeF (pendingValues, raw, m);
            pendingCount = (uint32_t) active;
            break;
        }

        pendingCount = 0;
        K::storeF (chunk + chunkAt, x, m);
        K::storeD (window + meanAt, y, m);
        chunkMaximumV = K::laneF (running, w - 1);
        smoothedV = K::laneD (y, w - 1);
        averageV = K::laneD (mean, w - 1);
        groupRemaining -= (uint32_t) w;
        meanAt += (uint32_t) w;
        chunkAt += (uint32_t) w;

        if (chunkAt == chunkLength)
        {
            K::closeChunk (chunk, chunkLength);
            chunkAt = 0;
            chunkMaximumV = K::setF (0.0f);
        }
    }

    storeState();
}

#if TARN_X86_KERNELS
namespace
{
    // The kernel's operations are compiled for the wider instructions only
    // where they are inlined into one of these.
    TARN_TARGET_AVX512 __attribute__ ((flatten))
    void processAvx512 (AveragedMaxEnvelope::Steps& steps, const float* in, float* out, int n) noexcept
    {
        steps.processVectors<Avx512Kernel> (in, out, n);
    }

    TARN_TARGET_AVX2 __attribute__ ((flatten))
    void processAvx2 (AveragedMaxEnvelope::Steps& steps, const float* in, float* out, int n) noexcept
    {
        steps.processVectors<Avx2Kernel> (in, out, n);
    }
}
#endif

#pragma GCC diagnostic pop

void AveragedMaxEnvelope::processBlock (const float* in, float* out, int n) noexcept
{
   #if TARN_X86_KERNELS
    switch (activeSimdLevel())
    {
        case SimdLevel::avx512: processAvx512 (state, in, out, n); return;
        case SimdLevel::avx2:   processAvx2 (state, in, out, n); return;
        case SimdLevel::generic: break;
    }
   #endif

    for (int i = 0; i < n; ++i)
        out[i] = state.process (in[i]);
}

} // namespace tarn
