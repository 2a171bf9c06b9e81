// Rolls of the host's transport: every roll starts from the state of a newly
// prepared limiter, whatever the stopped blocks before it carried, with the
// history kept; nothing of the roll's first samples is lost; the audio
// thread neither allocates nor locks on the way; hosts the framework does
// not know are followed once they report positions while playing.

#include "ProcessorTestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace
{
using tarn::test::Channels;
using tarn::HistorySeries;

constexpr int blockSize = 512;

// Loud from its first sample: a period and a loudness for the automatic
// release to follow, peaks for the limiter to hold.
Channels music (double rate, double seconds, std::uint32_t seed = 3)
{
    const int length = (int) (seconds * rate);
    return { tarn::test::denseMaterial (rate, length, seed), tarn::test::toneCluster (rate, length, 5, 2.0) };
}

// Under the threshold, sounding from its first sample.
Channels quietMusic (double rate, double seconds)
{
    const int length = (int) (seconds * rate);
    auto left = tarn::test::sine (331.0, rate, length, 0.2, 0.7);
    auto right = tarn::test::sine (1997.0, rate, length, 0.15, 1.1);
    const auto low = tarn::test::sine (97.0, rate, length, 0.1, 0.4);
    for (size_t i = 0; i < left.size(); ++i)
    {
        left[i] += low[i];
        right[i] += low[i];
    }
    return { left, right };
}

// Live input while stopped.
Channels liveInput (double rate, int length)
{
    return { tarn::test::denseMaterial (rate, length, 77), tarn::test::denseMaterial (rate, length, 78) };
}

Channels silence (int length)
{
    return Channels (2, std::vector<float> ((size_t) length, 0.0f));
}

struct Release
{
    const char* name;
    bool automatic;
    int curve;
};

const Release releases[] = {
    { "auto", true, 1 },          { "Linear", false, 0 },       { "Natural", false, 1 },
    { "Transparent", false, 2 }, { "Smooth", false, 3 },       { "Pumping", false, 4 },
};

// A processor and the host around it.
struct Host
{
    explicit Host (double rateToUse, bool nonRealtime = true, const Release& release = releases[0])
        : rate (rateToUse)
    {
        processor.setNonRealtime (nonRealtime);
        setPlain (processor, "Threshold", -3.0f);
        setPlain (processor, "AutoRelease", release.automatic ? 1.0f : 0.0f);
        setPlain (processor, "ReleaseTime", 60.0f);
        setPlain (processor, "ReleaseCurve", (float) release.curve);
        processor.prepareToPlay (rate, blockSize);
        processor.setPlayHead (&head);
    }

    // Whole blocks of input, stopped at the play head's position.
    void stop (const Channels& input, tarn::test::AllocationCounts* counts = nullptr)
    {
        head.playing = false;
        Channels output;
        runBlocks (processor, input, blockSize, output, counts, &head);
    }

    Channels roll (const Channels& input, std::int64_t from, tarn::test::AllocationCounts* counts = nullptr)
    {
        head.playing = true;
        head.position = from;
        Channels output;
        runBlocks (processor, input, blockSize, output, counts, &head);
        return output;
    }

    const tarn::HistoryTruePeakBrickWallLimiter* current() const
    {
        return tarn::ProcessorEngineAccess::current (processor).get();
    }

    // Makes sure the next fresh start is ready (as the timer or the
    // limiters' workers would, a moment later).
    void waitForSpares()
    {
        processor.prepareSpares();
        ASSERT_TRUE (processor.hasSpares());
    }

    double rate;
    TarnLimiterAudioProcessor processor;
    TestPlayHead head;
};

int blocksOf (double seconds, double rate)
{
    return (int) (seconds * rate) / blockSize * blockSize;
}

} // namespace

//==============================================================================
class RollStartTest : public ::testing::TestWithParam<std::tuple<double, int>>
{
};

