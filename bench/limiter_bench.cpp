// Realtime factor of the whole engine (upsampling, limiting, downsampling),
// stereo, 512-sample host blocks, on one core.

#include "history/HistoryTruePeakBrickWallLimiter.h"
#include "support/TestSignals.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

namespace
{
    // args: sample rate, release mode (-1 auto, 0..4 manual with that curve)
    void engineRealtime (benchmark::State& state)
    {
        const auto rate = (float) state.range (0);
        const auto mode = (int) state.range (1);
        const int block = 512;
        const int seconds = 4;

        // The constructor receives the 512-sample host block and the sample rate. The threshold is
        // set before any block runs, so every timed block already works against -3 dB.
        tarn::HistoryTruePeakBrickWallLimiter limiter (block, 2, 50, 0, rate);
        limiter.setThresholdImmediately (-3.0);
        // A negative mode selects auto release. Modes 0 to 4 turn auto release off, pick that
        // curve and use a fixed 60 ms release.
        limiter.setAutoRelease (mode < 0);
        if (mode >= 0)
        {
            limiter.setReleaseCurve (mode);
            limiter.setReleaseTimeMs (60);
        }

        // Four seconds of input per channel, for example 4 * 48000 = 192000 samples at 48 kHz.
        // Both channels are made before the timed loop.
        const auto left = tarn::test::denseMaterial (rate, (int) rate * seconds, 1);
        const auto right = tarn::test::denseMaterial (rate, (int) rate * seconds, 2);
        std::vector<float> l (block), r (block);
        // processBlock reaches the two host buffers through this pointer array, so it works on l
        // and r directly.
        float* channels[] = { l.data(), r.data() };
        size_t offset = 0;
        int64_t samples = 0;

        for (auto _ : state)
        {
            // The buffers are refilled inside the timed loop because processBlock works on them in
            // place. Without the copy, the next block would be the limiter's own output.
            std::copy_n (left.begin() + (long) offset, block, l.begin());
            std::copy_n (right.begin() + (long) offset, block, r.begin());
            benchmark::DoNotOptimize (limiter.processBlock (block, channels));
            benchmark::ClobberMemory();
            offset += block;
            // The wrap happens as soon as the next block would run past the end. At 44100 Hz
            // (176400 samples), offset 176128 wraps to 0, so the last 272 samples are never fed.
            if (offset + block > left.size())
                offset = 0;
            // Counts samples fed. kIsRate divides samples / rate by the elapsed time, which gives
            // seconds of audio per second.
            samples += block;
        }

        // Seconds of audio per second of processing.
        state.counters["realtime"] = benchmark::Counter ((double) samples / rate, benchmark::Counter::kIsRate);
    }
}

// The three ArgsProduct calls add up: auto release at three rates, all five curves at 48 kHz, and
// curve 1 at 44.1 and 96 kHz, ten runs in all.
BENCHMARK (engineRealtime)
    ->ArgNames ({ "rate", "release" })
    ->ArgsProduct ({ { 44100, 48000, 96000 }, { -1 } })
    ->ArgsProduct ({ { 48000 }, { 0, 1, 2, 3, 4 } })
    ->ArgsProduct ({ { 44100, 96000 }, { 1 } })
    ->Unit (benchmark::kMicrosecond)
    ->MinTime (1.0);

namespace
{
    // The peak envelope alone over release-stage-like levels at 192 kHz,
    // 2048 values per call: per value (process) and per block (processBlock,
    // in the widest vectors the machine has).
    std::vector<float> envelopeInput()
    {
        // 1 << 16 = 65536 samples, a whole number of 2048-value calls (32), so the benchmarks'
        // offsets wrap back to exactly 0.
        const auto signal = tarn::test::denseMaterial (192000.0, 1 << 16, 3);
        std::vector<float> levels (signal.size());
        float level = 0.0f;
        for (size_t i = 0; i < signal.size(); ++i)
        {
            // A peak hold that falls by 0.9995 per sample. A held 1.0 halves after about 1386
            // samples, because ln 0.5 / ln 0.9995 is about 1386.
            level = std::max (std::abs (signal[i]), level * 0.9995f);
            levels[i] = level;
        }
        return levels;
    }

    void envelopePerValue (benchmark::State& state)
    {
        const auto input = envelopeInput();
        tarn::AveragedMaxEnvelope envelope (192000.0f, 9.0f, 4.0f);
        std::vector<float> out (2048);
        size_t offset = 0;
        for (auto _ : state)
        {
            for (int i = 0; i < 2048; ++i)
                out[(size_t) i] = envelope.process (input[offset + (size_t) i]);
            benchmark::DoNotOptimize (out.data());
            // Since 65536 is a multiple of 2048, offset + i never reaches the end. The envelope
            // keeps its state across the wrap.
            offset = (offset + 2048) % input.size();
        }
        // Items are values, so the report reads as values per second, comparable between the two
        // envelope benchmarks.
        state.SetItemsProcessed (state.iterations() * 2048);
    }

    void envelopePerBlock (benchmark::State& state)
    {
        const auto input = envelopeInput();
        tarn::AveragedMaxEnvelope envelope (192000.0f, 9.0f, 4.0f);
        std::vector<float> out (2048);
        size_t offset = 0;
        for (auto _ : state)
        {
            // Uses the same offsets and input as envelopePerValue, so the two benchmarks differ
            // only in per-value versus per-block processing.
            envelope.processBlock (input.data() + offset, out.data(), 2048);
            benchmark::DoNotOptimize (out.data());
            offset = (offset + 2048) % input.size();
        }
        state.SetItemsProcessed (state.iterations() * 2048);
    }
}

BENCHMARK (envelopePerValue)->Unit (benchmark::kMicrosecond);
BENCHMARK (envelopePerBlock)->Unit (benchmark::kMicrosecond);
