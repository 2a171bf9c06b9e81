#include "engine/SimdLevel.h"
#include "history/HistoryTruePeakBrickWallLimiter.h"
#include "support/IndependentTruePeakMeter.h"
#include "support/TestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

// The whole limiter on the plain code, as on a processor without AVX2, and on
// every vector level this processor has: each holds the threshold on all
// three meters, and the levels sound alike. The kernels' own tests compare
// them piece by piece; this one catches a piece that the plain path leaves
// out or gets wrong only in combination (the dispatch, the block seams, the
// carried state).
namespace
{
using tarn::HistoryTruePeakBrickWallLimiter;
using tarn::SimdLevel;
using tarn::test::Channels;

constexpr int blockSize = 512;
constexpr double thresholdDb = -1.0;

struct SimdLimit
{
    explicit SimdLimit (SimdLevel level) { tarn::limitSimdLevel (level); }
    ~SimdLimit() { tarn::limitSimdLevel (SimdLevel::avx512); }
};

struct Case
{
    const char* name;
    double rate;
    bool autoRelease;
    int curve;
};

Channels limit (const Channels& input, const Case& c, SimdLevel level)
{
    const SimdLimit simd (level);
    HistoryTruePeakBrickWallLimiter limiter (blockSize, 2, 50, 0, (float) c.rate);
    limiter.setThresholdImmediately (thresholdDb);
    limiter.setAutoRelease (c.autoRelease);
    limiter.setReleaseCurve (c.curve);
    if (! c.autoRelease)
        limiter.setReleaseTimeMs (60);

    const int length = (int) input[0].size();
    const int total = length + limiter.latencySamples() + 4096;
    Channels output (2);
    std::vector<std::vector<float>> block (2, std::vector<float> (blockSize));
    float* pointers[] = { block[0].data(), block[1].data() };

    for (int offset = 0; offset < total; offset += blockSize)
    {
        // Odd block lengths too, so that stretches and vectors end mid-block.
        const int n = std::min (offset % (3 * blockSize) == 0 ? 301 : blockSize, total - offset);
        for (std::size_t ch = 0; ch < 2; ++ch)
            for (int i = 0; i < n; ++i)
                block[ch][(std::size_t) i] = offset + i < length ? input[ch][(std::size_t) (offset + i)] : 0.0f;

        const int valid = limiter.processBlock (n, pointers);
        for (std::size_t ch = 0; ch < 2; ++ch)
            output[ch].insert (output[ch].end(), block[ch].begin(), block[ch].begin() + valid);
    }
    return output;
}

// The largest difference between two outputs in dB, over the samples above
// -60 dBFS in both (below that, float rounding alone makes a few thousandths).
double largestDifferenceDb (const Channels& a, const Channels& b)
{
    double largest = 0.0;
    for (std::size_t ch = 0; ch < a.size(); ++ch)
        for (std::size_t i = 0; i < std::min (a[ch].size(), b[ch].size()); ++i)
        {
            const double x = std::abs ((double) a[ch][i]), y = std::abs ((double) b[ch][i]);
            if (x >= 1e-3 && y >= 1e-3)
                largest = std::max (largest, std::abs (20.0 * std::log10 (x / y)));
        }
    return largest;
}

TEST (SimdPaths, PlainAndVectorCodeHoldTheCeilingAndSoundAlike)
{
    const Case cases[] = {
        { "auto", 48000.0, true, 2 },
        { "auto", 44100.0, true, 2 },
        { "auto", 96000.0, true, 2 },
        { "natural 60 ms", 48000.0, false, 1 },
        { "transparent 60 ms", 44100.0, false, 2 },
    };
    const double allowed = thresholdDb + 0.005;

    for (const auto& c : cases)
    {
        const int length = (int) c.rate;
        const auto input = tarn::test::stereo (tarn::test::denseMaterial (c.rate, length, 7),
                                               tarn::test::denseMaterial (c.rate, length, 8));
        const auto plain = limit (input, c, SimdLevel::generic);
        const auto where = std::string (c.name) + ", " + std::to_string ((int) c.rate) + " Hz";

        const double ebur128 = tarn::test::gainToDb (tarn::test::independentTruePeak (plain, c.rate));
        const double ffmpeg = tarn::test::gainToDb (tarn::test::ffmpegTruePeak (plain, c.rate));
        const double reconstructed = tarn::test::gainToDb (tarn::test::referenceTruePeak (plain, c.rate));
        std::printf ("  %-18s %6.0f Hz  plain code: libebur128 %+.3f  ffmpeg %+.3f  reconstruction %+.3f\n", c.name, c.rate,
                     ebur128, ffmpeg, reconstructed);
        EXPECT_LE (ebur128, allowed) << "libebur128, plain code, " << where;
        EXPECT_LE (ffmpeg, allowed) << "ffmpeg, plain code, " << where;
        EXPECT_LE (reconstructed, allowed) << "reconstruction, plain code, " << where;

        for (int level = (int) SimdLevel::avx2; level <= (int) tarn::detectedSimdLevel(); ++level)
        {
            const auto vector = limit (input, c, (SimdLevel) level);
            ASSERT_EQ (vector[0].size(), plain[0].size()) << where;
            const double peak = tarn::test::gainToDb (tarn::test::referenceTruePeak (vector, c.rate));
            EXPECT_LE (peak, allowed) << "reconstruction, level " << level << ", " << where;

            // The versions differ by rounding (fused multiply-adds): far
            // below what anyone hears, and no different decisions on this
            // material.
            const double difference = largestDifferenceDb (plain, vector);
            std::printf ("  %-18s %6.0f Hz  level %d against plain code: largest difference %.4f dB\n", c.name, c.rate,
                         level, difference);
            EXPECT_LT (difference, 0.01) << "level " << level << ", " << where;
        }
    }
}

} // namespace
