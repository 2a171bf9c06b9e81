#include "history/HistoryTruePeakBrickWallLimiter.h"

#include <algorithm>
#include <cfloat>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <utility>

namespace tarn
{

namespace
{
    constexpr float minusInfinity = -std::numeric_limits<float>::infinity();

    // The largest magnitude in x, from 0, or the smallest, from 1; a NaN never
    // wins. Sixteen running values side by side, combined at the end: one
    // running value is a chain the compiler may not reorder into vectors.
    template <bool Largest>
    float extremeMagnitude (const float* x, int n) noexcept
    {
        constexpr int lanes = 16;
        constexpr float start = Largest ? 0.0f : 1.0f;
        float lane[lanes];
        std::fill_n (lane, lanes, start);

        auto better = [] (float a, float b) { return Largest ? (a > b ? a : b) : (a < b ? a : b); };

        int i = 0;
        for (; i + lanes <= n; i += lanes)
            for (int k = 0; k < lanes; ++k)
                lane[k] = better (std::abs (x[i + k]), lane[k]);

        float result = start;
        for (int k = 0; k < lanes; ++k)
            result = better (lane[k], result);
        for (; i < n; ++i)
            result = better (std::abs (x[i]), result);
        return result;
    }

    // Digital silence: zero, or what the signal path would turn into zero.
    inline bool isSilent (float x) noexcept
    {
        return x == 0.0f || ! (std::abs (x) <= FLT_MAX);
    }
}

HistoryTruePeakBrickWallLimiter::HistoryTruePeakBrickWallLimiter (int maxBlockSize, int numChannelsToUse,
                                                                  uint16_t meterWindowMsToUse,
                                                                  uint64_t initialMaxPosition,
                                                                  float sampleRate,
                                                                  float lookaheadMsToUse,
                                                                  float averagingMsToUse,
                                                                  WorkerMode workerModeToUse)
    : HistoryTruePeakBrickWallLimiter (maxBlockSize, numChannelsToUse, meterWindowMsToUse,
                                       std::make_shared<HistoryStore> (sampleRate, std::max (1, numChannelsToUse),
                                                                       meterWindowMsToUse, initialMaxPosition),
                                       sampleRate, lookaheadMsToUse, averagingMsToUse, workerModeToUse)
{
}

HistoryTruePeakBrickWallLimiter::HistoryTruePeakBrickWallLimiter (int maxBlockSize, int numChannelsToUse,
                                                                  uint16_t meterWindowMsToUse,
                                                                  std::shared_ptr<HistoryStore> sharedStore,
                                                                  float sampleRate,
                                                                  float lookaheadMsToUse,
                                                                  float averagingMsToUse,
                                                                  WorkerMode workerModeToUse)
    : BrickWallLimiter (maxBlockSize, numChannelsToUse, sampleRate, lookaheadMsToUse, averagingMsToUse),
      store (std::move (sharedStore)),
      serial (store->serial),
      meterWindowMs (meterWindowMsToUse),
      hostSampleRate (sampleRate),
      hostBlockSize (std::max (1, maxBlockSize)),
      lookaheadMs (lookaheadMsToUse),
      averagingMs (averagingMsToUse),
      limitedLevel (store->limitedLevel),
      gainReduction (store->gainReduction),
      threshold (store->threshold),
      outputLevel (store->outputLevel),
      samplesPerSlot (store->samplesPerSlot),
      overRegions (store->overRegions),
      // One slot of oversampled signal per block, so that every block ends on
      // the series' grid at any rate.
      limitedCollector ((int) ((std::uint64_t) factor * samplesPerSlot), numChannels),
      gainCollector ((int) ((std::uint64_t) factor * samplesPerSlot), numChannels),
      outputCollector ((int) ((std::uint64_t) factor * samplesPerSlot), numChannels),
      maxPosition (store->maxPosition),
      limitedPoints (pointRingCapacity),
      gainReductionPoints (pointRingCapacity),
      thresholdPoints (pointRingCapacity),
      outputPoints (pointRingCapacity),
      limitedWindow (store->limitedWindow),
      gainReductionWindow (store->gainReductionWindow),
      outputWindow (store->outputWindow),
      limitedChannelWindows (store->limitedChannelWindows),
      gainReductionChannelWindows (store->gainReductionChannelWindows),
      outputChannelWindows (store->outputChannelWindows),
      workerMode (workerModeToUse)
{
    const double hostRate = (double) sampleRate;
    const double oversampled = (double) factor * hostRate;
    const auto channels = (size_t) numChannels;

    for (size_t c = 0; c < channels; ++c)
    {
        upsamplers.push_back (std::make_unique<ResamplerChannel> (hostRate, oversampled, hostBlockSize));
        downsamplers.push_back (std::make_unique<ResamplerChannel> (oversampled, hostRate, maxOversampledBlock));
    }

    upsampledBuffers.assign (channels, AlignedVector<float> ((size_t) maxOversampledBlock));
    outputBuffers.assign (channels, AlignedVector<float> ((size_t) maxOversampledBlock));
    gainBuffers.assign (channels, AlignedVector<float> ((size_t) maxOversampledBlock));

    for (size_t c = 0; c < channels; ++c)
    {
        upsampledPointers.push_back (upsampledBuffers[c].data());
        outputPointers.push_back (outputBuffers[c].data());
        gainPointers.push_back (gainBuffers[c].data());
    }

    pieceChannels.resize (channels);
    laterChannels.resize (channels);
    offsetPointers.resize (channels);
    stepIo.resize (channels);
    stepGain.resize (channels);
    stepOut.resize (channels);
    runInBuffers.assign (channels, AlignedVector<float> ((size_t) hostBlockSize));
    for (auto& buffer : runInBuffers)
        runInPointers.push_back (buffer.data());

    // Each stage is stream-aligned and only withholds output while it
    // fills: the upsampler for upLatency host samples, the lookahead for
    // lookaheadDelay() oversampled samples, the downsampler until it has
    // downLatency oversampled samples beyond the one it outputs. Output j of
    // the downsampler is oversampled sample j * d, so the host sees
    //   upLatency + ceil ((lookaheadDelay + 1 + downLatency) / d) - 1
    // samples of delay in all.
    const int upLatency = upsamplers.back()->latency();
    const int downLatency = downsamplers.back()->latency();
    const int oversampledDelay = (int) lookaheadDelay() + 1 + downLatency;
    latency = upLatency + (oversampledDelay + factor - 1) / factor - 1;
    runInOutput.assign (channels, AlignedVector<float> ((size_t) std::max (1, latency)));

    for (size_t c = 0; c < channels; ++c)
    {
        limitedChannelPoints.push_back (std::make_unique<PointRing> (pointRingCapacity * channels));
        gainReductionChannelPoints.push_back (std::make_unique<PointRing> (pointRingCapacity * channels));
        outputChannelPoints.push_back (std::make_unique<PointRing> (pointRingCapacity * channels));
    }

    limitedCollector.addCallback ([this] (int n, float** data) { limitedBlock (n, data); });
    gainCollector.addCallback ([this] (int n, float** data) { gainBlock (n, data); });
    outputCollector.addCallback ([this] (int n, float** data) { outputBlock (n, data); });

    // Last, once everything the worker touches exists.
    if (workerMode == WorkerMode::ownThread)
        worker = std::async (std::launch::async, [this] { workerLoop(); });
}

HistoryTruePeakBrickWallLimiter::~HistoryTruePeakBrickWallLimiter()
{
    {
        std::lock_guard<std::mutex> lock (wakeMutex);
        running.exchange (false);
    }

    wake.notify_all();

    if (worker.valid())
        worker.wait();
}

HistoryTruePeakBrickWallLimiter::FreshSignalPath HistoryTruePeakBrickWallLimiter::freshSignalPathOf (const HistoryTruePeakBrickWallLimiter& source)
{
    return { source.hostBlockSize, source.numChannels, source.meterWindowMs, source.store,
             source.hostSampleRate, source.lookaheadMs, source.averagingMs, source.workerMode,
             source.getThresholdDb(), source.getCurrentPosition() };
}

std::shared_ptr<HistoryTruePeakBrickWallLimiter> HistoryTruePeakBrickWallLimiter::FreshSignalPath::build() const
{
    std::shared_ptr<HistoryTruePeakBrickWallLimiter> fresh (
        new HistoryTruePeakBrickWallLimiter (maxBlockSize, numChannels, meterWindowMs, store,
                                             sampleRate, lookaheadMs, averagingMs, workerMode));
    fresh->setThresholdImmediately (thresholdDb);
    fresh->setTimelinePosition (position);
    return fresh;
}

std::shared_ptr<HistoryTruePeakBrickWallLimiter> HistoryTruePeakBrickWallLimiter::makeFreshSignalPath (const HistoryTruePeakBrickWallLimiter& source)
{
    return freshSignalPathOf (source).build();
}

int HistoryTruePeakBrickWallLimiter::processBlock (int numSamples, float** channels)
{
    if (workerFailed.load (std::memory_order_acquire))
        std::rethrow_exception (storedError);

    lastLeadIn = 0;
    if (numSamples <= 0)
        return 0;

    if (! pristine)
    {
        const int produced = processAfterLeadingSilence (numSamples, channels);
        lastLeadIn = std::min (produced, leadInToCome);
        leadInToCome -= lastLeadIn;
        return produced;
    }

    // Leading silence passes without touching the signal path.
    int quiet = 0;
    while (quiet < numSamples)
    {
        bool silent = true;
        for (int c = 0; c < numChannels && silent; ++c)
            silent = isSilent (channels[c][quiet]);
        if (! silent)
            break;
        ++quiet;
    }

    for (int done = 0; done < quiet; done += hostBlockSize)
        passSilence (std::min (hostBlockSize, quiet - done));

    if (quiet == numSamples)
        return 0;

    // The signal path starts: first a run-in of latency samples of silence,
    // which stand for the host samples just before the first sound (they
    // were silence, or came before the stream), so that what the filters
    // and the lookahead put out ahead of that sound comes out too; then the
    // rest of the block. The run-in is not host time: the recording position
    // does not advance for it and its measurements are not recorded (the
    // silence it stands for was, by passSilence). The path withholds exactly
    // its latency, so the run-in itself puts out nothing and the first sound
    // leaves latency samples after it came in, as always.
    pristine = false;
    hostSamplesToIgnore = latency;
    leadInToCome = latency;
    oversampledToDrop = (std::int64_t) latency * factor;

    int runInProduced = 0;
    for (int remaining = latency; remaining > 0;)
    {
        const int k = std::min (hostBlockSize, remaining);
        for (int c = 0; c < numChannels; ++c)
            std::fill_n (runInPointers[(size_t) c], k, 0.0f);
        const int produced = processAfterLeadingSilence (k, runInPointers.data());
        // (Only should the path ever withhold less than its latency.)
        for (int c = 0; c < numChannels; ++c)
            std::copy_n (runInPointers[(size_t) c], produced, runInOutput[(size_t) c].data() + runInProduced);
        runInProduced += produced;
        remaining -= k;
    }

    for (size_t c = 0; c < laterChannels.size(); ++c)
        laterChannels[c] = channels[c] + quiet;

    const int produced = processAfterLeadingSilence (numSamples - quiet, laterChannels.data());

    // Packed at the start of the channels, in order.
    for (size_t c = 0; c < laterChannels.size(); ++c)
    {
        std::copy_n (laterChannels[c], produced, channels[c] + runInProduced);
        std::copy_n (runInOutput[c].data(), runInProduced, channels[c]);
    }

    lastLeadIn = std::min (runInProduced + produced, leadInToCome);
    leadInToCome -= lastLeadIn;
    return runInProduced + produced;
}

// The limiter over the upsampled block, in steps that begin at the sample
// completing each 600 ms loudness measurement: a measurement then holds from
// that sample on, wherever the host's blocks begin and end, and the output
// does not depend on how the host cuts its blocks.
int HistoryTruePeakBrickWallLimiter::limitInSteps (int upsampled)
{
    const auto loudnessBlock = (std::int64_t) std::max (1, getLoudnessBlockSize());
    int done = 0, limited = 0;

    while (done < upsampled)
    {
        const auto untilMeasurement = (int) ((loudnessBlock - 1 - limitedStream % loudnessBlock) % loudnessBlock);
        const int step = std::min (upsampled - done, untilMeasurement > 0 ? untilMeasurement : (int) std::min<std::int64_t> (loudnessBlock, upsampled - done));

        for (int c = 0; c < numChannels; ++c)
        {
            stepIo[(size_t) c] = upsampledPointers[(size_t) c] + done;
            stepGain[(size_t) c] = gainPointers[(size_t) c] + done;
            stepOut[(size_t) c] = outputPointers[(size_t) c] + done;
        }

        const int valid = process (step, stepIo.data(), stepGain.data(), stepOut.data());

        // Each step's valid samples are packed at its start: behind the
        // previous steps' (never ahead of where they were written).
        if (limited != done)
            for (int c = 0; c < numChannels; ++c)
            {
                std::memmove (upsampledPointers[(size_t) c] + limited, stepIo[(size_t) c], (size_t) valid * sizeof (float));
                std::memmove (gainPointers[(size_t) c] + limited, stepGain[(size_t) c], (size_t) valid * sizeof (float));
                std::memmove (outputPointers[(size_t) c] + limited, stepOut[(size_t) c], (size_t) valid * sizeof (float));
            }

        limited += valid;
        done += step;
        limitedStream += step;
    }

    return limited;
}

void HistoryTruePeakBrickWallLimiter::passSilence (int n) noexcept
{
    // What the signal path would have done with n host samples of silence,
    // as far as anyone outside it can see: the warm-up and the recording
    // position advance, and the recorders measure silence (an upsampler
    // given n host samples gives the limiter d * n), which the path would
    // have put out in any case.
    const int currentWarmup = warmup.load (std::memory_order_relaxed);
    if (currentWarmup < latency)
        warmup.store (std::min (latency, currentWarmup + n), std::memory_order_relaxed);

    advanceRecordingPosition (n);

    const int oversampled = n * factor;
    for (int c = 0; c < numChannels; ++c)
    {
        std::fill_n (upsampledPointers[(size_t) c], oversampled, 0.0f);
        std::fill_n (outputPointers[(size_t) c], oversampled, 0.0f);
        std::fill_n (gainPointers[(size_t) c], oversampled, 1.0f);
    }

    recordLimitedAndOutput (oversampled);
    recordGain (oversampled);
}

int HistoryTruePeakBrickWallLimiter::processAfterLeadingSilence (int numSamples, float** channels)
{

    if (numSamples <= hostBlockSize)
        return processPiece (numSamples, channels);

    // A block larger than prepared is processed in prepared-size pieces; the
    // valid output of each piece is packed behind that of the previous ones.
    int written = 0;

    for (int offset = 0; offset < numSamples; offset += hostBlockSize)
    {
        const int pieceLength = std::min (hostBlockSize, numSamples - offset);

        for (size_t c = 0; c < pieceChannels.size(); ++c)
            pieceChannels[c] = channels[c] + offset;

        const int produced = processPiece (pieceLength, pieceChannels.data());

        if (written != offset)
            for (size_t c = 0; c < pieceChannels.size(); ++c)
                std::copy_n (channels[c] + offset, produced, channels[c] + written);

        written += produced;
    }

    return written;
}

int HistoryTruePeakBrickWallLimiter::processPiece (int n, float** channels)
{
    const int currentWarmup = warmup.load (std::memory_order_relaxed);
    if (currentWarmup < latency)
        warmup.store (std::min (latency, currentWarmup + n), std::memory_order_relaxed);

    advanceRecordingPosition (n);

    // A non-finite host sample would ring through the upsampler's filter for
    // its whole length; it carries no signal, so it enters as silence.
    for (int c = 0; c < numChannels; ++c)
    {
        float* data = channels[c];
        for (int i = 0; i < n; ++i)
            data[i] = std::abs (data[i]) <= FLT_MAX ? data[i] : 0.0f;
    }

    int upsampled = 0;

    for (int c = 0; c < numChannels; ++c)
    {
        upsampled = upsamplers[(size_t) c]->process (channels[c], upsampledPointers[(size_t) c], n, maxOversampledBlock);

        if (upsampled > maxOversampledBlock)
            throw std::runtime_error ("Buffer overflow in UpsampledChannelDataBuffer happend");
    }

    const int limited = limitInSteps (upsampled);

    recordLimitedAndOutput (limited);

    int written = numChannels > 0 ? 0 : n;

    for (int c = 0; c < numChannels; ++c)
    {
        written = downsamplers[(size_t) c]->process (outputPointers[(size_t) c], channels[c], limited, n);

        if (written > n)
            throw std::runtime_error ("Buffer overflow in channelData happend during downsampling limited signal");
    }

    recordGain (limited);

    return written;
}

void HistoryTruePeakBrickWallLimiter::reset()
{
    limitedStream = 0;
    leadInToCome = 0;
    for (auto& resampler : upsamplers)
        resampler->clear();

    for (auto& resampler : downsamplers)
        resampler->clear();

    BrickWallLimiter::reset();
}

//==============================================================================
// Recording, audio thread.

void HistoryTruePeakBrickWallLimiter::advanceRecordingPosition (int hostSamples) noexcept
{
    if (hostSamplesToIgnore > 0)
    {
        const int ignored = std::min (hostSamples, hostSamplesToIgnore);
        hostSamplesToIgnore -= ignored;
        hostSamples -= ignored;
    }

    if (hostSamples <= 0 || ! recording.load (std::memory_order_relaxed))
        return;

    const std::uint64_t position = currentPosition.load (std::memory_order_relaxed) + (std::uint64_t) hostSamples;
    currentPosition.store (position, std::memory_order_relaxed);

    store->raiseMaxPosition (position);
}

void HistoryTruePeakBrickWallLimiter::recordLimitedAndOutput (int oversampledSamples) noexcept
{
    // The output of the run-in is not recorded (see processBlock).
    gainDrop = (int) std::min<std::int64_t> (oversampledSamples, oversampledToDrop);
    if (gainDrop == 0)
    {
        limitedCollector.push (oversampledSamples, upsampledPointers.data());
        outputCollector.push (oversampledSamples, outputPointers.data());
        return;
    }

    for (int c = 0; c < numChannels; ++c)
        offsetPointers[(size_t) c] = upsampledPointers[(size_t) c] + gainDrop;
    limitedCollector.push (oversampledSamples - gainDrop, offsetPointers.data());
    for (int c = 0; c < numChannels; ++c)
        offsetPointers[(size_t) c] = outputPointers[(size_t) c] + gainDrop;
    outputCollector.push (oversampledSamples - gainDrop, offsetPointers.data());
}

void HistoryTruePeakBrickWallLimiter::recordGain (int oversampledSamples) noexcept
{
    if (gainDrop == 0)
    {
        gainCollector.push (oversampledSamples, gainPointers.data());
        return;
    }

    for (int c = 0; c < numChannels; ++c)
        offsetPointers[(size_t) c] = gainPointers[(size_t) c] + gainDrop;
    gainCollector.push (oversampledSamples - gainDrop, offsetPointers.data());
    oversampledToDrop -= gainDrop;
    gainDrop = 0;
}

void HistoryTruePeakBrickWallLimiter::setTimelinePosition (std::uint64_t position) noexcept
{
    if (position == currentPosition.load (std::memory_order_relaxed))
        return;

    // A slot completed right where the host left is recorded before the
    // collectors start over.
    for (auto* collector : { &limitedCollector, &gainCollector, &outputCollector })
        collector->deliverCompleteBlock();

    // All three collectors share one block size, so one skip lines them all
    // up with the next slot boundary of the host's timeline.
    const auto blockSize = (std::uint64_t) limitedCollector.getBlockSize();
    const std::uint64_t p = (std::uint64_t) factor * position;
    const std::uint64_t remainder = p % blockSize;
    const std::uint64_t skip = remainder == 0 ? 0 : blockSize - remainder;

    currentPosition.store (position, std::memory_order_relaxed);
    store->raiseMaxPosition (position);

    limitedPosition = gainPosition = outputPosition = p + skip;
    takeEnd = 0;

    for (auto* collector : { &limitedCollector, &gainCollector, &outputCollector })
    {
        collector->restartBlock();
        collector->setSkip ((int) skip);
    }
}

void HistoryTruePeakBrickWallLimiter::startRecording() noexcept
{
    warmup.store (0, std::memory_order_relaxed);
    // The worker drops every point of an earlier generation that was not
    // recorded (what the meters saw while stopped): that empties the rings of
    // them without this thread consuming from them. The end of the take
    // before may still be queued; it is stored.
    pointGeneration.fetch_add (1, std::memory_order_release);
    recording.store (true, std::memory_order_relaxed);
}

void HistoryTruePeakBrickWallLimiter::stopRecording() noexcept
{
    if (recording.load (std::memory_order_relaxed))
        takeEnd = (std::uint64_t) factor * currentPosition.load (std::memory_order_relaxed);
    warmup.store (0, std::memory_order_relaxed);
    recording.store (false, std::memory_order_relaxed);
}

void HistoryTruePeakBrickWallLimiter::continueFrom (const HistoryTruePeakBrickWallLimiter& other) noexcept
{
    const auto position = other.getCurrentPosition();
    currentPosition.store (position, std::memory_order_relaxed);
    store->raiseMaxPosition (position);
    limitedPosition = other.limitedPosition;
    gainPosition = other.gainPosition;
    outputPosition = other.outputPosition;
    takeEnd = other.takeEnd;
    limitedCollector.continueFrom (other.limitedCollector);
    gainCollector.continueFrom (other.gainCollector);
    outputCollector.continueFrom (other.outputCollector);
    setRunningBeside (false);

    // Released after other's last point was queued: its worker, reading this
    // at the start of a pass, pops all of them in that pass.
    const auto handover = store->handovers.fetch_add (1, std::memory_order_acq_rel) + 1;
    other.retiredAt.store (handover, std::memory_order_release);
    tookOverAt.store (handover, std::memory_order_release);
}

void HistoryTruePeakBrickWallLimiter::setThresholdDb (float dB) noexcept
{
    const double current = getThresholdDb();

    if ((double) dB != current && ! thresholdChanged.load (std::memory_order_relaxed))
    {
        previousThresholdDb = current;
        thresholdChanged.store (true, std::memory_order_relaxed);
    }

    BrickWallLimiter::setThresholdDb (dB);
}

void HistoryTruePeakBrickWallLimiter::queue (PointRing& ring, std::uint64_t position, float value, bool recorded) noexcept
{
    // A full ring drops the point.
    ring.push (QueuedPoint { { position, value },
                             pointGeneration.load (std::memory_order_relaxed),
                             recorded,
                             beside.load (std::memory_order_relaxed) });
}

// Moves a collector's running position on by a block while recording, or
// while the block still lies within the take that stopped; whether it did.
bool HistoryTruePeakBrickWallLimiter::advance (std::uint64_t& runningPosition, int n) noexcept
{
    if (! recording.load (std::memory_order_relaxed) && runningPosition + (std::uint64_t) n > takeEnd)
        return false;
    runningPosition += (std::uint64_t) n;
    return true;
}

// Queues the peak level of every channel and returns the loudest, in dB.
float HistoryTruePeakBrickWallLimiter::levelPoints (int n, float** data, std::uint64_t position, bool recorded,
                                                    std::vector<std::unique_ptr<PointRing>>& perChannel) noexcept
{
    float overall = minusInfinity;

    for (int c = 0; c < numChannels; ++c)
    {
        const float peak = extremeMagnitude<true> (data[c], n);
        const float value = 20.0f * std::log10 (peak);
        queue (*perChannel[(size_t) c], position, value, recorded);
        overall = std::max (overall, value);
    }

    return overall < floorDb ? minusInfinity : overall;
}

void HistoryTruePeakBrickWallLimiter::limitedBlock (int n, float** data) noexcept
{
    const bool recorded = advance (limitedPosition, n);
    const std::uint64_t position = limitedPosition / (std::uint64_t) factor;
    queue (limitedPoints, position, levelPoints (n, data, position, recorded, limitedChannelPoints), recorded);

    auto t = (float) getThresholdDb();
    if (thresholdChanged.exchange (false, std::memory_order_relaxed))
        t = std::max (t, (float) previousThresholdDb);

    queue (thresholdPoints, position, t, recorded);
}

void HistoryTruePeakBrickWallLimiter::gainBlock (int n, float** data) noexcept
{
    const bool recorded = advance (gainPosition, n);
    const std::uint64_t position = gainPosition / (std::uint64_t) factor;
    float overall = minusInfinity;

    for (int c = 0; c < numChannels; ++c)
    {
        const float smallest = extremeMagnitude<false> (data[c], n);
        const float value = std::abs (20.0f * std::log10 (smallest));
        queue (*gainReductionChannelPoints[(size_t) c], position, value, recorded);
        overall = std::max (overall, value);
    }

    queue (gainReductionPoints, position, overall, recorded);
}

void HistoryTruePeakBrickWallLimiter::outputBlock (int n, float** data) noexcept
{
    const bool recorded = advance (outputPosition, n);
    const std::uint64_t position = outputPosition / (std::uint64_t) factor;
    queue (outputPoints, position, levelPoints (n, data, position, recorded, outputChannelPoints), recorded);
}

//==============================================================================
// Worker.

void HistoryTruePeakBrickWallLimiter::workerLoop()
{
    std::unique_lock<std::mutex> lock (wakeMutex);

    while (running.load (std::memory_order_acquire))
    {
        // Passes are numbered as they start: a waiter asks for the first
        // pass that starts after it asked, which pops every point queued
        // before that.
        const auto pass = ++passesStarted;
        wakeRequested = false;
        lock.unlock();

        bool failed = false;
        try
        {
            workerPass();
        }
        catch (...)
        {
            storeWorkerError (std::current_exception());
            failed = true;
        }

        if (! failed)
        {
            std::lock_guard<std::mutex> hookLock (passCallbackMutex);
            if (workerPassDone)
                workerPassDone();
        }

        lock.lock();
        passesCompleted = pass;
        passDone.notify_all();

        if (failed)
            break;

        wake.wait_for (lock, std::chrono::milliseconds (20),
                       [this] { return wakeRequested || ! running.load (std::memory_order_acquire); });
    }

    // A last pass stores what was queued since the one before: a limiter
    // replaced by a fresh signal path shares its history, and what it
    // measured last belongs there.
    if (! hasWorkerFailed())
    {
        lock.unlock();
        try
        {
            workerPass();
        }
        catch (...)
        {
            storeWorkerError (std::current_exception());
        }
        lock.lock();
    }

    workerEnded = true;
    passDone.notify_all();
    const auto finished = workerFinished;
    lock.unlock();

    if (finished)
        finished();
}

bool HistoryTruePeakBrickWallLimiter::waitUntilStored (std::chrono::milliseconds timeout)
{
    if (workerMode == WorkerMode::manual)
    {
        runWorkerPass();
        return ! hasWorkerFailed();
    }

    std::unique_lock<std::mutex> lock (wakeMutex);
    if (workerEnded)
        return false;

    const auto target = passesStarted + 1;
    wakeRequested = true;
    wake.notify_all();
    passDone.wait_for (lock, timeout, [&] { return passesCompleted >= target || workerEnded; });
    return passesCompleted >= target && ! hasWorkerFailed();
}

void HistoryTruePeakBrickWallLimiter::runWorkerPass()
{
    if (workerMode != WorkerMode::manual || hasWorkerFailed())
        return;

    try
    {
        workerPass();
    }
    catch (...)
    {
        storeWorkerError (std::current_exception());
    }
}

void HistoryTruePeakBrickWallLimiter::setWorkerPassCallback (std::function<void()> callback)
{
    std::lock_guard<std::mutex> lock (passCallbackMutex);
    workerPassDone = std::move (callback);
}

void HistoryTruePeakBrickWallLimiter::setWorkerFinishedCallback (std::function<void()> callback)
{
    std::lock_guard<std::mutex> lock (wakeMutex);
    workerFinished = std::move (callback);
}

void HistoryTruePeakBrickWallLimiter::storeWorkerError (std::exception_ptr error) noexcept
{
    storedError = std::move (error);
    workerFailed.store (true, std::memory_order_release);
}

bool HistoryTruePeakBrickWallLimiter::isCurrent (const QueuedPoint& point) const noexcept
{
    // Popping synchronises with the push, which came after any startRecording
    // that preceded it, so a point can only be older than the generation read
    // here. A recorded point belongs to a take and is kept.
    return point.recorded || point.generation == pointGeneration.load (std::memory_order_acquire);
}

std::uint64_t HistoryTruePeakBrickWallLimiter::indexOf (const SectorisedHistoryVector& series, std::uint64_t p) const
{
    const auto spu = std::max<std::uint64_t> (1, series.getSamplesPerUpdate());
    const auto k = (std::uint64_t) series.getSlotsPerUpdate();
    const std::uint64_t remainder = p % spu;
    const std::uint64_t q = p / spu;

    if (remainder > k)
        throw std::runtime_error ("Sample position doesn't fall onto updateRateMs boundary, please use aligned sample position");

    return p < spu ? remainder : remainder + k * (q - 1);
}

void HistoryTruePeakBrickWallLimiter::waitForReplacedLimiter()
{
    // Before a point of this limiter's own take is stored (queued after
    // continueFrom, which was released before the point was), the limiter it
    // replaced stores what it still had queued. Bounded, so that a replaced limiter whose
    // worker failed holds nothing up for long; a manual-mode limiter's caller
    // orders the passes itself.
    const auto takeover = tookOverAt.load (std::memory_order_acquire);
    if (takeover > predecessorsStored)
    {
        if (workerMode != WorkerMode::manual)
            store->waitUntilDrained (takeover, std::chrono::seconds (2));
        predecessorsStored = takeover;
    }
}

void HistoryTruePeakBrickWallLimiter::workerPass()
{
    const auto retired = retiredAt.load (std::memory_order_acquire);

    QueuedPoint q {};

    while (limitedPoints.pop (q))
        if (isCurrent (q))
        {
            if (q.recorded && ! q.aside)
            {
                waitForReplacedLimiter();
                limitedLevel.set (indexOf (limitedLevel, q.point.position), q.point.value);
            }
            limitedWindow.push (0, q.point.value);
        }

    while (gainReductionPoints.pop (q))
        if (isCurrent (q))
        {
            if (q.recorded && ! q.aside)
            {
                waitForReplacedLimiter();
                gainReduction.set (indexOf (gainReduction, q.point.position), q.point.value);
            }
            gainReductionWindow.push (0, q.point.value);
        }

    // Threshold changes made while the host is stopped overwrite the slot of
    // the position it stopped at.
    while (thresholdPoints.pop (q))
        if (isCurrent (q) && ! q.aside)
        {
            waitForReplacedLimiter();
            threshold.set (indexOf (threshold, q.point.position), q.point.value);
        }

    while (outputPoints.pop (q))
        if (isCurrent (q))
        {
            if (q.recorded && ! q.aside)
            {
                waitForReplacedLimiter();
                outputLevel.set (indexOf (outputLevel, q.point.position), q.point.value);
                overRegions.update (q.point.position, q.point.value);
            }
            outputWindow.push (0, q.point.value);
        }

    for (size_t c = 0; c < limitedChannelPoints.size(); ++c)
    {
        while (limitedChannelPoints[c]->pop (q))
            if (isCurrent (q))
                limitedChannelWindows.push (c, q.point.value);

        while (gainReductionChannelPoints[c]->pop (q))
            if (isCurrent (q))
                gainReductionChannelWindows.push (c, q.point.value);

        while (outputChannelPoints[c]->pop (q))
            if (isCurrent (q))
                outputChannelWindows.push (c, q.point.value);
    }

    // Replaced before this pass began: everything it queued is stored now.
    if (retired > drainReported)
    {
        store->markDrained (retired);
        drainReported = retired;
    }
}

//==============================================================================
// Readers.

void HistoryTruePeakBrickWallLimiter::copyHistoryFrom (const HistoryTruePeakBrickWallLimiter& other)
{
    for (auto kind : { HistorySeries::limitedLevel, HistorySeries::gainReduction, HistorySeries::threshold, HistorySeries::outputLevel })
        getSeries (kind).copyFrom (other.getSeries (kind));
}

const SectorisedHistoryVector& HistoryTruePeakBrickWallLimiter::getSeries (HistorySeries kind) const noexcept
{
    switch (kind)
    {
        case HistorySeries::limitedLevel:  return limitedLevel;
        case HistorySeries::gainReduction: return gainReduction;
        case HistorySeries::threshold:     return threshold;
        case HistorySeries::outputLevel:   break;
    }

    return outputLevel;
}

SectorisedHistoryVector& HistoryTruePeakBrickWallLimiter::getSeries (HistorySeries kind) noexcept
{
    return const_cast<SectorisedHistoryVector&> (std::as_const (*this).getSeries (kind));
}

float HistoryTruePeakBrickWallLimiter::windowPeak (HistorySeries kind) const
{
    switch (kind)
    {
        case HistorySeries::limitedLevel:  return limitedWindow.peak (0);
        case HistorySeries::gainReduction: return gainReductionWindow.peak (0);
        case HistorySeries::outputLevel:   return outputWindow.peak (0);
        case HistorySeries::threshold:     break;
    }

    return minusInfinity;
}

float HistoryTruePeakBrickWallLimiter::channelWindowPeak (HistorySeries kind, int channel) const
{
    if (channel < 0)
        return minusInfinity;

    switch (kind)
    {
        case HistorySeries::limitedLevel:  return limitedChannelWindows.peak ((size_t) channel);
        case HistorySeries::gainReduction: return gainReductionChannelWindows.peak ((size_t) channel);
        case HistorySeries::outputLevel:   return outputChannelWindows.peak ((size_t) channel);
        case HistorySeries::threshold:     break;
    }

    return minusInfinity;
}

} // namespace tarn
