#pragma once

namespace tarn
{

// Moving the output from one audio path to another without a click. The
// incoming path runs beside the one that is heard, on a copy of the input,
// until it has produced more than 50 ms of output; in the first block after
// that, the heard output is crossfaded (over at most 20 ms) into the
// incoming path's output, the two lined up at their last samples, and the
// incoming path is heard from then on.
//
// The processor uses it twice: for engaging and bypassing the limiter (the
// limiter and the bypass delay line) and for a history reset (the limiter in
// use and the fresh one). Plain audio-thread state, no framework types, no
// allocation: every call belongs to the audio thread except prepare, which
// runs while no audio runs.
//
// While a path fills its latency it produces fewer samples than it was
// given, packed at the start of each channel; rightAlign moves them to the
// end of the block, where the host expects them.
class PathCrossfade
{
public:
    static constexpr double warmUpSeconds = 0.05;
    static constexpr double fadeSeconds = 0.02;

    // Sets the warm-up and fade lengths for a host rate and ends any
    // transition in progress.
    void prepare (double sampleRate) noexcept;

    // Starts a transition: the incoming path has produced nothing yet.
    void start() noexcept;

    // Whether a transition was started and has not completed.
    bool isRunning() const noexcept { return running; }

    // Samples the incoming path has produced since the transition started.
    int getIncomingProduced() const noexcept { return incomingProduced; }

    // After a block in which both paths ran: out holds `produced` valid
    // samples of the heard path at the start of each channel, incoming holds
    // `incomingCount` of the incoming path. Counts the incoming samples and,
    // when more than the warm-up had come before this block, crossfades out
    // into the incoming path (out then holds `produced` samples of it, faded
    // in) and ends the transition. Returns true when it did. leadIn of the
    // incoming samples (the first ones) stand for the time before the path
    // started (a starting limiter's run-in): they do not count towards the
    // warm-up.
    bool mix (float* const* out, const float* const* incoming, int numChannels, int produced, int incomingCount,
              int leadIn = 0) noexcept;

    // The crossfade of one block: the last min (produced, other) samples of
    // both are lined up; over the first `fadeLength` of them the gain of the
    // incoming path rises as (i + 1) / count (single precision) while the
    // heard one falls as its complement; after that out takes the incoming
    // samples as they are.
    static void crossfade (float* const* out, const float* const* incoming, int numChannels,
                           int produced, int other, int fadeLength) noexcept;

    // Moves the first `produced` samples of each channel to the end of the
    // n-sample block and zeroes the samples before them.
    static void rightAlign (float* const* io, int numChannels, int produced, int n) noexcept;

private:
    double warmUpSamples = warmUpSeconds * 48000.0;
    int fadeSamples = (int) (fadeSeconds * 48000.0);
    int incomingProduced = 0;
    bool running = false;
};

} // namespace tarn
