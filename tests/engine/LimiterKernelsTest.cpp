/*
 * Checks the limiter's vector kernels against their plain versions and against the formulas they
 * stand for. SimdLimit caps the kernels at one vector level for a scope. Each kernel test first
 * runs the generic level to get a reference, then runs every level from the detected one down and
 * requires identical bits. Two further tests drive the auto release's elapsed-count rescale alone:
 * one alternates two lengths sample by sample and requires the release to end within a bound, the
 * other compares the rescale with a 128-bit reference written here.
 */
#include "engine/BrickWallLimiter.h"
#include "engine/LimiterKernels.h"
#include "engine/ReleaseCurvePolynomial.h"
#include "engine/SimdLevel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

using namespace tarn;

namespace
{
    // Lists every level from the detected one down to zero, so each test covers every level the
    // machine can run, including the lowest.
    std::vector<SimdLevel> availableLevels()
    {
        std::vector<SimdLevel> levels;
        for (int level = (int) detectedSimdLevel(); level >= 0; --level)
            levels.push_back ((SimdLevel) level);
        return levels;
    }

    // Caps the kernels at one level for as long as it lives, so the cap cannot outlast the block
    // that set it.
    struct SimdLimit
    {
        explicit SimdLimit (SimdLevel level) { limitSimdLevel (level); }
        // Restores the cap to avx512 on destruction, so a failed assertion inside the scope does
        // not leave later runs capped.
        ~SimdLimit() { limitSimdLevel (SimdLevel::avx512); }
    };

    template <typename T>
    bool sameBits (const std::vector<T>& a, const std::vector<T>& b)
    {
        // Compares raw bytes rather than using ==. NaNs and signed zeros must then match exactly,
        // and two NaNs are not treated as unequal.
        return a.size() == b.size() && std::memcmp (a.data(), b.data(), a.size() * sizeof (T)) == 0;
    }
}

// The polynomials stand in for the formulas with exp and tan in the release
// loop: within 1e-12 everywhere on the curve, so that the level, a float,
// comes out as from the formula.
TEST (ReleaseCurvePolynomial, FollowsTheFormulaWithin1e12)
{
    for (int curve : { (int) ReleaseCurve::transparent, (int) ReleaseCurve::smooth })
    {
        // The polynomial is built over [0, end] for each curve, and the sampling below stays
        // inside that range.
        const double end = BrickWallLimiter::curveEnd (curve);
        const ReleaseCurvePolynomial polynomial (curve == (int) ReleaseCurve::transparent
                                                     ? [] (double t) { return BrickWallLimiter::curveShape ((int) ReleaseCurve::transparent, t); }
                                                     : [] (double t) { return BrickWallLimiter::curveShape ((int) ReleaseCurve::smooth, t); },
                                                 end);
        double worst = 0.0;
        for (int k = 0; k <= 2000000; ++k)
        {
            // Dividing by 2000001 rather than 2000000 keeps t strictly below end: the last k gives
            // end * 2000000 / 2000001.
            const double t = end * (double) k / 2000001.0;
            worst = std::max (worst, std::abs (polynomial (t) - BrickWallLimiter::curveShape (curve, t)));
        }
        EXPECT_LT (worst, 1e-12) << "curve " << curve;
    }
}

