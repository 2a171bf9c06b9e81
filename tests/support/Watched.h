#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <utility>

namespace tarn::test
{

// A value that other threads change (callbacks, workers) and a test waits
// on: every change wakes the waiters, who test their condition again.
template <typename Value>
class Watched
{
public:
    explicit Watched (Value initial = {}) : value (std::move (initial)) {}

    template <typename Change>
    void change (Change&& apply)
    {
        {
            const std::lock_guard lock (mutex);
            apply (value);
        }
        changed.notify_all();
    }

    // True once condition (value) holds; false if it still does not when the
    // time is up.
    template <typename Condition>
    bool waitUntil (Condition&& condition, std::chrono::milliseconds timeout) const
    {
        std::unique_lock lock (mutex);
        return changed.wait_for (lock, timeout, [&] { return condition (value); });
    }

    Value get() const
    {
        const std::lock_guard lock (mutex);
        return value;
    }

private:
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    Value value;
};

} // namespace tarn::test
