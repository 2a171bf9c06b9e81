#pragma once

#include "analytics/AnalyticsEventQueue.h"
#include "engine/SignalDelayBuffer.h"
#include "history/HistoryTruePeakBrickWallLimiter.h"
#include "processor/Dither.h"
#include "processor/HostCompatibility.h"
#include "processor/LimiterHandle.h"
#include "processor/LimiterView.h"
#include "processor/Parameters.h"
#include "processor/PathCrossfade.h"
#include "processor/ProcessorStatus.h"
#include "processor/ViewState.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

// The plug-in object the host drives. It owns the parameter tree, the
// parameter mirror (plain copies of the parameter values, written by
// parameterChanged on whichever thread changes a parameter and handed to the
// limiter once per block), the history-recording limiter, the delay line of
// the bypassed signal, the dither object, the view state and the error slot.
//
// Where things live: the parameters in ParameterTable.h (the table) and
// Parameters.h (their framework side), the mirror in ParameterMirror.h, the
// view state and settings file in ViewState.h, the crossfades in
// PathCrossfade.h, the error slot in ErrorSlot.h, the saved state in
// TarnLimiterAudioProcessorState.cpp and SessionState.h, the host rules in
// HostCompatibility.h. The editor reads the limiter only through
// getLimiter()'s tarn::LimiterView.
//
// Threads. The constructor, prepareToPlay, the state, resetHistory and the
// timer run on the message thread; processBlock on the host's audio thread,
// where nothing allocates, locks or waits. parameterChanged runs on the
// thread that changes the parameter, often the audio thread for automation:
// it writes the mirror and pushes its analytics event into a preallocated
// lock-free queue, which the timer forwards to the analytics framework on the
// message thread. Errors caught on the audio thread go into a fixed slot that
// the message thread reads.
//
// Limiters are held by a LimiterHandle: the audio thread swaps in a reset
// limiter without touching reference counts, and a replaced limiter is
// destroyed (its worker joined) only on the message thread.
//
// Rolls. Every roll of the host's transport starts from the state of a newly
// prepared limiter, with the history kept: the handle holds a spare for the
// limiter in use (a fresh signal path sharing its history, see
// HistoryTruePeakBrickWallLimiter::makeFreshSignalPath), which the audio
// thread swaps in. Spares are built by prepareToPlay, the timer and, for
// hosts whose message thread does not run or is busy, the limiters' own
// worker threads. The limiter starts afresh
//  - while the transport is stopped, once its input has been silent long
//    enough for its output to be silence too (inaudible);
//  - when the transport starts playing, in a non-realtime render always, in
//    real time when the play head moved while stopped (or the first playing
//    position is not where the last roll ended), crossfaded when the limiter
//    still sounds;
//  - when the limiter is engaged again.
// A limiter that has seen nothing but silence since it was built is fresh
// already, and stays so (see the history limiter's leading silence). Input
// that set in less than the latency plus two of the host's blocks before the transport
// reported playing is taken to be the start of the roll and kept: some hosts
// (Ardour's export among them) feed the first blocks of a roll while their
// transport still reads stopped, and starting afresh there would cut the
// first samples of the song.
namespace tarn
{
struct ProcessorEngineAccess;
}

