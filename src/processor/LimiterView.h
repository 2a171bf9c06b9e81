#pragma once

#include "history/HistoryTruePeakBrickWallLimiter.h"
#include "processor/ProcessorStatus.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tarn
{

// Read-only access to one history series of a limiter, for the editor's
// graph. Holds shared ownership of the limiter, so the series stays alive
// while the view is held; keep a view only for the duration of one use (a
// timer tick, a paint) so that a replaced limiter is released in time.
//
// Threads: the readers that take the series' locks (get, readValues,
// readPeaks, hasBlock, hasDataBetween) are for the message thread (or any
// thread but the audio thread, which must never wait for them); the
// constants and getMaxIndex (an atomic) may be read from any thread.
class HistorySeriesView
{
public:
    HistorySeriesView() = default;
    HistorySeriesView (std::shared_ptr<const HistoryTruePeakBrickWallLimiter> owner, HistorySeries kind);

    // Any thread.
    explicit operator bool() const noexcept { return series != nullptr; }

    // Message thread. One value, under the series' lock: the pointer
    // read-out. Reading a range value by value costs a lock each; use
    // readValues or readPeaks for that.
    float get (std::uint64_t index) const;

    // Message thread. out.size() values from index first on, one lock per
    // block of getBlockSize() values; the fill value where nothing was
    // recorded.
    void readValues (std::uint64_t first, std::span<float> out) const;

    // Message thread. The peak of each of out.size() buckets of step
    // indices: bucket k covers [first + k * step, first + (k + 1) * step).
    // out[k].value is the greatest value recorded there, the first of equal
    // ones, with NaN ranking below minus infinity; the fill value (and the
    // bucket's first index) when nothing was recorded in it. Whole 1500-value
    // sectors are answered from the series' running maxima, so the cost
    // grows with the number of values only below that bucket size: the
    // newest ten minutes (30 000 values) in 1600 buckets take about 50 us, a
    // whole three-hour series (540 000 values) in 100 buckets about 70 us.
    // Writers wait for the duration of the call.
    void readPeaks (std::uint64_t first, std::uint64_t step, std::span<SeriesPeak> out) const;

    // Message thread: whether block b holds storage (a block never written
    // holds nothing but the fill value), and whether any block between the
    // two times does.
    bool hasBlock (std::uint64_t b) const;
    bool hasDataBetween (std::uint64_t startMs, std::uint64_t endMs) const;

    // Any thread.
    std::uint64_t getMaxIndex() const noexcept;         // largest index written, 0 when none
    std::uint64_t getBlockSize() const noexcept;        // values per storage block (15000)
    float getFillValue() const noexcept;                // what an index never written holds: +infinity
    float getSampleRate() const noexcept;               // host samples per second
    int getUpdateRateMs() const noexcept;               // one value per this many ms: 20
    int getSlotsPerUpdate() const noexcept;             // 1
    unsigned getSamplesPerUpdate() const noexcept;      // host samples per value: 960 at 48 kHz

    // Any thread: the same series of the same limiter.
    friend bool operator== (const HistorySeriesView& a, const HistorySeriesView& b) noexcept { return a.series == b.series; }

private:
    std::shared_ptr<const HistoryTruePeakBrickWallLimiter> owner;
    const SectorisedHistoryVector* series = nullptr;
};

// The editor's read-only view of the processor's current limiter: what it
// recorded, its meters, where it is, the settings it works with, and the
// processor's state around it (engaged or bypassed, the error slot). It
// offers no setter and nothing of the audio thread's working state.
//
// Obtain it from TarnLimiterAudioProcessor::getLimiter() whenever it is
// needed and keep it only for one use: it holds shared ownership of the
// limiter, so a limiter the processor has replaced (a history reset, a
// restored session, a new sample rate) lives on while a view of it is held.
//
//     if (const auto limiter = processor.getLimiter())
//     {
//         const auto output = limiter.getSeries (tarn::HistorySeries::outputLevel);
//         std::vector<tarn::SeriesPeak> peaks (width);
//         output.readPeaks (firstIndex, step, peaks);
//         const float meter = limiter.channelWindowPeak (tarn::HistorySeries::outputLevel, 0);
//         if (const auto ms = limiter.getLiveReleaseMs())
//             releaseSlider.setValue (*ms, juce::dontSendNotification);
//     }
//
// Threads: every method says which thread may call it. "Any thread" ones
// read atomics or constants and never wait; "message thread" ones take a
// lock of the history worker (briefly) or allocate, and must not be called
// on the audio thread.
class LimiterView
{
public:
    LimiterView() = default;
    LimiterView (std::shared_ptr<const HistoryTruePeakBrickWallLimiter> limiter, std::shared_ptr<const ProcessorStatus> status);

    // Any thread: whether there is a limiter (none before the processor was
    // first prepared). All other limiter readings below need one.
    explicit operator bool() const noexcept { return limiter != nullptr; }

    // Any thread: the same limiter (or both none).
    friend bool operator== (const LimiterView& a, const LimiterView& b) noexcept { return a.limiter == b.limiter; }
    friend bool operator== (const LimiterView& a, std::nullptr_t) noexcept { return a.limiter == nullptr; }

    // Any thread: a number that changes whenever the processor's limiter is
    // replaced (never reused), for caches of what a view read.
    std::uint64_t getLimiterSerial() const noexcept;

    //--------------------------------------------------------------------------
    // Recorded history.

    // Any thread (the series' own readers say where they may be called).
    HistorySeriesView getSeries (HistorySeries kind) const;

    // Message thread: the over-0 dBFS regions of the output, inclusive host
    // sample ranges, sorted (copied under their lock).
    std::vector<OverRegion> copyOverRegions() const;

    //--------------------------------------------------------------------------
    // Meters: the largest of the latest 20 ms values (a 50 ms window), in dB;
    // minus infinity when the window is empty. limitedLevel, gainReduction
    // and outputLevel have windows, threshold has none (minus infinity).
    // Message thread (each takes its window's lock).
    float windowPeak (HistorySeries kind) const;
    float channelWindowPeak (HistorySeries kind, int channel) const;

    //--------------------------------------------------------------------------
    // Where the limiter is, in host samples. Any thread.
    std::uint64_t getMaxPosition() const noexcept;     // largest timeline position reached
    std::uint64_t getCurrentPosition() const noexcept; // position of the next block
    int getWarmup() const noexcept;                    // samples produced since recording (re)started, up to the latency
    bool isRecording() const noexcept;                 // the host is playing (positions advance, series are written)
    // The newest position with recorded audio: getCurrentPosition() less the
    // warm-up while recording (not below 0), getCurrentPosition() otherwise.
    std::uint64_t getNewestPosition() const noexcept;

    // Constants of the limiter. Any thread.
    int latencySamples() const noexcept;               // host samples; positions run ahead of the audio by this much
    float getHostSampleRate() const noexcept;
    int getNumChannels() const noexcept;
    int getFactor() const noexcept;                    // oversampling factor d
    float getOversampledRate() const noexcept;
    std::uint64_t getSamplesPerSlot() const noexcept;  // host samples per 20 ms history value

    //--------------------------------------------------------------------------
    // The settings the limiter works with now. Any thread.
    double getThresholdDb() const noexcept;
    std::int64_t getReleaseSamples() const noexcept;   // release length in use, oversampled samples
    double getPostGainDb() const noexcept;             // the post gain in use (the maximizer's own while it is on)
    int getReleaseCurve() const noexcept;              // the release curve's index (the "ReleaseCurve" value)
    double getMaxTargetDb() const noexcept;            // the maximizer's target ceiling

    // The live readouts of the release and post-gain sliders, for the editor
    // to pull on its timer: the automatic release's current length in ms,
    // while auto release is on and the length lies in 1 ... 4999 ms; the
    // maximizer's post gain in dB while the maximizer is on. Empty otherwise.
    // Any thread.
    std::optional<int> getLiveReleaseMs() const noexcept;
    std::optional<double> getLivePostGainDb() const noexcept;

    //--------------------------------------------------------------------------
    // The processor around it. These work without a limiter too.

    // Any thread: the path the host hears, the limiter (true) or the bypass
    // delay (false).
    bool isLimiterEngaged() const noexcept;

    // The error slot: whether the processor caught an error (any thread) and
    // its text, "noException" before any (message thread).
    bool hasErrorOccurred() const noexcept;
    std::string getErrorMessage() const;

private:
    std::shared_ptr<const HistoryTruePeakBrickWallLimiter> limiter;
    std::shared_ptr<const ProcessorStatus> status;
};

} // namespace tarn
