#include "history/HistoryTruePeakBrickWallLimiter.h"
#include "support/TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <numbers>
#include <vector>

// A steady 1 kHz sine 6 dB over the threshold is held at the threshold by a
// steady gain: what is not the sine (distortion and noise, THD+N) stays below
// -120 dB of it, whatever the meter models and the resampling add.
namespace
{
double thdPlusNoiseDb (double rate, bool autoRelease)
{
    const int n = (int) rate * 2;
    const auto input = tarn::test::sine (1000.0, rate, n, std::pow (10.0, 5.0 / 20.0));
    tarn::HistoryTruePeakBrickWallLimiter limiter (512, 1, 50, 0, (float) rate);
    limiter.setThresholdImmediately (-1.0);
    limiter.setAutoRelease (autoRelease);
    limiter.setReleaseTimeMs (60);

    std::vector<float> output, block (512);
    float* pointers[] = { block.data() };
    for (int offset = 0; offset + 512 <= n; offset += 512)
    {
        std::copy_n (input.begin() + offset, 512, block.begin());
        const int valid = limiter.processBlock (512, pointers);
        output.insert (output.end(), block.begin(), block.begin() + valid);
    }

    // Least-squares fit of the 1 kHz sinusoid and DC over the second half
    // second after settling; the residual is the THD+N.
    const int from = (int) (0.75 * rate), length = (int) (0.5 * rate);
    const double w = 2.0 * std::numbers::pi * 1000.0 / rate;
    double a[3][3] = {}, b[3] = {};
    for (int i = from; i < from + length; ++i)
    {
        const double f[3] = { std::sin (w * i), std::cos (w * i), 1.0 };
        for (int r = 0; r < 3; ++r)
        {
            b[r] += f[r] * output[(size_t) i];
            for (int c = 0; c < 3; ++c)
                a[r][c] += f[r] * f[c];
        }
    }
    for (int k = 0; k < 3; ++k)
        for (int r = k + 1; r < 3; ++r)
        {
            const double m = a[r][k] / a[k][k];
            for (int c = k; c < 3; ++c)
                a[r][c] -= m * a[k][c];
            b[r] -= m * b[k];
        }
    double x[3];
    for (int k = 2; k >= 0; --k)
    {
        double s = b[k];
        for (int c = k + 1; c < 3; ++c)
            s -= a[k][c] * x[c];
        x[k] = s / a[k][k];
    }

    double residual = 0.0, fundamental = 0.0;
    for (int i = from; i < from + length; ++i)
    {
        const double fit = x[0] * std::sin (w * i) + x[1] * std::cos (w * i);
        const double e = output[(size_t) i] - fit - x[2];
        residual += e * e;
        fundamental += fit * fit;
    }
    return 10.0 * std::log10 (residual / fundamental);
}
} // namespace

TEST (SineDistortion, OneKilohertzSixDbOverTheThresholdStaysBelowMinus120Db)
{
    for (double rate : { 44100.0, 48000.0, 96000.0 })
        for (bool autoRelease : { true, false })
        {
            const double thdn = thdPlusNoiseDb (rate, autoRelease);
            std::printf ("  %6.0f Hz, %s release: THD+N %.1f dB\n", rate, autoRelease ? "auto" : "60 ms", thdn);
            EXPECT_LT (thdn, -120.0) << rate << " Hz";
        }
}
