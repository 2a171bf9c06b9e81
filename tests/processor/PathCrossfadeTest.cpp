#include "processor/PathCrossfade.h"

#include <gtest/gtest.h>

#include <vector>

using tarn::PathCrossfade;

namespace
{
struct Block
{
    Block (int channels, int n, float first, float step) : data ((size_t) channels, std::vector<float> ((size_t) n))
    {
        for (auto& channel : data)
            for (int i = 0; i < n; ++i)
                channel[(size_t) i] = first + step * (float) i;
        for (auto& channel : data)
            pointers.push_back (channel.data());
    }

    std::vector<std::vector<float>> data;
    std::vector<float*> pointers;
};
} // namespace

// The fade by hand: four samples of each path, faded over all four, the
// incoming gain rising as 1/4, 2/4, 3/4, 4/4.
TEST (PathCrossfade, FadesWithRisingGainLinedUpAtTheEnd)
{
    Block out (2, 4, 1.0f, 0.0f), incoming (2, 4, 3.0f, 0.0f);
    PathCrossfade::crossfade (out.pointers.data(), incoming.pointers.data(), 2, 4, 4, 4);
    for (const auto& channel : out.data)
        EXPECT_EQ (channel, (std::vector<float> { 1.5f, 2.0f, 2.5f, 3.0f }));

    // A shorter fade: then the incoming samples as they are.
    Block shortOut (1, 4, 1.0f, 0.0f), shortIn (1, 4, 3.0f, 1.0f);
    PathCrossfade::crossfade (shortOut.pointers.data(), shortIn.pointers.data(), 1, 4, 4, 2);
    EXPECT_EQ (shortOut.data[0], (std::vector<float> { 2.0f, 4.0f, 5.0f, 6.0f }));
}

// Paths that produced different counts (one of them still filling its
// latency) meet at their last samples.
TEST (PathCrossfade, PathsOfDifferentLengthsMeetAtTheirLastSamples)
{
    // The heard path produced 6, the incoming one 3: they meet at out[3 .. 5].
    Block out (1, 6, 0.0f, 0.0f), incoming (1, 6, 10.0f, 1.0f);
    PathCrossfade::crossfade (out.pointers.data(), incoming.pointers.data(), 1, 6, 3, 3);
    const float third = 1.0f / 3.0f;
    EXPECT_EQ (out.data[0][0], 0.0f);
    EXPECT_EQ (out.data[0][2], 0.0f);
    EXPECT_FLOAT_EQ (out.data[0][3], 10.0f * third);
    EXPECT_FLOAT_EQ (out.data[0][4], 11.0f * 2.0f * third);
    EXPECT_FLOAT_EQ (out.data[0][5], 12.0f);

    // The incoming path produced more: its first samples have no partner.
    Block out2 (1, 6, 0.0f, 0.0f), incoming2 (1, 6, 10.0f, 1.0f);
    PathCrossfade::crossfade (out2.pointers.data(), incoming2.pointers.data(), 1, 2, 5, 2);
    EXPECT_FLOAT_EQ (out2.data[0][0], 13.0f * 0.5f);
    EXPECT_FLOAT_EQ (out2.data[0][1], 14.0f);
    EXPECT_EQ (out2.data[0][2], 0.0f); // beyond what the heard path produced
}

TEST (PathCrossfade, RightAlignPutsTheValidSamplesAtTheEnd)
{
    Block io (2, 6, 1.0f, 1.0f);
    PathCrossfade::rightAlign (io.pointers.data(), 2, 2, 6);
    for (const auto& channel : io.data)
        EXPECT_EQ (channel, (std::vector<float> { 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 2.0f }));

    Block full (1, 3, 1.0f, 1.0f);
    PathCrossfade::rightAlign (full.pointers.data(), 1, 3, 3);
    EXPECT_EQ (full.data[0], (std::vector<float> { 1.0f, 2.0f, 3.0f }));
    PathCrossfade::rightAlign (full.pointers.data(), 1, 0, 3);
    EXPECT_EQ (full.data[0], (std::vector<float> { 0.0f, 0.0f, 0.0f }));
}

// At 48 kHz with 512-sample blocks: the incoming path (a delay line that
// starts empty, withholding 400 samples) must have produced more than 2400
// samples before the block that fades; that block fades over min (960, what
// it produced) samples, here the whole block. A request for the heard path
// in between (block 2: the incoming path does not run) pauses the transition,
// which then goes on with the count it had.
TEST (PathCrossfade, FadesInTheFirstBlockAfterMoreThan50msAndContinuesAnInterruptedTransition)
{
    PathCrossfade fade;
    fade.prepare (48000.0);
    EXPECT_FALSE (fade.isRunning());
    fade.start();

    int produced = 0, ran = 0, block = 0;
    for (;; ++block)
    {
        if (block == 2)
            continue; // the user went back for a block: only the heard path runs
        const int incoming = std::min (512, std::max (0, 512 * ++ran - 400) - produced);
        Block out (2, 512, 1.0f, 0.0f), in (2, 512, 0.0f, 0.0f);
        const int before = fade.getIncomingProduced();
        EXPECT_EQ (before, produced);
        const bool done = fade.mix (out.pointers.data(), in.pointers.data(), 2, 512, incoming);
        produced += incoming;
        EXPECT_EQ (done, before > 2400) << block;
        if (done)
        {
            // Faded over the whole block: from 511/512 of the heard path to none of it.
            EXPECT_FLOAT_EQ (out.data[0][0], 1.0f - 1.0f / 512.0f);
            EXPECT_EQ (out.data[1][511], 0.0f);
            break;
        }
        ASSERT_LT (block, 20);
    }
    // The incoming path's 7th block starts with 512 * 6 - 400 = 2672 > 2400 produced.
    EXPECT_EQ (ran, 7);
    EXPECT_EQ (block, 7);
    EXPECT_FALSE (fade.isRunning());
}