// Every vector version of the detector's run and of the auto release's lengths
// gives the plain version's results to the bit.
TEST (LimiterKernels, EveryVectorVersionGivesTheSameBits)
{
    const float V = 192000.0f;
    // s is a per-sample decay whose time constant is 0.005 * V = 960 samples, so s = exp(-1/960) ≈
    // 0.998959.
    const float s = (float) std::exp (-1.0 / (0.005 * (double) V));
    // low holds s^k for k < 256 and high holds s^(256m) for m < 128. Their products give s^j for
    // any j = 256m + k below 32768.
    float low[256], high[129];
    for (int k = 0; k < 256; ++k)
        low[k] = (float) std::pow ((double) s, (double) k);
    for (int m = 0; m < 128; ++m)
        high[m] = (float) std::pow ((double) s, 256.0 * m);
    // The extra zero entry closes the coarse table, so a power past its end gives zero.
    high[128] = 0.0f;

    std::mt19937 random (3);
    std::uniform_real_distribution<float> uniform (0.0f, 1.0f);
    const int n = 3000;
    std::vector<float> amplitudes, periods (n, 0.0f);
    for (int i = 0; i < n; ++i)
        amplitudes.push_back (i % 97 == 0 ? 0.0f : std::pow (uniform (random), 3.0f) * 2.0f);

    float steps[64];
    // The 50 finite steps fall from 10^-0.009 ≈ 0.979 down to 10^-0.45 ≈ 0.355. The remaining 14
    // are -inf, which fills the table of 64.
    for (int k = 0; k < 50; ++k)
        steps[k] = std::pow (10.0f, (float) (k + 1) * -9.0f / 1000.0f);
    for (int k = 50; k < 64; ++k)
        steps[k] = -std::numeric_limits<float>::infinity();

    struct Result
    {
        std::vector<float> periods, coefficients;
        std::vector<int> factors;
        std::vector<int64_t> lengths, limits;
        std::vector<double> reciprocals;
    };

    // Runs the detector, then feeds its periods into the auto release's lengths, so the second
    // kernel's input depends on the first kernel's bits.
    auto run = [&] (int64_t firstPower, float lastPeriod, float difference, bool known, double end)
    {
        Result r;
        r.periods.resize (n);
        r.coefficients.resize (n);
        // The last field is -2π/V, the factor that the coefficient check below multiplies by the
        // cutoff before taking exp.
        const kernels::DetectorRun detector { lastPeriod, difference, firstPower, low, high, V, -2.0 * 3.14159265358979 / V };
        kernels::detectorRun (detector, r.periods.data(), r.coefficients.data(), n);

        r.factors.resize (n);
        r.lengths.resize (n);
        r.limits.resize (n);
        r.reciprocals.resize (n);
        const kernels::AutoLengths in { amplitudes.data(), r.periods.data(), 1.3f, known, true, steps, -9.0f, end };
        kernels::autoReleaseLengths (in, r.factors.data(), r.lengths.data(), r.limits.data(), r.reciprocals.data(), n);
        return r;
    };

    struct Case { int64_t firstPower; float lastPeriod, difference; bool known; double end; };
    const Case cases[] = {
        { 1, 300.0f, 1200.0f, true, 1.0 },
        { 200, 12.0f, -9.0f, true, BrickWallLimiter::transparentEnd },
        { kernels::detectorPowerSpan - 1000, 4000.0f, 50000.0f, false, 1.0 },   // across the end of the powers
        { 1, 0.0f, 0.0f, true, 1.0 },                                          // before the first crossing
        { 7, 3.0e7f, 1.0e8f, true, BrickWallLimiter::transparentEnd },         // lengths beyond 2^31
    };

    for (const auto& c : cases)
    {
        Result reference;
        {
            // The reference is taken inside its own scope, so the generic cap is lifted again
            // before the per-level runs.
            const SimdLimit limit (SimdLevel::generic);
            reference = run (c.firstPower, c.lastPeriod, c.difference, c.known, c.end);
        }
        for (const SimdLevel level : availableLevels())
        {
            const SimdLimit limit (level);
            const auto r = run (c.firstPower, c.lastPeriod, c.difference, c.known, c.end);
            const std::string where = "level " + std::to_string ((int) level) + ", first power " + std::to_string (c.firstPower);
            EXPECT_TRUE (sameBits (r.periods, reference.periods)) << where;
            EXPECT_TRUE (sameBits (r.coefficients, reference.coefficients)) << where;
            EXPECT_EQ (r.factors, reference.factors) << where;
            EXPECT_EQ (r.lengths, reference.lengths) << where;
            EXPECT_EQ (r.limits, reference.limits) << where;
            EXPECT_TRUE (sameBits (r.reciprocals, reference.reciprocals)) << where;
        }

        // And the plain version follows the definitions.
        for (int i = 0; i < n; i += 37)
        {
            // Case 1, i = 0: j = 1, period = 300 + 1200 * 0.998959 ≈ 1498.75. The cutoff is then
            // 192000 / 1498.75 ≈ 128.1, and the coefficient is exp(-2π * 128.1 / 192000) ≈
            // 0.99582.
            const double j = (double) (c.firstPower + i);
            // The max with 1 matters in the fourth case, where period and difference are both
            // zero: the period becomes 1, the cutoff becomes V, and the coefficient is exp(-2π) ≈
            // 0.00187.
            const double expected = std::max (1.0, (double) c.lastPeriod + (double) c.difference * std::pow ((double) s, j));
            EXPECT_NEAR (reference.periods[(size_t) i], expected, 2e-6 * expected + 1e-6) << i;
            // The cutoff never falls below 20, so a long period cannot drive the coefficient
            // arbitrarily close to 1.
            const double cutoff = std::max (20.0, (double) V / reference.periods[(size_t) i]);
            EXPECT_NEAR (reference.coefficients[(size_t) i], std::exp (-2.0 * 3.14159265358979 * cutoff / V), 2e-7) << i;
            const int64_t R = reference.lengths[(size_t) i];
            // The limit is the smallest whole count whose ratio to R reaches end. The two checks
            // that follow confirm this from both sides, including for lengths beyond 2^31.
            EXPECT_EQ (reference.limits[(size_t) i], (int64_t) std::ceil (c.end * (double) R)) << i;
            EXPECT_GE ((double) reference.limits[(size_t) i] / (double) R, c.end);
            EXPECT_LT ((double) (reference.limits[(size_t) i] - 1) / (double) R, c.end);
        }
    }
}

