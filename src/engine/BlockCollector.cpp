/*
 * Cuts pushed multichannel audio into fixed-length blocks in per-channel buffers and hands each
 * complete block to every callback in turn. push first drops any skipped samples, then tops up a
 * partly filled block, then fills whole blocks, and keeps the remainder in the buffers with its
 * count in filled for the next call.
 */
#include "engine/BlockCollector.h"

#include <algorithm>

namespace tarn
{

BlockCollector::BlockCollector (int blockSizeToUse, int numChannelsToUse)
    : blockSize (std::max (1, blockSizeToUse)),
      numChannels (std::max (0, numChannelsToUse)),
      buffers ((size_t) numChannels, std::vector<float> ((size_t) blockSize)),
      bufferPointers ((size_t) numChannels)
{
    for (size_t c = 0; c < buffers.size(); ++c)
        bufferPointers[c] = buffers[c].data();
}

void BlockCollector::addCallback (BlockCallback callback)
{
    callbacks.push_back (std::move (callback));
}

void BlockCollector::copyIn (float* const* data, int sourceOffset, int destinationOffset, int count) noexcept
{
    for (int c = 0; c < numChannels; ++c)
        std::copy_n (data[c] + sourceOffset, count, bufferPointers[(size_t) c] + destinationOffset);
}

void BlockCollector::deliver()
{
    for (auto& callback : callbacks)
        callback (blockSize, bufferPointers.data());
}

void BlockCollector::continueFrom (const BlockCollector& other) noexcept
{
    // Clamped to this block size, so the copy cannot run past the buffers.
    const int count = std::min (other.filled.load(), blockSize);
    for (size_t c = 0; c < buffers.size() && c < other.buffers.size(); ++c)
        std::copy_n (other.buffers[c].data(), count, bufferPointers[c]);
    filled.store (count);
    skip.store (other.skip.load());
}

void BlockCollector::deliverCompleteBlock()
{
    if (filled.load() < blockSize)
        return;
    deliver();
    filled.store (0);
}

void BlockCollector::push (int numSamples, float* const* data)
{
    if (numSamples <= 0)
        return;

    // The whole call falls inside the skip, so it only shrinks the skip.
    if (skip.load() >= numSamples)
    {
        skip.fetch_sub (numSamples);
        return;
    }

    int offset = skip.exchange (0);
    const int alreadyFilled = filled.load();

    if (alreadyFilled > 0)
    {
        const int room = blockSize - alreadyFilled;
        const int remaining = numSamples - offset;

        // The samples do not complete the block, so they are added and nothing is delivered.
        if (room > remaining)
        {
            copyIn (data, offset, alreadyFilled, remaining);
            filled.fetch_add (remaining);
            return;
        }

        copyIn (data, offset, alreadyFilled, room);
        deliver();
        filled.store (0);
        offset += room;
    }

    // The test is strict, so a block ending exactly at numSamples is held back: with blockSize 4
    // and a push of 8, one block is delivered and the last 4 are stored with filled = 4.
    while (offset + blockSize < numSamples)
    {
        copyIn (data, offset, 0, blockSize);
        deliver();
        filled.store (0);
        offset += blockSize;
    }

    if (offset < numSamples)
    {
        copyIn (data, offset, 0, numSamples - offset);
        filled.store (numSamples - offset);
    }
}

} // namespace tarn
