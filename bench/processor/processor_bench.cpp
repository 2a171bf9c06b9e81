// The processor around the engine: the cost of its own work per block (play
// head, parameter hand-off, crossfade bookkeeping) against the engine alone,
// and saving and loading the state of a long session (base-64 included).

#include "processor/EngineAccess.h"
#include "processor/TarnLimiterAudioProcessor.h"
#include "support/TestPlayHead.h"
#include "support/TestSignals.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

namespace
{
constexpr int block = 512;
constexpr float rate = 48000.0f;

// A function-local static, built on first use and then shared by engineAlone and processorBlock.
// It holds 4 s at 48 kHz, 192000 samples per channel.
const tarn::test::Channels& material()
{
    static const auto channels = tarn::test::stereo (tarn::test::denseMaterial (rate, (int) rate * 4, 1),
                                                     tarn::test::denseMaterial (rate, (int) rate * 4, 2));
    return channels;
}

// Parameters take normalised values. The plain value (dB, ms, a curve index or 0/1) goes through
// the parameter's own range with convertTo0to1 first.
void setPlain (TarnLimiterAudioProcessor& processor, const char* id, float value)
{
    auto* p = processor.getValueTreeState().getParameter (id);
    p->setValueNotifyingHost (p->convertTo0to1 (value));
}

// The engine alone, as the processor drives it (auto release, -3 dB).
void engineAlone (benchmark::State& state)
{
    // Set up as the processor's engine would be, so its realtime factor is the baseline that
    // processorBlock is compared against.
    tarn::HistoryTruePeakBrickWallLimiter limiter (block, 2, 50, 0, rate);
    limiter.setThresholdImmediately (-3.0);
    limiter.setAutoRelease (true);
    limiter.setReleaseCurve (2); // the processor's default, "Transparent"
    const auto& input = material();
    std::vector<float> l (block), r (block);
    float* channels[] = { l.data(), r.data() };
    size_t offset = 0;
    std::int64_t samples = 0;

    for (auto _ : state)
    {
        std::copy_n (input[0].begin() + (long) offset, block, l.begin());
        std::copy_n (input[1].begin() + (long) offset, block, r.begin());
        benchmark::DoNotOptimize (limiter.processBlock (block, channels));
        benchmark::ClobberMemory();
        // Offset moves to the next block only if that block ends within the material. With 192000
        // samples, offset 191488 is the last one and is followed by 0, so all 375 blocks are used.
        offset = offset + 2 * block > input[0].size() ? 0 : offset + block;
        samples += block;
    }
    state.counters["realtime"] = benchmark::Counter ((double) samples / rate, benchmark::Counter::kIsRate);
}

// The same through processBlock of the plug-in, with a playing play head.
void processorBlock (benchmark::State& state)
{
    TarnLimiterAudioProcessor processor;
    processor.setTimelinePositionsSupplied (true);
    tarn::test::TestPlayHead head;
    // The processor reads the timeline from this play head, and the loop below advances its
    // position by one block per call.
    processor.setPlayHead (&head);
    setPlain (processor, "Threshold", -3.0f);
    // Parameters are set before prepareToPlay, so the prepared state already sees the -3 dB
    // threshold.
    processor.prepareToPlay (rate, block);

    const auto& input = material();
    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    size_t offset = 0;
    std::int64_t samples = 0;

    for (auto _ : state)
    {
        buffer.copyFrom (0, 0, input[0].data() + offset, block);
        buffer.copyFrom (1, 0, input[1].data() + offset, block);
        // The buffer is processed in place. ClobberMemory stops the compiler from treating the
        // output as unused.
        processor.processBlock (buffer, midi);
        benchmark::ClobberMemory();
        // The play head moves on by one block per call, as a playing host's would, so every block
        // arrives at a new timeline position.
        head.position += block;
        offset = offset + 2 * block > input[0].size() ? 0 : offset + block;
        samples += block;
    }
    state.counters["realtime"] = benchmark::Counter ((double) samples / rate, benchmark::Counter::kIsRate);
}

// What a host pays: processBlock with recording, stereo, 512-sample blocks,
// threshold -3 dB, on dense material. args: sample rate, release (-1 auto,
// 0 to 4 manual, 60 ms, with that curve).
void processorRealtime (benchmark::State& state)
{
    const auto sampleRate = (double) state.range (0);
    const auto release = (int) state.range (1);

    TarnLimiterAudioProcessor processor;
    processor.setTimelinePositionsSupplied (true);
    tarn::test::TestPlayHead head;
    processor.setPlayHead (&head);
    setPlain (processor, "Threshold", -3.0f);
    // AutoRelease takes 1 for on and 0 for off. Curve and release time are set only when the
    // release is manual.
    setPlain (processor, "AutoRelease", release < 0 ? 1.0f : 0.0f);
    if (release >= 0)
    {
        setPlain (processor, "ReleaseCurve", (float) release);
        setPlain (processor, "ReleaseTime", 60.0f);
    }
    processor.prepareToPlay (sampleRate, block);

    // The input is made per run because it depends on the rate argument. At 96000 Hz that is
    // 384000 samples per channel.
    const int length = (int) sampleRate * 4;
    const auto input = tarn::test::stereo (tarn::test::denseMaterial (sampleRate, length, 1),
                                           tarn::test::denseMaterial (sampleRate, length, 2));
    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    size_t offset = 0;
    std::int64_t samples = 0;

    for (auto _ : state)
    {
        buffer.copyFrom (0, 0, input[0].data() + offset, block);
        buffer.copyFrom (1, 0, input[1].data() + offset, block);
        processor.processBlock (buffer, midi);
        benchmark::ClobberMemory();
        head.position += block;
        offset = offset + 2 * block > input[0].size() ? 0 : offset + block;
        samples += block;
    }
    // Seconds of audio per second of processing (CPU time).
    state.counters["realtime"] = benchmark::Counter ((double) samples / sampleRate, benchmark::Counter::kIsRate);
}

// A prepared processor whose limiter holds a 3-hour session: four series of
// 540 000 values and a few hundred over regions.
TarnLimiterAudioProcessor& threeHourSession()
{
    // The lambda runs once, on the first call. The unique_ptr lives in a static, so stateSave3h
    // and stateLoad3h share one session.
    static auto processor = []
    {
        auto p = std::make_unique<TarnLimiterAudioProcessor>();
        p->setTimelinePositionsSupplied (true);
        p->prepareToPlay (rate, block);
        // Fills the limiter that this processor is currently running with history directly,
        // without processing three hours of audio.
        auto limiter = tarn::ProcessorEngineAccess::current (*p);
        // 3 h * 3600 s * 1000 ms / 20 = 540000 values, one per 20 ms.
        const std::uint64_t values = 3ull * 60 * 60 * 1000 / 20;
        std::vector<float> series (values);
        for (int k = 0; k < 4; ++k)
        {
            for (std::uint64_t i = 0; i < values; ++i)
                series[i] = -12.0f + 6.0f * std::sin (0.001f * (float) i + (float) k) - (float) (i % 17);
            // k runs 0 to 3 and is used directly as the HistorySeries value, one call per series.
            limiter->getSeries ((tarn::HistorySeries) k).setRange (0, series.data(), series.size());
        }
        std::vector<tarn::OverRegion> regions;
        for (std::uint64_t r = 0; r < 300; ++r)
            regions.push_back ({ r * 1000000 + 5000, r * 1000000 + 9000 });
        limiter->restoreOverRegions (regions);
        return p;
    }();
    return *processor;
}

void stateSave3h (benchmark::State& state)
{
    auto& processor = threeHourSession();
    std::size_t bytes = 0;
    for (auto _ : state)
    {
        // A fresh MemoryBlock each iteration, so its allocation and growth are part of the
        // measured save.
        juce::MemoryBlock data;
        processor.getStateInformation (data);
        bytes = data.getSize();
        benchmark::DoNotOptimize (data.getData());
    }
    // Size of the last saved state in megabytes of 10^6 bytes.
    state.counters["MB"] = (double) bytes / 1.0e6;
}

void stateLoad3h (benchmark::State& state)
{
    auto& processor = threeHourSession();
    juce::MemoryBlock data;
    // The state is saved once, outside the timing. Every iteration loads the same bytes.
    processor.getStateInformation (data);

    TarnLimiterAudioProcessor target;
    // Prepared like the session processor, so setStateInformation loads into a ready processor.
    target.prepareToPlay (rate, block);
    for (auto _ : state)
    {
        target.setStateInformation (data.getData(), (int) data.getSize());
        state.PauseTiming();
        // runTimerTasks runs between PauseTiming and ResumeTiming, so its work on the message
        // thread is not counted as part of the load.
        target.runTimerTasks(); // frees the replaced limiter outside the timing
        state.ResumeTiming();
    }
    // Checked after the loop. A load that fails is reported as an error instead of a time.
    if (! target.getLastSessionLoadError().empty())
        state.SkipWithError (target.getLastSessionLoadError().c_str());
    state.counters["MB"] = (double) data.getSize() / 1.0e6;
}
} // namespace

BENCHMARK (engineAlone)->Unit (benchmark::kMicrosecond)->MinTime (2.0);
BENCHMARK (processorBlock)->Unit (benchmark::kMicrosecond)->MinTime (2.0);
// All six release settings at each of three rates, eighteen runs.
BENCHMARK (processorRealtime)
    ->ArgNames ({ "rate", "release" })
    ->ArgsProduct ({ { 44100, 48000, 96000 }, { -1, 0, 1, 2, 3, 4 } })
    ->Unit (benchmark::kMicrosecond)
    ->MinTime (1.0);
BENCHMARK (stateSave3h)->Unit (benchmark::kMillisecond)->MinTime (2.0);
BENCHMARK (stateLoad3h)->Unit (benchmark::kMillisecond)->MinTime (2.0);

int main (int argc, char** argv)
{
    // JUCE stays initialised for the whole run, before any processor or buffer is created.
    juce::ScopedJuceInitialiser_GUI juce;
    ::benchmark::Initialize (&argc, argv);
    // Returns 1 when arguments remain that the benchmark library did not recognise.
    if (::benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;
    ::benchmark::RunSpecifiedBenchmarks();
    ::benchmark::Shutdown();
    return 0;
}
