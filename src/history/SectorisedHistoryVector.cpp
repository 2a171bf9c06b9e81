/*
 * Stores a float series in blocks and keeps a running maximum for every sector, every block and
 * the whole series, so that peaks over wide ranges can be found without scanning every value.
 * Every write goes through setRange, which splits the input at sector boundaries. For each piece,
 * applyChunkLocked updates the three levels of maxima under sectorMutex and then stores the
 * values. readPeaks walks a range block by block, taking whole sectors from their cached maxima
 * and recomputing any marked stale. writeTo, serialisedSize and readFrom share one little-endian
 * layout, and readFrom and copyFrom rebuild the maxima by storing through setRange.
 */
#include "history/SectorisedHistoryVector.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <cmath>
#include <istream>
#include <limits>
#include <ostream>
#include <stdexcept>

namespace tarn
{

namespace
{
    // The float serialisation copies raw float bits, so compilation stops on any float layout
    // other than 4-byte IEEE 754.
    static_assert (sizeof (float) == 4 && std::numeric_limits<float>::is_iec559);

    // Fixed at compile time: on little-endian hosts floats are copied straight from memory,
    // otherwise byte by byte through a scratch buffer.
    constexpr bool hostIsLittleEndian = std::endian::native == std::endian::little;

    const char* const blockSizeMismatchMessage =
        "Could not load history: history blocksize in session file doesn't match history blocksize in meter.";
    const char* const truncatedMessage = "Could not load history: session data is truncated.";
    const char* const lengthOutOfRangeMessage = "Could not load history: history length in session data is out of range.";
    const char* const countOutOfRangeMessage = "Could not load history: history block count in session data is out of range.";

    std::uint64_t validatedSectorsPerBlock (std::uint64_t blockSize, std::uint64_t sectorSize)
    {
        // A zero sectorSize is rejected before the modulo, which would otherwise divide by zero.
        // Example: blockSize 3000 with sectorSize 1500 gives 2 sectors per block, while blockSize
        // 2500 with sectorSize 1000 throws.
        if (sectorSize == 0 || blockSize % sectorSize != 0)
            throw std::runtime_error ("blockSize needs to be a multiple of sectorSize!");

        return blockSize / sectorSize;
    }

    void writeInt64 (std::ostream& out, std::int64_t value)
    {
        // The two's complement bits are written least significant byte first, so the output is the
        // same on every host; readInt64 reverses this.
        const auto bits = static_cast<std::uint64_t> (value);
        char bytes[8];

        for (int i = 0; i < 8; ++i)
            bytes[i] = static_cast<char> ((bits >> (8 * i)) & 0xff);

        out.write (bytes, 8);
    }

    bool readInt64 (std::istream& in, std::int64_t& value)
    {
        unsigned char bytes[8];

        // Fewer than eight bytes left means a truncated header; the caller turns false into an
        // exception.
        if (! in.read (reinterpret_cast<char*> (bytes), 8))
            return false;

        std::uint64_t bits = 0;

        for (int i = 0; i < 8; ++i)
            bits |= static_cast<std::uint64_t> (bytes[i]) << (8 * i);

        value = static_cast<std::int64_t> (bits);
        return true;
    }

    /** Writes count floats as little-endian float32, through bytes (4 * count). */
    void writeFloats (std::ostream& out, const float* values, std::size_t count, std::vector<char>& bytes)
    {
        if constexpr (hostIsLittleEndian)
        {
            // The host's memory order already matches the format, so bytes is not touched and may
            // be empty.
            out.write (reinterpret_cast<const char*> (values), static_cast<std::streamsize> (count * 4));
        }
        else
        {
            for (std::size_t i = 0; i < count; ++i)
            {
                // Here bytes must hold at least 4 * count chars.
                const auto bits = std::bit_cast<std::uint32_t> (values[i]);

                for (int b = 0; b < 4; ++b)
                    bytes[4 * i + static_cast<std::size_t> (b)] = static_cast<char> ((bits >> (8 * b)) & 0xff);
            }

            out.write (bytes.data(), static_cast<std::streamsize> (count * 4));
        }
    }

