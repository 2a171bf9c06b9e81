/*
 * Builds deterministic test signals as float vectors and measures them. Each generator computes
 * its samples from sums of sines, seeded mt19937 draws, or both, so one seed always yields the
 * same samples. toneCluster mixes in double precision and scales only after a full pass, while
 * bandLimited convolves an existing signal with a windowed-sinc kernel. stereo packs two channels
 * into Channels, and samplePeak and gainToDb measure the results. The functions share no state.
 */
#include "support/TestSignals.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>

namespace tarn::test
{

std::vector<float> sine (double frequency, double sampleRate, int numSamples, double amplitude, double phaseRadians)
{
    std::vector<float> out ((size_t) numSamples);
    // Phase step in radians per sample: 1 kHz at 48 kHz gives 2π/48, about 0.1309.
    const double w = 2.0 * std::numbers::pi * frequency / sampleRate;
    for (int i = 0; i < numSamples; ++i)
        out[(size_t) i] = (float) (amplitude * std::sin (w * i + phaseRadians));
    return out;
}

std::vector<float> square (double frequency, double sampleRate, int numSamples, double amplitude)
{
    std::vector<float> out ((size_t) numSamples);
    // The period in samples may be fractional, and fmod puts the first half of each period high
    // and the second half low. For example, 1 kHz at 48 kHz gives a period of 48, so samples 0–23
    // are +amplitude and 24–47 are -amplitude.
    const double period = sampleRate / frequency;
    for (int i = 0; i < numSamples; ++i)
        out[(size_t) i] = (float) (std::fmod (i, period) < period / 2 ? amplitude : -amplitude);
    return out;
}

std::vector<float> denseMaterial (double sampleRate, int numSamples, uint32_t seed)
{
    std::mt19937 random (seed);
    std::uniform_real_distribution<double> uniform (-1.0, 1.0);
    std::uniform_real_distribution<double> phase (0.0, 2.0 * std::numbers::pi);

    // Tone k is weighted by 1/(1 + 0.3k), so higher tones are quieter: k=0 gets weight 1 and k=10
    // gets 0.25.
    const double tones[] = { 55.0, 110.3, 220.7, 331.0, 440.2, 881.0, 1762.5, 3525.0, 7040.0, 11000.0, 14080.0 };
    double phases[std::size (tones)];
    for (auto& p : phases)
        p = phase (random);

    std::vector<float> out ((size_t) numSamples);
    double noiseState = 0.0;
    double kick = 0.0, snare = 0.0;
    // Samples per quarter second, for example 12000 at 48 kHz.
    const auto beat = (int) (sampleRate * 0.25);

    for (int i = 0; i < numSamples; ++i)
    {
        const double t = i / sampleRate;
        double x = 0.0;

        for (size_t k = 0; k < std::size (tones); ++k)
            x += std::sin (2.0 * std::numbers::pi * tones[k] * t + phases[k]) / (1.0 + 0.3 * (double) k);

        // Bright noise, lightly high-passed.
        const double white = uniform (random);
        // Subtracting the previous white sample takes a first difference, which removes the low
        // end and leaves bright noise.
        x += 0.6 * (white - noiseState);
        noiseState = white;

        // Transients on a quarter-second grid.
        if (i % beat == 0)
            (i / beat) % 2 == 0 ? kick = 2.5 : snare = 1.8;

        x += kick * std::sin (2.0 * std::numbers::pi * 60.0 * t) + snare * uniform (random);
        // A per-sample factor of exp(-1/(τ·rate)) gives the kick a 50 ms time constant and the
        // snare a 30 ms one.
        kick *= std::exp (-1.0 / (0.05 * sampleRate));
        snare *= std::exp (-1.0 / (0.03 * sampleRate));

        // Driven into a hard clip: loud, flat-topped, full of intersample peaks.
        out[(size_t) i] = (float) std::clamp (0.9 * x, -1.0, 1.0);
    }

    return out;
}

std::vector<float> toneCluster (double sampleRate, int numSamples, uint32_t seed, double peakAmplitude)
{
    std::mt19937 random (seed);
    std::uniform_real_distribution<double> phase (0.0, 2.0 * std::numbers::pi);
    const double tones[] = { 60.0, 155.0, 410.0, 930.0, 2210.0, 4470.0, 7930.0, 12000.0 };

    double phases[std::size (tones)], swells[std::size (tones)];
    for (size_t k = 0; k < std::size (tones); ++k)
    {
        phases[k] = phase (random);
        swells[k] = phase (random);
    }

    std::vector<double> mix ((size_t) numSamples);
    // Starting at a tiny positive value keeps the division below finite even when numSamples is 0.
    double largest = 1e-12;
    for (int i = 0; i < numSamples; ++i)
    {
        const double t = i / sampleRate;
        double x = 0.0;
        for (size_t k = 0; k < std::size (tones); ++k)
        {
            // Each swell moves between 0.2 and 1.0 at its own rate of 0.7 + 0.3k Hz, from 0.7 Hz
            // for k=0 up to 2.8 Hz for k=7.
            const double swell = 0.6 + 0.4 * std::sin (2.0 * std::numbers::pi * (0.7 + 0.3 * (double) k) * t + swells[k]);
            x += swell * std::sin (2.0 * std::numbers::pi * tones[k] * t + phases[k]);
        }
        mix[(size_t) i] = x;
        largest = std::max (largest, std::abs (x));
    }

    std::vector<float> out ((size_t) numSamples);
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = (float) (mix[i] * peakAmplitude / largest);
    return out;
}

std::vector<float> quarterRateSine (double sampleRate, int numSamples, double amplitude)
{
    // With phase π/4 and a step of π/2, every sample lands on a phase where |sin| is √2/2. The
    // sample peak is therefore amplitude·0.707, about 3 dB under the true peak.
    return sine (sampleRate / 4.0, sampleRate, numSamples, amplitude, std::numbers::pi / 4.0);
}

std::vector<float> whiteNoise (int numSamples, uint32_t seed, double amplitude)
{
    std::mt19937 random (seed);
    std::uniform_real_distribution<double> uniform (-1.0, 1.0);
    std::vector<float> out ((size_t) numSamples);
    for (auto& x : out)
        x = (float) (amplitude * uniform (random));
    return out;
}

std::vector<float> bandLimited (const std::vector<float>& signal, double sampleRate, double cutoffHz)
{
    // Taps per side: 0.002·48000 gives 96 at 48 kHz, for 193 taps in all, with a floor of 8 per
    // side at low rates.
    const int half = std::max (8, (int) (0.002 * sampleRate));
    const double beta = 8.0;
    // Places the -6 dB point 350 Hz below cutoffHz. For example, cutoff 20000 at 48 kHz gives
    // 19650/48000, about 0.409 cycles per sample.
    const double centre = (cutoffHz - 350.0) / sampleRate;   // cycles per sample at -6 dB
    std::vector<double> h ((size_t) (2 * half + 1));
    double sum = 0.0;
    for (int k = -half; k <= half; ++k)
    {
        // Ideal low-pass impulse response sin(2π·c·k)/(πk), which takes its limit 2c at k=0.
        const double ideal = k == 0 ? 2.0 * centre : std::sin (2.0 * std::numbers::pi * centre * k) / (std::numbers::pi * k);
        const double r = (double) k / half;
        // Kaiser window with beta 8. The max keeps the argument of the square root non-negative at
        // the ends, where r is ±1.
        const double window = std::cyl_bessel_i (0.0, beta * std::sqrt (std::max (0.0, 1.0 - r * r))) / std::cyl_bessel_i (0.0, beta);
        h[(size_t) (k + half)] = ideal * window;
        sum += ideal * window;
    }
    // Dividing by the tap sum gives the filter a DC gain of exactly 1.
    for (auto& v : h)
        v /= sum;

    const auto n = (long) signal.size();
    std::vector<float> out (signal.size());
    for (long i = 0; i < n; ++i)
    {
        double acc = 0.0;
        // Limits k so that i-k stays inside 0..n-1, which treats samples beyond either end as
        // zero. The kernel is centred, so the output lines up with the input with no delay.
        const long from = std::max (-(long) half, i - n + 1), to = std::min ((long) half, i);
        for (long k = from; k <= to; ++k)
            acc += h[(size_t) (k + half)] * signal[(size_t) (i - k)];
        out[(size_t) i] = (float) acc;
    }
    return out;
}

Channels stereo (std::vector<float> left, std::vector<float> right)
{
    Channels channels;
    channels.push_back (std::move (left));
    channels.push_back (std::move (right));
    return channels;
}

// An empty vector gives 0.
float samplePeak (const std::vector<float>& samples)
{
    float peak = 0.0f;
    for (auto x : samples)
        peak = std::max (peak, std::abs (x));
    return peak;
}

float samplePeak (const Channels& channels)
{
    float peak = 0.0f;
    for (auto& channel : channels)
        peak = std::max (peak, samplePeak (channel));
    return peak;
}

// A gain of 0.5 gives about -6.02 dB, and a gain of 0 gives negative infinity.
double gainToDb (double gain)
{
    return 20.0 * std::log10 (gain);
}

} // namespace tarn::test