class TarnLimiterAudioProcessor : public juce::AudioProcessor,
                                  private juce::AudioProcessorValueTreeState::Listener,
                                  private juce::Timer
{
    // Declared first, so that it goes last of the members (see the destructor).
    std::unique_ptr<juce::MessageManagerLock> teardownLock;

public:
    TarnLimiterAudioProcessor();
    ~TarnLimiterAudioProcessor() override;

    // AudioProcessor
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }

    const juce::String getName() const override { return "Tarn Limiter 2"; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }
    double getTailLengthSeconds() const override { return 0.0; }

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    // The editor's read-only view of the limiter in use (empty before the
    // first prepareToPlay), with the engaged state and the error slot. It
    // holds shared ownership of the limiter: keep it for one use only (see
    // tarn::LimiterView). Any thread but the audio thread.
    tarn::LimiterView getLimiter() const { return tarn::LimiterView (limiters.current(), status); }

    // Waits until the limiter in use has stored every history point queued
    // so far (series, meter windows, over regions); false when it has none,
    // its worker failed, or the timeout passed first. For programs that
    // drive the processor and then read or save what it recorded; saving
    // the state waits by itself. Any thread but the audio thread.
    bool waitUntilHistoryStored (std::chrono::milliseconds timeout = std::chrono::milliseconds (5000));

    // Starts a history reset: a fresh limiter runs beside the current one for
    // 50 ms and is crossfaded in. Ignored while a reset is fading in. Message thread.
    void resetHistory();
    bool isResetPending() const noexcept { return limiters.isSwapPending(); }

    // Engage / bypass: the path the user wants and the path heard now.
    void setEngagedRequest (bool engaged) noexcept { engagedRequest.store (engaged); }
    bool getEngagedRequest() const noexcept { return engagedRequest.load(); }
    bool isLimiterEngaged() const noexcept { return status->limiterEngaged.load(); }

    // The error slot. hasErrorOccurred: any thread. getErrorMessage() is
    // "noException" until an error was caught; message thread.
    bool hasErrorOccurred() const noexcept { return status->errors.hasErrorOccurred(); }
    juce::String getErrorMessage() const { return juce::String::fromUTF8 (status->errors.getMessage().c_str()); }

    // Whether the session may be cached in the saved state and the history
    // follows the host's timeline positions: a known host that is not one of
    // the refused ones; a host the framework does not know once its play head
    // has reported sample positions while playing (this instance has seen
    // it), or when an embedding program or the environment says so.
    bool isHostSupported() const;

    // Programs that embed the processor (the offline renderer, the tests) are
    // "Unknown" hosts to the framework. They call this to state that their
    // play head reports correct timeline positions, which lets the session be
    // recorded and cached like in a supported host. A host that loads the
    // plug-in binary says the same by setting the environment variable below
    // to 1 before it creates the instance.
    void setTimelinePositionsSupplied (bool supplied) noexcept { timelinePositionsSupplied.store (supplied); }
    bool areTimelinePositionsSupplied() const noexcept { return timelinePositionsSupplied.load(); }
    static constexpr const char* timelinePositionsEnvironmentVariable = "TARN_TIMELINE_POSITIONS_SUPPLIED";

    // Session caching is switched off for good once a block arrives without a play head.
    bool getCanCacheSession() const noexcept { return canCacheSession.load(); }

    // View state (editor and saved state) and the dither settings, by the
    // keys of tarn::viewStateKeys. Plain words, any thread. Setting them
    // applies the noise shaping to the dither object when there is one.
    using ViewState = tarn::ViewState;
    ViewState getViewState() const noexcept { return viewState.get(); }
    void setViewState (const ViewState& state);

    bool getIsDitherActive() const noexcept { return viewState.get (tarn::ViewKey::isDitherActive) != 0.0; }
    void setIsDitherActive (bool active) noexcept { viewState.set (tarn::ViewKey::isDitherActive, active ? 1.0 : 0.0); }
    int getDitherNoiseShape() const noexcept { return (int) viewState.get (tarn::ViewKey::ditherNoiseShape); }
    // Stores the type and applies it to the dither object when there is one.
    void setDitherNoiseShape (int type);
    std::shared_ptr<tarn::Dither> getDither() const { return dither; }

    // The per-user settings file (view preferences); JUCE's location for the
    // options below: ~/TarnLimiter2/TarnLimiter2.settings on Linux.
    static juce::PropertiesFile::Options userSettingsOptions() { return tarn::ViewState::settingsFileOptions(); }
    juce::PropertiesFile* getUserSettingsFile() { return userSettings.getUserSettings(); }

    // Runs what the 40 ms timer does (meters, analytics, errors, freeing
    // replaced limiters); for programs without a running message loop.
    void runTimerTasks() { timerCallback(); }

    // Why the last restored session was not read to its end (empty when it
    // was, or when the state had none). Nothing of it reaches the user.
    const std::string& getLastSessionLoadError() const noexcept { return lastSessionLoadError; }

    // Replaced limiters not yet freed (freed once no audio callback is open).
    std::size_t getRetiredLimiterCount() const noexcept { return limiters.retiredCount(); }

    // Builds the fresh signal paths (spares) that let the next rolls start
    // from the state of a newly prepared limiter, where they are missing;
    // the timer and the limiters' workers do it too. Any thread but the
    // audio thread.
    void prepareSpares();
    bool hasSpares() const noexcept { return ! limiters.needsSpare(); }

    juce::AudioProcessorValueTreeState& getValueTreeState() noexcept { return valueTreeState; }
    const juce::StringArray& getReleaseCurveNames() const noexcept { return tarn::parameters::releaseCurveNameList(); }

    // Sends the analytics events queued by other threads (message thread; the
    // timer does it every 40 ms).
    void forwardQueuedAnalyticsEvents();
    tarn::AnalyticsEventQueue& getAnalyticsQueue() noexcept { return analyticsQueue; }

    // The parameter mirror, read-only, for tests and the editor.
    struct Mirror
    {
        bool autoRelease;
        float maxTarget;
        float autoReleaseReactivity;
        float releaseTime;
        int releaseCurve;
        bool maximizer;
        float threshold;
        float postGain;
        float preGain;
    };
    Mirror getMirror() const noexcept;

    // The ranges the processor needs outside the parameter objects.
    const juce::NormalisableRange<float> truePeakRange;
    const juce::NormalisableRange<float> gainReductionRange;
    const juce::NormalisableRange<float> releaseTimeRange;
    const juce::NormalisableRange<float> reactivityRange;

