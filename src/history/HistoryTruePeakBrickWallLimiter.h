#pragma once

#include "engine/BlockCollector.h"
#include "engine/BrickWallLimiter.h"
#include "engine/ResamplerChannel.h"
#include "history/HistoryStore.h"
#include "history/MeterWindows.h"
#include "history/OverRegions.h"
#include "history/SectorisedHistoryVector.h"

#include <boost/lockfree/spsc_queue.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <vector>

namespace tarn
{

/** One 20 ms measurement: the host position at the end of its block and a dB value. */
struct HistoryPoint
{
    std::uint64_t position;
    float value;
};

/** The four recorded series; the first, second and fourth also have meter windows. */
enum class HistorySeries
{
    limitedLevel,
    gainReduction,
    threshold,
    outputLevel
};

// The engine object the plug-in owns: the brick-wall limiter running at d
// times the host rate, with one upsampler and one downsampler per channel
// around it, so that peaks between the host's samples are limited too.
//
// processBlock works in place on the host's buffers and returns how many
// valid samples it left at the start of each channel: fewer than it was given
// only while the resamplers and the lookahead fill after construction or
// reset(), and exactly as many from then on. The shortfall adds up to
// latencySamples(), the delay a click sees from input to output.
//
// Recording. Every 20 ms of host time (one slot of the series' grid: spu host
// samples, d * spu oversampled samples) three collectors measure the limited
// signal, the applied gain and the output, and queue one point per series and
// one per channel into lock-free rings, stamped with the host position at the
// end of the block. The position runs ahead of the audio it describes by the
// latency; readers subtract it. A worker thread (or runWorkerPass, for a
// limiter built without one) drains the rings every 20 ms into the series at
// the slot of each position, so replaying a passage overwrites its history:
// remetering. It also feeds the meter windows and the over-region list.
//
// Fresh signal path. A limiter built by makeFreshSignalPath shares the
// history of the one it was made from (the HistoryStore) but has a signal
// path of its own in exactly the state of a newly built limiter. Swapping it
// in for the old one is a complete reset that keeps the history: the
// processor prepares one on a thread where building may allocate and swaps
// it in on the audio thread.
//
// Leading silence. Until a limiter has been given its first sample that is
// not digital silence (isPristine), it does not run its signal path: a
// limiter fed only zeros would only put out zeros, but its state would
// depend on how many it was given (the period detector's count, the
// loudness block's fill, the resamplers' phase). It advances its position
// and records silence instead, and returns no valid samples (the caller
// puts silence there). At the first sound it starts its signal path with a
// run-in of latencySamples() of silence standing for the samples before the
// sound, so that what the filters and the lookahead put out ahead of the
// sound comes out too, lined up as always. Whatever length of silence came
// first, the output from the first sound on is the same, sample for sample.
//
// Threads: processBlock, setTimelinePosition, startRecording, stopRecording
// and the setters belong to the audio thread, which neither allocates nor
// locks in them. The getters, the series, windows and over regions may be
// read from any thread. A worker failure (for example a position beyond the
// series' capacity) is kept by this limiter and raised by every later
// processBlock; other limiters are not affected.
class HistoryTruePeakBrickWallLimiter : public BrickWallLimiter
{
public:
    static constexpr std::size_t pointRingCapacity = 3000; // 60 s of points
    static constexpr float floorDb = -120.0f;

    enum class WorkerMode
    {
        ownThread, // a worker thread drains the rings every 20 ms
        manual     // nothing drains them but runWorkerPass (tests, offline use)
    };

    HistoryTruePeakBrickWallLimiter (int maxBlockSize, int numChannels, uint16_t meterWindowMs,
                                     uint64_t initialMaxPosition, float sampleRate,
                                     float lookaheadMs = 9.0f, float averagingMs = 4.0f,
                                     WorkerMode workerMode = WorkerMode::ownThread);

    // Stops the worker and returns only once it has ended.
    ~HistoryTruePeakBrickWallLimiter() override;

    // A limiter built with the same arguments as source that shares its
    // history (series, over regions, meter windows, largest position): its
    // own signal path is new, in the state of a newly built limiter, with
    // source's threshold and its position. It runs a worker of its own. Any
    // thread but the audio thread.
    static std::shared_ptr<HistoryTruePeakBrickWallLimiter> makeFreshSignalPath (const HistoryTruePeakBrickWallLimiter& source);

