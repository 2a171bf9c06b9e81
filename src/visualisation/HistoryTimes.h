#pragma once

#include "history/OverRegions.h"
#include "processor/LimiterView.h"

#include <cstdint>
#include <functional>

// How the views turn what the limiter reports into milliseconds of host time.
namespace HistoryTimes
{
// Yields the limiter the views read: the processor's current one, or an
// empty view before the processor was first prepared. Called once per tick;
// the view it returns is kept only for that tick.
using LimiterSupplier = std::function<tarn::LimiterView()>;

// The sample rate the views assume when there is no limiter.
inline constexpr float fallbackSampleRate = 44800.0f;

// Host samples to whole milliseconds (rounded down).
std::uint64_t samplesToMs (std::uint64_t samples, float sampleRate) noexcept;

// The length of the recording: the largest position reached less the
// latency (not below 0). 0 without a limiter.
std::uint64_t recordedMs (const tarn::LimiterView&) noexcept;

// The newest moment with recorded audio: the current position less the
// warm-up while recording, the current position otherwise. 0 without a limiter.
std::uint64_t lastRecordedMs (const tarn::LimiterView&) noexcept;

// An over region as drawn: from 20 ms before its first point (the start of
// that point's interval) to its last point.
struct MsRange
{
    double startMs, endMs;
};
MsRange overRegionMs (const tarn::OverRegion&, float sampleRate) noexcept;

// Whether the moment tMs lies under one of the regions' markers.
bool isOver (const std::vector<tarn::OverRegion>&, double tMs, float sampleRate) noexcept;
} // namespace HistoryTimes
