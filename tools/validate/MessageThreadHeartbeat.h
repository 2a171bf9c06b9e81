#pragma once

// How responsive the message thread is while a plug-in's editor runs on it.
// A thread of its own posts a message every few milliseconds; the message
// thread notes when each arrives. The delay of a message is how long the
// message thread could not take it: busy (the editor painting, laying out,
// a host call) or blocked (waiting on a lock). Time the message thread spent
// ready but without a processor (a loaded machine) is not the editor's doing
// and is subtracted (the kernel's per-thread run-queue wait).
//
// Stretches in which the host itself keeps the message thread busy on
// purpose (creating and destroying the editor) can be set aside: messages
// whose wait overlaps one are not counted.

#include <juce_events/juce_events.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace tarn::validate
{
class MessageThreadHeartbeat
{
public:
    using Clock = std::chrono::steady_clock;

    explicit MessageThreadHeartbeat (int intervalMs = 5);
    ~MessageThreadHeartbeat(); // stops

    void start(); // any thread but the message thread
    void stop();  // waits for the messages still under way

    // Marks a stretch to set aside (begin and end on the same thread).
    void beginExempt();
    void endExempt();

    struct Result
    {
        int messages = 0;       // counted
        int setAside = 0;       // overlapping an exempt stretch
        double maxStallMs = 0.0;
        double p99StallMs = 0.0;
        double maxRunQueueMs = 0.0; // the largest wait for a processor that was subtracted
        bool runQueueKnown = false; // the kernel reports run-queue waits
    };
    Result result() const;

private:
    struct Sample
    {
        Clock::time_point posted, handled;
        double stallMs;
    };

    void run();
    static int64_t runQueueNs (int tid); // -1 when unknown

    const int intervalMs;
    std::atomic<bool> running { false };
    std::thread thread;
    int messageThreadId = 0;
    std::atomic<int> pending { 0 };

    mutable std::mutex mutex;
    std::vector<Sample> samples;
    std::vector<std::pair<Clock::time_point, Clock::time_point>> exempt;
    Clock::time_point exemptStart;
    double maxRunQueueMs = 0.0;
    bool runQueueKnown = true;
};
} // namespace tarn::validate
