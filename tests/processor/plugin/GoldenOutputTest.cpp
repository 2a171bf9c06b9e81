// Golden output: a fixed signal through the processor at 44.1 and 48 kHz,
// in two settings, compared with a stored reference, so that any change of
// the limiter's sound shows up here and is explained in the commit that
// makes it.
//
// The reference (golden/limiter-output.txt) keeps, for every 20 ms window of
// each run and channel, the output's sample peak and RMS in dBFS (four
// decimals) and each run's latency. A run matches when the latency is the
// same and every window's peak and RMS lie within 0.002 dB of the reference
// (windows below -100 dBFS within 0.1 dB; windows of residue below -120
// dBFS, where the plain and the vector code leave different leftovers, at
// any level below it). Rounding differences between
// compilers and processors stay far below that; a change of the gain
// computer, the release, the oversampling or the crossfades does not.
//
// To accept a change of sound, regenerate the reference and commit it with
// the change that caused it:
//
//     scripts/regenerate-golden.sh
//
// (which runs this test with TARN_REGENERATE_GOLDEN=1 set: it then writes
// the reference instead of comparing).

#include "ProcessorTestHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <map>
#include <numbers>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#ifndef TARN_GOLDEN_FILE
#error "TARN_GOLDEN_FILE must name the reference file"
#endif

