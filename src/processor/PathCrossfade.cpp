/*
 * Tracks how much output the incoming path has produced since start. Once that count passes the
 * warm-up, mix crossfades the heard block into the incoming one and clears running.
 */
#include "processor/PathCrossfade.h"

#include <algorithm>
#include <cstring>

namespace tarn
{

void PathCrossfade::prepare (double sampleRate) noexcept
{
    // At 48000 Hz the warm-up is 2400 samples and the fade is 960.
    warmUpSamples = warmUpSeconds * sampleRate;
    fadeSamples = (int) (fadeSeconds * sampleRate);
    incomingProduced = 0;
    running = false;
}

void PathCrossfade::start() noexcept
{
    incomingProduced = 0;
    running = true;
}

bool PathCrossfade::mix (float* const* out, const float* const* incoming, int numChannels, int produced, int incomingCount,
                         int leadIn) noexcept
{
    const int earlier = incomingProduced;
    incomingProduced += std::max (0, incomingCount - leadIn);

    // The check uses only the count from before this block, so the fade happens in the first block
    // after the warm-up has been passed.
    if (! ((double) earlier > warmUpSamples))
        return false;

    crossfade (out, incoming, numChannels, produced, incomingCount, std::min (fadeSamples, incomingCount));
    running = false;
    return true;
}

void PathCrossfade::crossfade (float* const* out, const float* const* incoming, int numChannels,
                               int produced, int other, int fadeLength) noexcept
{
    // Both paths' valid samples start at index 0; offset lines up their last samples.
    const int offset = produced - other;
    // With produced 512 and other 300, offset is 212 and startB is 0. With produced 512 and other
    // 600, startB is 88 and offset is -88.
    const int startB = std::max (0, other - produced);
    const int count = std::min (other - startB, fadeLength);

    if (count > 0)
    {
        const float r = 1.0f / (float) count;
        for (int i = 0; i < count; ++i)
        {
            const float g = (float) (i + 1) * r;
            for (int c = 0; c < numChannels; ++c)
                out[c][i + startB + offset] = out[c][i + startB + offset] * (1.0f - g) + incoming[c][i + startB] * g;
        }
    }

    for (int c = 0; c < numChannels; ++c)
        for (int j = startB + std::max (0, count); j < other; ++j)
            out[c][j + offset] = incoming[c][j];
}

void PathCrossfade::rightAlign (float* const* io, int numChannels, int produced, int n) noexcept
{
    if (produced >= n)
        return;

    // A negative produced counts as zero, so the whole block is zeroed.
    const int gap = n - std::max (0, produced);
    for (int c = 0; c < numChannels; ++c)
    {
        std::memmove (io[c] + gap, io[c], (size_t) std::max (0, produced) * sizeof (float));
        std::fill (io[c], io[c] + gap, 0.0f);
    }
}

} // namespace tarn
