/*
 * Tests the sparse block-indexed vector: reads of any index, even past capacity, yield the fill
 * value; a write allocates only the block it lands in. Slots are counted in groups of 256 blocks,
 * and writes past group 1024 throw without changing any state. Bulk reads, block visits and a
 * struct element type are checked against single-element get.
 */
#include "history/BlockVector.h"
#include "history/SectorisedHistoryVector.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace tarn
{
namespace
{

constexpr float inf = std::numeric_limits<float>::infinity();

TEST (BlockVector, NewVectorReadsFillValueEverywhere)
{
    BlockVector<float> v (15000, inf);

    // Out-of-range indices, up to the largest uint64, read back the fill value instead of
    // throwing.
    for (std::uint64_t index : { std::uint64_t { 0 }, std::uint64_t { 14999 }, std::uint64_t { 15000 },
                                 v.getCapacity() - 1, v.getCapacity(), std::numeric_limits<std::uint64_t>::max() })
        EXPECT_EQ (v.get (index), inf) << index;

    EXPECT_EQ (v.getMaxIndex(), 0u);
    EXPECT_EQ (v.getBlockSlotCount(), 0u);
    EXPECT_FALSE (v.hasBlock (0));
    EXPECT_EQ (v.getAllocatedBlockCount(), 0u);
}

TEST (BlockVector, SetCreatesOnlyTheBlockItWritesTo)
{
    BlockVector<float> v (15000, inf);
    // 20000 / 15000 puts the write in block 1, so block 0 counts as a slot but is never allocated.
    v.set (20000, -3.5f);

    EXPECT_EQ (v.get (20000), -3.5f);
    EXPECT_EQ (v.get (100), inf);
    EXPECT_EQ (v.get (14999), inf);
    EXPECT_EQ (v.get (15000), inf);
    EXPECT_EQ (v.get (20001), inf);
    EXPECT_FALSE (v.hasBlock (0));
    EXPECT_TRUE (v.hasBlock (1));
    EXPECT_EQ (v.getMaxIndex(), 20000u);
    EXPECT_EQ (v.getBlockSlotCount(), 2u);
    EXPECT_EQ (v.getAllocatedBlockCount(), 1u);
}

TEST (BlockVector, OverwriteKeepsLastValueAndMaxIndexNeverDecreases)
{
    BlockVector<float> v (10, inf);
    v.set (35, 1.0f);
    v.set (35, -2.0f);
    v.set (3, 7.0f);

    EXPECT_EQ (v.get (35), -2.0f);
    EXPECT_EQ (v.get (3), 7.0f);
    EXPECT_EQ (v.getMaxIndex(), 35u);
}

TEST (BlockVector, SlotCountIncludesEmptySlotsAcrossGroups)
{
    BlockVector<float> v (10, inf);

    struct Case { std::uint64_t index; std::uint64_t expectedSlots; };
    // Slots reach up to the highest written block: index 3004 / 10 is block 300, so blocks 0 to
    // 300 give 301 slots.
    const Case cases[] = {
        { 5, 1 },                 // block 0, group 0
        { 10 * 255, 256 },        // last slot of group 0
        { 10 * 300 + 4, 301 },    // block 300: group 1, slot 44; group 1 has 45 slots
        { 10 * 100, 301 },        // earlier block: nothing grows
    };

    for (const auto& c : cases)
    {
        v.set (c.index, 1.0f);
        EXPECT_EQ (v.getBlockSlotCount(), c.expectedSlots) << c.index;
    }

    EXPECT_FALSE (v.hasBlock (299));
    EXPECT_TRUE (v.hasBlock (300));
    // Blocks 0, 255, 300 and 100 were each written once, giving four allocations.
    EXPECT_EQ (v.getAllocatedBlockCount(), 4u);
}

TEST (BlockVector, CapacityEndsAtGroup1024)
{
    BlockVector<float> v (15000, inf);
    const auto capacity = v.getCapacity();
    // Capacity is 1025 groups of 256 blocks of 15000 elements, so the last valid index sits in
    // group 1024.
    ASSERT_EQ (capacity, std::uint64_t { 1025 } * 256 * 15000);

    v.set (capacity - 1, 2.0f);
    EXPECT_EQ (v.get (capacity - 1), 2.0f);
    EXPECT_EQ (v.getMaxIndex(), capacity - 1);
    EXPECT_EQ (v.getBlockSlotCount(), std::uint64_t { 1025 } * 256);

    // The cases are the first index past capacity, one full group beyond it, and the largest
    // uint64.
    for (std::uint64_t index : { capacity, capacity + 15000 * 256, std::numeric_limits<std::uint64_t>::max() })
    {
        try
        {
            v.set (index, 3.0f);
            ADD_FAILURE() << "no exception for " << index;
        }
        catch (const std::runtime_error& e)
        {
            EXPECT_STREQ (e.what(), "maximum memory capacity reached");
        }

        // A rejected write must leave the fill value, the maximum index and the slot count as they
        // were.
        EXPECT_EQ (v.get (index), inf);
        EXPECT_EQ (v.getMaxIndex(), capacity - 1);
        EXPECT_EQ (v.getBlockSlotCount(), std::uint64_t { 1025 } * 256);
    }
}

TEST (BlockVector, CapacityErrorAllocatesNothing)
{
    BlockVector<float> v (15000, inf);
    const auto before = v.memoryBytes();

    // The capacity check happens before any memory is reserved, so memoryBytes stays the same.
    EXPECT_THROW (v.set (v.getCapacity(), 1.0f), std::runtime_error);
    EXPECT_EQ (v.memoryBytes(), before);
    EXPECT_EQ (v.getBlockSlotCount(), 0u);
}

TEST (BlockVector, BulkReadsMatchGet)
{
    BlockVector<float> v (10, inf);
    v.set (12, 4.0f);
    v.set (17, 5.0f);

    std::vector<float> out (10, -1.0f);
    // readBlock reports a missing block by returning false and does not write to the buffer.
    EXPECT_FALSE (v.readBlock (0, 10, out.data()));
    EXPECT_EQ (out, std::vector<float> (10, -1.0f)) << "a missing block leaves the buffer alone";

    ASSERT_TRUE (v.readBlock (1, 10, out.data()));
    for (std::uint64_t i = 0; i < 10; ++i)
        EXPECT_EQ (out[i], v.get (10 + i)) << i;

    std::vector<float> range (4, -1.0f);
    // Indices 15 to 18 lie inside block 1, and only 17 was set.
    v.readRange (15, 4, range.data());
    EXPECT_EQ (range, (std::vector<float> { inf, inf, 5.0f, inf }));

    v.readRange (3, 4, range.data());
    EXPECT_EQ (range, std::vector<float> (4, inf)) << "a missing block reads as the fill value";

    // Across blocks, present and missing alike.
    v.set (31, 6.0f);
    std::vector<float> across (26, -1.0f);
    // Indices 8 to 33 span blocks 0 and 2, which are missing, and blocks 1 and 3, which are
    // present.
    v.read (8, across.size(), across.data());
    for (std::uint64_t i = 0; i < across.size(); ++i)
        EXPECT_EQ (across[i], v.get (8 + i)) << i;

    int visited = 0;
    // Index 12 is element 2 of block 1; missing or out-of-range blocks reach the callback as
    // nullptr.
    v.visitBlock (1, [&] (const float* block) { ASSERT_NE (block, nullptr); EXPECT_EQ (block[2], 4.0f); ++visited; });
    v.visitBlock (2, [&] (const float* block) { EXPECT_EQ (block, nullptr); ++visited; });
    v.visitBlock (99, [&] (const float* block) { EXPECT_EQ (block, nullptr); ++visited; });
    EXPECT_EQ (visited, 3);
}

TEST (BlockVector, WorksForMaxValueElements)
{
    // The fill value for struct elements is compared with equality.
    const MaxValue empty { inf, false };
    BlockVector<MaxValue> v (10, empty);
    v.set (42, { -1.0f, true });

    EXPECT_EQ (v.get (42), (MaxValue { -1.0f, true }));
    EXPECT_EQ (v.get (41), empty);
    EXPECT_EQ (v.get (0), empty);
    EXPECT_EQ (v.getMaxIndex(), 42u);
}

} // namespace
} // namespace tarn
