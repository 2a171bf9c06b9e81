#include "history/HistoryTruePeakBrickWallLimiter.h"
#include "support/IndependentTruePeakMeter.h"
#include "support/TestSignals.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

// The host-rate output read by the three true-peak meters a mastering
// engineer checks with: libebur128 (true-peak mode), ffmpeg's ebur128 filter
// (peak=true) and a near-ideal reconstruction (32 times, libsoxr at its very
// high quality). None may read above the threshold, to 0.01 dB, at any rate,
// mono or stereo, on material that provokes each meter's weak spot. Every
// case prints its three readings.
namespace
{
using tarn::HistoryTruePeakBrickWallLimiter;
using tarn::test::Channels;

constexpr int blockSize = 512;
constexpr double thresholdDb = -1.0;

Channels limit (const Channels& input, double rate, double preGainDb)
{
    const int channels = (int) input.size();
    HistoryTruePeakBrickWallLimiter limiter (blockSize, channels, 50, 0, (float) rate);
    limiter.setThresholdImmediately (thresholdDb);
    if (preGainDb != 0.0)
        limiter.setPreGainDb ((float) preGainDb);

    // The input, then enough silence for all of it and the output's own decay
    // to come out.
    const int length = (int) input[0].size();
    const int total = length + limiter.latencySamples() + 4096;
    Channels output ((size_t) channels);
    std::vector<std::vector<float>> block ((size_t) channels, std::vector<float> (blockSize));
    std::vector<float*> pointers;
    for (auto& b : block)
        pointers.push_back (b.data());

    for (int offset = 0; offset < total; offset += blockSize)
    {
        const int n = std::min (blockSize, total - offset);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < n; ++i)
                block[(size_t) c][(size_t) i] = offset + i < length ? input[(size_t) c][(size_t) (offset + i)] : 0.0f;

        const int valid = limiter.processBlock (n, pointers.data());
        for (int c = 0; c < channels; ++c)
            output[(size_t) c].insert (output[(size_t) c].end(), block[(size_t) c].begin(), block[(size_t) c].begin() + valid);
    }
    return output;
}

struct Material
{
    const char* name;
    double preGainDb;
    std::function<std::vector<float> (double rate, int length, uint32_t seed)> make;
};

const Material materials[] = {
    // Clipped programme with bright noise: intersample peaks everywhere.
    { "clipped programme", 0.0, [] (double rate, int n, uint32_t seed) { return tarn::test::denseMaterial (rate, n, seed); } },
    // Full-band noise 6 dB into the limiter: content right up to Nyquist.
    { "noise to Nyquist +6", 6.0, [] (double, int n, uint32_t seed) { return tarn::test::whiteNoise (n, seed, 1.0); } },
    { "fs/4 sine 45deg +6", 6.0, [] (double rate, int n, uint32_t) { return tarn::test::quarterRateSine (rate, n, 1.0); } },
    { "square 1 kHz", 0.0, [] (double rate, int n, uint32_t) { return tarn::test::square (1000.0, rate, n, 1.0); } },
    { "square fs/9 +6", 6.0, [] (double rate, int n, uint32_t) { return tarn::test::square (rate / 9.0, rate, n, 1.0); } },
    { "programme to 20 kHz", 0.0, [] (double rate, int n, uint32_t seed) { return tarn::test::bandLimited (tarn::test::denseMaterial (rate, n, seed), rate, 20000.0); } },
};

const double rates[] = { 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0 };

TEST (MeterReadings, NoMeterReadsTheOutputOverTheThreshold)
{
    // A reading passes when it shows the threshold or less at 0.01 dB.
    const double allowed = thresholdDb + 0.005;

    std::printf ("  rate     ch      material              libebur128  ffmpeg  reconstruction  (threshold %.2f dB)\n", thresholdDb);
    for (double rate : rates)
        for (int channels : { 1, 2 })
            for (const auto& material : materials)
            {
                const int length = (int) rate;   // one second
                Channels input;
                for (int c = 0; c < channels; ++c)
                    input.push_back (material.make (rate, length, 100u + (uint32_t) c));

                const auto output = limit (input, rate, material.preGainDb);
                const double ebur128 = tarn::test::gainToDb (tarn::test::independentTruePeak (output, rate));
                const double ffmpeg = tarn::test::gainToDb (tarn::test::ffmpegTruePeak (output, rate));
                const double reconstructed = tarn::test::gainToDb (tarn::test::referenceTruePeak (output, rate));

                std::printf ("  %6.0f  %-6s  %-20s  %+9.3f  %+7.3f  %+13.3f\n", rate, channels == 1 ? "mono" : "stereo",
                             material.name, ebur128, ffmpeg, reconstructed);
                std::fflush (stdout);

                const auto where = std::to_string ((int) rate) + " Hz, " + std::to_string (channels) + " ch, " + material.name;
                EXPECT_LE (ebur128, allowed) << "libebur128, " << where;
                EXPECT_LE (ffmpeg, allowed) << "ffmpeg, " << where;
                EXPECT_LE (reconstructed, allowed) << "reconstruction, " << where;
            }
}

} // namespace
