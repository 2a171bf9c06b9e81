#pragma once

#include "history/MeterWindows.h"
#include "history/OverRegions.h"
#include "history/SectorisedHistoryVector.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace tarn
{

// What a history-recording limiter has recorded: the four series, the over
// regions, the meter windows and the largest position reached. Held by
// shared pointer, so that a limiter whose signal path is replaced by a fresh
// one (a reset) hands its history on: the fresh limiter is built sharing the
// store, and both limiters' workers store into it while the old one drains
// what it still had queued. Every part takes its own lock (the series, the
// over-region list, each kind of meter window); the largest position is an
// atomic maximum.
struct HistoryStore
{
    HistoryStore (float sampleRate, int numChannels, std::uint16_t meterWindowMs, std::uint64_t initialMaxPosition);

    HistoryStore (const HistoryStore&) = delete;
    HistoryStore& operator= (const HistoryStore&) = delete;

    // Raises the largest position to position (any thread).
    void raiseMaxPosition (std::uint64_t position) noexcept
    {
        auto known = maxPosition.load (std::memory_order_relaxed);
        while (position > known && ! maxPosition.compare_exchange_weak (known, position, std::memory_order_relaxed))
        {
        }
    }

    // A number no other store of this process had: a reader that remembers
    // it can tell that the history it read was replaced.
    const std::uint64_t serial;

    SectorisedHistoryVector limitedLevel, gainReduction, threshold, outputLevel;
    // Host samples per 20 ms slot (at least one).
    const std::uint64_t samplesPerSlot;
    OverRegions overRegions;

    MeterWindows limitedWindow, gainReductionWindow, outputWindow;
    MeterWindows limitedChannelWindows, gainReductionChannelWindows, outputChannelWindows;

    std::atomic<std::uint64_t> maxPosition;

    // Hand-overs from a limiter to the fresh signal path that takes its place
    // (continueFrom), numbered from 1 as they happen. The path that took over
    // at hand-over h stores nothing until the one it replaced has stored all
    // it had queued and said so with markDrained (h): a take replayed right
    // after another must not have its slots overwritten by the older take's
    // points still in the replaced limiter's rings.
    std::atomic<std::uint64_t> handovers { 0 };

    // Worker threads only.
    void markDrained (std::uint64_t handover)
    {
        {
            const std::lock_guard<std::mutex> hold (drainLock);
            drained = std::max (drained, handover);
        }
        drainChanged.notify_all();
    }

    bool waitUntilDrained (std::uint64_t handover, std::chrono::milliseconds timeout)
    {
        std::unique_lock<std::mutex> hold (drainLock);
        return drainChanged.wait_for (hold, timeout, [&] { return drained >= handover; });
    }

private:
    std::mutex drainLock;
    std::condition_variable drainChanged;
    std::uint64_t drained = 0;
};

} // namespace tarn
