// Rolls in a render (the host's export, processed non-realtime): the roll
// sounds the same whatever the host sent while stopped before it, nothing
// of its first samples is lost (with the reported latency removed, the
// output starts where the input does), also while the message thread is
// busy, and a second roll from the same position in the same instance
// sounds like the first.

#include "ValidationHost.h"

#include <condition_variable>
#include <mutex>

namespace tarn::validate
{
namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;

// Loud from its first sample, well over the default threshold of 0 dB (the
// limiter works, the automatic release has a period and a loudness to
// follow). The checks keep the default settings: an LV2 host delivers a
// parameter change in whichever block its message thread gets to first.
Channels loudMusic (int length)
{
    auto left = tarn::test::denseMaterial (rate, length, 31);
    auto right = tarn::test::toneCluster (rate, length, 5, 2.0);
    for (auto* channel : { &left, &right })
        for (auto& x : *channel)
            x *= 1.6f;
    return { left, right };
}

// Under the threshold, sounding from its first sample.
Channels quietMusic (int length)
{
    auto left = tarn::test::sine (331.0, rate, length, 0.2, 0.7);
    auto right = tarn::test::sine (1997.0, rate, length, 0.15, 1.1);
    const auto low = tarn::test::sine (97.0, rate, length, 0.1, 0.4);
    for (size_t i = 0; i < left.size(); ++i)
    {
        left[i] += low[i];
        right[i] += low[i];
    }
    return { left, right };
}

// Keeps the message thread busy until released: what a host's message
// thread does while it loads or draws.
class BusyMessageThread
{
public:
    BusyMessageThread()
    {
        juce::MessageManager::callAsync ([this]
        {
            std::unique_lock<std::mutex> lock (mutex);
            busy = true;
            changed.notify_all();
            changed.wait (lock, [this] { return released; });
            busy = false;
            changed.notify_all();
        });
        std::unique_lock<std::mutex> lock (mutex);
        changed.wait (lock, [this] { return busy; });
    }

