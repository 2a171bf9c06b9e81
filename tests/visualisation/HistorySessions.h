#pragma once

// Recordings for the history graph's tests: a processor in a host that plays
// real audio through the real limiter (HostSession), and a long session
// written straight into a limiter's series (SyntheticSession), for the hours
// that real audio would take too long to make.
#include "history/HistoryTruePeakBrickWallLimiter.h"
#include "processor/LimiterView.h"
#include "processor/TarnLimiterAudioProcessor.h"
#include "support/TestPlayHead.h"
#include "support/TestSignals.h"
#include "visualisation/HistoryTimes.h"

#include <cmath>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <vector>

namespace tarn::test
{
// A processor whose host supplies timeline positions (TestPlayHead), played
// block by block like a host plays it.
class HostSession
{
public:
    static constexpr double sampleRate = 48000.0;
    static constexpr int blockSize = 480; // 10 ms: whole blocks end on the 20 ms grid

    HostSession()
        : material (makeMaterial()), buffer (2, blockSize)
    {
        processor.setTimelinePositionsSupplied (true);
        processor.setPlayHead (&head);
        head.playing = false;
        processor.prepareToPlay (sampleRate, blockSize);
    }

    ~HostSession() { processor.releaseResources(); }

    void setParameter (const char* id, float plainValue)
    {
        auto* parameter = processor.getValueTreeState().getParameter (id);
        if (parameter == nullptr)
            throw std::runtime_error (std::string ("no parameter ") + id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
    }

    // Plays loud programme material (scaled by gainDb) from the play head on,
    // for whole blocks covering the given time.
    void play (double seconds, float gainDb = 0.0f)
    {
        head.playing = true;
        const auto gain = std::pow (10.0f, gainDb / 20.0f);
        const auto blocks = (int) std::ceil (seconds * sampleRate / blockSize);
        juce::MidiBuffer midi;
        for (int b = 0; b < blocks; ++b)
        {
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < blockSize; ++i)
                    buffer.setSample (c, i, gain * material[(size_t) c][(cursor + (size_t) i) % material[0].size()]);
            cursor = (cursor + blockSize) % material[0].size();
            processor.processBlock (buffer, midi);
            head.advance (blockSize);
        }
    }

    // The host stops: one block with the transport stopped; then, as a host
    // that starts again takes longer than the history worker's 20 ms, the
    // worker stores what the take queued (starting to record drops points
    // still queued).
    void stop()
    {
        stoppedBlock();
        waitForHistory();
    }

    // One block while the transport is stopped (hosts keep calling the plug-in).
    void stoppedBlock()
    {
        head.playing = false;
        buffer.clear();
        juce::MidiBuffer midi;
        processor.processBlock (buffer, midi);
    }

    // Moves the play head (takes effect with the next block).
    void locate (double seconds) { head.position = (juce::int64) std::llround (seconds * sampleRate); }

    // Waits until the history worker has stored everything measured so far.
    void waitForHistory()
    {
        if (! processor.waitUntilHistoryStored())
            throw std::runtime_error ("the history worker did not store what was measured");
    }

    tarn::LimiterView limiter() const { return processor.getLimiter(); }
    HistoryTimes::LimiterSupplier supplier() { return [this] { return processor.getLimiter(); }; }

    TarnLimiterAudioProcessor processor;
    TestPlayHead head;

private:
    static Channels makeMaterial()
    {
        const int length = (int) (4 * sampleRate);
        return stereo (denseMaterial (sampleRate, length, 7), denseMaterial (sampleRate, length, 8));
    }

    Channels material;
    juce::AudioBuffer<float> buffer;
    std::size_t cursor = 0;
};

// A limiter (no worker thread) whose four series hold a session of the
// given number of 20 ms entries, written through the history's own setRange,
// with over regions restored as a saved session restores them. The
// positions are set as if the host had played to the end and stopped there.
class SyntheticSession
{
public:
    static constexpr float sampleRate = 48000.0f;
    static constexpr std::uint64_t samplesPerEntry = 960;

    // overEntries: entries at which the output goes over 0 dBFS, each for
    // overLength entries (sorted, apart).
    explicit SyntheticSession (std::uint64_t entries, std::vector<std::uint64_t> overEntries = {}, std::uint64_t overLength = 5)
        : engine (std::make_shared<tarn::HistoryTruePeakBrickWallLimiter> (512, 2, 50, 0, sampleRate, 9.0f, 4.0f,
                                                                           tarn::HistoryTruePeakBrickWallLimiter::WorkerMode::manual)),
          overs (std::move (overEntries)),
          overLength (overLength)
    {
        std::vector<tarn::OverRegion> regions;
        for (auto entry : overs)
            regions.push_back ({ (entry + 1) * samplesPerEntry, (entry + overLength) * samplesPerEntry });
        engine->restoreOverRegions (regions);
        record (entries);
        engine->stopRecording();
    }

    // Appends count entries (the host playing on) and moves the positions to their end.
    void record (std::uint64_t count)
    {
        const auto start = length;
        std::vector<float> threshold (count), limited (count), reduction (count), output (count);
        for (std::uint64_t k = 0; k < count; ++k)
        {
            const auto i = start + k;
            // Loud music with slow swells, limited at -1 dB.
            const auto swell = 0.5 + 0.5 * std::sin ((double) i * 0.0021) * std::sin ((double) i * 0.00013 + 1.0);
            const auto noise = (double) ((i * 2654435761u) % 1000u) / 1000.0;
            const auto input = -9.0 + 12.0 * swell + 3.0 * noise;
            threshold[k] = -1.0f;
            reduction[k] = (float) std::max (0.0, input + 1.0);
            limited[k] = (float) std::min (input, -1.0);
            output[k] = limited[k] + 0.5f;
            if (isOver (i))
                output[k] = 0.7f;
        }
        using Kind = tarn::HistorySeries;
        engine->getSeries (Kind::threshold).setRange (start, threshold.data(), count);
        engine->getSeries (Kind::limitedLevel).setRange (start, limited.data(), count);
        engine->getSeries (Kind::gainReduction).setRange (start, reduction.data(), count);
        engine->getSeries (Kind::outputLevel).setRange (start, output.data(), count);
        length += count;
        moveTo (length);
    }

    // The host's position at the end of entry count - 1 (the latency ahead of the audio).
    void moveTo (std::uint64_t entries) { engine->setTimelinePosition (entries * samplesPerEntry + (std::uint64_t) engine->latencySamples()); }
    void startRecording() { engine->startRecording(); }

    std::uint64_t getLength() const noexcept { return length; }
    tarn::LimiterView limiter() const { return tarn::LimiterView (engine, nullptr); }
    HistoryTimes::LimiterSupplier supplier() const
    {
        return [engine = engine] { return tarn::LimiterView (engine, nullptr); };
    }

    std::shared_ptr<tarn::HistoryTruePeakBrickWallLimiter> engine;

private:
    bool isOver (std::uint64_t i) const
    {
        for (auto entry : overs)
            if (i >= entry && i < entry + overLength)
                return true;
        return false;
    }

    std::vector<std::uint64_t> overs;
    std::uint64_t overLength;
    std::uint64_t length = 0;
};
} // namespace tarn::test
