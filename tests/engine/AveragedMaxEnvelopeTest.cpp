#include "engine/AveragedMaxEnvelope.h"
#include "engine/SimdLevel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

using namespace tarn;

TEST (AveragedMaxEnvelope, LengthsFollowTheOversampledRate)
{
    struct Case { float rate; int block; unsigned groups; unsigned window; int averaging; };
    const Case cases[] = {
        { 192000.0f, 9, 9, 1800, 768 },
        { 220500.0f, 11, 9, 2200, 882 },
        { 176400.0f, 8, 9, 1600, 705 },
        { 384000.0f, 19, 9, 3800, 1536 },
    };

    for (const auto& c : cases)
    {
        AveragedMaxEnvelope envelope (c.rate, 9.0f, 4.0f);
        EXPECT_EQ (envelope.blockLength(), c.block) << c.rate;
        EXPECT_EQ (envelope.groups(), c.groups) << c.rate;
        EXPECT_EQ (envelope.windowLength(), c.window) << c.rate;
        EXPECT_EQ (envelope.averagingLength(), c.averaging) << c.rate;

        // The one-pole leaks about 1/10001 of a step over N = n | 1 samples.
        const int N = c.averaging | 1;
        EXPECT_NEAR (envelope.getLeakage(), 1.0 / 10001.0, 1e-7) << c.rate;
        EXPECT_DOUBLE_EQ (envelope.getAlpha(), 1.0 - std::pow (10.0, -4.0000434272769105 / N));
    }
}

TEST (AveragedMaxEnvelope, FirstCallSeesAWindowOfZeros)
{
    AveragedMaxEnvelope envelope (192000.0f, 9.0f, 4.0f);
    const double w = envelope.getLeakage();
    const double x = (double) (float) (0.5 / (1.0 - w));
    const double expected = envelope.getAlpha() * x / (envelope.averagingLength() - 1);
    EXPECT_NEAR (envelope.process (0.5f), expected, 1e-9);
}

TEST (AveragedMaxEnvelope, SinglePeakIsReachedHeldForTheWindowAndReleased)
{
    AveragedMaxEnvelope envelope (192000.0f, 9.0f, 4.0f);
    const int L = (int) envelope.windowLength();
    const int n = envelope.averagingLength();
    const int N = n | 1;
    const float P = 0.8f;

    std::vector<float> out;
    out.push_back (envelope.process (P));
    for (int i = 1; i < L + 3 * (N + n); ++i)
        out.push_back (envelope.process (0.0f));

    for (size_t i = 1; i < (size_t) (N + n); ++i)
        ASSERT_GE (out[i], out[i - 1]) << "rises monotonically at " << i;

    EXPECT_NEAR (out[(size_t) (N + n)], P, 1e-3 * P);
    // It must reach the peak while the peak's sample is still in the delay.
    EXPECT_GE (out[(size_t) L - 1], P * (1.0f - 1e-6f));
    EXPECT_LT (out.back(), 1e-3f * P);
    for (auto v : out)
        ASSERT_GE (v, 0.0f);
}

TEST (AveragedMaxEnvelope, ConstantInputConvergesOnTheInput)
{
    AveragedMaxEnvelope envelope (220500.0f, 9.0f, 4.0f);
    float value = 0.0f;
    for (int i = 0; i < 20000; ++i)
        value = envelope.process (0.3f);
    EXPECT_NEAR (value, 0.3f, 1e-6f);
}

// The property the limiter rests on: whenever a value enters, the envelope is
// at or above it, to within a few float steps, by the time the sample
// carrying it leaves a delay of L - 1.
TEST (AveragedMaxEnvelope, ReachesEveryPeakBeforeItLeavesTheLookahead)
{
    for (float rate : { 192000.0f, 220500.0f, 176400.0f })
    {
        AveragedMaxEnvelope envelope (rate, 9.0f, 4.0f);
        const int L = (int) envelope.windowLength();

        std::mt19937 random (7);
        std::uniform_real_distribution<float> uniform (0.0f, 1.0f);
        std::vector<float> input, output;

        for (int i = 0; i < 200000; ++i)
        {
            // Sparse spikes over a wandering floor, and full-scale bursts.
            float x = 0.2f * uniform (random);
            if (uniform (random) < 0.002f)
                x = 1.0f + 3.0f * uniform (random);
            if ((i / 20000) % 3 == 1)
                x = std::abs (std::sin (i * 0.0123f)) * 2.0f;
            input.push_back (x);
            output.push_back (envelope.process (x));
        }

        for (size_t t = 0; t + (size_t) L - 1 < input.size(); ++t)
        {
            const float leaving = output[t + (size_t) L - 1];
            ASSERT_GE (leaving, input[t] * (1.0f - 1e-6f)) << "rate " << rate << " at " << t << " deficit "
                                                           << (1.0 - (double) leaving / input[t]);
        }
    }
}