// The release stage's levels and the first attack, in every vector version,
// for each curve: the same as the plain version to the bit.
TEST (LimiterKernels, ReleaseLevelsAgreeInEveryVersion)
{
    const ReleaseCurvePolynomial transparent ([] (double t) { return BrickWallLimiter::curveShape (2, t); }, BrickWallLimiter::transparentEnd);
    const ReleaseCurvePolynomial smooth ([] (double t) { return BrickWallLimiter::curveShape (3, t); }, 1.0);
    std::mt19937 random (9);
    std::uniform_real_distribution<float> uniform (0.0f, 1.0f);

    for (int trial = 0; trial < 2000; ++trial)
    {
        // Curves 2 and 3 get polynomial coefficients. The other three pass null coefficients and a
        // zero scale.
        const int curve = trial % 5;
        const double end = BrickWallLimiter::curveEnd (curve);
        // Lane counts cycle through 1 to 16, so partial vectors and full vectors are both
        // exercised.
        const int count = 1 + trial % 16;
        const int64_t length = 100 + (int64_t) (uniform (random) * 50000.0f);
        int64_t elapsed[16];
        double reciprocals[16];
        float amplitudes[16];
        uint32_t running = 0;
        // Elapsed counts rise by one per lane, as across consecutive samples, and the occasional
        // jump breaks that run.
        int64_t e = (int64_t) (uniform (random) * (float) length * (float) end);
        for (int j = 0; j < 16; ++j)
        {
            // Some lanes jump (a rescaled position), some have ended.
            if (uniform (random) < 0.1f)
                e = (int64_t) (uniform (random) * (float) length * (float) end);
            elapsed[j] = e;
            reciprocals[j] = 1.0 / (double) (length + j);
            // A lane runs only while its position is still before end, and even then about one in
            // twenty is marked as stopped.
            if ((double) e * reciprocals[j] < end && uniform (random) < 0.95f)
                running |= 1u << j;
            ++e;
            amplitudes[j] = 0.3f + 0.8f * uniform (random);
        }

        const ReleaseCurvePolynomial* p = curve == 2 ? &transparent : (curve == 3 ? &smooth : nullptr);
        // On odd trials the per-lane reciprocals are null, so the kernel has to fall back on the
        // shared 1 / length.
        const kernels::ReleaseLanes lanes { elapsed, trial % 2 == 0 ? reciprocals : nullptr, 1.0 / (double) length, running,
                                            0.7, 0.2 + uniform (random), amplitudes, 0.9f, count, curve,
                                            p != nullptr ? p->getCoefficients() : nullptr, p != nullptr ? p->getScale() : 0.0, end };
        float expected[16], levels[16];
        int expectedFirst;
        {
            const SimdLimit limit (SimdLevel::generic);
            expectedFirst = kernels::releaseLevels (lanes, expected);
        }
        for (const SimdLevel level : availableLevels())
        {
            const SimdLimit limit (level);
            const int first = kernels::releaseLevels (lanes, levels);
            ASSERT_EQ (first, expectedFirst) << "trial " << trial << ", level " << (int) level;
            // Only lanes before the returned first index are compared, since levels past it are
            // not required to match.
            for (int j = 0; j < first; ++j)
                ASSERT_EQ (levels[j], expected[j]) << "trial " << trial << ", lane " << j << ", level " << (int) level;
        }
    }
}