namespace
{
constexpr double seconds = 3.0;
constexpr double windowSeconds = 0.02;
constexpr double toleranceDb = 0.002;
constexpr double quietDb = -100.0;
constexpr double quietToleranceDb = 0.1;
constexpr double residueDb = -120.0;

// The test signal, the same on every machine: tones, a quarter-rate sine
// 45 degrees off its peaks (intersample peaks), clipped dense material from
// a fixed-seed generator, near-silence, transients and quiet music. The
// right channel differs from the left, so the channel link shows.
tarn::test::Channels goldenSignal (double rate)
{
    const int length = (int) (seconds * rate);
    tarn::test::Channels signal (2, std::vector<float> ((std::size_t) length));
    std::uint32_t noise = 0x2545f491u;
    auto nextNoise = [&noise]
    {
        noise = noise * 1664525u + 1013904223u;
        return (double) (noise >> 8) / (double) (1u << 24) * 2.0 - 1.0;
    };
    const double twoPi = 2.0 * std::numbers::pi;

    for (int i = 0; i < length; ++i)
    {
        const double t = i / rate;
        const double n = nextNoise();
        double left = 0.0, right = 0.0;

        if (t < 0.75) // steady tones, +4 dBFS
        {
            left = 1.58 * std::sin (twoPi * 997.0 * t) + 0.3 * std::sin (twoPi * 3001.0 * t);
            right = 1.2 * std::sin (twoPi * 997.0 * t + 0.5);
        }
        else if (t < 1.5) // quarter-rate sine, samples 45 degrees off its peaks, and noise
        {
            left = 0.9 * std::sin (std::numbers::pi / 2.0 * i + std::numbers::pi / 4.0) + 0.05 * n;
            right = 0.7 * std::sin (twoPi * 5000.0 * t) + 0.1 * n;
        }
        else if (t < 2.0) // dense and clipped
        {
            const double dense = 0.6 * std::sin (twoPi * 55.0 * t) + 0.4 * std::sin (twoPi * 440.0 * t) + 0.3 * std::sin (twoPi * 7040.0 * t) + 0.5 * n;
            left = std::clamp (1.4 * dense, -1.2, 1.2);
            right = std::clamp (1.3 * dense * (1.0 + 0.2 * std::sin (twoPi * 3.0 * t)), -1.2, 1.2);
        }
        else if (t < 2.2) // near silence: the release runs out
        {
            left = 0.001 * std::sin (twoPi * 220.0 * t);
            right = 0.001 * n;
        }
        else if (t < 2.6) // transients every 100 ms
        {
            const double since = std::fmod (t - 2.2, 0.1);
            const double hit = 1.8 * std::exp (-since * 60.0) * std::sin (twoPi * 90.0 * since) + 0.6 * std::exp (-since * 400.0) * n;
            left = hit;
            right = 0.8 * hit;
        }
        else // quiet music, below every threshold
        {
            left = 0.2 * std::sin (twoPi * 330.0 * t) + 0.1 * std::sin (twoPi * 1320.0 * t);
            right = 0.2 * std::sin (twoPi * 495.0 * t);
        }

        signal[0][(std::size_t) i] = (float) left;
        signal[1][(std::size_t) i] = (float) right;
    }
    return signal;
}

struct Run
{
    const char* name;
    double rate;
    bool autoRelease;
};

const Run runs[] {
    { "auto", 44100.0, true },
    { "auto", 48000.0, true },
    { "manual", 44100.0, false },
    { "manual", 48000.0, false },
};

// One window of one channel.
struct Window
{
    double peakDb;
    double rmsDb;
};

struct RunResult
{
    int latency = 0;
    std::vector<std::vector<Window>> channels;
};

double toDb (double linear)
{
    return linear > 0.0 ? 20.0 * std::log10 (linear) : -std::numeric_limits<double>::infinity();
}

RunResult render (const Run& run)
{
    TarnLimiterAudioProcessor processor;
    if (run.autoRelease)
    {
        setPlain (processor, "Threshold", -3.0f);
    }
    else
    {
        setPlain (processor, "Threshold", -6.0f);
        setPlain (processor, "AutoRelease", 0.0f);
        setPlain (processor, "ReleaseTime", 80.0f);
        setPlain (processor, "ReleaseCurve", 3.0f); // Smooth
        setPlain (processor, "PreGain", 3.0f);
        setPlain (processor, "PostGain", -1.0f);
    }
    processor.prepareToPlay (run.rate, 512);
    TestPlayHead head;
    processor.setPlayHead (&head);

    const auto input = goldenSignal (run.rate);
    tarn::test::Channels output;
    runBlocks (processor, input, 512, output, nullptr, &head);

    RunResult result;
    result.latency = processor.getLatencySamples();
    const int window = (int) std::lround (windowSeconds * run.rate);
    const int count = (int) output[0].size() / window;
    for (const auto& channel : output)
    {
        std::vector<Window> windows;
        for (int w = 0; w < count; ++w)
        {
            double peak = 0.0, sum = 0.0;
            for (int i = w * window; i < (w + 1) * window; ++i)
            {
                const double x = channel[(std::size_t) i];
                peak = std::max (peak, std::abs (x));
                sum += x * x;
            }
            windows.push_back ({ toDb (peak), toDb (std::sqrt (sum / window)) });
        }
        result.channels.push_back (std::move (windows));
    }
    return result;
}

std::string formatDb (double db)
{
    if (! std::isfinite (db))
        return "-inf";
    char text[32];
    std::snprintf (text, sizeof (text), "%.4f", db);
    return text;
}

double parseDb (const std::string& text)
{
    return text == "-inf" ? -std::numeric_limits<double>::infinity() : std::stod (text);
}

std::string runKey (const Run& run)
{
    return std::string (run.name) + " " + std::to_string ((int) run.rate);
}

void writeReference (const std::vector<RunResult>& results)
{
    std::ofstream out (TARN_GOLDEN_FILE);
    ASSERT_TRUE (out) << "cannot write " << TARN_GOLDEN_FILE;
    out << "# Golden output of the processor (tests/processor/plugin/GoldenOutputTest.cpp).\n"
        << "# Per run: 'run SETTINGS RATE latency L windows N', then per 20 ms window:\n"
        << "# index, left peak, left RMS, right peak, right RMS (dBFS).\n"
        << "# Regenerate with scripts/regenerate-golden.sh when a change of sound is meant.\n";
    for (std::size_t r = 0; r < std::size (runs); ++r)
    {
        const auto& result = results[r];
        out << "run " << runKey (runs[r]) << " latency " << result.latency << " windows " << result.channels[0].size() << "\n";
        for (std::size_t w = 0; w < result.channels[0].size(); ++w)
            out << w << " " << formatDb (result.channels[0][w].peakDb) << " " << formatDb (result.channels[0][w].rmsDb) << " "
                << formatDb (result.channels[1][w].peakDb) << " " << formatDb (result.channels[1][w].rmsDb) << "\n";
    }
}

// The stored reference, by run key.
struct Reference
{
    int latency = 0;
    std::vector<std::vector<Window>> channels { {}, {} };
};

std::map<std::string, Reference> readReference()
{
    std::map<std::string, Reference> reference;
    std::ifstream in (TARN_GOLDEN_FILE);
    std::string line;
    Reference* current = nullptr;
    while (std::getline (in, line))
    {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields (line);
        if (line.rfind ("run ", 0) == 0)
        {
            std::string word, name, rate, latencyWord;
            int latency = 0;
            fields >> word >> name >> rate >> latencyWord >> latency;
            current = &reference[name + " " + rate];
            current->latency = latency;
            continue;
        }
        if (current == nullptr)
            continue;
        std::string index, lp, lr, rp, rr;
        fields >> index >> lp >> lr >> rp >> rr;
        current->channels[0].push_back ({ parseDb (lp), parseDb (lr) });
        current->channels[1].push_back ({ parseDb (rp), parseDb (rr) });
    }
    return reference;
}

bool matches (double value, double expected)
{
    if (std::max (value, expected) < residueDb)
        return true;
    if (std::isinf (value) || std::isinf (expected))
        return value == expected;
    const double tolerance = std::max (value, expected) < quietDb ? quietToleranceDb : toleranceDb;
    return std::abs (value - expected) <= tolerance;
}
} // namespace

