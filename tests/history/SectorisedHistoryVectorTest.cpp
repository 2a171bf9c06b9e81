/*
 * Tests the sectorised history vector, a series of floats indexed by update slot and stored in
 * blocks. Each block is split into sectors, and every sector, every block and the whole series
 * carries a maximum with a stale flag. The helpers build and parse the little-endian session
 * stream byte by byte, so writeTo and readFrom can be checked exactly. A value-by-value scan
 * defines what readPeaks must return for any bucketing. Each test builds its own vectors, and no
 * state is shared between tests.
 */
#include "history/SectorisedHistoryVector.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace tarn
{
namespace
{

// Unwritten indices read back as this value, so it serves as the empty marker; scannedPeak skips
// it, and the expectations compare untouched indices against it.
constexpr float inf = std::numeric_limits<float>::infinity();

// The exact texts readFrom throws. Tests compare them whole, so a change of wording in the vector
// must be mirrored here.
const std::string blockSizeMessage =
    "Could not load history: history blocksize in session file doesn't match history blocksize in meter.";
const std::string truncatedMessage = "Could not load history: session data is truncated.";

// Runs writeTo into a binary string stream; the result is used to compare vectors byte for byte
// and to feed readFrom.
std::string serialise (const SectorisedHistoryVector& v)
{
    std::ostringstream out (std::ios::binary);
    v.writeTo (out);
    return out.str();
}

void appendInt64 (std::string& s, std::int64_t value)
{
    // Least significant byte first, taken from the unsigned reinterpretation so negative values
    // shift without sign extension; for example 15000 gives 0x98, 0x3a and then six zero bytes.
    for (int i = 0; i < 8; ++i)
        s.push_back (static_cast<char> ((static_cast<std::uint64_t> (value) >> (8 * i)) & 0xff));
}

void appendFloat (std::string& s, float value)
{
    // bit_cast keeps infinities and NaN payloads exact, so expected streams can hold the empty
    // marker bit for bit.
    const auto bits = std::bit_cast<std::uint32_t> (value);
    for (int i = 0; i < 4; ++i)
        s.push_back (static_cast<char> ((bits >> (8 * i)) & 0xff));
}

/** Runs readFrom on bytes; returns the exception message, empty when none. */
std::string readInto (SectorisedHistoryVector& v, const std::string& bytes)
{
    std::istringstream in (bytes, std::ios::binary);

    // Only std::runtime_error is turned into a message; any other exception escapes and fails the
    // calling test.
    try
    {
        v.readFrom (in);
    }
    catch (const std::runtime_error& e)
    {
        return e.what();
    }

    return {};
}

// Compares bit patterns, so NaN matches NaN and +0 differs from -0, where == would say the
// opposite.
bool sameBits (float a, float b) { return std::bit_cast<std::uint32_t> (a) == std::bit_cast<std::uint32_t> (b); }
// Two maxima match only when both the value bits and the stale flag agree.
bool sameBits (MaxValue a, MaxValue b) { return sameBits (a.value, b.value) && a.stale == b.stale; }

/** Every value, block and maximum of two series are identical. */
void expectSameSeries (const SectorisedHistoryVector& a, const SectorisedHistoryVector& b)
{
    // Counts are checked first, so the loops below cover the same ranges in both series.
    ASSERT_EQ (a.getMaxIndex(), b.getMaxIndex());
    ASSERT_EQ (a.getBlockSlotCount(), b.getBlockSlotCount());

    // The loop runs a whole block past the last index, so the empty region after the data must
    // also agree.
    for (std::uint64_t i = 0; i <= a.getMaxIndex() + a.blockSize; ++i)
        ASSERT_TRUE (sameBits (a.get (i), b.get (i))) << "index " << i;

    // The loop includes the slot one past the end, so a block beyond the data must also read as
    // absent in both, with the same maximum.
    for (std::uint64_t k = 0; k <= a.getBlockSlotCount(); ++k)
    {
        ASSERT_EQ (a.hasBlock (k), b.hasBlock (k)) << "block " << k;
        ASSERT_TRUE (sameBits (a.getBlockMaximum (k), b.getBlockMaximum (k))) << "block maximum " << k;

        // Sector indices are global: block k's sectors are numbered from k times the sectors per
        // block.
        for (std::uint64_t s = 0; s < a.getSectorsPerBlock(); ++s)
            ASSERT_TRUE (sameBits (a.getSectorMaximum (k * a.getSectorsPerBlock() + s),
                                   b.getSectorMaximum (k * b.getSectorsPerBlock() + s))) << "sector " << k << "/" << s;
    }

    ASSERT_TRUE (sameBits (a.getOverallMaximum(), b.getOverallMaximum()));
}

// ---------------------------------------------------------------------------

TEST (SectorisedHistoryVector, ConstructorRequiresWholeSectorsPerBlock)
{
    struct Case { std::uint64_t blockSize, sectorSize; bool valid; };
    // 15000 over 1400 leaves a remainder and a sector size of 0 divides nothing, so both must be
    // refused; 3000 over 1500 gives two sectors.
    const Case cases[] = { { 15000, 1500, true }, { 15000, 1400, false }, { 15000, 0, false }, { 3000, 1500, true } };

    for (const auto& c : cases)
    {
        if (c.valid)
        {
            SectorisedHistoryVector v (48000.0f, c.blockSize, c.sectorSize);
            EXPECT_EQ (v.getSectorsPerBlock(), c.blockSize / c.sectorSize);
            continue;
        }

        // A refused geometry must throw a runtime_error with exactly this text; a construction
        // that succeeds is reported as a failure.
        try
        {
            SectorisedHistoryVector v (48000.0f, c.blockSize, c.sectorSize);
            ADD_FAILURE() << "accepted " << c.blockSize << "/" << c.sectorSize;
        }
        catch (const std::runtime_error& e)
        {
            EXPECT_STREQ (e.what(), "blockSize needs to be a multiple of sectorSize!");
        }
    }
}

TEST (SectorisedHistoryVector, TimeBase)
{
    struct Case { float rate; unsigned spu; };
    // The update period is 20 ms, so samples per update is rate / 50: 48000 gives 960 and 44100
    // gives 882. A zero rate gives zero instead of failing.
    for (const auto& c : { Case { 48000.0f, 960 }, Case { 44100.0f, 882 }, Case { 96000.0f, 1920 }, Case { 0.0f, 0 } })
    {
        SectorisedHistoryVector v (c.rate);
        EXPECT_EQ (v.getSamplesPerUpdate(), c.spu) << c.rate;
        EXPECT_EQ (v.getUpdateRateMs(), 20);
        EXPECT_EQ (v.getSlotsPerUpdate(), 1);
    }
}

TEST (SectorisedHistoryVector, HasDataBetween)
{
    // Block 1 holds indices 15000..29999: 300 000 ms to 600 000 ms at 20 ms per value.
    SectorisedHistoryVector v (48000.0f);
    // An empty vector reports no data for any window, even the widest one.
    EXPECT_FALSE (v.hasDataBetween (0, std::numeric_limits<std::uint64_t>::max()));
    v.set (20000, -3.5f);

    struct Case { std::uint64_t startMs, endMs; bool expected; };
    // The answer follows the blocks the window touches rather than exact indices: the ends are
    // converted at 20 ms per value, and the boundaries 299999 and 600000 fall just outside block
    // 1.
    const Case cases[] = {
        { 0, 299999, false },
        { 0, 300000, true },
        { 300000, 300000, true },
        { 599999, 599999, true },
        { 600000, 900000, false },
        { 400000, 300000, true },   // end before start, but in the same block
        { 600000, 0, false },       // end in an earlier block
        { 0, std::numeric_limits<std::uint64_t>::max(), true },
        { std::numeric_limits<std::uint64_t>::max(), std::numeric_limits<std::uint64_t>::max(), false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (v.hasDataBetween (c.startMs, c.endMs), c.expected) << c.startMs << ".." << c.endMs;

    // Without a time base, milliseconds cannot be mapped to indices, so a stored value is not
    // reported.
    SectorisedHistoryVector noTimeBase (0.0f);
    noTimeBase.set (5, 1.0f);
    EXPECT_FALSE (noTimeBase.hasDataBetween (0, 1000));
}

TEST (SectorisedHistoryVector, MaximaFollowWritesAndGoStaleWhenTheMaximumIsOverwritten)
{
    SectorisedHistoryVector v (48000.0f);
    // A new vector's overall maximum is the empty marker, and it is not stale.
    EXPECT_EQ (v.getOverallMaximum(), (MaxValue { inf, false }));

    v.set (10, -6.0f);
    v.set (11, -3.0f);
    v.set (12, -9.0f);
    v.set (1500, -1.0f);   // sector 1 of block 0
    v.set (15000, -20.0f); // block 1

    // The default geometry holds 1500 values per sector and 15000 per block, so index 15000 lands
    // in sector 10 and block 1.
    EXPECT_EQ (v.getSectorMaximum (0), (MaxValue { -3.0f, false }));
    EXPECT_EQ (v.getSectorMaximum (1), (MaxValue { -1.0f, false }));
    EXPECT_EQ (v.getSectorMaximum (10), (MaxValue { -20.0f, false }));
    EXPECT_EQ (v.getBlockMaximum (0), (MaxValue { -1.0f, false }));
    EXPECT_EQ (v.getBlockMaximum (1), (MaxValue { -20.0f, false }));
    // A block never written reports the empty marker as its maximum.
    EXPECT_EQ (v.getBlockMaximum (2), (MaxValue { inf, false }));
    EXPECT_EQ (v.getOverallMaximum(), (MaxValue { -1.0f, false }));

    // Overwriting a value below the maximum changes nothing.
    v.set (12, -8.0f);
    EXPECT_EQ (v.getSectorMaximum (0), (MaxValue { -3.0f, false }));

    // Overwriting the maximum itself with a lower value keeps it but marks it stale.
    v.set (11, -12.0f);
    // The new value is stored, but the maxima are not recomputed. They keep -3 and -1, now flagged
    // stale in sector 0, in its block and in the overall maximum, while sector 1 and block 1 stay
    // fresh.
    EXPECT_EQ (v.get (11), -12.0f);
    EXPECT_EQ (v.getSectorMaximum (0), (MaxValue { -3.0f, true }));
    EXPECT_EQ (v.getBlockMaximum (0), (MaxValue { -1.0f, true }));
    EXPECT_EQ (v.getOverallMaximum(), (MaxValue { -1.0f, true }));
    EXPECT_EQ (v.getSectorMaximum (1), (MaxValue { -1.0f, false }));
    EXPECT_FALSE (v.getBlockMaximum (1).stale);

    // A higher value makes the sector fresh again.
    v.set (13, 0.5f);
    // The new higher value refreshes sector 0. The block and overall maxima take 0.5 but keep
    // their stale flag.
    EXPECT_EQ (v.getSectorMaximum (0), (MaxValue { 0.5f, false }));
    EXPECT_EQ (v.getBlockMaximum (0), (MaxValue { 0.5f, true }));
    EXPECT_EQ (v.getOverallMaximum(), (MaxValue { 0.5f, true }));
}

TEST (SectorisedHistoryVector, HostileIndexAllocatesNothingBeforeTheCapacityError)
{
    SectorisedHistoryVector v (48000.0f);
    v.set (3, -1.0f);
    // Memory is measured before the out-of-range writes, so any allocation they make would show.
    const auto before = v.memoryBytes();

    // getCapacity is the first index that cannot be stored. 2 to the 62nd and the largest index
    // push the block arithmetic to its limits; each write must throw while leaving memory, slot
    // count, max index and maximum untouched.
    for (std::uint64_t index : { v.getCapacity(), std::uint64_t { 1 } << 62, std::numeric_limits<std::uint64_t>::max() })
    {
        EXPECT_THROW (v.set (index, -2.0f), std::runtime_error) << index;
        // A one-value range sends setRange through the same index check as set.
        const float one = 0.0f;
        EXPECT_THROW (v.setRange (index, &one, 1), std::runtime_error) << index;
    }

    EXPECT_EQ (v.memoryBytes(), before);
    EXPECT_EQ (v.getBlockSlotCount(), 1u);
    EXPECT_EQ (v.getMaxIndex(), 3u);
    EXPECT_EQ (v.getOverallMaximum(), (MaxValue { -1.0f, false }));
}

// setRange must be indistinguishable from a sequence of set calls, also for the
// empty marker, minus infinity, NaN, repeated maxima and ranges across sector
// and block boundaries.
TEST (SectorisedHistoryVector, SetRangeMatchesSetPerValue)
{
    for (unsigned seed = 1; seed <= 4; ++seed)
    {
        std::mt19937 rng (seed);
        const float palette[] = { inf, -inf, std::numeric_limits<float>::quiet_NaN(), -3.0f, -6.0f, 0.0f, -0.5f };
        std::uniform_int_distribution<int> pick (0, 9);
        std::uniform_real_distribution<float> level (-40.0f, 3.0f);

        // A small geometry (3000 per block, 300 per sector) lets random ranges of up to 3500
        // values cross sector and block boundaries and even span a whole block.
        SectorisedHistoryVector perValue (48000.0f, 3000, 300);
        SectorisedHistoryVector bulk (48000.0f, 3000, 300);

        for (int op = 0; op < 200; ++op)
        {
            const auto start = std::uniform_int_distribution<std::uint64_t> (0, 12000) (rng);
            // A count may be zero, so empty ranges must also leave both vectors alike.
            const auto count = std::uniform_int_distribution<std::size_t> (0, 3500) (rng);
            std::vector<float> values (count);

            for (auto& x : values)
            {
                const int p = pick (rng);
                // Seven of ten draws come from the palette (empty marker, minus infinity, NaN,
                // repeated levels) and the rest are random levels.
                x = p < 7 ? palette[p] : level (rng);
            }

            for (std::size_t i = 0; i < count; ++i)
                perValue.set (start + i, values[i]);

            bulk.setRange (start, values.data(), count);
        }

        SCOPED_TRACE (seed);
        expectSameSeries (perValue, bulk);
    }
}

// ---------------------------------------------------------------------------
// Peaks by bucket

// The peak of [from, to) by its definition, one value at a time: the empty
// marker never counts, NaN ranks below every number, the first of equal
// values wins.
SeriesPeak scannedPeak (const SectorisedHistoryVector& v, std::uint64_t from, std::uint64_t to)
{
    // The search starts from the empty marker at the bucket's first index, so a bucket with
    // nothing stored yields inf at from.
    SeriesPeak best { inf, from };
    for (auto i = from; i < to; ++i)
    {
        const float x = v.get (i);
        if (x == inf)
            continue;
        // A value replaces the best when nothing has been found yet, or when it is a number and
        // the best is NaN or lower. The strict > keeps the first of equal values. NaN followed by
        // -inf therefore gives -inf, and NaN never displaces a number.
        const bool better = best.value == inf || (! std::isnan (x) && (std::isnan (best.value) || x > best.value));
        if (better)
            best = { x, i };
    }
    return best;
}

bool samePeak (const SeriesPeak& a, const SeriesPeak& b)
{
    // Both the index and the value bits must match, so ties resolved to a later index fail.
    return a.index == b.index && sameBits (a.value, b.value);
}

TEST (SectorisedHistoryVector, PeaksFollowTheirDefinition)
{
    SectorisedHistoryVector v (48000.0f, 3000, 300);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Only indices 0 to 599 get the -20 background; the rest of block 0 stays empty.
    for (std::uint64_t i = 0; i < 600; ++i)
        v.set (i, -20.0f);
    v.set (10, -3.0f);
    v.set (40, -3.0f);   // equal to an earlier one: the first wins
    v.set (350, nan);
    v.set (351, -inf);
    v.set (400, inf);    // nothing recorded there
    v.set (7000, -9.0f); // block 1 never written, block 2 is

    SeriesPeak peaks[4];
    // Bucket k covers [first + k*step, first + (k+1)*step). With a step of 300, bucket 1 holds
    // NaN, -inf, the empty marker and -20s, so -20 at 300 wins, and bucket 2, from 600, is empty.
    v.readPeaks (0, 300, peaks, 4);
    EXPECT_TRUE (samePeak (peaks[0], { -3.0f, 10 }));
    EXPECT_TRUE (samePeak (peaks[1], { -20.0f, 300 }));
    EXPECT_TRUE (samePeak (peaks[2], { inf, 600 })) << "beyond what was written";
    EXPECT_TRUE (samePeak (peaks[3], { inf, 900 }));

    // Buckets of two: [350, 352) holds NaN and -inf, and [352, 354) holds only -20.
    v.readPeaks (350, 2, peaks, 2);
    EXPECT_TRUE (samePeak (peaks[0], { -inf, 351 })) << "NaN ranks below minus infinity";
    EXPECT_TRUE (samePeak (peaks[1], { -20.0f, 352 }));

    // The bucket [2990, 7990) spans the empty tail of block 0, the absent block 1 and block 2,
    // which holds -9 at 7000.
    v.readPeaks (2990, 5000, peaks, 2);
    EXPECT_TRUE (samePeak (peaks[0], { -9.0f, 7000 })) << "the missing block is skipped";
    EXPECT_TRUE (samePeak (peaks[1], { inf, 7990 }));

    // A zero step gives empty buckets that report the empty marker at first.
    v.readPeaks (0, 0, peaks, 2);
    EXPECT_TRUE (samePeak (peaks[0], { inf, 0 }));

    // Hostile bucket arithmetic stays within the data.
    v.readPeaks (std::numeric_limits<std::uint64_t>::max() - 5, std::numeric_limits<std::uint64_t>::max(), peaks, 4);
    EXPECT_EQ (peaks[0].value, inf);
    // A step this large makes the first bucket cover everything from 100 on, where -9 beats every
    // -20.
    v.readPeaks (100, std::numeric_limits<std::uint64_t>::max() / 2, peaks, 4);
    EXPECT_TRUE (samePeak (peaks[0], { -9.0f, 7000 }));
}

// Random writes (overwriting maxima, so that sectors go stale, the empty
// marker, NaN, gaps of whole blocks) and random buckets: every peak equals
// the one scanned value by value, before and after the stale sectors have
// been refreshed by an earlier read.
TEST (SectorisedHistoryVector, PeaksMatchAScanForEveryBucketing)
{
    for (unsigned seed = 1; seed <= 3; ++seed)
    {
        SCOPED_TRACE (seed);
        std::mt19937 rng (seed);
        SectorisedHistoryVector v (48000.0f, 3000, 300);
        const float palette[] = { inf, -inf, std::numeric_limits<float>::quiet_NaN(), -3.0f, 0.0f };
        std::uniform_int_distribution<int> pick (0, 19);
        std::uniform_real_distribution<float> level (-40.0f, 3.0f);
        std::uniform_int_distribution<std::uint64_t> where (0, 20000);

        for (int op = 0; op < 300; ++op)
        {
            auto start = where (rng);
            // Starts that fall in block 4 are moved one block on.
            if (start / 3000 == 4)
                start += 3000; // block 4 stays missing
            const auto count = std::uniform_int_distribution<std::size_t> (1, 900) (rng);
            std::vector<float> values (count);
            for (auto& x : values)
            {
                const int p = pick (rng);
                x = p < 5 ? palette[p] : level (rng) - (float) op * 0.05f; // later writes lower: maxima go stale
            }
            // Every third operation uses setRange and the rest use set, so maxima built by both
            // paths are queried together.
            if (op % 3 == 0)
                v.setRange (start, values.data(), count);
            else
                for (std::size_t i = 0; i < count; ++i)
                    v.set (start + i, values[i]);

            // Queries run after operations 49, 99 and so on up to 299, so later rounds read
            // sectors refreshed by earlier queries.
            if (op % 50 != 49)
                continue;

            for (int query = 0; query < 30; ++query)
            {
                const auto first = std::uniform_int_distribution<std::uint64_t> (0, 21000) (rng);
                // Odd queries use steps up to 40, finer than a 300-value sector; even ones use
                // steps up to 4000, wider than a block.
                const auto step = std::uniform_int_distribution<std::uint64_t> (1, query % 2 ? 40 : 4000) (rng);
                std::vector<SeriesPeak> peaks (std::uniform_int_distribution<std::size_t> (1, 60) (rng));
                v.readPeaks (first, step, peaks.data(), peaks.size());
                for (std::size_t k = 0; k < peaks.size(); ++k)
                {
                    const auto expected = scannedPeak (v, first + k * step, first + (k + 1) * step);
                    ASSERT_TRUE (samePeak (peaks[k], expected))
                        << "op " << op << ", first " << first << ", step " << step << ", bucket " << k
                        << ": " << peaks[k].value << " at " << peaks[k].index << ", scanned " << expected.value << " at " << expected.index;
                }
            }
        }
    }
}

TEST (SectorisedHistoryVector, SetRangeStoresUpToTheCapacityThenThrows)
{
    SectorisedHistoryVector perValue (48000.0f);
    SectorisedHistoryVector bulk (48000.0f);
    // The last index that can be stored; last + 1 equals the capacity.
    const auto last = bulk.getCapacity() - 1;
    const std::vector<float> values { -1.0f, -2.0f, -3.0f };

    EXPECT_NO_THROW (perValue.set (last - 1, values[0]));
    EXPECT_NO_THROW (perValue.set (last, values[1]));
    EXPECT_THROW (perValue.set (last + 1, values[2]), std::runtime_error);
    // The range runs from last - 1 to last + 1. It must throw, yet keep the two values that fit,
    // exactly as the per-value writes did.
    EXPECT_THROW (bulk.setRange (last - 1, values.data(), values.size()), std::runtime_error);

    EXPECT_EQ (bulk.get (last - 1), -1.0f);
    EXPECT_EQ (bulk.get (last), -2.0f);
    EXPECT_EQ (bulk.getMaxIndex(), last);
    EXPECT_EQ (bulk.getOverallMaximum(), perValue.getOverallMaximum());
}

// ---------------------------------------------------------------------------
// Serialisation

TEST (SectorisedHistoryVector, WriteToLayoutIsByteExact)
{
    SectorisedHistoryVector v (48000.0f);
    v.set (20000, -3.5f);

    std::string expected;
    // The layout is the length (max index + 1), the block slot count and the block size as int64,
    // then one flag byte per slot. Only present blocks follow, with floats up to the max index:
    // here 5001 of them, all empty markers except the last.
    appendInt64 (expected, 20001);
    appendInt64 (expected, 2);
    appendInt64 (expected, 15000);
    expected.push_back (0);
    expected.push_back (1);
    for (int i = 15000; i < 20000; ++i)
        appendFloat (expected, inf);
    appendFloat (expected, -3.5f);

    // Spot-check the encoding itself, independently of the helpers above.
    ASSERT_EQ (expected.size(), 24u + 2u + 5001u * 4u);
    // The helpers' bytes are compared with literal bytes, so the helpers and the vector cannot
    // share a wrong encoding.
    EXPECT_EQ (expected.substr (0, 8), std::string ("\x21\x4e\0\0\0\0\0\0", 8));
    EXPECT_EQ (expected.substr (26, 4), std::string ("\0\0\x80\x7f", 4));
    EXPECT_EQ (expected.substr (expected.size() - 4), std::string ("\0\0\x60\xc0", 4));

    EXPECT_EQ (serialise (v), expected);
    // serialisedSize must predict the stream length exactly, header and flags included.
    EXPECT_EQ (v.serialisedSize(), expected.size());
}

TEST (SectorisedHistoryVector, EmptyVectorAndEmptyBlocksSerialise)
{
    SectorisedHistoryVector empty (48000.0f);
    std::string expected;
    // An empty vector writes length 1, zero slots and the block size, with no flag bytes.
    appendInt64 (expected, 1);
    appendInt64 (expected, 0);
    appendInt64 (expected, 15000);
    EXPECT_EQ (serialise (empty), expected);
    EXPECT_EQ (empty.serialisedSize(), 24u);

    SectorisedHistoryVector restored (48000.0f);
    EXPECT_EQ (readInto (restored, expected), "");
    EXPECT_EQ (restored.getMaxIndex(), 0u);
    EXPECT_EQ (restored.getBlockSlotCount(), 0u);
}

TEST (SectorisedHistoryVector, RoundTripReproducesValuesMaxIndexAndMaxima)
{
    SectorisedHistoryVector original (44100.0f);
    std::mt19937 rng (7);
    std::uniform_real_distribution<float> level (-60.0f, 0.0f);

    for (std::uint64_t i = 0; i < 15000; i += 3)
        original.set (i, level (rng));
    for (std::uint64_t i = 45000; i < 47000; ++i)     // block 3; blocks 1 and 2 stay absent
        original.set (i, level (rng));
    original.set (46000, -inf);
    // This overwrite raises the value at 100 to 1, so the original's maxima here are not stale.
    original.set (100, 1.0f);                          // overwrite
    original.set (15000 * 300 + 7, -2.0f);             // block 300, in group 1

    const auto bytes = serialise (original);
    SectorisedHistoryVector restored (44100.0f);
    ASSERT_EQ (readInto (restored, bytes), "");

    // Reference for the maxima: the stored values written with set in index order.
    SectorisedHistoryVector reference (44100.0f);
    for (std::uint64_t k = 0; k < original.getBlockSlotCount(); ++k)
    {
        if (original.hasBlock (k))
            for (std::uint64_t i = k * 15000; i < (k + 1) * 15000 && i <= original.getMaxIndex(); ++i)
                reference.set (i, original.get (i));
    }

    // The check runs one past the end, so the first unwritten index must also read as the empty
    // marker.
    for (std::uint64_t i = 0; i <= original.getMaxIndex() + 1; ++i)
        ASSERT_TRUE (sameBits (restored.get (i), original.get (i))) << i;

    EXPECT_EQ (restored.getMaxIndex(), original.getMaxIndex());
    EXPECT_FALSE (restored.hasBlock (1));
    EXPECT_FALSE (restored.hasBlock (2));
    EXPECT_TRUE (restored.hasBlock (300));
    expectSameSeries (restored, reference);
    // Writing the restored vector again reproduces the stream byte for byte.
    EXPECT_EQ (serialise (restored), bytes);
    EXPECT_EQ (original.serialisedSize(), bytes.size());
}

TEST (SectorisedHistoryVector, ReadFromRejectsOtherBlockSizeAndLeavesVectorUnchanged)
{
    // The source uses blocks of 10000, against the reader's 15000.
    SectorisedHistoryVector source (48000.0f, 10000, 1000);
    source.set (12, -4.0f);

    SectorisedHistoryVector v (48000.0f);
    v.set (20000, -3.5f);
    const auto before = serialise (v);

    EXPECT_EQ (readInto (v, serialise (source)), blockSizeMessage);
    // The refused stream leaves both the bytes and the maximum of the target unchanged.
    EXPECT_EQ (serialise (v), before);
    EXPECT_EQ (v.getOverallMaximum(), (MaxValue { -3.5f, false }));
}

TEST (SectorisedHistoryVector, ReadFromStoresIntoExistingData)
{
    SectorisedHistoryVector source (48000.0f);
    source.set (5, -1.0f);

    SectorisedHistoryVector v (48000.0f);
    v.set (30000, -2.0f);
    // readFrom merges into the target: loaded values are added, stored ones stay, and the max
    // index keeps the larger of the two.
    ASSERT_EQ (readInto (v, serialise (source)), "");

    EXPECT_EQ (v.get (5), -1.0f);
    EXPECT_EQ (v.get (30000), -2.0f);
    EXPECT_EQ (v.getMaxIndex(), 30000u);
}

// ---------------------------------------------------------------------------
// Damaged and hostile input

/** A stream with blocks 0 and 2 present (block 1 absent), blockSize 3000. */
std::string smallSession()
{
    SectorisedHistoryVector v (48000.0f, 3000, 300);
    // Block 0 is filled with -(i mod 97), block 2 from 6000 to 6999. The max index is 6999, so
    // block 2 carries 1000 floats in the stream.
    for (std::uint64_t i = 0; i < 3000; ++i)
        v.set (i, -static_cast<float> (i % 97));
    for (std::uint64_t i = 6000; i < 7000; ++i)
        v.set (i, -1.0f);
    return serialise (v);
}

TEST (SectorisedHistoryVector, TruncatedStreamKeepsWhatWasRead)
{
    const auto full = smallSession();
    // A 24-byte header, then block 0's flag at byte 24, so its values start at byte 25.
    const std::size_t block0Data = 24 + 1;                 // first float of block 0
    // After block 0's 12000 value bytes come the flag of the absent block 1 and the flag of block
    // 2, so block 2's values start two bytes later.
    const std::size_t block2Data = block0Data + 3000 * 4 + 1 + 1;

    struct Case { std::size_t length; std::uint64_t valuesKept; std::uint64_t expectedMaxIndex; };
    // Every cut must report truncation. Whole values before the cut are kept and a partial float
    // is dropped: 4*100+2 bytes keep 100 values with max index 99, and 40 bytes into block 2 keep
    // indices 6000 to 6009.
    const Case cases[] = {
        { 0, 0, 0 },
        { 23, 0, 0 },                                   // inside the header
        { 24, 0, 0 },                                   // before the first flag
        { block0Data, 0, 0 },                           // flag read, no values
        { block0Data + 4 * 100 + 2, 100, 99 },          // half a float after 100 values
        { block2Data - 1, 3000, 2999 },                 // block 0 complete, flag of block 2 missing
        { block2Data + 4 * 10, 3010, 6009 },            // 10 values of block 2
    };

    for (const auto& c : cases)
    {
        SectorisedHistoryVector v (48000.0f, 3000, 300);
        EXPECT_EQ (readInto (v, full.substr (0, c.length)), truncatedMessage) << c.length;
        EXPECT_EQ (v.getMaxIndex(), c.expectedMaxIndex) << c.length;

        const auto kept0 = std::min<std::uint64_t> (c.valuesKept, 3000);
        for (std::uint64_t i = 0; i < 3000; ++i)
            ASSERT_EQ (v.get (i), i < kept0 ? -static_cast<float> (i % 97) : inf) << c.length << " @" << i;
        for (std::uint64_t i = 6000; i < 7000; ++i)
            ASSERT_EQ (v.get (i), i - 6000 + 3000 < c.valuesKept ? -1.0f : inf) << c.length << " @" << i;
    }
}

TEST (SectorisedHistoryVector, HostileHeadersAreBoundedByTheData)
{
    constexpr auto big = std::numeric_limits<std::int64_t>::max();
    // The capacity in values, 1025*256 slots of 15000; lengths and counts beyond these bounds must
    // be refused outright.
    const std::uint64_t capacity = std::uint64_t { 1025 } * 256 * 15000;
    const std::int64_t slotCapacity = 1025 * 256;

    struct Case
    {
        const char* name;
        std::int64_t length, count;
        std::string body;
        std::string message;
    };

    // Negative or out-of-range fields get their own messages. Values exactly at capacity pass the
    // range check and then fail only as truncated, because the bodies are short.
    const Case cases[] = {
        { "huge count", 10, big, std::string (16, '\0'), "Could not load history: history block count in session data is out of range." },
        { "negative count", 10, -1, "", "Could not load history: history block count in session data is out of range." },
        { "huge length", big, 1, "\x01", "Could not load history: history length in session data is out of range." },
        { "negative length", -5, 1, "\x01", "Could not load history: history length in session data is out of range." },
        { "count at capacity, few flags", 10, slotCapacity, std::string (100, '\0'), truncatedMessage },
        { "length at capacity, short block", static_cast<std::int64_t> (capacity), 3, std::string ("\x01") + std::string (40, '\x11'), truncatedMessage },
        { "every slot present, no data", static_cast<std::int64_t> (capacity), slotCapacity, std::string (50, '\x01'), truncatedMessage },
    };

    for (const auto& c : cases)
    {
        std::string bytes;
        appendInt64 (bytes, c.length);
        appendInt64 (bytes, c.count);
        // The block size field matches the default geometry, so only the length and the count are
        // under test.
        appendInt64 (bytes, 15000);
        bytes += c.body;

        SectorisedHistoryVector v (48000.0f);
        EXPECT_EQ (readInto (v, bytes), c.message) << c.name;
        // However large the header's claims, at most one block is allocated and memory stays well
        // below 200000 bytes; one block of 15000 floats is 60000 bytes.
        EXPECT_LE (v.getAllocatedBlockCount(), 1u) << c.name;
        EXPECT_LT (v.memoryBytes(), std::size_t { 200000 }) << c.name;
    }
}

TEST (SectorisedHistoryVector, BitFlippedStreamsFailCleanlyWithinTheirData)
{
    const auto good = smallSession();
    const std::uint64_t blockBytes = 3000 * 4;

    auto check = [&] (std::size_t bit)
    {
        auto bytes = good;
        bytes[bit / 8] = static_cast<char> (bytes[bit / 8] ^ (1 << (bit % 8)));

        SectorisedHistoryVector v (48000.0f, 3000, 300);
        // Any runtime_error is acceptable but must carry the common prefix; other exception types
        // escape readInto and fail the test.
        const auto message = readInto (v, bytes);   // any std::runtime_error is acceptable

        if (! message.empty())
        {
            EXPECT_EQ (message.rfind ("Could not load history: ", 0), 0u) << "bit " << bit << ": " << message;
        }

        // Only the block holding the last announced value may be partial; every
        // other stored block came with a full block of data.
        EXPECT_LE (v.getAllocatedBlockCount(), bytes.size() / blockBytes + 1) << "bit " << bit;
    };

    // Every bit of the header and of the first flag, then a sample of the rest.
    for (std::size_t bit = 0; bit < 25 * 8; ++bit)
        check (bit);

    std::mt19937 rng (3);
    // Bits after the first 25 bytes are sampled with a fixed seed, so a failing flip can be
    // reproduced.
    std::uniform_int_distribution<std::size_t> anyBit (25 * 8, good.size() * 8 - 1);
    for (int i = 0; i < 300; ++i)
        check (anyBit (rng));

    // The flag of block 1 (absent) and of block 2 (present).
    check ((25 + blockBytes) * 8);
    // The byte after block 1's flag is block 2's flag; flipping its low bit marks it absent.
    check ((25 + blockBytes + 1) * 8);
}

// ---------------------------------------------------------------------------
// copyFrom

TEST (SectorisedHistoryVector, CopyFromCopiesEveryBlockBelowTheEnd)
{
    SectorisedHistoryVector source (48000.0f);
    for (std::uint64_t i = 0; i < 15000; i += 7)
        source.set (i, -static_cast<float> (i % 50));
    source.set (31000, -2.5f);      // block 2; block 1 absent
    // The second write raises the value, so block 2's maximum is -1.5 and fresh.
    source.set (31000, -1.5f);

    SectorisedHistoryVector copy (48000.0f);
    copy.copyFrom (source);

    EXPECT_EQ (copy.getMaxIndex(), 31000u);
    EXPECT_FALSE (copy.hasBlock (1));
    for (std::uint64_t i = 0; i <= 31001; ++i)
        ASSERT_TRUE (sameBits (copy.get (i), source.get (i))) << i;
    // Equal bytes show that slots, flags and length were all copied.
    EXPECT_EQ (serialise (copy), serialise (source));
    EXPECT_EQ (copy.getBlockMaximum (2), (MaxValue { -1.5f, false }));

    const auto before = serialise (copy);
    // Copying a vector onto itself must leave it unchanged.
    copy.copyFrom (copy);
    EXPECT_EQ (serialise (copy), before);
}

} // namespace
} // namespace tarn