    // What makeFreshSignalPath needs of source, taken quickly (it shares the
    // history), so that the building may happen after source is gone.
    struct FreshSignalPath
    {
        int maxBlockSize, numChannels;
        uint16_t meterWindowMs;
        std::shared_ptr<HistoryStore> store;
        float sampleRate, lookaheadMs, averagingMs;
        WorkerMode workerMode;
        double thresholdDb;
        std::uint64_t position;

        std::shared_ptr<HistoryTruePeakBrickWallLimiter> build() const;
    };
    static FreshSignalPath freshSignalPathOf (const HistoryTruePeakBrickWallLimiter& source);

    // Whether other shares this limiter's history (one was made from the
    // other by makeFreshSignalPath). Any thread.
    bool sharesHistoryWith (const HistoryTruePeakBrickWallLimiter& other) const noexcept { return store == other.store; }

    // True until the limiter has been given a sample that is not silence
    // (see Leading silence above): its signal path is still in the state it
    // was built in. Audio thread.
    bool isPristine() const noexcept { return pristine; }

    // Of the valid samples the last processBlock returned, how many (the
    // first ones) came from the run-in, standing for the time before the
    // first sound: a path that crossfades this limiter in counts its
    // warm-up without them. Audio thread.
    int getLastLeadIn() const noexcept { return lastLeadIn; }

    // Called on the worker thread after each of its passes (every 20 ms, and
    // when woken), outside its locks; for housekeeping that must not wait
    // for the message thread. Setting it waits for a call in progress.
    void setWorkerPassCallback (std::function<void()> callback);

    // Raises the worker's stored error, if any, before processing anything.
    int processBlock (int numSamples, float** channels);

    // Recording control, audio thread. setTimelinePosition realigns the
    // measurement grid only when the position differs from the current one
    // (in steady playback processBlock has already advanced it to there).
    void setTimelinePosition (std::uint64_t position) noexcept;
    // Drops the points still queued that were measured while not recording
    // (what was recorded before is stored), then records.
    void startRecording() noexcept;
    // What the lookahead still holds of the take comes out after the stop:
    // the slots it completes up to the position the host stopped at are
    // recorded as part of the take.
    void stopRecording() noexcept;

    // Takes over where other stands in the recording (a fresh signal path
    // replacing it, which shares its history): its position, the running
    // positions of the measurements and the 20 ms slot they are filling, so
    // that the slot in progress is completed by this limiter and recorded
    // once, and a point noted while stopped goes where other's would. Ends
    // running beside. What other still has queued is stored before anything
    // this limiter measures (see HistoryStore::handovers). Audio thread, with
    // other not running from then on.
    void continueFrom (const HistoryTruePeakBrickWallLimiter& other) noexcept;

    // While set, the limiter runs beside the one in use (which it is being
    // crossfaded in for): what it measures feeds the meter windows only,
    // never the series. Audio thread.
    void setRunningBeside (bool isBeside) noexcept { beside.store (isBeside, std::memory_order_relaxed); }
    bool isRunningBeside() const noexcept { return beside.load (std::memory_order_relaxed); }

    // Besides the base setter, notes the old threshold so that the block in
    // which the threshold changed records the higher of the two.
    void setThresholdDb (float dB) noexcept;

    // Message thread.
    void copyHistoryFrom (const HistoryTruePeakBrickWallLimiter& other);
    const SectorisedHistoryVector& getSeries (HistorySeries kind) const noexcept;
    SectorisedHistoryVector& getSeries (HistorySeries kind) noexcept;
    float windowPeak (HistorySeries kind) const;
    float channelWindowPeak (HistorySeries kind, int channel) const;
    std::vector<OverRegion> copyOverRegions() const { return overRegions.copy(); }
    // Appends regions read from a saved session (see OverRegions::append).
    void restoreOverRegions (const std::vector<OverRegion>& restored) { overRegions.append (restored); }

    std::uint64_t getMaxPosition() const noexcept { return maxPosition.load (std::memory_order_relaxed); }
    std::uint64_t getCurrentPosition() const noexcept { return currentPosition.load (std::memory_order_relaxed); }
    bool isRecording() const noexcept { return recording.load (std::memory_order_relaxed); }