    /** Reads up to count little-endian float32 values; returns how many whole
        values were read. */
    std::size_t readFloats (std::istream& in, float* values, std::size_t count, std::vector<char>& bytes)
    {
        char* target = hostIsLittleEndian ? reinterpret_cast<char*> (values) : bytes.data();
        // A short read stops early; dividing gcount by four drops a trailing partial value, so
        // only whole values are reported.
        in.read (target, static_cast<std::streamsize> (count * 4));
        const auto got = static_cast<std::size_t> (in.gcount()) / 4;

        if constexpr (! hostIsLittleEndian)
        {
            for (std::size_t i = 0; i < got; ++i)
            {
                std::uint32_t bits = 0;

                for (int b = 0; b < 4; ++b)
                    bits |= static_cast<std::uint32_t> (static_cast<unsigned char> (bytes[4 * i + static_cast<std::size_t> (b)])) << (8 * b);

                values[i] = std::bit_cast<float> (bits);
            }
        }

        return got;
    }

    bool isEmptyMarker (float value) noexcept
    {
        return value == HistoryVector::emptyMarker;
    }

    /** Whether value beats the maximum m: the empty marker never does, an
        empty maximum is beaten by every other value, and NaN ranks below
        every number. */
    bool ranksAbove (float value, float m) noexcept
    {
        if (isEmptyMarker (value))
            return false;
        if (isEmptyMarker (m))
            return true;
        if (std::isnan (value))
            return false;
        if (std::isnan (m))
            return true;
        // The comparison is strict, so an equal value never ranks above, and the first occurrence
        // of a maximum is kept.
        return value > m;
    }

    // The same order as integers, for scanning many values at once: the
    // empty marker lowest, then NaN, then the numbers (both zeros alike).
    // Written with masks rather than branches so that the compiler turns
    // the scan into vector code.
    constexpr std::int32_t emptyKey = std::numeric_limits<std::int32_t>::min();
    constexpr std::int32_t nanKey = emptyKey + 1;

    inline std::int32_t rankKey (float x) noexcept
    {
        const auto bits = std::bit_cast<std::int32_t> (x);
        const std::int32_t magnitude = bits & 0x7fffffff;
        // Negative floats get their magnitude bits flipped so that larger magnitudes give smaller
        // integers: -2.0f (0xc0000000) becomes 0xbfffffff, below -1.0f (0xbf800000), which becomes
        // 0xc07fffff. Positive floats keep their bits.
        const std::int32_t ordered = bits ^ ((bits >> 31) & 0x7fffffff); // minus infinity: emptyKey + 0x7fffff
        // Each mask is all ones when its test holds and zero otherwise; a zero magnitude gives
        // both +0 and -0 the key 0.
        const std::int32_t notZero = -static_cast<std::int32_t> (magnitude != 0);
        // Magnitudes above the infinity pattern are NaNs, and they all share nanKey, just above
        // emptyKey.
        const std::int32_t isNan = -static_cast<std::int32_t> (magnitude > 0x7f800000);
        // Only the exact bit pattern of positive infinity gets emptyKey, which ranks below
        // everything, NaN included.
        const std::int32_t isEmpty = -static_cast<std::int32_t> (bits == 0x7f800000);
        std::int32_t key = ordered & notZero;
        key = (key & ~isNan) | (nanKey & isNan);
        return (key & ~isEmpty) | (emptyKey & isEmpty);
    }

    std::int32_t maximumKey (const float* values, std::size_t count) noexcept
    {
        // Starting at emptyKey means a run holding only empty markers reports emptyKey, which
        // peakOffset treats as having no maximum.
        std::int32_t best = emptyKey;
        for (std::size_t i = 0; i < count; ++i)
        {
            const auto key = rankKey (values[i]);
            best = key > best ? key : best;
        }
        return best;
    }

    /** The first of the highest-ranking values among count values, as an
        offset; count when there are only empty markers. Runs of 64 values
        are scanned as vectors; only the run holding the first maximum is
        searched value by value. */
    std::size_t peakOffset (const float* values, std::size_t count) noexcept
    {
        constexpr std::size_t run = 64;
        std::int32_t best = emptyKey;
        std::size_t bestRun = 0;

        // Short inputs are scanned once. The strict comparison keeps the first index of the top
        // key, and found stays count when every value is empty.
        if (count <= run)
        {
            std::size_t found = count;
            for (std::size_t i = 0; i < count; ++i)
            {
                const auto key = rankKey (values[i]);
                if (key > best)
                {
                    best = key;
                    found = i;
                }
            }
            return found;
        }

        for (std::size_t start = 0; start < count; start += run)
        {
            const auto key = maximumKey (values + start, std::min (run, count - start));
            // Strictly greater, so the earliest run holding the best key wins, and the first
            // occurrence of that key lies in it.
            if (key > best)
            {
                best = key;
                bestRun = start;
            }
        }

        if (best == emptyKey)
            return count;

        auto i = bestRun;
        // Ends inside bestRun, because maximumKey found best there. Example: count 200 with the
        // top key at indices 130 and 150 gives bestRun 128, and the scan stops at 130.
        while (rankKey (values[i]) != best)
            ++i;
        return i;
    }

