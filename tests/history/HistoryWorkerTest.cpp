#include "history/HistoryTruePeakBrickWallLimiter.h"
#include "support/TestSignals.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <cmath>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace tarn;
using namespace std::chrono_literals;

namespace
{
    // Plays audio into a limiter with its own worker thread, reporting the
    // host position every block.
    struct Player
    {
        Player (HistoryTruePeakBrickWallLimiter& l, float rate, int channels)
            : limiter (l), signal (test::denseMaterial (rate, (int) rate, 3)),
              buffers ((size_t) channels, std::vector<float> (512)), pointers ((size_t) channels)
        {
            for (size_t c = 0; c < buffers.size(); ++c)
                pointers[c] = buffers[c].data();
        }

        int block()
        {
            for (auto& b : buffers)
                for (size_t i = 0; i < b.size(); ++i)
                    b[i] = signal[(cursor + i) % signal.size()];
            cursor += 512;
            limiter.setTimelinePosition (position);
            const int produced = limiter.processBlock (512, pointers.data());
            position += 512;
            return produced;
        }

        HistoryTruePeakBrickWallLimiter& limiter;
        std::vector<float> signal;
        std::vector<std::vector<float>> buffers;
        std::vector<float*> pointers;
        size_t cursor = 0;
        uint64_t position = 0;
    };

    std::string errorOf (Player& player)
    {
        try
        {
            player.block();
        }
        catch (const std::exception& e)
        {
            return e.what();
        }
        return {};
    }

    // Beyond the series' capacity: (1024 + 1) * 256 * 15000 slots of 960 samples.
    constexpr uint64_t beyondCapacity = 1025ull * 256 * 15000 * 960 + 96000;
}

TEST (HistoryWorker, StoresThePointsOnItsOwn)
{
    HistoryTruePeakBrickWallLimiter limiter (512, 2, 50, 0, 48000.0f);
    Player player (limiter, 48000.0f, 2);
    for (int b = 0; b < 94; ++b) // one second
        player.block();

    // Whatever was measured is stored once the wait returns: every slot up
    // to the last the collectors have closed (they run behind the input by
    // at most the latency).
    ASSERT_TRUE (limiter.waitUntilStored());
    const auto closed = (94 * 512 - (uint64_t) limiter.latencySamples()) / 960;
    for (auto kind : { HistorySeries::limitedLevel, HistorySeries::gainReduction, HistorySeries::threshold, HistorySeries::outputLevel })
    {
        const auto& series = limiter.getSeries (kind);
        EXPECT_GE (series.getMaxIndex() + 1, closed) << (int) kind;
        for (uint64_t i = 0; i <= series.getMaxIndex(); ++i)
            ASSERT_NE (series.get (i), HistoryVector::emptyMarker) << (int) kind << " " << i;
    }
    EXPECT_TRUE (std::isfinite (limiter.windowPeak (HistorySeries::outputLevel)));
    EXPECT_TRUE (std::isfinite (limiter.channelWindowPeak (HistorySeries::limitedLevel, 1)));
}

// Waits in quick succession, each right after a block: every one of them
// sees all that was queued before it, wherever the worker was in its cycle.
TEST (HistoryWorker, EachWaitSeesEverythingQueuedBeforeIt)
{
    HistoryTruePeakBrickWallLimiter limiter (512, 1, 50, 0, 48000.0f);
    Player player (limiter, 48000.0f, 1);
    const auto& limited = limiter.getSeries (HistorySeries::limitedLevel);

    for (int b = 0; b < 200; ++b)
    {
        player.block();
        ASSERT_TRUE (limiter.waitUntilStored());
        const auto closed = ((uint64_t) (b + 1) * 512 - std::min ((uint64_t) (b + 1) * 512, (uint64_t) limiter.latencySamples())) / 960;
        if (closed > 0)
        {
            ASSERT_NE (limited.get (closed - 1), HistoryVector::emptyMarker) << b;
        }
    }
}

TEST (HistoryWorker, AManualLimiterStoresWhenAskedToWait)
{
    HistoryTruePeakBrickWallLimiter limiter (512, 1, 50, 0, 48000.0f, 9.0f, 4.0f, HistoryTruePeakBrickWallLimiter::WorkerMode::manual);
    Player player (limiter, 48000.0f, 1);
    for (int b = 0; b < 20; ++b)
        player.block();
    EXPECT_EQ (limiter.getSeries (HistorySeries::limitedLevel).getMaxIndex(), 0u);
    EXPECT_TRUE (limiter.waitUntilStored());
    EXPECT_GT (limiter.getSeries (HistorySeries::limitedLevel).getMaxIndex(), 5u);
}