// A release whose length flips from sample to sample (the auto release on
// quiet material, its level factor changing with every swing of the
// waveform) still runs its course. Each rescale keeps the whole part of
// elapsed R / A, so a flip back and forth can take back up to one of the two
// counts made, never both: the release ends within twice the samples of the
// longer length. A rescale that came out a count short of a whole result
// took back both, and the release never ended.
TEST (LimiterKernels, AutoReleaseEndsWhileItsLengthFlips)
{
    struct Case
    {
        int64_t first, second;
        double end;
    };
    // Pairs of lengths from 200 samples to about 0.25 s at 192 kHz; with
    // truncated ratios about one pair in thirty never ended.
    std::vector<Case> cases;
    std::mt19937 random (5);
    for (int k = 0; k < 300; ++k)
        cases.push_back ({ (int64_t) (200 + random() % 50000), (int64_t) (200 + random() % 50000), k % 2 == 0 ? 1.0 : BrickWallLimiter::transparentEnd });
    for (const auto& c : cases)
    {
        const int64_t lengths[2] = { c.first, c.second };
        // The state starts one count into a release of the first length, with that length's limit
        // and reciprocal already applied.
        kernels::ElapsedState state { 1, c.first, kernels::releaseLimit (c.first, c.end), 1.0 / (double) c.first };
        // Allows twice the longer length times end, plus one block of 16. The loop itself runs to
        // four times the bound so that an overrun is reported rather than a hang.
        const auto bound = (int64_t) (2.0 * c.end * (double) std::max (c.first, c.second)) + 16;
        int64_t samples = 0;
        bool ended = false;

        while (! ended && samples < 4 * bound)
        {
            int64_t stretchLengths[16], limits[16], used[16], after[16];
            double reciprocals[16];
            for (int j = 0; j < 16; ++j)
            {
                // Lengths alternate between the two values on every sample, across block
                // boundaries too, because the index is samples + j.
                stretchLengths[j] = lengths[(samples + j) % 2];
                limits[j] = kernels::releaseLimit (stretchLengths[j], c.end);
                reciprocals[j] = 1.0 / (double) stretchLengths[j];
            }
            const uint32_t running = kernels::autoReleaseElapsed (state, stretchLengths, limits, reciprocals, 1, 16, used, after);
            // The release counts as ended once any lane of the block is no longer running.
            ended = running != 0xffffu;
            samples += 16;
        }
        EXPECT_LE (samples, bound) << "lengths " << c.first << " and " << c.second << ": " << samples << " samples, elapsed " << state.elapsed;
    }
}

