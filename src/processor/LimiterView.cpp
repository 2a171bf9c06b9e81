/*
 * Forwards the editor's read-only queries to a shared limiter, one of its history series and the
 * processor status, with a neutral fallback whenever the pointer behind a query is null.
 * HistorySeriesView resolves its series pointer once, at construction, from the limiter it keeps
 * alive. LimiterView hands out such views, and its own getters check the limiter or status pointer
 * on every call, so a default-constructed view can answer every query.
 */
#include "processor/LimiterView.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tarn
{

//==============================================================================
HistorySeriesView::HistorySeriesView (std::shared_ptr<const HistoryTruePeakBrickWallLimiter> ownerToUse, HistorySeries kind)
    : owner (std::move (ownerToUse)),
      series (owner != nullptr ? &owner->getSeries (kind) : nullptr)
{
}

// With no series this returns the same fill value getFillValue reports, so an empty view reads
// like an index that was never written.
float HistorySeriesView::get (std::uint64_t index) const
{
    return series != nullptr ? series->get (index) : HistoryVector::emptyMarker;
}

void HistorySeriesView::readValues (std::uint64_t first, std::span<float> out) const
{
    // Without a series every slot of out is still written, so no stale values survive the call.
    if (series != nullptr)
        series->read (first, out.size(), out.data());
    else
        std::fill (out.begin(), out.end(), HistoryVector::emptyMarker);
}

void HistorySeriesView::readPeaks (std::uint64_t first, std::uint64_t step, std::span<SeriesPeak> out) const
{
    if (series != nullptr)
    {
        series->readPeaks (first, step, out.data(), out.size());
        return;
    }

    // Fallback buckets carry the fill value and their own first index, like an unrecorded bucket:
    // first 100 and step 10 give indices 100, 110, 120.
    for (std::size_t k = 0; k < out.size(); ++k)
        out[k] = { HistoryVector::emptyMarker, first + k * step };
}

bool HistorySeriesView::hasBlock (std::uint64_t b) const
{
    return series != nullptr && series->hasBlock (b);
}

bool HistorySeriesView::hasDataBetween (std::uint64_t startMs, std::uint64_t endMs) const
{
    return series != nullptr && series->hasDataBetween (startMs, endMs);
}

// Fallbacks without a series: no index written, the default block size, and a 20 ms cadence of one
// slot per update.
std::uint64_t HistorySeriesView::getMaxIndex() const noexcept { return series != nullptr ? series->getMaxIndex() : 0; }
std::uint64_t HistorySeriesView::getBlockSize() const noexcept { return series != nullptr ? series->getBlockSize() : HistoryVector::defaultBlockSize; }
float HistorySeriesView::getFillValue() const noexcept { return HistoryVector::emptyMarker; }
float HistorySeriesView::getSampleRate() const noexcept { return series != nullptr ? series->getSampleRate() : 0.0f; }
int HistorySeriesView::getUpdateRateMs() const noexcept { return series != nullptr ? series->getUpdateRateMs() : 20; }
int HistorySeriesView::getSlotsPerUpdate() const noexcept { return series != nullptr ? series->getSlotsPerUpdate() : 1; }
unsigned HistorySeriesView::getSamplesPerUpdate() const noexcept { return series != nullptr ? series->getSamplesPerUpdate() : 0u; }

//==============================================================================
namespace
{
    // Meter reading when there is no limiter, the same as an empty window.
    constexpr float minusInfinity = -std::numeric_limits<float>::infinity();
}

// Either pointer may be null; the limiter getters and the status getters each check only their
// own.
LimiterView::LimiterView (std::shared_ptr<const HistoryTruePeakBrickWallLimiter> limiterToUse,
                          std::shared_ptr<const ProcessorStatus> statusToUse)
    : limiter (std::move (limiterToUse)), status (std::move (statusToUse))
{
}

std::uint64_t LimiterView::getLimiterSerial() const noexcept { return limiter != nullptr ? limiter->getSerial() : 0; }

// The view shares ownership of the limiter, so a held view keeps it alive; with no limiter the
// view converts to false.
HistorySeriesView LimiterView::getSeries (HistorySeries kind) const
{
    return HistorySeriesView (limiter, kind);
}

std::vector<OverRegion> LimiterView::copyOverRegions() const
{
    return limiter != nullptr ? limiter->copyOverRegions() : std::vector<OverRegion>();
}

float LimiterView::windowPeak (HistorySeries kind) const
{
    return limiter != nullptr ? limiter->windowPeak (kind) : minusInfinity;
}

float LimiterView::channelWindowPeak (HistorySeries kind, int channel) const
{
    return limiter != nullptr ? limiter->channelWindowPeak (kind, channel) : minusInfinity;
}

std::uint64_t LimiterView::getMaxPosition() const noexcept { return limiter != nullptr ? limiter->getMaxPosition() : 0; }
std::uint64_t LimiterView::getCurrentPosition() const noexcept { return limiter != nullptr ? limiter->getCurrentPosition() : 0; }
int LimiterView::getWarmup() const noexcept { return limiter != nullptr ? limiter->getWarmup() : 0; }
bool LimiterView::isRecording() const noexcept { return limiter != nullptr && limiter->isRecording(); }

std::uint64_t LimiterView::getNewestPosition() const noexcept
{
    if (limiter == nullptr)
        return 0;
    const auto position = limiter->getCurrentPosition();
    if (! limiter->isRecording())
        return position;
    // Warm-up is clamped at 0 before the unsigned cast. Position 48000 with warm-up 256 gives
    // 47744; position 100 with warm-up 256 gives 0.
    const auto warmup = (std::uint64_t) std::max (0, limiter->getWarmup());
    return position > warmup ? position - warmup : 0;
}

int LimiterView::latencySamples() const noexcept { return limiter != nullptr ? limiter->latencySamples() : 0; }
float LimiterView::getHostSampleRate() const noexcept { return limiter != nullptr ? limiter->getHostSampleRate() : 0.0f; }
int LimiterView::getNumChannels() const noexcept { return limiter != nullptr ? limiter->getNumChannels() : 0; }
int LimiterView::getFactor() const noexcept { return limiter != nullptr ? limiter->getFactor() : 0; }
float LimiterView::getOversampledRate() const noexcept { return limiter != nullptr ? limiter->getOversampledRate() : 0.0f; }
std::uint64_t LimiterView::getSamplesPerSlot() const noexcept { return limiter != nullptr ? limiter->getSamplesPerSlot() : 0; }

double LimiterView::getThresholdDb() const noexcept { return limiter != nullptr ? limiter->getThresholdDb() : 0.0; }
std::int64_t LimiterView::getReleaseSamples() const noexcept { return limiter != nullptr ? limiter->getReleaseSamples() : 0; }
double LimiterView::getPostGainDb() const noexcept { return limiter != nullptr ? limiter->getPostGainDb() : 0.0; }
int LimiterView::getReleaseCurve() const noexcept { return limiter != nullptr ? limiter->getReleaseCurve() : 0; }
double LimiterView::getMaxTargetDb() const noexcept { return limiter != nullptr ? limiter->getMaxTargetDb() : 0.0; }

std::optional<int> LimiterView::getLiveReleaseMs() const noexcept
{
    if (limiter == nullptr || status == nullptr || ! status->mirror.autoRelease())
        return std::nullopt;

    // Converts oversampled samples to ms: 9600 samples at an oversampled 192000 Hz give 50 ms.
    const double ms = (double) limiter->getReleaseSamples() * 1000.0 / (double) limiter->getOversampledRate();
    // The test is negated so that a NaN result, which fails both comparisons, is also refused.
    if (! (ms > 0.0 && ms < 5000.0))
        return std::nullopt;

    // Truncates toward zero, so 49.9 ms reads 49; anything under 1 ms becomes 0 and is refused.
    const int whole = (int) ms;
    if (whole <= 0)
        return std::nullopt;
    return whole;
}

std::optional<double> LimiterView::getLivePostGainDb() const noexcept
{
    // Empty while the maximizer is off, even though the limiter still has a post gain in use.
    if (limiter == nullptr || status == nullptr || ! status->mirror.maximizer())
        return std::nullopt;
    return limiter->getPostGainDb();
}

// Without a status the view reports the limiter engaged, no error, and the no-error message as the
// text.
bool LimiterView::isLimiterEngaged() const noexcept { return status == nullptr || status->limiterEngaged.load(); }
bool LimiterView::hasErrorOccurred() const noexcept { return status != nullptr && status->errors.hasErrorOccurred(); }
std::string LimiterView::getErrorMessage() const { return status != nullptr ? status->errors.getMessage() : std::string (ErrorSlot::noErrorMessage); }

} // namespace tarn
