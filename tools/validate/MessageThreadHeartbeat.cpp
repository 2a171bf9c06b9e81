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

bool MessageThreadHeartbeat::threadTimes (int tid, ThreadTimes& times)
{
    // /proc/<pid>/task/<tid>/schedstat: time on a processor, time waiting on
    // a run queue (both ns), time slices.
    std::ifstream in ("/proc/self/task/" + std::to_string (tid) + "/schedstat");
    long long onCpu = 0, waiting = 0;
    if (! (in >> onCpu >> waiting))
        return false;
    times = { onCpu, waiting };
    return true;
}

void MessageThreadHeartbeat::start()
{
    if (running.exchange (true))
        return;
    // Room for ten minutes of heartbeats up front: the record must not add
    // to the heap while the editor check measures the heap per opening.
    {
        std::lock_guard<std::mutex> lock (mutex);
        samples.reserve ((size_t) (600 * 1000 / std::max (1, intervalMs)));
    }
    onMessageThread ([this] { messageThreadId = currentThreadId(); });
    ThreadTimes probe;
    kernelKnown = threadTimes (messageThreadId, probe);
    thread = std::thread ([this] { run(); });
}

void MessageThreadHeartbeat::stop()
{
    {
        std::lock_guard<std::mutex> lock (mutex);
        if (! running.exchange (false))
            return;
    }
    arrived.notify_all();
    thread.join();
    // The message under way still arrives (it holds this object); it tells
    // so under the lock, and touches nothing after it.
    std::unique_lock<std::mutex> lock (mutex);
    arrived.wait_for (lock, std::chrono::seconds (10), [this] { return pending == 0; });
}

void MessageThreadHeartbeat::run()
{
    auto next = Clock::now();
    while (running.load())
    {
        const auto posted = Clock::now();
        ThreadTimes before;
        const bool knownBefore = kernelKnown && threadTimes (messageThreadId, before);
        {
            std::lock_guard<std::mutex> lock (mutex);
            ++pending;
        }
        juce::MessageManager::callAsync ([this, posted, before, knownBefore]
        {
            const auto handled = Clock::now();
            ThreadTimes after;
            const bool known = knownBefore && threadTimes (messageThreadId, after);
            const double wallMs = std::chrono::duration<double, std::milli> (handled - posted).count();
            const double busyMs = known ? (double) (after.onCpu - before.onCpu) / 1.0e6 : wallMs;
            const double queuedMs = known ? (double) (after.waiting - before.waiting) / 1.0e6 : 0.0;
            std::lock_guard<std::mutex> lock (mutex);
            samples.push_back ({ posted, handled, wallMs, busyMs, std::max (0.0, wallMs - busyMs - queuedMs) });
            --pending;
            arrived.notify_all();
        });
        // One message at a time keeps the measurement from queueing behind
        // its own messages; the next goes out once this one has arrived (or
        // the interval has passed, whichever is later).
        next += std::chrono::milliseconds (intervalMs);
        std::unique_lock<std::mutex> lock (mutex);
        arrived.wait (lock, [this] { return ! running.load() || pending == 0; });
        const auto now = Clock::now();
        if (next < now)
            next = now;
        // The pace of the heartbeat (stop() cuts it short).
        arrived.wait_until (lock, next, [this] { return ! running.load(); });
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

void MessageThreadHeartbeat::note (const juce::String& what)
{
    std::lock_guard<std::mutex> lock (mutex);
    notes.emplace_back (Clock::now(), what);
}

MessageThreadHeartbeat::Result MessageThreadHeartbeat::result() const
{
    std::lock_guard<std::mutex> lock (mutex);
    Result r;
    r.kernelKnown = kernelKnown;
    std::vector<double> stalls;
    double longest = 0.0;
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
        if (stalls.empty() || s.busyMs > longest)
        {
            longest = s.busyMs;
            r.longestStallDuring = {};
            for (const auto& [at, what] : notes)
                if (at <= s.handled)
                    r.longestStallDuring = what;
        }
        stalls.push_back (s.busyMs);
        r.maxBlockedMs = std::max (r.maxBlockedMs, s.blockedMs);
        r.maxWaitMs = std::max (r.maxWaitMs, s.wallMs);
    }
    r.messages = (int) stalls.size();
    if (! stalls.empty())
    {
        std::sort (stalls.begin(), stalls.end());
        r.maxStallMs = stalls.back();
        r.secondStallMs = stalls.size() > 1 ? stalls[stalls.size() - 2] : 0.0;
        r.p99StallMs = stalls[(size_t) ((double) (stalls.size() - 1) * 0.99)];
    }
    return r;
}
} // namespace tarn::validate