// The elapsed counts' rescale takes a 64-bit shortcut for small counts and
// ratios below 2: it must give the 128-bit product's value everywhere, at the
// edges of the shortcut (counts about 2^30, ratios about 2, ratios just below
// and above 1) as well as far from them.
TEST (LimiterKernels, AutoReleaseRescaleMatchesThe128BitProduct)
{
    // Computes the rescale independently. For ratios below 2^31 it multiplies elapsed by the ratio
    // in 32-bit fixed point, one unit above its floor. Example: elapsed 1000, ratio 0.5 gives 1000
    // * (2^31 + 1) >> 32 = 500, a whole result that is not cut to 499.
    auto reference = [] (kernels::ElapsedState& state, const int64_t* lengths, const int64_t* limits, const double* reciprocals,
                         int64_t endedPastLimit, int count, int64_t* used, int64_t* after)
    {
        uint32_t running = 0;
        for (int j = 0; j < count; ++j)
        {
            const double ratio = (double) lengths[j] * state.appliedReciprocal;
            int64_t e = ratio < 2147483648.0
                ? (int64_t) (((unsigned __int128) (uint64_t) state.elapsed * ((uint64_t) (int64_t) (ratio * 4294967296.0) + 1u)) >> 32)
                : (int64_t) (ratio * (double) state.elapsed);
            // A release already past its limit that gets a new length is put at that length's
            // limit plus endedPastLimit, so it stays ended instead of restarting.
            if (state.elapsed >= state.appliedLimit && lengths[j] != state.applied)
                e = limits[j] + endedPastLimit;
            state.applied = lengths[j];
            state.appliedLimit = limits[j];
            state.appliedReciprocal = reciprocals[j];
            const bool run = e < limits[j];
            used[j] = e;
            running |= (uint32_t) run << j;
            // The count advances only for a running lane, so an ended lane keeps the value it was
            // given.
            e += run;
            after[j] = e;
            state.elapsed = e;
        }
        return running;
    };

    struct Case
    {
        int64_t elapsed, applied;
        double ratio;   // of the lengths that follow, to the applied one
    };
    // Counts near 2^30 sit at the edge of the kernel's 64-bit shortcut, and several cases straddle
    // it.
    const int64_t edge = (int64_t) 1 << 30;
    const std::vector<Case> cases {
        { edge - 20, edge + 12345, 1.0 },         { edge - 8, (int64_t) 3 << 30, 1.9999999 },
        { edge - 3, (int64_t) 3 << 30, 1.0000001 }, { edge - 5, (int64_t) 3 << 30, 0.9999999 },
        { edge + 2, (int64_t) 3 << 30, 1.5 },     { (int64_t) 3 << 30, (int64_t) 7 << 30, 1.9999 },
        { 1000, 600, 2.0 },
        { 1000, 600, 1.999 },                      { 1000, 601, 2.001 },
        { 5, 48000, 0.5 },                         { 0, 48000, 1.25 },
        { 12, 7, 300.0 },                           { 40000, 50000, 0.0001 },
    };

    std::mt19937 random (11);
    for (const auto& c : cases)
        for (int trial = 0; trial < 200; ++trial)
        {
            const double end = trial % 2 == 0 ? 1.0 : BrickWallLimiter::transparentEnd;
            int64_t lengths[16], limits[16];
            double reciprocals[16];
            for (int j = 0; j < 16; ++j)
            {
                // Lengths about the case's ratio, some of them the applied one.
                const double spread = 1.0 + 1.0e-3 * (double) ((int) (random() % 201) - 100);
                // About one length in four equals the applied length, which exercises the path
                // where a length is unchanged. Lanes with j % 3 == 0 take the exact ratio, and
                // lengths are clamped to at least 1.
                lengths[j] = random() % 4 == 0 ? c.applied
                                               : std::max<int64_t> (1, (int64_t) ((double) c.applied * c.ratio * (j % 3 == 0 ? 1.0 : spread)));
                limits[j] = kernels::releaseLimit (lengths[j], end);
                reciprocals[j] = 1.0 / (double) lengths[j];
            }
            // The start is shifted by 0 to 15 counts so each case probes several counts around its
            // edge.
            const int64_t start = c.elapsed + (int64_t) (random() % 16);
            kernels::ElapsedState got { start, c.applied, kernels::releaseLimit (c.applied, end), 1.0 / (double) c.applied };
            kernels::ElapsedState expected = got;
            int64_t used[16], after[16], expectedUsed[16], expectedAfter[16];

            const uint32_t running = kernels::autoReleaseElapsed (got, lengths, limits, reciprocals, 1, 16, used, after);
            const uint32_t expectedRunning = reference (expected, lengths, limits, reciprocals, 1, 16, expectedUsed, expectedAfter);

            ASSERT_EQ (running, expectedRunning) << "elapsed " << start << ", applied " << c.applied << ", ratio " << c.ratio;
            for (int j = 0; j < 16; ++j)
            {
                ASSERT_EQ (used[j], expectedUsed[j]) << "elapsed " << start << ", ratio " << c.ratio << ", sample " << j;
                ASSERT_EQ (after[j], expectedAfter[j]) << "elapsed " << start << ", ratio " << c.ratio << ", sample " << j;
            }
            // The state carried out of the block must also match, since the next block starts from
            // it.
            ASSERT_EQ (got.elapsed, expected.elapsed);
            ASSERT_EQ (got.applied, expected.applied);
            ASSERT_EQ (got.appliedLimit, expected.appliedLimit);
        }
}