TEST (HistoryWorker, DestructionWaitsForTheWorkerToEnd)
{
    for (int trial = 0; trial < 5; ++trial)
    {
        std::atomic<bool> ended { false };
        auto limiter = std::make_unique<HistoryTruePeakBrickWallLimiter> (256, 1, 50, 0, 48000.0f);
        limiter->setWorkerFinishedCallback ([&]
        {
            // Slow to finish: the destructor must still wait for it.
            std::this_thread::sleep_for (30ms);
            ended = true;
        });

        std::this_thread::sleep_for (std::chrono::milliseconds (5 + 11 * trial)); // somewhere in its sleep
        const auto start = std::chrono::steady_clock::now();
        limiter.reset();
        const auto took = std::chrono::steady_clock::now() - start;

        EXPECT_TRUE (ended.load()) << trial;
        EXPECT_GE (took, 25ms) << trial;
    }
}

// A worker failure belongs to its limiter: that one raises it on every block,
// others go on recording, and a new limiter starts clean.
TEST (HistoryWorker, AFailureStopsOnlyTheFailingLimiter)
{
    HistoryTruePeakBrickWallLimiter failing (512, 1, 50, 0, 48000.0f);
    HistoryTruePeakBrickWallLimiter healthy (512, 1, 50, 0, 48000.0f);
    Player bad (failing, 48000.0f, 1), good (healthy, 48000.0f, 1);
    bad.position = beyondCapacity;

    for (int b = 0; b < 40; ++b)
    {
        errorOf (bad); // raises once the worker has failed
        good.block();
    }

    // The wait reports the failure instead of waiting for a pass that never comes.
    EXPECT_FALSE (failing.waitUntilStored());
    ASSERT_TRUE (failing.hasWorkerFailed());
    EXPECT_FALSE (failing.waitUntilStored (1ms));
    EXPECT_EQ (errorOf (bad), "maximum memory capacity reached");
    EXPECT_EQ (errorOf (bad), "maximum memory capacity reached");

    // The failing limiter processes nothing any more.
    bad.buffers[0].assign (512, 0.25f);
    EXPECT_THROW (failing.processBlock (512, bad.pointers.data()), std::runtime_error);
    EXPECT_EQ (bad.buffers[0][0], 0.25f);
    EXPECT_THROW (failing.processBlock (0, bad.pointers.data()), std::runtime_error);

    for (int b = 0; b < 60; ++b)
        EXPECT_NO_THROW (good.block());
    EXPECT_FALSE (healthy.hasWorkerFailed());
    EXPECT_TRUE (healthy.waitUntilStored());
    EXPECT_GE (healthy.getSeries (HistorySeries::limitedLevel).getMaxIndex(), 40u);

    HistoryTruePeakBrickWallLimiter fresh (512, 1, 50, 0, 48000.0f);
    Player next (fresh, 48000.0f, 1);
    for (int b = 0; b < 20; ++b)
        EXPECT_NO_THROW (next.block());
    EXPECT_FALSE (fresh.hasWorkerFailed());
}