TEST_P (RollStartTest, TheRollSoundsTheSameWhateverStoppedBlocksCameFirst)
{
    const double rate = std::get<0> (GetParam());
    const auto& release = releases[std::get<1> (GetParam())];
    const int length = blocksOf (1.2, rate);
    const auto input = music (rate, (double) length / rate);

    Channels reference;
    {
        Host host (rate, true, release);
        reference = host.roll (input, 0);
    }

    struct Case
    {
        int stoppedBlocks;
        bool live;
    };
    // Silence while stopped, as hosts send before an export; and live input,
    // which the limiter goes on limiting but which does not carry into the
    // roll (once it began more than the latency and two blocks before).
    for (const Case c : { Case { 1, false }, Case { 7, false }, Case { 200, false }, Case { 7, true }, Case { 200, true } })
    {
        SCOPED_TRACE (std::string (release.name) + ", " + std::to_string (c.stoppedBlocks) + (c.live ? " blocks of live input" : " blocks of silence"));
        Host host (rate, true, release);
        const int stopped = c.stoppedBlocks * blockSize;
        host.stop (c.live ? liveInput (rate, stopped) : silence (stopped));
        const auto output = host.roll (input, 0);
        EXPECT_TRUE (output == reference) << "the roll differs from one without stopped blocks";
    }
}

INSTANTIATE_TEST_SUITE_P (RatesAndReleases, RollStartTest,
                          ::testing::Combine (::testing::Values (44100.0, 48000.0), ::testing::Range (0, 6)),
                          [] (const auto& info)
                          {
                              return std::to_string ((int) std::get<0> (info.param)) + "Hz_" + releases[std::get<1> (info.param)].name;
                          });

//==============================================================================
TEST (Rolls, TwoRollsFromTheSamePositionSoundTheSame)
{
    const double rate = 48000.0;
    const int length = blocksOf (1.0, rate);
    const auto input = music (rate, (double) length / rate);
    const int fadeEnd = (int) (0.05 * rate) + (int) (0.02 * rate) + 2 * blockSize;

    struct Case
    {
        const char* name;
        bool nonRealtime;
        bool liveWhileStopped;
    };
    for (const Case c : { Case { "render, silence between", true, false }, Case { "render, live input between", true, true },
                          Case { "real time, silence between", false, false }, Case { "real time, live input between", false, true } })
    {
        SCOPED_TRACE (c.name);
        Host host (rate, c.nonRealtime);
        host.head.position = 48000; // the song starts 1 s into the session
        const auto first = host.roll (input, 48000);
        host.waitForSpares();
        host.stop (c.liveWhileStopped ? liveInput (rate, 40 * blockSize) : silence (40 * blockSize));
        host.waitForSpares();
        host.head.position = 48000; // located back while stopped
        host.stop (silence (blockSize));
        const auto second = host.roll (input, 48000);

        if (c.nonRealtime || ! c.liveWhileStopped)
        {
            EXPECT_TRUE (second == first);
        }
        else
        {
            // The limiter still sounded: the fresh one was crossfaded in
            // (50 ms beside it, at most 20 ms of fade); from then on the roll
            // is the same as the first.
            for (size_t ch = 0; ch < 2; ++ch)
                EXPECT_TRUE (std::equal (second[ch].begin() + fadeEnd, second[ch].end(), first[ch].begin() + fadeEnd))
                    << "channel " << ch;
        }
    }
}

TEST (Rolls, TheHistoryIsKeptAcrossFreshStarts)
{
    const double rate = 48000.0;
    Host host (rate);
    host.processor.setTimelinePositionsSupplied (true);
    const auto input = music (rate, 1.0);
    host.roll (input, 0);
    host.waitForSpares();
    const auto before = host.current();
    host.stop (liveInput (rate, 20 * blockSize));
    host.head.position = 96000;
    host.roll (input, 96000); // a render: starts afresh
    EXPECT_NE (host.current(), before);
    waitForHistory (host.processor);

    // Both passages are in the series of the limiter in use, and one view
    // sees one history all along.
    const auto view = host.processor.getLimiter();
    const auto series = view.getSeries (HistorySeries::gainReduction);
    EXPECT_NE (series.get (10), tarn::HistoryVector::emptyMarker);
    EXPECT_NE (series.get (96000 / 960 + 10), tarn::HistoryVector::emptyMarker);
    EXPECT_GE (view.getMaxPosition(), 96000u + 48000u - 512u);
}

// A spare crossfaded in runs beside the limiter in use before it takes
// over; what it notes meanwhile must land where the roll is, not where the
// spare was built (here: the start of the session, built before the first
// roll), and must leave the history before the roll alone.
TEST (Rolls, AFadedInSpareLeavesThePastHistoryAlone)
{
    const double rate = 48000.0;
    Host host (rate, false);
    host.processor.setTimelinePositionsSupplied (true);
    host.waitForSpares(); // built at position 0
    host.roll (music (rate, 1.0), 0);
    host.stop (silence (blockSize)); // the limiter still sounds
    waitForHistory (host.processor);
    setPlain (host.processor, "Threshold", -9.0f);
    const auto before = host.current();
    host.roll (music (rate, 0.5), 24000); // located: crossfaded in
    EXPECT_NE (host.current(), before);
    host.stop (silence (4 * blockSize));
    waitForHistory (host.processor);

    const auto series = host.processor.getLimiter().getSeries (HistorySeries::threshold);
    for (std::uint64_t slot = 0; slot < 24000 / 960; ++slot)
        EXPECT_FLOAT_EQ (series.get (slot), -3.0f) << slot;
    EXPECT_FLOAT_EQ (series.get (24000 / 960 + 5), -9.0f);
}

