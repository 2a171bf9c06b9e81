/*
 * Turns limiter positions and over regions into milliseconds of host time for the views. Each
 * conversion gives 0 when the sample rate is not positive or there is no limiter, so no caller
 * divides by zero. samplesToMs rounds down to whole milliseconds, while overRegionMs and isOver
 * keep fractions.
 */
#include "visualisation/HistoryTimes.h"

#include <algorithm>
#include <cmath>

namespace HistoryTimes
{
namespace
{
    constexpr double entryMs = 20.0; // one history entry per 20 ms
}

std::uint64_t samplesToMs (std::uint64_t samples, float sampleRate) noexcept
{
    // The negated test also catches a NaN rate.
    if (! (sampleRate > 0.0f))
        return 0;
    // Example: 48000 samples at 44100 Hz are 1088.43 ms, returned as 1088.
    return (std::uint64_t) std::floor ((double) samples * 1000.0 / (double) sampleRate);
}

std::uint64_t recordedMs (const tarn::LimiterView& limiter) noexcept
{
    if (! limiter)
        return 0;
    const auto latency = (std::uint64_t) std::max (0, limiter.latencySamples());
    const auto maxPosition = limiter.getMaxPosition();
    // The position is reduced only when it exceeds the latency, so the unsigned difference cannot
    // wrap: position 100 with latency 256 gives 0 ms.
    return samplesToMs (maxPosition > latency ? maxPosition - latency : 0, limiter.getHostSampleRate());
}

std::uint64_t lastRecordedMs (const tarn::LimiterView& limiter) noexcept
{
    if (! limiter)
        return 0;
    return samplesToMs (limiter.getNewestPosition(), limiter.getHostSampleRate());
}

MsRange overRegionMs (const tarn::OverRegion& region, float sampleRate) noexcept
{
    const auto toMs = [sampleRate] (std::uint64_t p) { return sampleRate > 0.0f ? (double) p * 1000.0 / (double) sampleRate : 0.0; };
    // The start moves back one entry so the marker covers the whole interval of the region's first
    // point.
    return { toMs (region.start) - entryMs, toMs (region.end) };
}

bool isOver (const std::vector<tarn::OverRegion>& regions, double tMs, float sampleRate) noexcept
{
    // The regions are sorted and disjoint: find the first whose marker ends at or after t.
    const auto found = std::lower_bound (regions.begin(), regions.end(), tMs, [sampleRate] (const tarn::OverRegion& r, double t)
    { return overRegionMs (r, sampleRate).endMs < t; });
    // lower_bound needs the regions ordered by end. Every region before the found one ends before
    // t, so the found region is the only candidate, and it holds t only if its start is not after
    // t.
    return found != regions.end() && overRegionMs (*found, sampleRate).startMs <= tMs;
}
} // namespace HistoryTimes