    ~BusyMessageThread()
    {
        std::unique_lock<std::mutex> lock (mutex);
        released = true;
        changed.notify_all();
        changed.wait (lock, [this] { return ! busy; });
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    bool busy = false, released = false;
};

struct Roll
{
    Channels output;
    int latency = 0;
    juce::String error;
};

// A new instance, prepared for a render; stoppedBlocks blocks of stopped
// input (silence, or live input) at position 0; then the roll from 0.
Roll render (Context& context, int stoppedBlocks, bool liveWhileStopped, const Channels& input, bool busyMessageThread)
{
    Roll roll;
    HostedPlugin host (context.plugins, context.binary);
    if (! host.isValid())
    {
        roll.error = host.getError();
        return roll;
    }
    host.nonRealtime = true;
    host.prepare (rate, blockSize, 2);
    // VST3 announces its latency on the message thread after preparing.
    const int announced = host.settledLatency();

    std::unique_ptr<BusyMessageThread> busy;
    if (busyMessageThread)
        busy = std::make_unique<BusyMessageThread>();

    host.playHead.position = 0;
    host.playHead.playing = false;
    if (stoppedBlocks > 0)
    {
        const int length = stoppedBlocks * blockSize;
        host.run (liveWhileStopped ? loudMusic (length) : makeChannels (2, length), fixedBlocks (blockSize));
    }

    host.playHead.position = 0;
    host.playHead.playing = true;
    roll.output = host.run (input, fixedBlocks (blockSize));
    busy.reset();
    // (LV2 reports it through a port: known once it ran.)
    roll.latency = announced > 0 ? announced : host.settledLatency();
    return roll;
}

// The input's first 64 samples come out, latency removed, with their energy.
juce::String startLoss (const Channels& input, const Channels& output, int latency)
{
    for (size_t c = 0; c < input.size(); ++c)
    {
        double in = 0.0, out = 0.0;
        for (int i = 0; i < 64; ++i)
        {
            in += (double) input[c][(size_t) i] * input[c][(size_t) i];
            out += (double) output[c][(size_t) (latency + i)] * output[c][(size_t) (latency + i)];
        }
        if (std::abs (out / in - 1.0) > 0.05)
            return "channel " + juce::String ((int) c) + ": the first 64 samples came out with " + juce::String (out / in * 100.0, 1)
                   + " % of their energy";
    }
    return {};
}
} // namespace

void checkRolls (Context& context)
{
    const auto format = context.binary.format;

    {
        Step step (context.report, format, "rolls after stopped blocks", 120);
        const auto input = loudMusic (context.quick ? 24000 : 48000);
        const auto reference = render (context, 0, false, input, false);
        if (reference.error.isNotEmpty())
        {
            context.report.add ("roll independent of stopped blocks", format, false, reference.error);
            return;
        }

        juce::StringArray differing;
        struct Case
        {
            int blocks;
            bool live;
        };
        for (const Case c : { Case { 1, false }, Case { 7, false }, Case { 200, false }, Case { 7, true }, Case { 200, true } })
        {
            const auto roll = render (context, c.blocks, c.live, input, false);
            if (roll.output != reference.output)
                differing.add (juce::String (c.blocks) + (c.live ? " blocks of live input" : " blocks of silence"));
        }
        context.report.add ("roll independent of stopped blocks", format, differing.isEmpty(),
                            differing.isEmpty() ? "a render's roll is bit-identical after 0, 1, 7 and 200 stopped blocks of silence and 7 and 200 of live input"
                                                : "differs after " + differing.joinIntoString (", "));
    }

    {
        Step step (context.report, format, "rolls lose nothing at the start", 120);
        const auto input = quietMusic (24000);
        juce::StringArray failures;
        Channels first;
        for (int repeat = 0; repeat < (context.quick ? 2 : 4); ++repeat)
        {
            const bool busy = repeat % 2 == 1;
            const auto roll = render (context, repeat == 0 ? 0 : 94, false, input, busy);
            if (roll.error.isNotEmpty())
            {
                failures.add (roll.error);
                break;
            }
            const auto loss = startLoss (input, roll.output, roll.latency);
            if (loss.isNotEmpty())
                failures.add ((busy ? "message thread busy: " : "") + loss);
            if (first.empty())
                first = roll.output;
            else if (roll.output != first)
                failures.add (juce::String ("roll ") + juce::String (repeat + 1) + (busy ? " (message thread busy)" : "") + " differs from the first");
        }
        context.report.add ("roll starts at its first sample", format, failures.isEmpty(),
                            failures.isEmpty() ? "with the reported latency removed the output starts where the input does, also while the message thread is busy"
                                               : failures.joinIntoString ("; "));
    }

    {
        Step step (context.report, format, "two rolls in one instance", 120);
        HostedPlugin host (context.plugins, context.binary);
        if (! host.isValid())
        {
            context.report.add ("two rolls from one position", format, false, host.getError());
            return;
        }
        host.nonRealtime = true;
        host.prepare (rate, blockSize, 2);
        const auto input = loudMusic (context.quick ? 24000 : 48000);

        host.playHead.position = 0;
        host.playHead.playing = true;
        const auto first = host.run (input, fixedBlocks (blockSize));
        host.playHead.playing = false;
        host.run (loudMusic (8 * blockSize), fixedBlocks (blockSize)); // live input while stopped
        host.playHead.position = 0;
        host.run (makeChannels (2, blockSize), fixedBlocks (blockSize)); // located back
        host.playHead.playing = true;
        const auto second = host.run (input, fixedBlocks (blockSize));
        context.report.add ("two rolls from one position", format, second == first,
                            second == first ? "a second render from the same position in the same instance is bit-identical"
                                            : "the second roll differs from the first");
    }
}

} // namespace tarn::validate
