#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace tarn
{

// The processor's handle on its limiters: the one in use and, while a
// history reset fades in, the fresh one running beside it; and for each of
// them a spare, a fresh limiter waiting to replace it when it is reset.
//
// Two slots hold the limiters. A state word names the slot in use (bit 0),
// whether a swap is pending (bit 1) and counts every change (the bits above),
// so that an audio callback can tell whether what it saw is still so.
//
// Each slot has two entries: the limiter in the slot and its spare. A second
// word, the spare word, names the entry in use per slot (bit slot) and whether
// the other entry holds a spare ready to take over (bit 2 + slot). Taking the
// spare flips the entry in use; the limiter it replaces stays in the other
// entry until a message-side call retires it and puts a new spare there.
//
// - The message thread replaces the limiter in use (install), starts a swap
//   (beginSwap) and reads shared copies (current, pending). Any thread may read.
// - Spares are built by refillSpares, on the message thread or another thread
//   that may allocate and wait (never the audio thread).
// - The audio thread takes an AudioAccess for the duration of one callback: it
//   sees plain pointers, touches no reference count, completes a pending
//   swap with one compare-and-exchange of the state word and takes a spare
//   with one of the spare word.
//
// The message-side operations are serialised by a mutex that the audio
// thread never takes: in a plug-in the framework's message thread (timers,
// the editor) is not always the thread on which the host calls
// prepareToPlay or restores a state.
//
// A limiter taken out of a slot is never destroyed where it was replaced: it
// waits in a retired list until the message thread sees no audio access open
// (collectRetired, also run by install and beginSwap), so a limiter's
// destruction, and the join of its worker thread, never happens on the audio
// thread. An audio access that starts after a replacement sees the new
// limiter, so once the count of open accesses has been seen at zero after the
// replacement, nobody can still be using the old one.
template <typename Limiter>
class LimiterHandle
{
public:
    using Pointer = std::shared_ptr<Limiter>;

    LimiterHandle() = default;
    ~LimiterHandle() = default;
    LimiterHandle (const LimiterHandle&) = delete;
    LimiterHandle& operator= (const LimiterHandle&) = delete;

    // Shared copies; null when the slot is empty.
    Pointer current() const
    {
        const auto slot = state.load() & currentBit;
        return owners[slot][activeEntry (spares.load(), slot)].load();
    }

    Pointer pending() const
    {
        const auto s = state.load();
        if ((s & pendingBit) == 0)
            return {};
        const auto slot = (s & currentBit) ^ 1u;
        return owners[slot][activeEntry (spares.load(), slot)].load();
    }

    bool isSwapPending() const noexcept { return (state.load() & pendingBit) != 0; }

    // Makes fresh the limiter in use. A pending swap is cancelled first, so a
    // limiter installed here (a restored session, a rebuilt limiter) is not
    // replaced by a reset that was fading in. The spare of the limiter it
    // replaces goes too. Message thread.
    void install (Pointer fresh)
    {
        const std::lock_guard<std::mutex> lock (messageSide);
        auto s = state.load();
        while (! state.compare_exchange_weak (s, nextGeneration (s) | (s & currentBit)))
        {
        }

        installIntoSlotLocked (s & currentBit, std::move (fresh));
        collectRetiredLocked();
    }

    // Puts fresh beside the limiter in use and marks the swap pending. Returns
    // false (and keeps fresh out) when a swap is already pending. Message thread.
    bool beginSwap (Pointer fresh)
    {
        const std::lock_guard<std::mutex> lock (messageSide);
        auto s = state.load();
        if ((s & pendingBit) != 0)
            return false;

        installIntoSlotLocked ((s & currentBit) ^ 1u, std::move (fresh));
        collectRetiredLocked();
        return state.compare_exchange_strong (s, nextGeneration (s) | pendingBit | (s & currentBit));
    }

    // Whether a limiter in a slot (the one in use, or the one fading in) has
    // no spare ready. Any thread; cheap.
    bool needsSpare() const noexcept
    {
        const auto s = state.load();
        const auto ready = spares.load();
        for (std::uint32_t slot : { s & currentBit, (s & currentBit) ^ 1u })
        {
            if (slot != (s & currentBit) && (s & pendingBit) == 0)
                continue;
            if ((ready & readyBit (slot)) == 0 && raw[slot][activeEntry (ready, slot)].load() != nullptr)
                return true;
        }
        return false;
    }

    // Builds a spare for every limiter in a slot that has none; a limiter a
    // spare replaced is retired first. prepare (const Limiter&) runs under
    // the lock and must be cheap: it returns a builder, a callable taking no
    // arguments that returns the spare (a Pointer), which runs outside the
    // lock and must not need the limiter (which may be freed meanwhile). A
    // spare whose limiter was replaced meanwhile is dropped. With mayWait
    // false the call gives up at once when another thread holds the message
    // side (for threads that must not wait for it). What the builder throws
    // is dropped: the next call tries again. Never on the audio thread.
    template <typename Prepare>
    void refillSpares (Prepare&& prepare, bool mayWait = true)
    {
        std::unique_lock<std::mutex> lock (messageSide, std::defer_lock);
        if (! acquire (lock, mayWait))
            return;

        retireUsedSparesLocked();

        using Builder = decltype (prepare (std::declval<const Limiter&>()));
        struct Job
        {
            std::uint32_t slot = 0;
            const Limiter* limiter = nullptr; // compared, never used
            std::optional<Builder> build;
            Pointer spare;
        };
        Job jobs[2];
        int count = 0;
        {
            const auto s = state.load();
            const auto sp = spares.load();
            for (std::uint32_t slot : { s & currentBit, (s & currentBit) ^ 1u })
            {
                if (slot != (s & currentBit) && (s & pendingBit) == 0)
                    continue;
                if ((sp & readyBit (slot)) != 0)
                    continue;
                if (auto* limiter = raw[slot][activeEntry (sp, slot)].load())
                {
                    auto& job = jobs[count++];
                    job.slot = slot;
                    job.limiter = limiter;
                    job.build.emplace (prepare (static_cast<const Limiter&> (*limiter)));
                }
            }
        }
        if (count == 0)
            return;

        lock.unlock();
        for (int i = 0; i < count; ++i)
        {
            try
            {
                jobs[i].spare = (*jobs[i].build)();
            }
            catch (...)
            {
                jobs[i].spare = nullptr;
            }
        }

        if (! acquire (lock, mayWait))
            return;

        for (int i = 0; i < count; ++i)
        {
            auto& job = jobs[i];
            if (job.spare == nullptr)
                continue;

            // Still the same limiter in the slot, still without a spare?
            const auto sp = spares.load();
            const auto active = activeEntry (sp, job.slot);
            if ((sp & readyBit (job.slot)) != 0 || raw[job.slot][active].load() != job.limiter
                || owners[job.slot][active ^ 1u].load() != nullptr)
                continue;

            const auto slotState = state.load();
            const bool occupied = job.slot == (slotState & currentBit) || (slotState & pendingBit) != 0;
            if (! occupied)
                continue;

            publish (job.slot, active ^ 1u, std::move (job.spare));
            spares.fetch_or (readyBit (job.slot));
        }
    }

    // Retires the limiter a completed swap left in the other slot (or the
    // fresh one of a swap that an install cancelled) and the limiters that
    // spares replaced, then frees the retired limiters when no audio access
    // is open: a limiter that is no longer heard gives back its worker
    // thread and its history at the message thread's next visit, not at the
    // next reset. Message thread.
    void collectRetired()
    {
        const std::lock_guard<std::mutex> lock (messageSide);
        retireSwappedOutLocked();
        retireUsedSparesLocked();
        collectRetiredLocked();
    }

    // As collectRetired, for a thread that must not wait (gives up when the
    // message side is busy) and that belongs to the limiter keep, which is
    // therefore not freed even if retired (its own thread cannot join itself).
    void collectRetiredExcept (const Limiter* keep)
    {
        std::unique_lock<std::mutex> lock (messageSide, std::try_to_lock);
        if (! lock.owns_lock())
            return;
        retireSwappedOutLocked();
        retireUsedSparesLocked();
        if (retired.empty() || openAccesses.load() != 0)
            return;

        Pointer kept;
        for (auto& limiter : retired)
            if (limiter.get() == keep)
                kept = std::move (limiter);
        retired.clear();
        if (kept != nullptr)
            retired.push_back (std::move (kept));
    }

    std::size_t retiredCount() const
    {
        const std::lock_guard<std::mutex> lock (messageSide);
        return retired.size();
    }

    // Audio thread: the limiters of one callback.
    class AudioAccess
    {
    public:
        explicit AudioAccess (LimiterHandle& h) noexcept : handle (h)
        {
            handle.openAccesses.fetch_add (1);
            observed = handle.state.load();
            const auto sp = handle.spares.load();
            currentSlot = observed & currentBit;
            current = handle.raw[currentSlot][activeEntry (sp, currentSlot)].load();
            if ((observed & pendingBit) != 0)
                pending = handle.raw[currentSlot ^ 1u][activeEntry (sp, currentSlot ^ 1u)].load();
        }

        ~AudioAccess() { handle.openAccesses.fetch_sub (1); }

        AudioAccess (const AudioAccess&) = delete;
        AudioAccess& operator= (const AudioAccess&) = delete;

        Limiter* getCurrent() const noexcept { return current; }
        Limiter* getPending() const noexcept { return pending; }

        // Names the pending swap this access sees (0 when none): the same
        // value in every access until that swap completes or is cancelled,
        // another one for the next swap.
        std::uint32_t getSwapId() const noexcept { return pending != nullptr ? observed : 0u; }

        // Makes the pending limiter the one in use and keeps the old one in
        // the other slot. Fails when the message thread cancelled the swap or
        // replaced a limiter since this access began.
        bool completeSwap() noexcept
        {
            if (pending == nullptr)
                return false;
            auto expected = observed;
            if (! handle.state.compare_exchange_strong (expected, nextGeneration (observed) | ((observed & currentBit) ^ 1u)))
                return false;
            std::swap (current, pending);
            pending = nullptr;
            currentSlot ^= 1u;
            return true;
        }

        // The spare of the limiter in use, when one is ready (else null),
        // without taking it: for running it beside the limiter in use.
        Limiter* peekCurrentSpare() const noexcept { return peekSpare (currentSlot, current); }

        // Makes the spare of the limiter in use (or of the one fading in)
        // take its place, and returns it; null when none is ready (or the
        // message thread replaced the limiter since this access began).
        Limiter* takeCurrentSpare() noexcept { return takeSpare (currentSlot, current); }
        Limiter* takePendingSpare() noexcept { return pending != nullptr ? takeSpare (currentSlot ^ 1u, pending) : nullptr; }

    private:
        Limiter* peekSpare (std::uint32_t slot, Limiter* inSlot) const noexcept
        {
            const auto sp = handle.spares.load();
            const auto active = activeEntry (sp, slot);
            if ((sp & readyBit (slot)) == 0 || inSlot == nullptr || handle.raw[slot][active].load() != inSlot)
                return nullptr;
            return handle.raw[slot][active ^ 1u].load();
        }

        Limiter* takeSpare (std::uint32_t slot, Limiter*& inSlot) noexcept
        {
            auto sp = handle.spares.load();
            for (;;)
            {
                const auto active = activeEntry (sp, slot);
                if ((sp & readyBit (slot)) == 0 || inSlot == nullptr || handle.raw[slot][active].load() != inSlot)
                    return nullptr;
                const auto flipped = (sp ^ activeBit (slot)) & ~readyBit (slot);
                if (handle.spares.compare_exchange_weak (sp, flipped))
                {
                    inSlot = handle.raw[slot][active ^ 1u].load();
                    return inSlot;
                }
            }
        }

        LimiterHandle& handle;
        std::uint32_t observed = 0;
        std::uint32_t currentSlot = 0;
        Limiter* current = nullptr;
        Limiter* pending = nullptr;
    };

private:
    static constexpr std::uint32_t currentBit = 1u;
    static constexpr std::uint32_t pendingBit = 2u;
    static constexpr std::uint32_t generationStep = 4u;

    static constexpr std::uint32_t activeBit (std::uint32_t slot) noexcept { return 1u << slot; }
    static constexpr std::uint32_t readyBit (std::uint32_t slot) noexcept { return 4u << slot; }
    static constexpr std::uint32_t activeEntry (std::uint32_t spareWord, std::uint32_t slot) noexcept
    {
        return (spareWord >> slot) & 1u;
    }

    static std::uint32_t nextGeneration (std::uint32_t s) noexcept
    {
        return (s & ~(currentBit | pendingBit)) + generationStep;
    }

    static bool acquire (std::unique_lock<std::mutex>& lock, bool mayWait)
    {
        if (mayWait)
        {
            lock.lock();
            return true;
        }
        return lock.try_lock();
    }

    void publish (std::uint32_t slot, std::uint32_t entry, Pointer fresh)
    {
        raw[slot][entry].store (fresh.get());
        auto old = owners[slot][entry].exchange (std::move (fresh));
        if (old != nullptr)
            retired.push_back (std::move (old));
    }

    // Puts fresh into a slot's first entry and makes it the one in use, with
    // no spare; the slot's other entry is retired. An audio access that
    // reads the slot meanwhile sees the old limiter or fresh.
    void installIntoSlotLocked (std::uint32_t slot, Pointer fresh)
    {
        publish (slot, 0, std::move (fresh));

        auto sp = spares.load();
        while (! spares.compare_exchange_weak (sp, sp & ~(activeBit (slot) | readyBit (slot))))
        {
        }

        raw[slot][1].store (nullptr);
        if (auto old = owners[slot][1].exchange (nullptr))
            retired.push_back (std::move (old));
    }

    // Empties both entries of a slot and marks its first entry in use, no
    // spare ready. Under messageSide; the audio thread cannot take a spare
    // of the slot afterwards (the spare word no longer says ready).
    void clearSlotLocked (std::uint32_t slot)
    {
        auto sp = spares.load();
        while (! spares.compare_exchange_weak (sp, sp & ~(activeBit (slot) | readyBit (slot))))
        {
        }

        for (std::uint32_t entry : { 0u, 1u })
        {
            raw[slot][entry].store (nullptr);
            if (auto old = owners[slot][entry].exchange (nullptr))
                retired.push_back (std::move (old));
        }
    }

    void retireSwappedOutLocked()
    {
        // Only beginSwap, under the same mutex, puts a limiter into the other
        // slot and sets the pending bit; without that bit, no audio access
        // that starts from now on reads the other slot.
        const auto s = state.load();
        if ((s & pendingBit) != 0)
            return;

        clearSlotLocked ((s & currentBit) ^ 1u);
    }

    // The limiter a taken spare replaced waits in the entry the slot no
    // longer uses, with no spare ready: retire it.
    void retireUsedSparesLocked()
    {
        const auto sp = spares.load();
        for (std::uint32_t slot : { 0u, 1u })
        {
            if ((sp & readyBit (slot)) != 0)
                continue;
            const auto unused = activeEntry (sp, slot) ^ 1u;
            raw[slot][unused].store (nullptr);
            if (auto old = owners[slot][unused].exchange (nullptr))
                retired.push_back (std::move (old));
        }
    }

    void collectRetiredLocked()
    {
        if (! retired.empty() && openAccesses.load() == 0)
            retired.clear();
    }

    std::atomic<std::uint32_t> state { 0 };
    std::atomic<std::uint32_t> spares { 0 };
    std::atomic<Pointer> owners[2][2];
    std::atomic<Limiter*> raw[2][2] { { nullptr, nullptr }, { nullptr, nullptr } };
    std::atomic<int> openAccesses { 0 };
    mutable std::mutex messageSide;
    std::vector<Pointer> retired; // under messageSide
};

} // namespace tarn