    bool sameValue (float a, float b) noexcept
    {
        // NaN compares unequal to itself, so two NaNs are treated as the same value here; +0 and
        // -0 already compare equal.
        return a == b || (std::isnan (a) && std::isnan (b));
    }

    /** a + b, or the largest value where that does not fit. */
    std::uint64_t saturatingAdd (std::uint64_t a, std::uint64_t b) noexcept
    {
        return b > std::numeric_limits<std::uint64_t>::max() - a ? std::numeric_limits<std::uint64_t>::max() : a + b;
    }

    std::uint64_t saturatingMultiply (std::uint64_t a, std::uint64_t b) noexcept
    {
        std::uint64_t product = 0;
        // __builtin_mul_overflow is a GCC and Clang builtin that reports whether the product
        // wrapped.
        return __builtin_mul_overflow (a, b, &product) ? std::numeric_limits<std::uint64_t>::max() : product;
    }

    /** Number of values of block slot k below end. */
    std::size_t valuesInSlot (std::uint64_t k, std::uint64_t blockSize, std::uint64_t end) noexcept
    {
        // Example: blockSize 1000 and end 2500 give 1000 for slot 1, 500 for slot 2 and 0 for slot
        // 3.
        const auto start = k * blockSize;
        return start < end ? static_cast<std::size_t> (std::min (blockSize, end - start)) : 0;
    }
} // namespace

// Members initialise in declaration order, so sectorsPerBlock is validated, and may throw, before
// sectorMaxima is built from it.
SectorisedHistoryVector::SectorisedHistoryVector (float sampleRateToUse, std::uint64_t blockSizeToUse, std::uint64_t sectorSizeToUse)
    : HistoryVector (sampleRateToUse, blockSizeToUse),
      sectorSize (sectorSizeToUse),
      sectorsPerBlock (validatedSectorsPerBlock (blockSizeToUse, sectorSizeToUse)),
      sectorMaxima (sectorsPerBlock, SectorMax { emptyMarker, 0, false })
{
}

void SectorisedHistoryVector::ensureBlockMaximumLocked (std::uint64_t b)
{
    // Grows perBlockMaxima until index b exists, filling new entries as empty and not stale; it
    // never shrinks.
    if (perBlockMaxima.size() <= b)
        perBlockMaxima.resize (static_cast<std::size_t> (b + 1), MaxValue { emptyValue, false });
}

void SectorisedHistoryVector::set (std::uint64_t index, float value)
{
    const float single[] { value };
    // A single value goes through setRange, so both paths share the lock, the capacity check and
    // the maxima rules.
    setRange (index, single, 1);
}

void SectorisedHistoryVector::setRange (std::uint64_t start, const float* values, std::size_t count)
{
    const std::lock_guard<std::mutex> lock (sectorMutex);
    std::size_t done = 0;

    while (done < count)
    {
        // Before anything grows: an index beyond the capacity must not first
        // allocate block maxima for it.
        const auto index = start + done;
        checkCapacity (index);
        // Values left before the next sector boundary. Example: blockSize 3000, sectorSize 1500,
        // index 4600: 4600 % 3000 is 1600 and 1600 % 1500 is 100, so 1400 values fit. Since
        // blockSize is a multiple of sectorSize, a chunk never crosses a block boundary either.
        const auto toSectorEnd = static_cast<std::size_t> (sectorSize - (index % blockSize) % sectorSize);
        const auto n = std::min (count - done, toSectorEnd);
        applyChunkLocked (index, values + done, n);
        done += n;
    }
}

// Keeps the sector, block and overall maxima up to date for count values of
// one sector, in locals, then stores the values and the sector maximum with
// one lock each. The caller holds sectorMutex and has checked the capacity.
//
// A new value that ranks above the sector's maximum replaces it (and may
// raise the block's and the whole series' maxima). One that overwrites the
// maximum's own index with anything else leaves the maxima as they are but
// marks them stale. An equal value at an earlier index becomes the maximum's
// first occurrence.
void SectorisedHistoryVector::applyChunkLocked (std::uint64_t start, const float* values, std::size_t count)
{
    const auto b = start / blockSize;
    // Global sector index. Example: blockSize 3000, sectorSize 1500 and start 4600 give block 1
    // and sector 1 * 2 + 1600 / 1500 = 3.
    const auto s = b * sectorsPerBlock + (start % blockSize) / sectorSize;
    ensureBlockMaximumLocked (b);

    // The loop works on copies and touches no shared state; everything is written back once after
    // it.
    auto sector = sectorMaxima.get (s);
    auto blockMax = perBlockMaxima[static_cast<std::size_t> (b)];
    auto overall = overallMax;
    auto stale = overallStale;
    bool sectorChanged = false;
    const auto firstOffset = static_cast<std::uint32_t> ((start % blockSize) % sectorSize);

    for (std::size_t i = 0; i < count; ++i)
    {
        const float value = values[i];
        const auto offset = firstOffset + static_cast<std::uint32_t> (i);

        if (ranksAbove (value, sector.value))
        {
            sector = { value, offset, false };
            sectorChanged = true;

            // A value that does not beat its sector's maximum is never compared against the block
            // or overall maxima.
            if (ranksAbove (value, blockMax.value))
            {
                blockMax.value = value;

                if (ranksAbove (value, overall))
                    overall = value;
            }
        }
        else if (offset == sector.offset && ! isEmptyMarker (sector.value) && ! sameValue (value, sector.value))
        {
            sector.stale = true;
            sectorChanged = true;
            blockMax.stale = true;
            stale = true;
        }
        else if (offset < sector.offset && ! sector.stale && sameValue (value, sector.value))
        {
            sector.offset = offset;
            sectorChanged = true;
        }
    }

    // sectorMaxima is written only when something changed, while the block and overall maxima are
    // always stored back.
    if (sectorChanged)
        sectorMaxima.set (s, sector);

    perBlockMaxima[static_cast<std::size_t> (b)] = blockMax;
    overallMax = overall;
    overallStale = stale;

    // Values are stored after their maxima, still under sectorMutex.
    storeRange (start, values, count);
}

SectorisedHistoryVector::SectorMax SectorisedHistoryVector::sectorMaximumOf (const float* values, std::size_t count) const noexcept
{
    // peakOffset returns count when every value is empty; such a sector gets the empty marker at
    // offset 0.
    const auto offset = peakOffset (values, count);
    return offset < count ? SectorMax { values[offset], static_cast<std::uint32_t> (offset), false }
                          : SectorMax { emptyValue, 0, false };
}

void SectorisedHistoryVector::readPeaks (std::uint64_t first, std::uint64_t step, SeriesPeak* out, std::size_t count) const
{
    // Every bucket starts empty at its own start index, with saturated arithmetic so that indices
    // clamp instead of wrapping. Buckets beyond the stored data keep this value.
    for (std::size_t k = 0; k < count; ++k)
        out[k] = { emptyValue, saturatingAdd (first, saturatingMultiply (k, step)) };

    // Returns before taking the lock; with step 0 every bucket stays empty at index first.
    if (step == 0 || count == 0)
        return;

    const std::lock_guard<std::mutex> lock (sectorMutex);

    // Nothing is stored beyond the largest index written.
    const auto end = std::min (saturatingAdd (first, saturatingMultiply (count, step)), getMaxIndex() + 1);

    // One scratch entry per sector of a block; refreshed marks the entries that were recomputed so
    // that only those are written back.
    blockSectorScratch.resize (static_cast<std::size_t> (sectorsPerBlock));
    std::vector<char> refreshed (static_cast<std::size_t> (sectorsPerBlock));

    for (auto i = first; i < end;)
    {
        const auto b = i / blockSize;
        const auto blockStart = b * blockSize;
        const auto segmentEnd = std::min (end, blockStart + blockSize);
        // The block's sector maxima are copied once, so the walk below reads them without going
        // back to sectorMaxima.
        sectorMaxima.readRange (b * sectorsPerBlock, static_cast<std::size_t> (sectorsPerBlock), blockSectorScratch.data());
        std::fill (refreshed.begin(), refreshed.end(), 0);

        visitBlock (b, [&] (const float* data)
        {
            if (data == nullptr)
                return; // a block never written holds nothing

            // Walk the segment in pieces that lie in one bucket and one
            // sector, keeping both ends as running values.
            auto k = static_cast<std::size_t> ((i - first) / step);
            // Example: first 0, step 4000 and i 3000 give bucket 0, which ends at 4000.
            auto bucketEnd = saturatingAdd (first + k * step, step);
            // Aligns down to the sector holding i: with sectorSize 1500 and blockStart 3000, i
            // 3000 gives the sector [3000, 4500).
            auto sectorStart = i - (i - blockStart) % sectorSize;
            auto sectorEnd = sectorStart + sectorSize;

            for (auto j = i; j < segmentEnd;)
            {
                // Continuing the example with blockSize 3000: [3000, 4000) and [4000, 4500) are
                // scanned value by value, then [4500, 6000) is answered from its sector maximum.
                const auto stop = std::min ({ bucketEnd, sectorEnd, segmentEnd });
                auto& peak = out[k];

                // Only a whole sector lying inside one bucket may use the cached maximum.
                if (j == sectorStart && stop == sectorEnd)
                {
                    const auto n = static_cast<std::size_t> ((sectorStart - blockStart) / sectorSize);
                    auto& sector = blockSectorScratch[n];

                    if (sector.stale)
                    {
                        // A stale maximum may name a value no longer stored, so the sector is
                        // rescanned from its values and marked for writing back.
                        sector = sectorMaximumOf (data + (sectorStart - blockStart), static_cast<std::size_t> (sectorSize));
                        refreshed[n] = 1;
                    }

                    // Pieces are visited in ascending index order and the comparison is strict, so
                    // an earlier equal peak is kept.
                    if (ranksAbove (sector.value, peak.value))
                        peak = { sector.value, sectorStart + sector.offset };
                }
                else
                {
                    const auto* values = data + (j - blockStart);
                    const auto n = static_cast<std::size_t> (stop - j);
                    const auto offset = peakOffset (values, n);
                    if (offset < n && ranksAbove (values[offset], peak.value))
                        peak = { values[offset], j + offset };
                }

                j = stop;
                // A piece can end a bucket and a sector at once, so both checks run.
                if (j == bucketEnd)
                {
                    ++k;
                    bucketEnd = saturatingAdd (bucketEnd, step);
                }
                if (j == sectorEnd)
                {
                    sectorStart = sectorEnd;
                    sectorEnd += sectorSize;
                }
            }
        });

        // Refreshed maxima are written back while sectorMutex is still held, which is why
        // sectorMaxima is mutable in a const method.
        for (std::size_t n = 0; n < refreshed.size(); ++n)
            if (refreshed[n] != 0)
                sectorMaxima.set (b * sectorsPerBlock + n, blockSectorScratch[n]);

        i = segmentEnd;
    }
}

void SectorisedHistoryVector::writeTo (std::ostream& out) const
{
    // Length and slot count are fixed before any block is read, so later writes by a concurrent
    // writer cannot contradict the header.
    const auto end = getMaxIndex() + 1;
    const auto count = getBlockSlotCount();

    writeInt64 (out, static_cast<std::int64_t> (end));
    writeInt64 (out, static_cast<std::int64_t> (count));
    writeInt64 (out, static_cast<std::int64_t> (blockSize));

    std::vector<float> values (static_cast<std::size_t> (blockSize));
    std::vector<char> bytes (hostIsLittleEndian ? 0 : values.size() * 4);

    // An absent slot writes only a zero flag. A present slot at or past the length writes a one
    // flag and no values, and readFrom skips it the same way.
    for (std::uint64_t k = 0; k < count && out; ++k)
    {
        const auto n = valuesInSlot (k, blockSize, end);
        const bool present = readBlock (k, n, values.data());
        out.put (present ? 1 : 0);

        if (present && n > 0)
            writeFloats (out, values.data(), n, bytes);
    }
}

std::uint64_t SectorisedHistoryVector::serialisedSize() const
{
    const auto end = getMaxIndex() + 1;
    const auto count = getBlockSlotCount();
    // Three 8-byte header fields plus one flag byte per slot. Example: length 4500, blockSize 3000
    // and two present slots give 24 + 2 + 4 * 3000 + 4 * 1500 = 18026.
    std::uint64_t bytes = 3 * 8 + count;

    for (std::uint64_t k = 0; k < count; ++k)
        if (hasBlock (k))
            bytes += 4 * valuesInSlot (k, blockSize, end);

    return bytes;
}

void SectorisedHistoryVector::readFrom (std::istream& in)
{
    std::int64_t end = 0, count = 0, sessionBlockSize = 0;

    if (! readInt64 (in, end) || ! readInt64 (in, count) || ! readInt64 (in, sessionBlockSize))
        throw std::runtime_error (truncatedMessage);

    // The stream's values are laid out in slots of the session's block size, which cannot be
    // mapped onto a different one, so this is checked before anything is stored.
    if (sessionBlockSize < 0 || static_cast<std::uint64_t> (sessionBlockSize) != blockSize)
        throw std::runtime_error (blockSizeMismatchMessage);

    // A header that announces more than the vector could ever hold is
    // rejected before anything is stored. Within the capacity, every slot
    // costs at least one byte of input and every stored value four, so the
    // loop below ends with the data and allocates only for values it read.
    if (end < 0 || static_cast<std::uint64_t> (end) > getCapacity())
        throw std::runtime_error (lengthOutOfRangeMessage);

    if (count < 0 || static_cast<std::uint64_t> (count) > (maxGroups + 1) * groupSize)
        throw std::runtime_error (countOutOfRangeMessage);

    const auto length = static_cast<std::uint64_t> (end);
    const auto slots = static_cast<std::uint64_t> (count);
    std::vector<float> values (static_cast<std::size_t> (blockSize));
    std::vector<char> bytes (hostIsLittleEndian ? 0 : values.size() * 4);

    for (std::uint64_t k = 0; k < slots; ++k)
    {
        const auto flag = in.get();

        if (flag == std::istream::traits_type::eof())
            throw std::runtime_error (truncatedMessage);

        // Any non-zero flag counts as a present block.
        if (flag == 0)
            continue;

        const auto n = valuesInSlot (k, blockSize, length);

        // A slot at or beyond the length holds no values in the stream, matching writeTo.
        if (n == 0)
            continue;

        const auto got = readFloats (in, values.data(), n, bytes);
        // The values read are stored before the truncation check, so a partial last block is kept.
        setRange (k * blockSize, values.data(), got);

        if (got < n)
            throw std::runtime_error (truncatedMessage);
    }
}

void SectorisedHistoryVector::copyFrom (const SectorisedHistoryVector& other)
{
    // A self-copy would only rewrite every value with itself.
    if (&other == this)
        return;

    // Slots follow other's block size, and setRange accepts any start, so the two block sizes may
    // differ. Values of this vector outside other's present blocks are left as they are.
    const auto end = other.getMaxIndex() + 1;
    const auto count = other.getBlockSlotCount();
    const auto otherBlockSize = other.blockSize;
    std::vector<float> values (static_cast<std::size_t> (otherBlockSize));

    for (std::uint64_t k = 0; k < count; ++k)
    {
        const auto n = valuesInSlot (k, otherBlockSize, end);

        if (n > 0 && other.readBlock (k, n, values.data()))
            setRange (k * otherBlockSize, values.data(), n);
    }
}

MaxValue SectorisedHistoryVector::getSectorMaximum (std::uint64_t s) const
{
    const auto sector = sectorMaxima.get (s);
    // The offset is dropped; only the value and the stale flag are returned.
    return { sector.value, sector.stale };
}

MaxValue SectorisedHistoryVector::getBlockMaximum (std::uint64_t b) const
{
    const std::lock_guard<std::mutex> lock (sectorMutex);
    // Blocks past the end of perBlockMaxima were never written and report the empty value.
    return b < perBlockMaxima.size() ? perBlockMaxima[static_cast<std::size_t> (b)] : MaxValue { emptyValue, false };
}

MaxValue SectorisedHistoryVector::getOverallMaximum() const
{
    const std::lock_guard<std::mutex> lock (sectorMutex);
    return { overallMax, overallStale };
}

std::size_t SectorisedHistoryVector::memoryBytes() const
{
    // The base class's heap bytes and sectorMaxima are counted before sectorMutex is taken. The
    // two vectors it guards are measured under the lock, by capacity rather than size.
    const std::size_t bytes = sizeof (*this) + heapBytes() + sectorMaxima.heapBytes();

    const std::lock_guard<std::mutex> lock (sectorMutex);
    return bytes + perBlockMaxima.capacity() * sizeof (MaxValue) + blockSectorScratch.capacity() * sizeof (SectorMax);
}

} // namespace tarn
