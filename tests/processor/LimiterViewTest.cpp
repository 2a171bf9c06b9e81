/*
 * Checks a view over a shared limiter and an optional processor status. An empty view answers with
 * fill values and -inf peaks. A view over a limiter that recorded a second of audio must return
 * the same series, peaks, positions and settings as the limiter itself. The live release and post
 * gain readouts appear or vanish with the mirrored parameters in the status. A series taken from a
 * view keeps the limiter alive after both the limiter pointer and the view are gone.
 */
#include "processor/LimiterView.h"

#include "support/TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

using namespace tarn;

namespace
{
constexpr float inf = std::numeric_limits<float>::infinity();

// A limiter with a manual worker that has recorded a second of loud audio
// at 48 kHz, as the processor would drive it.
std::shared_ptr<HistoryTruePeakBrickWallLimiter> recordedLimiter()
{
    // With the manual worker mode the test itself waits for the recording before reading it.
    auto limiter = std::make_shared<HistoryTruePeakBrickWallLimiter> (512, 2, 50, 0, 48000.0f, 9.0f, 4.0f,
                                                                      HistoryTruePeakBrickWallLimiter::WorkerMode::manual);
    limiter->setThresholdImmediately (-6.0);
    limiter->setPostGainDb (9.0f); // the output goes over 0 dBFS
    const auto loud = test::toneCluster (48000.0, 48000, 5, 2.0);
    std::vector<float> left (512), right (512);
    float* channels[] { left.data(), right.data() };
    // Only whole 512-sample blocks are processed: 93 of them, 47616 samples; the last 384 samples
    // of the tone are never fed.
    for (int start = 0; start + 512 <= 48000; start += 512)
    {
        std::copy_n (loud.begin() + start, 512, left.begin());
        std::copy_n (loud.begin() + start, 512, right.begin());
        // Each block is given its start sample before processing, so the history lines up with the
        // timeline.
        limiter->setTimelinePosition ((std::uint64_t) start);
        limiter->processBlock (512, channels);
    }
    limiter->waitUntilStored();
    return limiter;
}
} // namespace

TEST (LimiterView, AnEmptyViewReadsAsNothingRecorded)
{
    const LimiterView none;
    EXPECT_FALSE (none);
    EXPECT_TRUE (none == nullptr);
    EXPECT_EQ (none.getLimiterSerial(), 0u);
    // Peaks of an empty view are -inf, while its series read the +inf fill value.
    EXPECT_EQ (none.windowPeak (HistorySeries::outputLevel), -inf);
    EXPECT_TRUE (none.copyOverRegions().empty());
    EXPECT_FALSE (none.getLiveReleaseMs());
    EXPECT_FALSE (none.hasErrorOccurred());
    EXPECT_EQ (none.getErrorMessage(), "noException");

    const auto series = none.getSeries (HistorySeries::threshold);
    EXPECT_FALSE (series);
    EXPECT_EQ (series.get (3), inf);
    SeriesPeak peaks[2];
    series.readPeaks (10, 5, peaks);
    // A group with nothing recorded gives the fill value and the group's first index: the second
    // group of 5 from index 10 starts at 15.
    EXPECT_EQ (peaks[1], (SeriesPeak { inf, 15 }));

    // Without a limiter the processor's side still answers.
    auto status = std::make_shared<ProcessorStatus>();
    status->errors.raise ("thread constructor failed");
    // The null limiter makes the view false, yet error queries still go to the status.
    const LimiterView unprepared (nullptr, status);
    EXPECT_FALSE (unprepared);
    EXPECT_TRUE (unprepared.hasErrorOccurred());
    EXPECT_EQ (unprepared.getErrorMessage(), "thread constructor failed");
}