// One audio thread, the worker writing, and a message thread reading all that
// the views and the session writer read. Meant to run under ThreadSanitizer.
TEST (HistoryWorkerConcurrency, AudioWorkerAndReadersTogether)
{
    auto limiter = std::make_unique<HistoryTruePeakBrickWallLimiter> (512, 2, 50, 0, 48000.0f);
    std::atomic<bool> done { false };
    std::atomic<uint64_t> reads { 0 };

    std::thread reader ([&]
    {
        while (! done.load())
        {
            float sink = 0.0f;
            for (auto kind : { HistorySeries::limitedLevel, HistorySeries::gainReduction, HistorySeries::threshold, HistorySeries::outputLevel })
            {
                const auto& s = limiter->getSeries (kind);
                const uint64_t last = s.getMaxIndex();
                for (uint64_t i = last > 20 ? last - 20 : 0; i <= last; ++i)
                    sink += std::isfinite (s.get (i)) ? 1.0f : 0.0f;
                sink += limiter->windowPeak (kind) > 0.0f ? 1.0f : 0.0f;
                sink += limiter->channelWindowPeak (kind, 1) > 0.0f ? 1.0f : 0.0f;
                sink += s.hasDataBetween (0, 60000) ? 1.0f : 0.0f;
                SeriesPeak peaks[16];
                s.readPeaks (0, 40, peaks, 16);
                sink += peaks[3].value > 0.0f ? 1.0f : 0.0f;
            }
            sink += (float) limiter->copyOverRegions().size();
            sink += (float) (limiter->getCurrentPosition() + limiter->getMaxPosition() + (uint64_t) limiter->getWarmup());
            sink += limiter->isRecording() ? 1.0f : 0.0f;

            std::ostringstream out;
            limiter->getSeries (HistorySeries::outputLevel).writeTo (out);
            reads += (uint64_t) out.tellp() > 0 ? 1 : 0;
            (void) sink;
        }
    });

    Player player (*limiter, 48000.0f, 2);
    limiter->setPostGainDb (8.0f); // some over regions
    for (int b = 0; b < 400; ++b)
    {
        if (b == 150)
            limiter->stopRecording();
        if (b == 170)
            limiter->startRecording();
        if (b == 250)
            player.position = 480000; // relocation
        if (b % 50 == 0)
            limiter->setThresholdDb (b % 100 == 0 ? -3.0f : -6.0f);
        player.block();
        if (b % 4 == 0)
            std::this_thread::sleep_for (1ms);
    }

    EXPECT_TRUE (limiter->waitUntilStored());
    EXPECT_GE (limiter->getSeries (HistorySeries::outputLevel).getMaxIndex(), 500u + 70u);
    done = true;
    reader.join();
    EXPECT_GT (reads.load(), 0u);
    EXPECT_FALSE (limiter->hasWorkerFailed());
    EXPECT_FALSE (limiter->copyOverRegions().empty());
    limiter.reset();
}

// A limiter replaced by a fresh signal path shares its history: what it
// measured after its worker's last pass is stored when it goes, not lost
// with its rings.
TEST (HistoryWorker, WhatALimiterMeasuredLastIsStoredWhenItGoes)
{
    for (int round = 0; round < 5; ++round)
    {
        auto old = std::make_unique<HistoryTruePeakBrickWallLimiter> (512, 1, 50, 0, 48000.0f);
        const auto fresh = HistoryTruePeakBrickWallLimiter::makeFreshSignalPath (*old);
        old->startRecording();
        Player player (*old, 48000.0f, 1);
        for (int b = 0; b < 94; ++b) // about a second
            player.block();
        const auto lastSlot = (player.position - 2048) / 960;
        old.reset();

        const auto& series = fresh->getSeries (HistorySeries::limitedLevel);
        EXPECT_NE (series.get (lastSlot), HistoryVector::emptyMarker) << round;
        EXPECT_GE (series.getMaxIndex(), lastSlot) << round;
    }
}

// A fresh signal path that takes over stores nothing of its take before the
// limiter it replaced has stored what it still had queued: a passage
// replayed right after it was recorded (a render's next pass, a located roll)
// keeps the replay's values in every slot, however late the replaced
// limiter's worker runs.
TEST (HistoryWorker, ATakeOverIsStoredAfterWhatTheReplacedLimiterHadQueued)
{
    auto old = std::make_unique<HistoryTruePeakBrickWallLimiter> (512, 1, 50, 0, 48000.0f);
    std::promise<void> release;
    const auto released = release.get_future().share();
    old->setWorkerPassCallback ([released] { released.wait(); }); // holds the worker after its next pass

    old->setThresholdImmediately (-3.0);
    old->startRecording();
    Player first (*old, 48000.0f, 1);
    for (int b = 0; b < 100; ++b)
        first.block();

    const auto fresh = HistoryTruePeakBrickWallLimiter::makeFreshSignalPath (*old);
    fresh->continueFrom (*old);
    fresh->setThresholdImmediately (-9.0);
    fresh->startRecording();
    Player replay (*fresh, 48000.0f, 1);
    for (int b = 0; b < 100; ++b)
        replay.block();

    // The fresh limiter's worker gets its chance first; the replaced one's
    // goes on only then.
    fresh->waitUntilStored (50ms);
    release.set_value();
    EXPECT_TRUE (old->waitUntilStored());
    EXPECT_TRUE (fresh->waitUntilStored());

    const auto& threshold = fresh->getSeries (HistorySeries::threshold);
    for (std::uint64_t slot = 1; slot < 100 * 512 / 960 - 3; ++slot)
        EXPECT_FLOAT_EQ (threshold.get (slot), -9.0f) << slot;
    old->setWorkerPassCallback ({});
}
