/*
 * Checks the error slot from both threads. A fresh slot reports no error and returns a placeholder
 * text. Raising from the audio thread returns true only for a text not already reported, and
 * counts repeats. Those calls are checked for allocations and locks where counting is available.
 * Message-side raises are also checked, along with how long and null texts from the audio thread
 * come out.
 */
#include "processor/ErrorSlot.h"

#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

using tarn::ErrorSlot;

TEST (ErrorSlot, StartsWithoutAnErrorAndTheFrameworksPlaceholder)
{
    const ErrorSlot slot;
    EXPECT_FALSE (slot.hasErrorOccurred());
    EXPECT_EQ (slot.getMessage(), "noException");
}

TEST (ErrorSlot, TheAudioThreadReportsEachDistinctErrorOnceWithoutAllocatingOrLocking)
{
    ErrorSlot slot;
    bool first = false, repeat = true, other = false;
    // Filled inside the audio thread, so the counts cover only the three raises made there.
    tarn::test::AllocationCounts counts;

    std::thread audio ([&]
    {
        tarn::test::ScopedAllocationCount count;
        first = slot.raiseFromAudioThread ("maximum memory capacity reached");
        // The same text again is refused and counted as a repeat. The different third text is
        // accepted, but it does not replace the unread first one.
        repeat = slot.raiseFromAudioThread ("maximum memory capacity reached");
        other = slot.raiseFromAudioThread ("Buffer overflow in channelData happend during downsampling limited signal");
        counts = count.counts();
    });
    audio.join();

    EXPECT_TRUE (first);
    EXPECT_FALSE (repeat);
    EXPECT_TRUE (other);
    EXPECT_EQ (slot.getRepeatedAudioErrorCount(), 1u);
    EXPECT_TRUE (slot.hasErrorOccurred());
    // Builds without allocation counting skip the zero checks; the other results still hold.
    if (tarn::test::allocationCountingAvailable())
    {
        EXPECT_EQ (counts.allocations, 0u);
        EXPECT_EQ (counts.locks, 0u);
    }

    // The first text stays until the message side has read it; then the
    // next one is taken.
    EXPECT_EQ (slot.getMessage(), "maximum memory capacity reached");
    // Reading does not clear the text, so a second read returns it again.
    EXPECT_EQ (slot.getMessage(), "maximum memory capacity reached");
    slot.raiseFromAudioThread ("curve type could not be found");
    EXPECT_EQ (slot.getMessage(), "curve type could not be found");
}

TEST (ErrorSlot, MessageSideErrorsAndLongTextsFromTheAudioThread)
{
    ErrorSlot slot;
    slot.raise ("thread constructor failed");
    EXPECT_TRUE (slot.hasErrorOccurred());
    EXPECT_EQ (slot.getMessage(), "thread constructor failed");

    // A long text is cut, and never inside a character.
    std::string text (ErrorSlot::maxAudioTextLength - 1, 'x');
    text += "\xc3\xa9\xc3\xa9"; // two e-acute
    slot.raiseFromAudioThread (text.c_str());
    const auto message = slot.getMessage();
    EXPECT_EQ (message, std::string (ErrorSlot::maxAudioTextLength - 1, 'x'));

    // A null text is accepted and read back as a fixed fallback message, not as the placeholder.
    slot.raiseFromAudioThread (nullptr);
    EXPECT_EQ (slot.getMessage(), "Unkown issue");
}