    // One pass of the worker over the rings; for a limiter built with
    // WorkerMode::manual (does nothing otherwise). A failure is stored as the
    // worker's would be.
    void runWorkerPass();

    // Waits until every point queued before the call is stored in the
    // series, the meter windows and the over regions: wakes the worker and
    // waits for a pass that starts after the call (a pass takes well under a
    // millisecond). False when the worker has failed or ended, or when the
    // timeout passed first. A manual-mode limiter runs the pass itself.
    // Any thread but the audio thread and the worker; the audio thread must
    // not be queueing points for this limiter concurrently if the caller
    // wants them all (what it queues meanwhile may or may not be stored).
    bool waitUntilStored (std::chrono::milliseconds timeout = std::chrono::milliseconds (5000));

    // Whether the worker failed; processBlock then raises its error.
    bool hasWorkerFailed() const noexcept { return workerFailed.load (std::memory_order_acquire); }

    // Called on the worker thread as it ends (tests observe the shutdown with it).
    void setWorkerFinishedCallback (std::function<void()> callback);

    // Host samples per 20 ms slot, and the collectors' block (d times that).
    std::uint64_t getSamplesPerSlot() const noexcept { return samplesPerSlot; }
    int getCollectorBlockSize() const noexcept { return limitedCollector.getBlockSize(); }
    std::size_t getMeterWindowCapacity() const noexcept { return limitedWindow.capacity(); }

    int latencySamples() const noexcept { return latency; }

    // A number no other history of this process had before: tells a reader
    // that the history it remembers was replaced, even by one that happens
    // to live at the same address. Limiters that share their history (see
    // makeFreshSignalPath) have the same serial.
    std::uint64_t getSerial() const noexcept { return serial; }

    void reset() override;

    int getWarmup() const noexcept { return warmup.load (std::memory_order_relaxed); }
    float getHostSampleRate() const noexcept { return hostSampleRate; }
    int getHostBlockSize() const noexcept { return hostBlockSize; }
    float getLookaheadMs() const noexcept { return lookaheadMs; }
    float getAveragingMs() const noexcept { return averagingMs; }

    const ResamplerChannel& getUpsampler (int channel) const { return *upsamplers[(size_t) channel]; }
    const ResamplerChannel& getDownsampler (int channel) const { return *downsamplers[(size_t) channel]; }

    // The oversampled buffers of the last block: the limited signal before
    // post gain, the output after it and the applied gain.
    const float* getLimitedBuffer (int channel) const noexcept { return upsampledPointers[(size_t) channel]; }
    const float* getOutputBuffer (int channel) const noexcept { return outputPointers[(size_t) channel]; }
    const float* getGainBuffer (int channel) const noexcept { return gainPointers[(size_t) channel]; }

private:
    struct QueuedPoint
    {
        HistoryPoint point;
        std::uint32_t generation; // startRecording count when it was queued
        bool recorded;            // measured as part of a take
        bool aside;               // measured running beside the limiter in use
    };

    using PointRing = boost::lockfree::spsc_queue<QueuedPoint>;

    HistoryTruePeakBrickWallLimiter (int maxBlockSize, int numChannels, uint16_t meterWindowMs,
                                     std::shared_ptr<HistoryStore> store, float sampleRate,
                                     float lookaheadMs, float averagingMs, WorkerMode workerMode);

    int processPiece (int numSamples, float** channels);
    int processAfterLeadingSilence (int numSamples, float** channels);
    int limitInSteps (int upsampled);
    void passSilence (int hostSamples) noexcept;

    void limitedBlock (int n, float** channels) noexcept;
    void gainBlock (int n, float** channels) noexcept;
    void outputBlock (int n, float** channels) noexcept;
    float levelPoints (int n, float** channels, std::uint64_t position, bool recorded, std::vector<std::unique_ptr<PointRing>>& perChannel) noexcept;
    void queue (PointRing& ring, std::uint64_t position, float value, bool recorded) noexcept;
    bool advance (std::uint64_t& runningPosition, int n) noexcept;

    void workerLoop();
    void workerPass();
    void waitForReplacedLimiter();
    void storeWorkerError (std::exception_ptr error) noexcept;
    std::uint64_t indexOf (const SectorisedHistoryVector& series, std::uint64_t position) const;
    bool isCurrent (const QueuedPoint& point) const noexcept;