// A roll located while the limiter still sounds crossfades its fresh signal
// path in; every slot of the take is recorded, also the one in which the
// fresh path takes over, whether the take replays recorded history (at a new
// threshold here) or goes where nothing was recorded yet.
TEST (Rolls, EverySlotOfACrossfadedTakeIsRecorded)
{
    const double rate = 48000.0;
    for (const std::int64_t from : { 24000, 96000 })
    {
        SCOPED_TRACE ("from " + std::to_string (from));
        Host host (rate, false);
        host.processor.setTimelinePositionsSupplied (true);
        host.roll (music (rate, 1.0), 0);
        host.waitForSpares();
        host.stop (silence (blockSize)); // the limiter still sounds
        setPlain (host.processor, "Threshold", -9.0f);
        const auto before = host.current();
        host.roll (music (rate, 0.5), from);
        EXPECT_NE (host.current(), before);
        const auto end = (std::uint64_t) host.head.position;
        host.stop (silence (4 * blockSize));
        waitForHistory (host.processor);

        const auto view = host.processor.getLimiter();
        const auto threshold = view.getSeries (HistorySeries::threshold);
        const auto gainReduction = view.getSeries (HistorySeries::gainReduction);
        for (auto slot = (std::uint64_t) from / 960; slot < end / 960; ++slot)
        {
            EXPECT_FLOAT_EQ (threshold.get (slot), -9.0f) << slot;
            EXPECT_NE (gainReduction.get (slot), tarn::HistoryVector::emptyMarker) << slot;
        }
    }
}

// Stopped, the limiter in use is swapped for a fresh signal path once its
// output is silence. A threshold change made while stopped goes to the slot
// the host stopped at, before the swap as after it, and the session stays as
// long as it was.
TEST (Rolls, AThresholdChangeWhileStoppedGoesToTheSlotTheHostStoppedAt)
{
    const double rate = 48000.0;
    for (const int stoppedBlocks : { 1, 12 })
    {
        SCOPED_TRACE (std::to_string (stoppedBlocks) + " blocks stopped");
        Host host (rate, false);
        host.processor.setTimelinePositionsSupplied (true);
        host.roll (music (rate, 1.0), 0);
        host.waitForSpares();
        const auto rolled = host.current();
        host.stop (silence (stoppedBlocks * blockSize));
        EXPECT_EQ (host.current() != rolled, stoppedBlocks > 1) << "the swap while stopped";
        waitForHistory (host.processor);
        const auto lastSlot = host.processor.getLimiter().getSeries (HistorySeries::threshold).getMaxIndex();
        EXPECT_EQ (lastSlot, (std::uint64_t) host.head.position / 960 - 1);

        setPlain (host.processor, "Threshold", -9.0f);
        host.stop (silence (4 * blockSize));
        waitForHistory (host.processor);
        const auto view = host.processor.getLimiter();
        const auto threshold = view.getSeries (HistorySeries::threshold);
        EXPECT_FLOAT_EQ (threshold.get (lastSlot), -9.0f);
        EXPECT_EQ (threshold.getMaxIndex(), lastSlot);
        EXPECT_EQ (view.getSeries (HistorySeries::gainReduction).getMaxIndex(), lastSlot);
    }
}