TEST (LimiterView, ReadsWhatTheLimiterRecorded)
{
    const auto limiter = recordedLimiter();
    auto status = std::make_shared<ProcessorStatus>();
    const LimiterView view (limiter, status);
    ASSERT_TRUE (view);
    // Views compare by limiter alone: one with a null status still equals this one.
    EXPECT_TRUE (view == LimiterView (limiter, nullptr));
    EXPECT_EQ (view.getLimiterSerial(), limiter->getSerial());

    for (auto kind : { HistorySeries::limitedLevel, HistorySeries::gainReduction, HistorySeries::threshold, HistorySeries::outputLevel })
    {
        SCOPED_TRACE ((int) kind);
        const auto& engine = limiter->getSeries (kind);
        const auto series = view.getSeries (kind);
        ASSERT_GT (series.getMaxIndex(), 40u);
        EXPECT_EQ (series.getMaxIndex(), engine.getMaxIndex());
        EXPECT_TRUE (series == view.getSeries (kind));
        // 960 samples per update is 20 ms at 48 kHz: 0.02 * 48000.
        EXPECT_EQ (series.getSamplesPerUpdate(), 960u);
        EXPECT_EQ (series.getUpdateRateMs(), 20);
        EXPECT_EQ (series.getFillValue(), inf);
        // One second of recording fills block 0 only.
        EXPECT_TRUE (series.hasBlock (0));
        EXPECT_FALSE (series.hasBlock (1));

        // Reading 10 values past the max index checks that the view returns what the engine
        // returns there too.
        std::vector<float> values (series.getMaxIndex() + 10);
        series.readValues (0, values);
        for (std::uint64_t i = 0; i < values.size(); ++i)
            ASSERT_EQ (values[i], engine.get (i)) << i;

        std::vector<SeriesPeak> peaks (7);
        series.readPeaks (2, 6, peaks);
        for (std::size_t k = 0; k < peaks.size(); ++k)
        {
            // The reference peak for each group of 6 from index 2: the largest non-fill value and
            // its index. The first of equal values wins, and an all-fill group gives inf at its
            // first index.
            float best = inf;
            std::uint64_t at = 2 + 6 * k;
            for (std::uint64_t i = 2 + 6 * k; i < 2 + 6 * (k + 1); ++i)
                if (values[i] != inf && (best == inf || values[i] > best))
                    best = values[i], at = i;
            EXPECT_EQ (peaks[k], (SeriesPeak { best, at })) << k;
        }
    }

    EXPECT_EQ (view.windowPeak (HistorySeries::outputLevel), limiter->windowPeak (HistorySeries::outputLevel));
    EXPECT_EQ (view.channelWindowPeak (HistorySeries::limitedLevel, 1), limiter->channelWindowPeak (HistorySeries::limitedLevel, 1));
    // The threshold series reads -inf as its window peak, as an empty view does.
    EXPECT_EQ (view.windowPeak (HistorySeries::threshold), -inf);
    EXPECT_EQ (view.copyOverRegions(), limiter->copyOverRegions());
    EXPECT_FALSE (view.copyOverRegions().empty());

    EXPECT_EQ (view.getMaxPosition(), limiter->getMaxPosition());
    // 48000 - 48000 % 512 = 47616, the end of the last whole block fed.
    EXPECT_EQ (view.getCurrentPosition(), 48000u - 48000u % 512u);
    EXPECT_EQ (view.getWarmup(), limiter->latencySamples());
    EXPECT_TRUE (view.isRecording());
    // The newest recorded position lags the current one by the warmup.
    EXPECT_EQ (view.getNewestPosition(), view.getCurrentPosition() - (std::uint64_t) view.getWarmup());
    EXPECT_EQ (view.latencySamples(), limiter->latencySamples());
    EXPECT_EQ (view.getHostSampleRate(), 48000.0f);
    EXPECT_EQ (view.getNumChannels(), 2);
    EXPECT_EQ (view.getFactor(), 4);
    // 48000 Hz times the factor 4 gives 192000 Hz.
    EXPECT_EQ (view.getOversampledRate(), 192000.0f);
    EXPECT_EQ (view.getSamplesPerSlot(), 960u);
    // The threshold set at the start reads back as given.
    EXPECT_EQ (view.getThresholdDb(), -6.0);
    EXPECT_EQ (view.getPostGainDb(), limiter->getPostGainDb());
    EXPECT_EQ (view.getReleaseSamples(), limiter->getReleaseSamples());

    // The settings handed over last, as they were given.
    limiter->setReleaseCurve (3);
    limiter->setMaxTargetDb (-1.5f);
    EXPECT_EQ (view.getReleaseCurve(), 3);
    EXPECT_NEAR (view.getMaxTargetDb(), -1.5, 1e-5);
    // An empty view reads release curve 0.
    EXPECT_EQ (LimiterView().getReleaseCurve(), 0);
}

TEST (LimiterView, TheLiveReadoutsFollowTheModeTheUserChose)
{
    const auto limiter = recordedLimiter();
    auto status = std::make_shared<ProcessorStatus>();
    const LimiterView view (limiter, status);

    // Auto release is on by default: the release length the limiter derived.
    ASSERT_GT (limiter->getReleaseSamples(), 0);
    // The release length is turned into milliseconds at the oversampled rate and truncated: for
    // example, 9600 samples give 50 ms.
    const int expectedMs = (int) ((double) limiter->getReleaseSamples() * 1000.0 / 192000.0);
    ASSERT_TRUE (view.getLiveReleaseMs());
    EXPECT_EQ (*view.getLiveReleaseMs(), expectedMs);
    EXPECT_FALSE (view.getLivePostGainDb()); // the maximizer is off

    // The view reads these modes from the status mirror on each call, so a store changes the next
    // readout.
    status->mirror.store (parameters::Id::autoRelease, 0.0f);
    status->mirror.store (parameters::Id::maximizer, 1.0f);
    EXPECT_FALSE (view.getLiveReleaseMs());
    ASSERT_TRUE (view.getLivePostGainDb());
    EXPECT_EQ (*view.getLivePostGainDb(), limiter->getPostGainDb());

    EXPECT_TRUE (view.isLimiterEngaged());
    // The engaged flag is read from the status, not from the limiter.
    status->limiterEngaged = false;
    EXPECT_FALSE (view.isLimiterEngaged());
}

TEST (LimiterView, AHeldViewKeepsItsLimiterAliveAndNoLonger)
{
    auto limiter = recordedLimiter();
    std::weak_ptr<HistoryTruePeakBrickWallLimiter> watch = limiter;
    auto view = std::make_unique<LimiterView> (limiter, nullptr);
    auto series = view->getSeries (HistorySeries::outputLevel);
    // Only the series now holds the limiter; dropping the series in turn releases it.
    limiter.reset();
    view.reset();
    EXPECT_FALSE (watch.expired()); // the series view still holds it
    EXPECT_NE (series.get (10), inf);
    series = HistorySeriesView();
    EXPECT_TRUE (watch.expired());
}
