#include "processor/LimiterHandle.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

namespace
{
// Stands in for a limiter: knows on which thread it died, and whether it was
// used after its death.
struct Tracked
{
    explicit Tracked (int i) : id (i) {}
    ~Tracked()
    {
        alive = false;
        if (std::this_thread::get_id() == audioThread.load())
            diedOnAudioThread.fetch_add (1);
        destroyed.fetch_add (1);
    }

    int use() const
    {
        if (! alive)
            usedAfterDeath.fetch_add (1);
        return id;
    }

    const int id;
    std::atomic<bool> alive { true };

    static inline std::atomic<std::thread::id> audioThread {};
    static inline std::atomic<int> diedOnAudioThread { 0 };
    static inline std::atomic<int> usedAfterDeath { 0 };
    static inline std::atomic<int> destroyed { 0 };
};

using Handle = tarn::LimiterHandle<Tracked>;

TEST (LimiterHandle, SwapAndInstallFollowTheStateRules)
{
    Handle handle;
    EXPECT_EQ (handle.current(), nullptr);

    handle.install (std::make_shared<Tracked> (1));
    EXPECT_EQ (handle.current()->id, 1);
    EXPECT_EQ (handle.pending(), nullptr);

    EXPECT_TRUE (handle.beginSwap (std::make_shared<Tracked> (2)));
    EXPECT_FALSE (handle.beginSwap (std::make_shared<Tracked> (3))); // a swap is already pending
    EXPECT_EQ (handle.pending()->id, 2);

    {
        Handle::AudioAccess access (handle);
        EXPECT_EQ (access.getCurrent()->id, 1);
        EXPECT_EQ (access.getPending()->id, 2);
        EXPECT_TRUE (access.completeSwap());
        EXPECT_EQ (access.getCurrent()->id, 2);
    }
    EXPECT_EQ (handle.current()->id, 2);
    EXPECT_FALSE (handle.isSwapPending());

    // An install cancels a pending swap: the installed limiter stays.
    EXPECT_TRUE (handle.beginSwap (std::make_shared<Tracked> (4)));
    {
        Handle::AudioAccess access (handle);
        handle.install (std::make_shared<Tracked> (5));
        EXPECT_FALSE (access.completeSwap());
        // The access still sees what it started with, alive.
        EXPECT_EQ (access.getCurrent()->use(), 2);
        EXPECT_EQ (handle.retiredCount(), 1u); // kept while the access is open
    }
    handle.collectRetired();
    EXPECT_EQ (handle.retiredCount(), 0u);
    EXPECT_EQ (handle.current()->id, 5);
    EXPECT_FALSE (handle.isSwapPending());
}

// A limiter that is no longer heard gives back its worker and its history
// at the message thread's next visit: after a completed swap, and after an
// install that cancelled a swap.
TEST (LimiterHandle, ALimiterNoLongerHeardIsReleasedByTheNextCollection)
{
    Handle handle;
    auto first = std::make_shared<Tracked> (1);
    std::weak_ptr<Tracked> firstWatch = first;
    handle.install (std::move (first));

    auto second = std::make_shared<Tracked> (2);
    std::weak_ptr<Tracked> secondWatch = second;
    ASSERT_TRUE (handle.beginSwap (std::move (second)));
    handle.collectRetired(); // pending: both stay
    EXPECT_FALSE (firstWatch.expired());
    {
        Handle::AudioAccess access (handle);
        ASSERT_TRUE (access.completeSwap());
        handle.collectRetired(); // the access is still open
        EXPECT_FALSE (firstWatch.expired());
    }
    handle.collectRetired();
    EXPECT_TRUE (firstWatch.expired());
    EXPECT_FALSE (secondWatch.expired());
    EXPECT_EQ (handle.current()->id, 2);

    auto cancelled = std::make_shared<Tracked> (3);
    std::weak_ptr<Tracked> cancelledWatch = cancelled;
    ASSERT_TRUE (handle.beginSwap (std::move (cancelled)));
    handle.install (std::make_shared<Tracked> (4));
    handle.collectRetired();
    EXPECT_TRUE (cancelledWatch.expired());
    EXPECT_TRUE (secondWatch.expired());
    EXPECT_EQ (handle.current()->id, 4);
    EXPECT_EQ (handle.retiredCount(), 0u);

    // And a swap after that still works.
    ASSERT_TRUE (handle.beginSwap (std::make_shared<Tracked> (5)));
    {
        Handle::AudioAccess access (handle);
        EXPECT_TRUE (access.completeSwap());
    }
    EXPECT_EQ (handle.current()->id, 5);
}

// Spares: each limiter in a slot gets one; the audio thread swaps it in
// (the replaced limiter is retired, not destroyed); a new limiter in the
// slot (install, a history swap) brings no stale spare along.
TEST (LimiterHandle, SparesTakeTheirLimitersPlaceAndAreRefilled)
{
    Handle handle;
    auto spareOf = [] (const Tracked& source) { const int id = source.id + 100; return [id] { return std::make_shared<Tracked> (id); }; };

    handle.install (std::make_shared<Tracked> (1));
    EXPECT_TRUE (handle.needsSpare());
    {
        Handle::AudioAccess access (handle);
        EXPECT_EQ (access.peekCurrentSpare(), nullptr);
        EXPECT_EQ (access.takeCurrentSpare(), nullptr); // none ready: nothing changes
        EXPECT_EQ (access.getCurrent()->id, 1);
    }

    handle.refillSpares (spareOf);
    EXPECT_FALSE (handle.needsSpare());
    std::weak_ptr<Tracked> firstWatch = handle.current();
    {
        Handle::AudioAccess access (handle);
        ASSERT_NE (access.peekCurrentSpare(), nullptr);
        EXPECT_EQ (access.peekCurrentSpare()->id, 101);
        EXPECT_EQ (access.getCurrent()->id, 1); // peeking takes nothing
        ASSERT_NE (access.takeCurrentSpare(), nullptr);
        EXPECT_EQ (access.getCurrent()->id, 101);
        EXPECT_EQ (access.takeCurrentSpare(), nullptr); // used up
        handle.collectRetired();                      // an access is open: kept
        EXPECT_FALSE (firstWatch.expired());
    }
    EXPECT_EQ (handle.current()->id, 101);
    EXPECT_TRUE (handle.needsSpare());
    handle.collectRetired();
    EXPECT_TRUE (firstWatch.expired());

    // A builder that fails leaves no spare, and the next call tries again.
    handle.refillSpares ([] (const Tracked&) { return [] () -> std::shared_ptr<Tracked> { throw std::runtime_error ("no"); }; });
    EXPECT_TRUE (handle.needsSpare());
    handle.refillSpares (spareOf);
    EXPECT_FALSE (handle.needsSpare());

    // A new limiter in the slot: the old one's spare goes with it.
    handle.install (std::make_shared<Tracked> (2));
    EXPECT_TRUE (handle.needsSpare());
    handle.refillSpares (spareOf);
    {
        Handle::AudioAccess access (handle);
        EXPECT_EQ (access.peekCurrentSpare()->id, 102);
    }

    // A history swap: the fresh limiter fading in gets a spare of its own,
    // which stays its own once it is the one in use.
    ASSERT_TRUE (handle.beginSwap (std::make_shared<Tracked> (3)));
    EXPECT_TRUE (handle.needsSpare());
    handle.refillSpares (spareOf);
    EXPECT_FALSE (handle.needsSpare());
    {
        Handle::AudioAccess access (handle);
        EXPECT_EQ (access.takePendingSpare()->id, 103);
        ASSERT_TRUE (access.completeSwap());
        EXPECT_EQ (access.getCurrent()->id, 103);
    }
    handle.collectRetired();
    EXPECT_EQ (handle.current()->id, 103);
    EXPECT_EQ (handle.pending(), nullptr);
    EXPECT_EQ (handle.retiredCount(), 0u);
}

TEST (LimiterHandle, ReplacedLimitersAreNeverDestroyedOnTheAudioThreadNorUsedAfterDeath)
{
    Handle handle;
    handle.install (std::make_shared<Tracked> (0));
    Tracked::diedOnAudioThread = 0;
    Tracked::usedAfterDeath = 0;

    std::atomic<bool> stop { false };
    std::atomic<int> swaps { 0 };
    std::thread audio ([&]
    {
        Tracked::audioThread = std::this_thread::get_id();
        while (! stop.load())
        {
            Handle::AudioAccess access (handle);
            if (auto* current = access.getCurrent())
                current->use();
            if (auto* pending = access.getPending())
            {
                pending->use();
                if (access.completeSwap())
                    swaps.fetch_add (1);
            }
        }
    });

    // The message thread replaces, resets and reads while the audio runs.
    for (int i = 1; i < 3000; ++i)
    {
        if (i % 3 == 0)
            handle.install (std::make_shared<Tracked> (i));
        else
            handle.beginSwap (std::make_shared<Tracked> (i));
        if (auto copy = handle.current())
            copy->use();
        handle.collectRetired();
        std::this_thread::sleep_for (std::chrono::microseconds (50));
    }
    stop = true;
    audio.join();
    handle.collectRetired();

    EXPECT_GT (swaps.load(), 0);
    EXPECT_EQ (Tracked::diedOnAudioThread.load(), 0);
    EXPECT_EQ (Tracked::usedAfterDeath.load(), 0);
    EXPECT_EQ (handle.retiredCount(), 0u);
}

} // namespace