TEST (GoldenOutput, TheProcessorSoundsAsRecorded)
{
    std::vector<RunResult> results;
    for (const auto& run : runs)
        results.push_back (render (run));

    if (const char* regenerate = std::getenv ("TARN_REGENERATE_GOLDEN"); regenerate != nullptr && std::string (regenerate) == "1")
    {
        writeReference (results);
        std::printf ("wrote %s\n", TARN_GOLDEN_FILE);
        return;
    }

    const auto reference = readReference();
    ASSERT_FALSE (reference.empty()) << "no reference in " << TARN_GOLDEN_FILE << "; run scripts/regenerate-golden.sh";

    for (std::size_t r = 0; r < std::size (runs); ++r)
    {
        const auto key = runKey (runs[r]);
        SCOPED_TRACE (key);
        const auto found = reference.find (key);
        ASSERT_NE (found, reference.end()) << "the reference has no run " << key;
        const auto& expected = found->second;
        const auto& result = results[r];
        EXPECT_EQ (result.latency, expected.latency);

        int differing = 0;
        double worst = 0.0;
        std::string where;
        for (std::size_t c = 0; c < 2; ++c)
        {
            ASSERT_EQ (result.channels[c].size(), expected.channels[c].size());
            for (std::size_t w = 0; w < expected.channels[c].size(); ++w)
            {
                const auto& got = result.channels[c][w];
                const auto& want = expected.channels[c][w];
                for (const auto& [value, wanted, what] : { std::tuple { got.peakDb, want.peakDb, "peak" }, std::tuple { got.rmsDb, want.rmsDb, "RMS" } })
                {
                    if (matches (value, wanted))
                        continue;
                    ++differing;
                    const double difference = std::isfinite (value - wanted) ? std::abs (value - wanted) : std::numeric_limits<double>::infinity();
                    if (difference > worst || where.empty())
                    {
                        worst = difference;
                        char at[32];
                        std::snprintf (at, sizeof (at), "%.2f", (double) w * windowSeconds);
                        where = std::string (c == 0 ? "left" : "right") + " " + what + " at " + at + " s: "
                                + formatDb (value) + " dB, recorded " + formatDb (wanted) + " dB";
                    }
                }
            }
        }
        EXPECT_EQ (differing, 0) << differing << " window values differ from the recorded sound by more than " << toleranceDb
                                 << " dB; the largest difference: " << where
                                 << ". If the change of sound is meant, run scripts/regenerate-golden.sh and commit the reference with it.";
    }
}
