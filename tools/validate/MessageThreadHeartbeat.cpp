#include "MessageThreadHeartbeat.h"

#include "ValidationHost.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sys/syscall.h>
#include <unistd.h>

namespace tarn::validate
{
namespace
{
int currentThreadId()
{
    return (int) ::syscall (SYS_gettid);
}
} // namespace

MessageThreadHeartbeat::MessageThreadHeartbeat (int interval) : intervalMs (interval) {}

MessageThreadHeartbeat::~MessageThreadHeartbeat()
{
    stop();
}

int64_t MessageThreadHeartbeat::runQueueNs (int tid)
{
    // /proc/<pid>/task/<tid>/schedstat: time on a processor, time waiting on
    // a run queue (both ns), time slices.
    std::ifstream in ("/proc/self/task/" + std::to_string (tid) + "/schedstat");
    long long onCpu = 0, waiting = -1;
    if (! (in >> onCpu >> waiting))
        return -1;
    return waiting;
}

void MessageThreadHeartbeat::start()
{
    if (running.exchange (true))
        return;
    onMessageThread ([this] { messageThreadId = currentThreadId(); });
    runQueueKnown = runQueueNs (messageThreadId) >= 0;
    thread = std::thread ([this] { run(); });
}

void MessageThreadHeartbeat::stop()
{
    if (! running.exchange (false))
        return;
    thread.join();
    // The messages under way still arrive (they hold this object).
    for (int i = 0; i < 2000 && pending.load() > 0; ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
}

void MessageThreadHeartbeat::run()
{
    auto next = Clock::now();
    while (running.load())
    {
        const auto posted = Clock::now();
        const auto waitedBefore = runQueueKnown ? runQueueNs (messageThreadId) : 0;
        ++pending;
        juce::MessageManager::callAsync ([this, posted, waitedBefore]
        {
            const auto handled = Clock::now();
            const auto waitedAfter = runQueueKnown ? runQueueNs (messageThreadId) : 0;
            const double runQueueMs = (waitedBefore >= 0 && waitedAfter >= waitedBefore) ? (double) (waitedAfter - waitedBefore) / 1.0e6 : 0.0;
            const double wallMs = std::chrono::duration<double, std::milli> (handled - posted).count();
            {
                std::lock_guard<std::mutex> lock (mutex);
                samples.push_back ({ posted, handled, std::max (0.0, wallMs - runQueueMs) });
                maxRunQueueMs = std::max (maxRunQueueMs, runQueueMs);
            }
            --pending;
        });
        // One message at a time keeps the measurement from queueing behind
        // its own messages; the next goes out once this one has arrived (or
        // the interval has passed, whichever is later).
        next += std::chrono::milliseconds (intervalMs);
        while (running.load() && pending.load() > 0)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        const auto now = Clock::now();
        if (next < now)
            next = now;
        std::this_thread::sleep_until (next);
    }
}

void MessageThreadHeartbeat::beginExempt()
{
    std::lock_guard<std::mutex> lock (mutex);
    exemptStart = Clock::now();
}

void MessageThreadHeartbeat::endExempt()
{
    std::lock_guard<std::mutex> lock (mutex);
    exempt.emplace_back (exemptStart, Clock::now());
}

MessageThreadHeartbeat::Result MessageThreadHeartbeat::result() const
{
    std::lock_guard<std::mutex> lock (mutex);
    Result r;
    r.runQueueKnown = runQueueKnown;
    r.maxRunQueueMs = maxRunQueueMs;
    std::vector<double> stalls;
    for (const auto& s : samples)
    {
        const bool overlaps = std::any_of (exempt.begin(), exempt.end(), [&] (const auto& e)
        {
            return s.posted <= e.second && e.first <= s.handled;
        });
        if (overlaps)
        {
            ++r.setAside;
            continue;
        }
        stalls.push_back (s.stallMs);
    }
    r.messages = (int) stalls.size();
    if (! stalls.empty())
    {
        std::sort (stalls.begin(), stalls.end());
        r.maxStallMs = stalls.back();
        r.p99StallMs = stalls[(size_t) ((double) (stalls.size() - 1) * 0.99)];
    }
    return r;
}
} // namespace tarn::validate