private:
    using Limiter = tarn::HistoryTruePeakBrickWallLimiter;

    void parameterChanged (const juce::String& parameterID, float newValue) override;
    void timerCallback() override;

    void handOverParameters (Limiter& target) noexcept;
    void logParameterEvent (const char* name, float value);
    std::shared_ptr<Limiter> makeLimiter (int channels, std::uint64_t initialMaxPosition);
    int processorChannels() const noexcept { return juce::jlimit (1, 2, getTotalNumInputChannels()); }

    // Audio thread.
    struct Transport
    {
        bool hasPlayHead = false;
        bool hasPosition = false;
        bool isPlaying = true;
        std::uint64_t position = 0;
    };
    Transport readTransport() noexcept;
    void processAudio (juce::AudioBuffer<float>& buffer);
    void writeBackPostGain();
    bool processPiece (float* const* io, int n, const Transport& transport,
                       tarn::LimiterHandle<Limiter>::AudioAccess& access);
    int processLimiter (float* const* io, int n, const Transport& transport, tarn::LimiterHandle<Limiter>::AudioAccess& access);
    void followTransport (Limiter& target, const Transport& transport) noexcept;
    bool rollNeedsFreshStart (const Limiter& current, const Transport& transport) const noexcept;
    Limiter* startAfresh (tarn::LimiterHandle<Limiter>::AudioAccess& access, bool mayCrossfade) noexcept;
    void adopt (Limiter& fresh, const Limiter& old) noexcept;
    int runRollFade (Limiter& current, float* const* io, int n, tarn::LimiterHandle<Limiter>::AudioAccess& access);
    void noteTransport (const Limiter& current, const Transport& transport, const float* const* io, int channels, int n) noexcept;
    void keepSpares (const Limiter* caller);
    std::function<std::shared_ptr<Limiter>()> spareBuilder (const Limiter& source);
    void installWorkerHook (Limiter& limiter);
    int runLimiter (Limiter& target, float* const* io, int n);
    // The samples a limiter coming in by a crossfade put out in this block,
    // with the silence of a limiter in its fresh state written out as such.
    static int silenceCounted (const Limiter& incoming, float* const* io, int channels, int produced, int n) noexcept;
    static void copyInto (juce::AudioBuffer<float>& target, const float* const* source, int numChannels, int n) noexcept;
    void reportAudioError (const char* text) noexcept;
    void reportError (const juce::String& text);
    void writeMeterParameters (Limiter& current);

    // The mirror, the engaged state and the error slot, shared with the
    // views of the limiter.
    const std::shared_ptr<tarn::ProcessorStatus> status = std::make_shared<tarn::ProcessorStatus>();
    tarn::ParameterMirror& mirror = status->mirror;

    // The limiter's post gain after the last block, for the maximizer's
    // write-back (parameterChanged may run on any thread).
    std::atomic<float> limiterPostGain { 0.0f };
    std::atomic<bool> hasLimiterPostGain { false };
    std::atomic<bool> postGainWriteBackPending { false };
    std::atomic<bool> hostBypass { false };
    const std::thread::id messageThread = std::this_thread::get_id();

    tarn::AnalyticsEventQueue analyticsQueue { 256 };
    std::mutex messageSideMutex; // the queue's consumer side; never taken by the audio thread
    std::mutex timerMutex;       // held by timerCallback; the destructor waits on it
    std::atomic<bool> timelinePositionsSupplied { false };
    std::atomic<bool> positionsSeenWhilePlaying { false };

    // The limiters' workers build spares through this; the destructor cuts
    // the link before anything they would touch goes away.
    struct SpareKeeper
    {
        std::mutex mutex;
        TarnLimiterAudioProcessor* owner = nullptr;
    };
    const std::shared_ptr<SpareKeeper> spareKeeper = std::make_shared<SpareKeeper>();

    tarn::SharedViewState viewState;

    std::atomic<bool> canCacheSession { true };
    std::atomic<bool> engagedRequest { true };
    double sampleRate = 48000.0;
    int blockSize = 512;
    bool prepared = false;

    // Audio thread state: a fresh start asked for by engaging, the
    // engage/bypass transition, the history reset's crossfade (with the swap
    // it belongs to) and the crossfade into a fresh limiter at a roll.
    bool limiterResetPending = false;
    tarn::PathCrossfade engageFade;
    tarn::PathCrossfade resetFade;
    std::uint32_t resetSwapId = 0;
    tarn::PathCrossfade rollFade;

    // What the transport did (audio thread), in host samples counted since
    // prepareToPlay.
    struct RollState
    {
        bool wasPlaying = false;
        bool haveRollEnd = false;         // where the last roll ended is known
        std::uint64_t rollEnd = 0;
        bool haveStoppedPosition = false; // a position was reported while stopped
        std::uint64_t stoppedPosition = 0;
        bool movedWhileStopped = false;
        std::int64_t samples = 0;         // fed to the limiter path
        std::int64_t soundSince = -1;     // when the limiter in use left its fresh state
        std::int64_t silentFor = 0;       // input samples of silence in a row
        int largestBlock = 0;             // the longest block (piece) the host sent
    };
    RollState roll;

    juce::UndoManager undoManager { 50, 50 };
    juce::AudioProcessorValueTreeState valueTreeState;
    const tarn::HostVerdict hostVerdict; // judged once at construction
    juce::ApplicationProperties userSettings;

    tarn::LimiterHandle<Limiter> limiters;
    std::unique_ptr<tarn::SignalDelayBuffer> bypassDelay;
    juce::AudioBuffer<float> crossfadeBuffer;
    juce::AudioBuffer<float> pendingBuffer;
    std::shared_ptr<tarn::Dither> dither;

    std::string lastSessionLoadError;
    std::string sessionScratch; // the session blob of the last save, storage kept for the next

    friend struct tarn::ProcessorEngineAccess;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TarnLimiterAudioProcessor)
};
