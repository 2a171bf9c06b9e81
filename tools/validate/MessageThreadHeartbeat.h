#pragma once

// How responsive the message thread is while a plug-in's editor runs on it.
// A thread of its own posts a message every few milliseconds; the message
// thread notes when each arrives. While a message waits, the message thread
// is busy (the editor painting, laying out, a host call), blocked (waiting
// on a lock, on the X server) or ready without a processor (a loaded
// machine). The kernel tells the three apart for each thread: the processor
// time it used (busy) and the time it waited in a run queue. The stall of a
// message is the message thread's processor time while it waited: the work
// that kept it from the queue, whatever else the machine does. Time blocked
// is reported beside it (a lock held by another thread shows there, and so
// does a slow X server).
//
// Stretches in which the host itself keeps the message thread busy on
// purpose (creating and destroying the editor) can be set aside: messages
// whose wait overlaps one are not counted.

#include <juce_events/juce_events.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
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

    // Names what the host does from now on (any thread), so that the result
    // can say during what the longest stall came.
    void note (const juce::String& what);

    struct Result
    {
        int messages = 0;           // counted
        int setAside = 0;           // overlapping an exempt stretch
        double maxStallMs = 0.0;    // processor time of the message thread while one message waited
        juce::String longestStallDuring; // the last note before that message was handled
        double secondStallMs = 0.0; // the next longest
        double p99StallMs = 0.0;
        double maxBlockedMs = 0.0;  // wait neither on a processor nor for one
        double maxWaitMs = 0.0;     // wall-clock wait
        bool kernelKnown = false;   // the kernel reports per-thread times (else wall-clock only)
    };
    Result result() const;

private:
    struct Sample
    {
        Clock::time_point posted, handled;
        double wallMs, busyMs, blockedMs;
    };

    // The thread's processor time and run-queue wait (ns); false when unknown.
    struct ThreadTimes
    {
        int64_t onCpu = 0, waiting = 0;
    };
    static bool threadTimes (int tid, ThreadTimes& times);

    void run();

    const int intervalMs;
    std::atomic<bool> running { false };
    std::thread thread;
    int messageThreadId = 0;

    mutable std::mutex mutex;
    std::condition_variable arrived; // a heartbeat arrived, or stop()
    int pending = 0;                 // heartbeats under way (under mutex)
    std::vector<Sample> samples;
    std::vector<std::pair<Clock::time_point, Clock::time_point>> exempt;
    std::vector<std::pair<Clock::time_point, juce::String>> notes;
    Clock::time_point exemptStart;
    bool kernelKnown = true;
};
} // namespace tarn::validate