//==============================================================================
// The roll's first samples come out, latency removed, where they went in,
// however the host and the threads around it behave.
TEST (Rolls, NothingIsLostAtTheStart)
{
    const double rate = 48000.0;
    const int length = blocksOf (0.5, rate);
    const auto input = quietMusic (rate, (double) length / rate);

    struct Case
    {
        const char* name;
        std::function<void (Host&)> before;   // what the host does before the roll
        int stoppedRollBlocks;                // the roll's first blocks, reported as stopped
        bool reportsPositionWhileStopped;
    };
    const Case cases[] = {
        { "straight from prepare", [] (Host&) {}, 0, true },
        { "after silence at another position", [] (Host& h) { h.head.position = 256; h.stop (silence (96 * blockSize)); }, 0, true },
        // Ardour's export: its transport may still read stopped in the
        // first blocks it feeds of the roll.
        { "first two blocks reported stopped", [] (Host& h) { h.head.position = 256; h.stop (silence (96 * blockSize)); }, 2, true },
        { "first block reported stopped, no positions while stopped", [] (Host& h) { h.stop (silence (20 * blockSize)); }, 1, false },
        { "after an earlier roll", [&] (Host& h) { h.roll (input, 0); h.waitForSpares(); h.head.position = 0; h.stop (silence (8 * blockSize)); }, 0, true },
        { "after an earlier roll and live input", [&] (Host& h) { h.roll (input, 0); h.waitForSpares(); h.stop (liveInput (rate, 8 * blockSize)); }, 0, true },
        // No spare ready: the workers and the message thread are busy (held
        // back here); the earlier roll used the spare up.
        { "no spare ready", [&] (Host& h)
          {
              h.roll (input, 0);
              h.waitForSpares();
              h.stop (liveInput (rate, 8 * blockSize)); // no fresh start while it sounds
          }, 0, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Host host (rate);
        host.head.reportsPositionWhileStopped = c.reportsPositionWhileStopped;
        c.before (host);

        std::unique_lock<std::mutex> busy;
        if (std::string (c.name) == "no spare ready")
        {
            busy = tarn::ProcessorEngineAccess::holdBackSpareBuilding (host.processor);
            // Use the spare up: a render's roll starts afresh from live input.
            host.head.position = 0;
            host.roll (liveInput (rate, 4 * blockSize), 0);
            host.stop (liveInput (rate, 8 * blockSize));
            ASSERT_FALSE (host.processor.hasSpares());
        }

        // The roll: its first blocks maybe still reported stopped (at the
        // roll's position), then playing on from there.
        Channels output;
        host.head.position = 0;
        host.head.playing = c.stoppedRollBlocks == 0;
        int block = 0;
        runBlocks (host.processor, input, blockSize, output, nullptr, &host.head, [&] (int index)
        {
            block = index;
            if (index == c.stoppedRollBlocks)
                host.head.playing = true;
        });
        busy = {};

        const int latency = host.processor.getLatencySamples();
        // The first 64 samples carry their energy, and the rest follows
        // within the resamplers' pass-band ripple.
        for (size_t ch = 0; ch < 2; ++ch)
        {
            double in = 0.0, out = 0.0;
            for (int i = 0; i < 64; ++i)
            {
                in += (double) input[ch][(size_t) i] * input[ch][(size_t) i];
                out += (double) output[ch][(size_t) (latency + i)] * output[ch][(size_t) (latency + i)];
            }
            EXPECT_NEAR (out / in, 1.0, 0.05) << "channel " << ch;
            float worst = 0.0f;
            for (int i = 64; i + latency < length; ++i)
                worst = std::max (worst, std::abs (output[ch][(size_t) (latency + i)] - input[ch][(size_t) i]));
            EXPECT_LT (worst, 2e-3f) << "channel " << ch;
        }
    }
}

//==============================================================================
// Every way to a fresh start, on the audio thread: no allocation, no lock.
TEST (Rolls, FreshStartsNeitherAllocateNorLock)
{
    if (! tarn::test::allocationCountingAvailable())
        GTEST_SKIP() << "allocation counting is not available in this build";

    const double rate = 48000.0;
    const auto input = music (rate, 0.5);
    struct Case
    {
        const char* name;
        bool nonRealtime;
    };
    for (const Case c : { Case { "render", true }, Case { "real time", false } })
    {
        SCOPED_TRACE (c.name);
        Host host (rate, c.nonRealtime);
        tarn::test::AllocationCounts counts;
        const auto first = host.current();
        host.roll (input, 0, &counts);
        host.waitForSpares();
        host.stop (liveInput (rate, 8 * blockSize), &counts);
        host.head.position = 0;
        host.roll (input, 0, &counts);              // swap, or crossfade then swap
        host.waitForSpares();
        host.stop (silence (16 * blockSize), &counts); // silence while stopped: swap
        host.roll (input, 0, &counts);
        {
            auto busy = tarn::ProcessorEngineAccess::holdBackSpareBuilding (host.processor);
            host.stop (liveInput (rate, 8 * blockSize), &counts);
            host.head.position = 0;
            host.roll (input, 0, &counts);          // (a spare, or the fallback)
            host.stop (liveInput (rate, 8 * blockSize), &counts);
            host.head.position = 0;
            host.roll (input, 0, &counts);          // no spare: the fallback
        }
        EXPECT_NE (host.current(), first);
        EXPECT_EQ (counts.allocations, 0u);
        EXPECT_EQ (counts.locks, 0u);
    }
}

//==============================================================================
TEST (Rolls, InRealTimeAResumeContinuesAndALocateStartsAfresh)
{
    const double rate = 48000.0;
    const auto input = music (rate, 0.25);
    const int length = (int) input[0].size() / blockSize * blockSize; // what runBlocks plays

    for (const bool positionsWhileStopped : { true, false })
    {
        SCOPED_TRACE (positionsWhileStopped ? "positions while stopped" : "no positions while stopped (LV2)");
        Host host (rate, false);
        host.head.reportsPositionWhileStopped = positionsWhileStopped;
        host.roll (input, 0);
        host.waitForSpares();

        // Paused with live input (the limiter sounds on), resumed where it
        // stopped: the same limiter goes on.
        const auto playing = host.current();
        host.stop (liveInput (rate, 4 * blockSize));
        host.roll (input, length);
        EXPECT_EQ (host.current(), playing);

        // Located while stopped, or played from elsewhere: a fresh start
        // (crossfaded in, the limiter sounded).
        host.stop (liveInput (rate, 4 * blockSize));
        host.roll (music (rate, 0.2), 0);
        EXPECT_NE (host.current(), playing);
    }
}

//==============================================================================
// Hosts the framework does not know (this test program is one): followed
// once their play head reports positions while playing.
TEST (Rolls, AnUnknownHostIsFollowedOnceItReportsPositionsWhilePlaying)
{
    const double rate = 48000.0;
    {
        Host host (rate);
        EXPECT_FALSE (host.processor.isHostSupported());
        host.stop (silence (4 * blockSize));
        EXPECT_FALSE (host.processor.isHostSupported()); // positions while stopped are not enough
        host.roll (quietMusic (rate, 0.1), 96000);
        EXPECT_TRUE (host.processor.isHostSupported());
        EXPECT_EQ (host.processor.getLimiter().getCurrentPosition(), 96000u + (std::uint64_t) blocksOf (0.1, rate));
    }
    {
        Host host (rate);
        host.head.reportsPosition = false;
        host.roll (quietMusic (rate, 0.1), 0);
        EXPECT_FALSE (host.processor.isHostSupported());
        EXPECT_EQ (host.processor.getLimiter().getCurrentPosition(), 0u);
        // The program that embeds it can still say so.
        host.processor.setTimelinePositionsSupplied (true);
        EXPECT_TRUE (host.processor.isHostSupported());
    }
}

//==============================================================================
// How the host cuts its blocks does not change the sound (a bounce and the
// playback it was judged on, in another block size, null): the automatic
// release's loudness measurement holds from the same sample whatever the
// blocks.
TEST (Rolls, TheBlockSizeDoesNotChangeTheSound)
{
    const double rate = 48000.0;
    const auto input = music (rate, 1.5);
    const int length = (int) input[0].size() / 4096 * 4096;

    auto render = [&] (int maxBlock, const std::vector<int>& pattern)
    {
        TarnLimiterAudioProcessor processor;
        processor.setNonRealtime (true);
        setPlain (processor, "Threshold", -3.0f);
        processor.prepareToPlay (rate, maxBlock);
        TestPlayHead head;
        processor.setPlayHead (&head);
        Channels output (2, std::vector<float> ((size_t) length));
        juce::AudioBuffer<float> buffer (2, maxBlock);
        juce::MidiBuffer midi;
        size_t next = 0;
        for (int start = 0; start < length;)
        {
            const int n = std::min (pattern[next++ % pattern.size()], length - start);
            buffer.setSize (2, n, false, false, true);
            for (int c = 0; c < 2; ++c)
                buffer.copyFrom (c, 0, input[(size_t) c].data() + start, n);
            processor.processBlock (buffer, midi);
            head.advance (n);
            for (int c = 0; c < 2; ++c)
                std::copy_n (buffer.getReadPointer (c), n, output[(size_t) c].begin() + start);
            start += n;
        }
        return output;
    };

    const auto reference = render (512, { 512 });
    EXPECT_TRUE (render (64, { 64 }) == reference);
    EXPECT_TRUE (render (1024, { 906, 118, 768, 256, 1024 }) == reference); // Ardour's split cycles
    EXPECT_TRUE (render (4096, { 1, 4096, 333, 17, 2048 }) == reference);
}