    // Recording hooks, called on the audio thread in this order per piece.
    void advanceRecordingPosition (int hostSamples) noexcept;
    void recordLimitedAndOutput (int oversampledSamples) noexcept;
    void recordGain (int oversampledSamples) noexcept;

    // The history, first: the references below are bound to it.
    const std::shared_ptr<HistoryStore> store;
    const std::uint64_t serial;
    const std::uint16_t meterWindowMs;
    const float hostSampleRate;
    const int hostBlockSize;
    const float lookaheadMs;
    const float averagingMs;

    std::vector<std::unique_ptr<ResamplerChannel>> upsamplers;
    std::vector<std::unique_ptr<ResamplerChannel>> downsamplers;

    std::vector<AlignedVector<float>> upsampledBuffers;
    std::vector<AlignedVector<float>> outputBuffers;
    std::vector<AlignedVector<float>> gainBuffers;
    std::vector<float*> upsampledPointers;
    std::vector<float*> outputPointers;
    std::vector<float*> gainPointers;
    std::vector<float*> pieceChannels;
    std::vector<float*> laterChannels;
    std::vector<float*> offsetPointers;
    std::vector<float*> stepIo, stepGain, stepOut;
    std::int64_t limitedStream = 0; // oversampled samples given to the limiter since it started
    // The run-in of a starting signal path (see processBlock): its input and
    // what it puts out, and what of it the recording leaves out.
    std::vector<AlignedVector<float>> runInBuffers;
    std::vector<AlignedVector<float>> runInOutput;
    std::vector<float*> runInPointers;
    int hostSamplesToIgnore = 0;
    int leadInToCome = 0;
    int lastLeadIn = 0;
    std::int64_t oversampledToDrop = 0;
    int gainDrop = 0;
    bool pristine = true;

    std::atomic<int> warmup { 0 };
    int latency = 0;

    // Recording. The future comes first so that it is released last.
    std::future<void> worker;

    SectorisedHistoryVector &limitedLevel, &gainReduction, &threshold, &outputLevel;
    const std::uint64_t samplesPerSlot;
    OverRegions& overRegions;

    BlockCollector limitedCollector, gainCollector, outputCollector;

    std::atomic<bool> thresholdChanged { false };
    double previousThresholdDb = 0.0;

    std::atomic<std::uint64_t>& maxPosition;
    std::atomic<std::uint64_t> currentPosition { 0 };
    std::uint64_t limitedPosition = 0, gainPosition = 0, outputPosition = 0;
    // After a stop, the oversampled position up to which the measurements
    // still belong to the take (its end, still in the lookahead then).
    std::uint64_t takeEnd = 0;
    std::atomic<bool> beside { false };
    // The hand-over at which this limiter took over (0: none), and the one at
    // which a fresh path took its place; the worker's own record of what it
    // has waited for and reported.
    std::atomic<std::uint64_t> tookOverAt { 0 };
    mutable std::atomic<std::uint64_t> retiredAt { 0 };
    std::uint64_t predecessorsStored = 0;
    std::uint64_t drainReported = 0;

    PointRing limitedPoints, gainReductionPoints, thresholdPoints, outputPoints;
    std::vector<std::unique_ptr<PointRing>> limitedChannelPoints, gainReductionChannelPoints, outputChannelPoints;
    std::atomic<std::uint32_t> pointGeneration { 0 };

    MeterWindows &limitedWindow, &gainReductionWindow, &outputWindow;
    MeterWindows &limitedChannelWindows, &gainReductionChannelWindows, &outputChannelWindows;

    std::atomic<bool> running { true };
    std::atomic<bool> recording { true };
    const WorkerMode workerMode;

    std::exception_ptr storedError;
    std::atomic<bool> workerFailed { false };

    // The worker's schedule, under wakeMutex: it sleeps on wake between
    // passes, and announces every finished pass on passDone.
    std::mutex wakeMutex;
    std::condition_variable wake;
    std::condition_variable passDone;
    std::uint64_t passesStarted = 0;
    std::uint64_t passesCompleted = 0;
    bool wakeRequested = false;
    bool workerEnded = false;
    std::function<void()> workerFinished;

    // Under passCallbackMutex.
    std::mutex passCallbackMutex;
    std::function<void()> workerPassDone;
};

} // namespace tarn
