#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

namespace tarn
{

// The processor's error slot: whether an error was caught in the audio
// callback or while preparing, and the text of the latest one. It is never
// cleared: the editor shows the error window for as long as the processor
// lives.
//
// The audio thread records its errors without allocating or locking: the
// text goes into a fixed buffer that the message side copies out the next
// time it reads the message. A failed history worker fails every block with
// the same text; the audio thread reports each distinct text once and counts
// the repeats.
class ErrorSlot
{
public:
    static constexpr const char* noErrorMessage = "noException";
    static constexpr std::size_t maxAudioTextLength = 255; // longer texts from the audio thread are cut

    // Audio thread. Returns true when the text differs from the previous
    // error raised on the audio thread (the caller logs it), false for a
    // repeat (counted).
    bool raiseFromAudioThread (const char* text) noexcept;

    // Any thread but the audio thread.
    void raise (const std::string& text);

    // Any thread.
    bool hasErrorOccurred() const noexcept { return occurred.load(); }
    std::uint64_t getRepeatedAudioErrorCount() const noexcept { return repeatedAudioErrors.load (std::memory_order_relaxed); }

    // Any thread but the audio thread: the latest error's text,
    // "noException" before the first.
    std::string getMessage() const;

private:
    void takeAudioTextLocked() const;

    std::atomic<bool> occurred { false };
    std::atomic<std::uint64_t> repeatedAudioErrors { 0 };

    // Audio thread only.
    std::uint64_t lastAudioTextHash = 0;

    // The audio thread's text, handed over when audioTextWaiting is set.
    std::array<char, maxAudioTextLength + 1> audioText {};
    mutable std::atomic<bool> audioTextWaiting { false };

    mutable std::mutex messageMutex; // never taken by the audio thread
    mutable std::string message { noErrorMessage };
};

} // namespace tarn