TEST (AveragedMaxEnvelope, ResetReturnsToTheStartingState)
{
    AveragedMaxEnvelope envelope (192000.0f, 9.0f, 4.0f);
    const float first = envelope.process (0.5f);
    for (int i = 0; i < 5000; ++i)
        envelope.process (0.9f);
    envelope.reset();
    EXPECT_EQ (envelope.process (0.5f), first);
}

namespace
{
    // Sparse spikes over a wandering floor, full-scale bursts and silence.
    std::vector<float> envelopeProbe (int length, unsigned seed)
    {
        std::mt19937 random (seed);
        std::uniform_real_distribution<float> uniform (0.0f, 1.0f);
        std::vector<float> input;
        for (int i = 0; i < length; ++i)
        {
            float x = 0.2f * uniform (random);
            if (uniform (random) < 0.002f)
                x = 1.0f + 3.0f * uniform (random);
            if ((i / 20000) % 4 == 1)
                x = std::abs (std::sin ((float) i * 0.0123f)) * 2.0f;
            if ((i / 20000) % 4 == 3)
                x = 0.0f;
            input.push_back (x);
        }
        return input;
    }

    // The vector levels the machine has, widest first.
    std::vector<SimdLevel> availableLevels()
    {
        std::vector<SimdLevel> levels;
        for (int level = (int) detectedSimdLevel(); level >= 0; --level)
            levels.push_back ((SimdLevel) level);
        return levels;
    }

    struct SimdLimit
    {
        explicit SimdLimit (SimdLevel level) { limitSimdLevel (level); }
        ~SimdLimit() { limitSimdLevel (SimdLevel::avx512); }
    };
}

// processBlock in every vector version against process() one value at a time:
// at or above it, never more than a few hundred-thousandths above, in blocks
// of every size and in place, across the ends of the chunk and of the mean's
// window; and it reaches every peak before it leaves the lookahead.
TEST (AveragedMaxEnvelope, BlocksFollowTheValueByValueEnvelope)
{
    for (float rate : { 192000.0f, 220500.0f, 176400.0f })
        for (const SimdLevel level : availableLevels())
        {
            const SimdLimit limit (level);
            const auto input = envelopeProbe (160000, 11);
            AveragedMaxEnvelope single (rate, 9.0f, 4.0f), blocks (rate, 9.0f, 4.0f);
            const int L = (int) blocks.windowLength();

            std::vector<float> expected, output (input);
            for (float x : input)
                expected.push_back (single.process (x));

            std::mt19937 random (5);
            for (size_t offset = 0; offset < output.size();)
            {
                const int n = (int) std::min<size_t> ({ output.size() - offset, (size_t) 1 + random() % 3000 });
                blocks.processBlock (output.data() + offset, output.data() + offset, n);
                offset += (size_t) n;
            }

            double worstAbove = 0.0;
            for (size_t i = 0; i < input.size(); ++i)
            {
                const double e = expected[i], o = output[i];
                ASSERT_GE (o, e * (1.0 - 1.0e-6) - 1.0e-12) << "rate " << rate << ", level " << (int) level << ", at " << i;
                worstAbove = std::max (worstAbove, (o - e) / std::max (e, 1.0e-3));
            }
            std::printf ("  %6.0f Hz, vector level %d: at most %.2g above the value-by-value envelope\n", rate, (int) level, worstAbove);
            EXPECT_LT (worstAbove, 3.0e-5) << "rate " << rate << ", level " << (int) level;

            for (size_t t = 0; t + (size_t) L - 1 < input.size(); ++t)
                ASSERT_GE (output[t + (size_t) L - 1], input[t] * (1.0f - 1e-6f)) << "rate " << rate << " at " << t;

            // The same stream in blocks of another size gives the same values
            // to the bit, and so does a reset envelope.
            for (int size : { 1, 2048 })
            {
                blocks.reset();
                std::vector<float> again (input.size());
                for (size_t offset = 0; offset < input.size(); offset += (size_t) size)
                {
                    const int n = (int) std::min<size_t> (input.size() - offset, (size_t) size);
                    blocks.processBlock (input.data() + offset, again.data() + offset, n);
                }
                ASSERT_EQ (again, output) << "blocks of " << size << ", rate " << rate << ", level " << (int) level;
            }
        }
}
