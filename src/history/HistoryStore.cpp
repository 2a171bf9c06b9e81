#include "history/HistoryStore.h"

#include <algorithm>

namespace tarn
{

namespace
{
    // The series' own grid; at least one sample, so that a meaningless rate
    // cannot make an empty block.
    std::uint64_t slotSamplesOf (const HistoryVector& series)
    {
        return std::max<std::uint64_t> (1, series.getSamplesPerUpdate());
    }

    std::size_t windowCapacityFor (std::uint16_t meterWindowMs)
    {
        return ((std::size_t) meterWindowMs + 19) / 20;
    }

    std::uint64_t nextSerial() noexcept
    {
        static std::atomic<std::uint64_t> serials { 0 };
        return ++serials;
    }
}

HistoryStore::HistoryStore (float sampleRate, int numChannels, std::uint16_t meterWindowMs, std::uint64_t initialMaxPosition)
    : serial (nextSerial()),
      limitedLevel (sampleRate),
      gainReduction (sampleRate),
      threshold (sampleRate),
      outputLevel (sampleRate),
      samplesPerSlot (slotSamplesOf (limitedLevel)),
      // Output points of consecutive slots are one slot apart.
      overRegions (samplesPerSlot),
      limitedWindow (1, windowCapacityFor (meterWindowMs)),
      gainReductionWindow (1, windowCapacityFor (meterWindowMs)),
      outputWindow (1, windowCapacityFor (meterWindowMs)),
      limitedChannelWindows ((std::size_t) std::max (1, numChannels), windowCapacityFor (meterWindowMs)),
      gainReductionChannelWindows ((std::size_t) std::max (1, numChannels), windowCapacityFor (meterWindowMs)),
      outputChannelWindows ((std::size_t) std::max (1, numChannels), windowCapacityFor (meterWindowMs)),
      maxPosition (initialMaxPosition)
{
}

} // namespace tarn
