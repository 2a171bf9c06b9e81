// The processor: construction and destruction, the parameter hand-off
// (parameterChanged, the mirror, the analytics of changes), the timer
// (meters, queued events, freeing replaced limiters), preparing and the
// audio callback with its engage/bypass and history-reset crossfades. The
// saved state is in TarnLimiterAudioProcessorState.cpp; the parameter
// table, the view state, the crossfades, the error slot and the editor's
// view of the limiter have their own files.

#include "processor/TarnLimiterAudioProcessor.h"

#include "analytics/AnalyticsSetup.h"
#include "editor/TarnLimiterAudioProcessorEditor.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdlib>
#include <exception>
#include <limits>

TarnLimiterAudioProcessor::TarnLimiterAudioProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      truePeakRange (tarn::parameters::rangeOf (tarn::parameters::get (tarn::parameters::Id::truePeak))),
      gainReductionRange (tarn::parameters::rangeOf (tarn::parameters::get (tarn::parameters::Id::gainReduction))),
      releaseTimeRange (tarn::parameters::rangeOf (tarn::parameters::get (tarn::parameters::Id::releaseTime))),
      reactivityRange (tarn::parameters::rangeOf (tarn::parameters::get (tarn::parameters::Id::autoReleaseReactivity))),
      valueTreeState (*this, &undoManager, "TarnLimiter", tarn::parameters::createLayout (wrapperType)),
      hostVerdict (tarn::judgeHost (wrapperType))
{
    // View preferences of the last saved state of any instance.
    userSettings.setStorageParameters (userSettingsOptions());
    if (auto* file = userSettings.getUserSettings())
    {
        auto view = viewState.get();
        view.readSettings (*file);
        viewState.set (view);
    }

    // Every user parameter; the meters are written by the processor itself.
    for (const auto& definition : tarn::parameters::table)
        if (! definition.meter)
            valueTreeState.addParameterListener (definition.identifier, this);

    if (const char* value = std::getenv (timelinePositionsEnvironmentVariable))
        timelinePositionsSupplied = juce::String (value).trim() == "1";

    spareKeeper->owner = this;

    startTimer (40);

    // Usage analytics: nothing is registered (and nothing leaves the
    // machine) unless a collection URL is configured.
    const juce::String hostDescription = juce::PluginHostType().getHostDescription();
    const auto operatingSystem = juce::SystemStats::getOperatingSystemName();
    tarn::registerAnalyticsDestination (userSettings.getUserSettings());
    tarn::setAnalyticsUserIdentity (hostDescription, operatingSystem);

    tarn::logAnalyticsEvent ("Startup", {}, 0);
    tarn::logAnalyticsEvent (hostDescription, {}, 1);
    tarn::logAnalyticsEvent (operatingSystem, {}, 1);
    tarn::logAnalyticsEvent (juce::AudioProcessor::getWrapperTypeDescription (wrapperType), {}, 1);
}

TarnLimiterAudioProcessor::~TarnLimiterAudioProcessor()
{
    // A host may destroy the processor on a thread other than the framework's
    // message thread (JUCE's LV2 wrapper runs a message thread of its own and
    // stops it only after the processor is gone): the parameter tree's timer
    // must not fire there while the members go. The lock is held until the
    // last member is destroyed.
    if (auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();
        messageManager != nullptr && ! messageManager->isThisTheMessageThread())
        teardownLock = std::make_unique<juce::MessageManagerLock>();

    // The limiters' workers build spares through the keeper: cut them off
    // (waiting for one that is building) before anything they touch goes.
    {
        const std::lock_guard<std::mutex> lock (spareKeeper->mutex);
        spareKeeper->owner = nullptr;
    }

    // The timer may run on the framework's own message thread while the host
    // destroys the processor on another: once stopped, wait for a callback
    // still in progress.
    stopTimer();
    {
        const std::lock_guard<std::mutex> lock (timerMutex);
    }
    for (const auto& definition : tarn::parameters::table)
        if (! definition.meter)
            valueTreeState.removeParameterListener (definition.identifier, this);
    forwardQueuedAnalyticsEvents();
    tarn::logAnalyticsEvent ("Shutdown", {}, 0);
}

bool TarnLimiterAudioProcessor::isHostSupported() const
{
    switch (hostVerdict)
    {
        case tarn::HostVerdict::refused: return false;
        case tarn::HostVerdict::known:   return true;
        case tarn::HostVerdict::unknown: break;
    }
    return timelinePositionsSupplied.load() || positionsSeenWhilePlaying.load (std::memory_order_relaxed);
}

TarnLimiterAudioProcessor::Mirror TarnLimiterAudioProcessor::getMirror() const noexcept
{
    return { mirror.autoRelease(), mirror.maxTarget(), mirror.autoReleaseReactivity(), mirror.releaseTime(),
             mirror.releaseCurve(), mirror.maximizer(), mirror.threshold(), mirror.postGain(), mirror.preGain() };
}

void TarnLimiterAudioProcessor::setViewState (const ViewState& view)
{
    const int shape = getDitherNoiseShape();
    viewState.set (view);
    if (view.ditherNoiseShape != shape)
        setDitherNoiseShape (view.ditherNoiseShape);
}

void TarnLimiterAudioProcessor::setDitherNoiseShape (int type)
{
    viewState.set (tarn::ViewKey::ditherNoiseShape, type);
    if (dither != nullptr)
        dither->setNoiseShape (type);
}

void TarnLimiterAudioProcessor::parameterChanged (const juce::String& parameterID, float newValue)
{
    using tarn::parameters::Id;
    const auto* definition = tarn::parameters::find (parameterID.toRawUTF8());
    if (definition == nullptr || definition->meter)
        return;

    // A value the mirror refuses (NaN, which some hosts send every block)
    // changes nothing and is not an event.
    const auto id = definition->id;
    if (std::isnan (newValue))
        return;

    // While maximizing, the limiter drives the post gain itself.
    if (! (id == Id::postGain && mirror.maximizer()))
        mirror.store (id, newValue);

    if (id == Id::maximizer && ! mirror.maximizer())
    {
        // Hand the gain the maximizer was applying back to "PostGain", so
        // that switching it off does not make the output jump. The mirror
        // takes it at once; the parameter is written by the timer on the
        // message thread: hosts ignore parameter changes made inside their
        // own change callbacks (JUCE's VST3 wrapper drops them), and the
        // audio thread must not take the framework's listener locks. The
        // write re-enters here for "PostGain", which is stored now that
        // the maximizer is off.
        if (hasLimiterPostGain.load (std::memory_order_acquire))
            mirror.store (Id::postGain, limiterPostGain.load (std::memory_order_relaxed));
        postGainWriteBackPending.store (true, std::memory_order_release);
    }

    logParameterEvent (definition->eventName, newValue);
}

void TarnLimiterAudioProcessor::logParameterEvent (const char* name, float value)
{
    // Always through the queue, so that events keep their order whichever
    // thread raised them; on the message thread it is emptied right away.
    analyticsQueue.pushValue (name, value, 1);
    if (std::this_thread::get_id() == messageThread)
        forwardQueuedAnalyticsEvents();
}

void TarnLimiterAudioProcessor::forwardQueuedAnalyticsEvents()
{
    // The queue has one consumer at a time; the timer and the thread that
    // built the processor may differ in a plug-in (never the audio thread).
    const std::lock_guard<std::mutex> lock (messageSideMutex);
    analyticsQueue.forwardToAnalytics();
}

//==============================================================================
void TarnLimiterAudioProcessor::writeBackPostGain()
{
    if (! postGainWriteBackPending.exchange (false, std::memory_order_acquire) || mirror.maximizer())
        return;

    const auto* postGainId = tarn::parameters::get (tarn::parameters::Id::postGain).identifier;
    if (auto* parameter = valueTreeState.getParameter (postGainId))
    {
        const auto range = valueTreeState.getParameterRange (postGainId);
        parameter->setValueNotifyingHost (range.convertTo0to1 (juce::jlimit (range.start, range.end, mirror.postGain())));
    }
}

void TarnLimiterAudioProcessor::timerCallback()
{
    const std::lock_guard<std::mutex> lock (timerMutex);
    writeBackPostGain();
    forwardQueuedAnalyticsEvents();
    limiters.collectRetired();
    if (limiters.needsSpare())
        prepareSpares();

    const auto current = limiters.current();
    if (current == nullptr)
        return;

    writeMeterParameters (*current);

    // The editor pulls the live release time and post gain through its
    // limiter view (getLiveReleaseMs, getLivePostGainDb) on its own timer.
}

void TarnLimiterAudioProcessor::writeMeterParameters (Limiter& current)
{
    const auto write = [this] (const char* id, const juce::NormalisableRange<float>& range, float value)
    {
        if (std::isnan (value))
            value = range.start;
        if (range.interval > 0.0f && std::isfinite (value))
            value = range.start + range.interval * std::floor ((value - range.start) / range.interval + 0.5f);
        value = juce::jlimit (range.start, range.end, value);
        if (auto* parameter = valueTreeState.getParameter (id))
            parameter->setValueNotifyingHost (range.convertTo0to1 (value));
    };

    using tarn::parameters::Id;
    write (tarn::parameters::get (Id::truePeak).identifier, truePeakRange, current.windowPeak (tarn::HistorySeries::limitedLevel));
    write (tarn::parameters::get (Id::gainReduction).identifier, gainReductionRange, current.windowPeak (tarn::HistorySeries::gainReduction));
}

bool TarnLimiterAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto& input = layouts.getMainInputChannelSet();
    const auto& output = layouts.getMainOutputChannelSet();
    if (input.isDisabled() || output.isDisabled())
        return false;
    if (input != juce::AudioChannelSet::mono() && input != juce::AudioChannelSet::stereo())
        return false;
    return input == output;
}

//==============================================================================
std::shared_ptr<tarn::HistoryTruePeakBrickWallLimiter> TarnLimiterAudioProcessor::makeLimiter (int channels, std::uint64_t initialMaxPosition)
{
    auto limiter = std::make_shared<Limiter> (blockSize, channels, (uint16_t) 50, initialMaxPosition, (float) sampleRate, 9.0f, 4.0f);
    installWorkerHook (*limiter);
    return limiter;
}

void TarnLimiterAudioProcessor::installWorkerHook (Limiter& limiter)
{
    // Runs on the limiter's worker thread every pass. It must never wait for
    // the keeper: the destructor holds it while workers may be joined.
    limiter.setWorkerPassCallback ([keeper = spareKeeper, self = &limiter]
    {
        std::unique_lock<std::mutex> lock (keeper->mutex, std::try_to_lock);
        if (lock.owns_lock() && keeper->owner != nullptr)
            keeper->owner->keepSpares (self);
    });
}

void TarnLimiterAudioProcessor::prepareSpares()
{
    limiters.refillSpares ([this] (const Limiter& source) { return spareBuilder (source); });
}

std::function<std::shared_ptr<tarn::HistoryTruePeakBrickWallLimiter>()> TarnLimiterAudioProcessor::spareBuilder (const Limiter& source)
{
    // Built after source may be gone: only what it takes of it now.
    return [this, recipe = Limiter::freshSignalPathOf (source)]
    {
        auto spare = recipe.build();
        installWorkerHook (*spare);
        return spare;
    };
}

void TarnLimiterAudioProcessor::keepSpares (const Limiter* caller)
{
    // On a limiter's worker thread: never waits for the message side, and
    // never frees the limiter it runs for.
    if (limiters.needsSpare())
    {
        limiters.refillSpares ([this] (const Limiter& source) { return spareBuilder (source); }, false);
    }
    limiters.collectRetiredExcept (caller);
}

void TarnLimiterAudioProcessor::prepareToPlay (double newSampleRate, int maximumExpectedSamplesPerBlock)
{
    const int channels = processorChannels();
    sampleRate = newSampleRate;
    blockSize = std::max (1, maximumExpectedSamplesPerBlock);

    try
    {
        auto current = limiters.current();
        const bool keep = current != nullptr && current->getHostSampleRate() == (float) sampleRate
                          && current->getHostBlockSize() == blockSize && current->getNumChannels() == channels;

        if (! keep)
        {
            const float thresholdToKeep = current != nullptr ? (float) current->getThresholdDb() : mirror.threshold();
            auto fresh = makeLimiter (channels, 0);
            if (current != nullptr && current->getNumChannels() == channels)
                fresh->copyHistoryFrom (*current);
            fresh->setThresholdImmediately (thresholdToKeep);
            limiters.install (fresh);
            current = std::move (fresh);
            dither.reset();
        }

        // The bypassed signal is delayed like the limited one: the delay line
        // releases a sample delay - 1 samples after it entered, the limiter
        // after latencySamples().
        const auto delay = (std::uint32_t) current->latencySamples() + 1;
        if (! keep || bypassDelay == nullptr || bypassDelay->getDelay() != delay || bypassDelay->getNumChannels() != channels)
            bypassDelay = std::make_unique<tarn::SignalDelayBuffer> (channels, delay);
        crossfadeBuffer.setSize (channels, blockSize);
        pendingBuffer.setSize (channels, blockSize);

        if (dither == nullptr)
        {
            dither = std::make_shared<tarn::Dither> (channels, sampleRate);
            dither->setNoiseShape (1);
        }

        // No audio runs during prepareToPlay: a transition in progress ends
        // on the path the user asked for.
        status->limiterEngaged = engagedRequest.load();
        engageFade.prepare (sampleRate);
        resetFade.prepare (sampleRate);
        rollFade.prepare (sampleRate);
        roll = RollState {};
        bypassDelay->reset();
        prepared = true;

        // The next roll's fresh start is ready before the first block.
        prepareSpares();

        const int latency = current->latencySamples();
        if (latency != getLatencySamples())
            setLatencySamples (latency);
    }
    catch (const std::exception& e)
    {
        reportError (e.what());
    }
    catch (...)
    {
        reportError ("Unkown issue");
    }
}

void TarnLimiterAudioProcessor::releaseResources()
{
}

bool TarnLimiterAudioProcessor::waitUntilHistoryStored (std::chrono::milliseconds timeout)
{
    // The limiter in use and those it replaced at a fresh start or a reset
    // (until they are freed, their workers store what they measured last).
    const auto current = limiters.current();
    if (current == nullptr)
        return false;
    for (const auto& limiter : limiters.held())
        if (limiter != current && limiter->sharesHistoryWith (*current))
            limiter->waitUntilStored (timeout);
    return current->waitUntilStored (timeout);
}

void TarnLimiterAudioProcessor::resetHistory()
{
    if (limiters.isSwapPending() || ! prepared)
        return;

    try
    {
        auto fresh = makeLimiter (processorChannels(), 0);
        fresh->setThresholdImmediately (mirror.threshold());
        if (limiters.beginSwap (std::move (fresh)))
            prepareSpares();
    }
    catch (const std::exception& e)
    {
        reportError (e.what());
    }
}

//==============================================================================
void TarnLimiterAudioProcessor::handOverParameters (Limiter& target) noexcept
{
    const bool isAuto = mirror.autoRelease();
    const bool isMaximizing = mirror.maximizer();

    target.setAutoRelease (isAuto);
    target.setMaximizer (isMaximizing);
    if (isAuto)
        target.setReactivity (mirror.autoReleaseReactivity());
    else
        target.setReleaseTimeMs ((int) mirror.releaseTime());
    if (isMaximizing)
        target.setMaxTargetDb (mirror.maxTarget());

    const int curve = mirror.releaseCurve();
    if (curve != target.getReleaseCurve())
        target.setReleaseCurve (curve);

    target.setPreGainDb (mirror.preGain());
    target.setThresholdDb (mirror.threshold());
    if (! isMaximizing)
        target.setPostGainDb (mirror.postGain());
}

int TarnLimiterAudioProcessor::runLimiter (Limiter& target, float* const* io, int n)
{
    // A limiter that has not processed anything since it was built or reset
    // has no output to keep smooth: it starts at the threshold instead of
    // ramping from its old one across the block, where a long first block
    // (a host setting the threshold just after prepareToPlay) would let peaks
    // above the threshold through.
    if (target.getWarmup() == 0)
        target.setThresholdImmediately (mirror.threshold());
    // A limiter in its fresh state starts at the current gains, not with a
    // ramp from its built-in ones across whichever block brings its first
    // sound: where that block begins is up to the host.
    if (target.isPristine())
    {
        target.setThresholdImmediately (mirror.threshold());
        target.setPreGainImmediately (mirror.preGain());
        if (! mirror.maximizer())
            target.setPostGainImmediately (mirror.postGain());
    }
    handOverParameters (target);
    return target.processBlock (n, const_cast<float**> (io));
}

TarnLimiterAudioProcessor::Transport TarnLimiterAudioProcessor::readTransport() noexcept
{
    Transport transport;
    auto* playHead = getPlayHead();
    if (playHead == nullptr)
        return transport; // no play head: counts as playing, position unknown

    transport.hasPlayHead = true;
    const auto position = playHead->getPosition();
    if (! position.hasValue())
    {
        // Some wrappers report nothing at all while the transport is stopped.
        transport.isPlaying = false;
        return transport;
    }

    transport.hasPosition = true;
    // The Standalone has no transport: its audio runs whenever the window is
    // open, and the framework's player reports a sample count that never
    // "plays". It records what passes, as a host that plays.
    transport.isPlaying = position->getIsPlaying() || wrapperType == wrapperType_Standalone;
    const auto samples = std::max<std::int64_t> (0, position->getTimeInSamples().orFallback (0));
    const auto origin = position->getEditOriginTime().orFallback (0.0);
    const double originSamples = std::isfinite (origin) ? origin * sampleRate / 1000.0 : 0.0;
    transport.position = (std::uint64_t) samples;
    if (originSamples > 0.0 && originSamples < 1.0e18)
        transport.position += (std::uint64_t) originSamples;
    return transport;
}

void TarnLimiterAudioProcessor::followTransport (Limiter& target, const Transport& transport) noexcept
{
    if (transport.hasPosition && isHostSupported() && transport.position != target.getCurrentPosition())
        target.setTimelinePosition (transport.position);

    if (transport.isPlaying)
    {
        if (! target.isRecording())
            target.startRecording();
    }
    else if (target.isRecording())
    {
        target.stopRecording();
    }
}

bool TarnLimiterAudioProcessor::rollNeedsFreshStart (const Limiter& current, const Transport& transport) const noexcept
{
    if (current.isPristine())
        return false;

    // Sound that set in just before the host reported playing is taken as
    // the roll's own start (see the class comment).
    const auto soundFor = roll.soundSince >= 0 ? roll.samples - roll.soundSince : std::numeric_limits<std::int64_t>::max();
    if (soundFor <= (std::int64_t) current.latencySamples() + 2 * (std::int64_t) roll.largestBlock)
        return false;

    if (isNonRealtime())
        return true;

    // In real time only when the play head moved: a roll that goes on where
    // the last one stopped continues it.
    return ! roll.haveRollEnd || roll.movedWhileStopped || ! transport.hasPosition || transport.position != roll.rollEnd;
}

void TarnLimiterAudioProcessor::adopt (Limiter& fresh, const Limiter& old) noexcept
{
    // The fresh signal path takes over where the old one is: its position,
    // the 20 ms slot its measurements are filling and whether it records.
    // (It shares the old one's history: the slot in progress is completed
    // and recorded by the fresh one alone, and a threshold noted while
    // stopped goes to the slot the old one would have written.)
    fresh.continueFrom (old);
    if (old.isRecording() && ! fresh.isRecording())
        fresh.startRecording();
    else if (! old.isRecording() && fresh.isRecording())
        fresh.stopRecording();
}

TarnLimiterAudioProcessor::Limiter* TarnLimiterAudioProcessor::startAfresh (tarn::LimiterHandle<Limiter>::AudioAccess& access,
                                                                             bool mayCrossfade) noexcept
{
    auto* old = access.getCurrent();

    // Where the limiter still sounds in real time, its spare runs beside it
    // and is crossfaded in (runRollFade); not while a history reset fades in.
    if (mayCrossfade && ! isNonRealtime() && access.getPending() == nullptr
        && roll.silentFor < 2 * (std::int64_t) old->latencySamples() + roll.largestBlock)
    {
        if (auto* spare = access.peekCurrentSpare())
        {
            // Until it takes over it records nothing, not even the
            // threshold (it shares the history; the old one records the
            // roll meanwhile).
            if (spare->isRecording())
                spare->stopRecording();
            spare->setRunningBeside (true);
            rollFade.start();
            return old;
        }
    }

    if (auto* fresh = access.takeCurrentSpare())
        adopt (*fresh, *old);
    else
        old->reset(); // no spare ready: the old signal path, cleared as far as it goes

    if (auto* pending = access.getPending())
    {
        if (auto* freshPending = access.takePendingSpare())
            adopt (*freshPending, *pending);
        else
            pending->reset();
        resetFade.start();
    }

    rollFade.prepare (sampleRate);
    roll.soundSince = -1;
    return access.getCurrent();
}

int TarnLimiterAudioProcessor::silenceCounted (const Limiter& incoming, float* const* io, int channels, int produced, int n) noexcept
{
    // A limiter still in its fresh state has heard nothing but silence and
    // returns no samples for it; its output there is that silence, which
    // counts towards the warm-up of a crossfade into it (else a reset or an
    // engage while the host is stopped would never complete).
    if (! incoming.isPristine())
        return produced;
    for (int c = 0; c < channels; ++c)
        std::fill_n (io[c], n, 0.0f);
    return n;
}

int TarnLimiterAudioProcessor::runRollFade (Limiter& current, float* const* io, int n,
                                            tarn::LimiterHandle<Limiter>::AudioAccess& access)
{
    auto* spare = access.peekCurrentSpare();
    if (spare == nullptr)
    {
        // The spare went (the message thread replaced the limiter): no fade.
        rollFade.prepare (sampleRate);
        return runLimiter (current, io, n);
    }

    const int channels = current.getNumChannels();
    copyInto (pendingBuffer, io, channels, n);
    auto* const* copy = pendingBuffer.getArrayOfWritePointers();

    const int a = runLimiter (current, io, n);
    const int b = silenceCounted (*spare, copy, channels, runLimiter (*spare, copy, n), n);

    if (rollFade.mix (io, copy, channels, a, b, spare->getLastLeadIn()))
    {
        // It takes over after this block, which current has recorded: from
        // where current stands, not from the block's start.
        if (auto* fresh = access.takeCurrentSpare())
            adopt (*fresh, current);
        roll.soundSince = roll.samples;
    }
    return a;
}

void TarnLimiterAudioProcessor::noteTransport (const Limiter&, const Transport& transport,
                                               const float* const* io, int channels, int n) noexcept
{
    if (transport.isPlaying)
    {
        roll.haveRollEnd = transport.hasPosition;
        roll.rollEnd = transport.position + (std::uint64_t) n;
        roll.movedWhileStopped = false;
        roll.haveStoppedPosition = false;
    }
    else if (transport.hasPosition)
    {
        if ((roll.haveStoppedPosition && transport.position != roll.stoppedPosition)
            || (roll.haveRollEnd && transport.position != roll.rollEnd))
            roll.movedWhileStopped = true;
        roll.haveStoppedPosition = true;
        roll.stoppedPosition = transport.position;
    }
    roll.wasPlaying = transport.isPlaying;

    // Silence in a row at the input, up to a bound.
    int lastSound = -1;
    for (int c = 0; c < channels; ++c)
        for (int i = n - 1; i > lastSound; --i)
            if (io[c][i] != 0.0f)
            {
                lastSound = i;
                break;
            }
    if (lastSound < 0)
        roll.silentFor = std::min<std::int64_t> (roll.silentFor + n, std::numeric_limits<std::int32_t>::max());
    else
        roll.silentFor = n - 1 - lastSound;

    roll.samples += n;
    roll.largestBlock = std::max (roll.largestBlock, n);
}

void TarnLimiterAudioProcessor::copyInto (juce::AudioBuffer<float>& target, const float* const* source, int numChannels, int n) noexcept
{
    for (int c = 0; c < numChannels; ++c)
        std::memcpy (target.getWritePointer (c), source[c], (size_t) n * sizeof (float));
}

int TarnLimiterAudioProcessor::processLimiter (float* const* io, int n, const Transport& transport,
                                               tarn::LimiterHandle<Limiter>::AudioAccess& access)
{
    auto* current = access.getCurrent();
    if (current == nullptr)
        return 0;

    if (! transport.hasPlayHead)
        canCacheSession.store (false, std::memory_order_relaxed);
    if (transport.isPlaying && transport.hasPosition && ! positionsSeenWhilePlaying.load (std::memory_order_relaxed))
        positionsSeenWhilePlaying.store (true, std::memory_order_relaxed);

    // Fresh starts: at a roll, when engaged again, and while stopped once
    // the limiter has gone silent.
    if (! rollFade.isRunning())
    {
        const bool rollStarts = transport.isPlaying && ! roll.wasPlaying;
        if (transport.isPlaying && limiterResetPending)
        {
            // Engaging: the limiter is not heard until the engage crossfade.
            limiterResetPending = false;
            if (! current->isPristine())
                current = startAfresh (access, false);
        }
        else if (rollStarts && rollNeedsFreshStart (*current, transport))
        {
            current = startAfresh (access, true);
        }
        else if (! transport.isPlaying && ! current->isPristine()
                 && roll.silentFor >= 2 * (std::int64_t) current->latencySamples() + roll.largestBlock)
        {
            // Its output is silence now, and would stay so: nobody hears the switch.
            if (auto* fresh = access.takeCurrentSpare())
            {
                adopt (*fresh, *current);
                current = fresh;
                roll.soundSince = -1;
            }
        }
    }

    followTransport (*current, transport);
    noteTransport (*current, transport, io, current->getNumChannels(), n);

    auto* pending = access.getPending();
    if (pending == nullptr)
    {
        const int produced = rollFade.isRunning() ? runRollFade (*current, io, n, access) : runLimiter (*current, io, n);
        if (roll.soundSince < 0 && ! access.getCurrent()->isPristine())
            roll.soundSince = roll.samples - n;
        return produced;
    }

    // A history reset is fading in: the fresh limiter runs on a copy of the
    // input and follows the transport too, so that it records at the right
    // positions from its first block.
    followTransport (*pending, transport);

    if (access.getSwapId() != resetSwapId)
    {
        resetSwapId = access.getSwapId();
        resetFade.start();
    }

    const int channels = current->getNumChannels();
    copyInto (pendingBuffer, io, channels, n);
    auto* const* copy = pendingBuffer.getArrayOfWritePointers();

    const int a = runLimiter (*current, io, n);
    const int b = silenceCounted (*pending, copy, channels, runLimiter (*pending, copy, n), n);

    if (resetFade.mix (io, copy, channels, a, b, pending->getLastLeadIn()))
        access.completeSwap();
    if (roll.soundSince < 0 && ! access.getCurrent()->isPristine())
        roll.soundSince = roll.samples - n;
    return a;
}

bool TarnLimiterAudioProcessor::processPiece (float* const* io, int n, const Transport& transport,
                                              tarn::LimiterHandle<Limiter>::AudioAccess& access)
{
    const int channels = bypassDelay->getNumChannels();
    const bool current = status->limiterEngaged.load (std::memory_order_relaxed);
    const bool requested = engagedRequest.load (std::memory_order_relaxed) && ! hostBypass.load (std::memory_order_relaxed);
    const bool changing = requested != current;

    try
    {
        // A transition interrupted by a request for the path that is heard
        // goes on where it was when the other path is asked for again.
        if (changing)
        {
            copyInto (crossfadeBuffer, io, channels, n);
            if (! engageFade.isRunning())
            {
                if (current)
                    bypassDelay->reset();      // bypassing: the delay line starts empty
                else
                    limiterResetPending = true; // engaging: the limiter starts afresh
                engageFade.start();
            }
        }

        auto* const* copy = crossfadeBuffer.getArrayOfWritePointers();
        int produced = 0, other = 0;

        if (current)
        {
            produced = processLimiter (io, n, transport, access);
            if (changing)
                other = bypassDelay->process (n, const_cast<float**> (copy));
        }
        else
        {
            produced = bypassDelay->process (n, const_cast<float**> (io));
            if (changing)
            {
                other = processLimiter (copy, n, transport, access);
                if (auto* limiter = access.getCurrent())
                    other = silenceCounted (*limiter, copy, channels, other, n);
            }
        }

        // Engaging: the limiter's run-in (if it starts now) is no warm-up.
        const int leadIn = current ? 0 : (access.getCurrent() != nullptr ? access.getCurrent()->getLastLeadIn() : 0);
        if (changing && engageFade.mix (io, copy, channels, produced, other, leadIn))
            status->limiterEngaged.store (! current);

        tarn::PathCrossfade::rightAlign (io, channels, produced, n);
        return true;
    }
    catch (const std::exception* e)
    {
        reportAudioError (e != nullptr ? e->what() : "Unkown issue");
    }
    catch (const std::exception& e)
    {
        reportAudioError (e.what());
    }
    catch (...)
    {
        reportAudioError ("Unkown issue");
    }
    return false;
}

void TarnLimiterAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    hostBypass.store (false, std::memory_order_relaxed);
    processAudio (buffer);
}

void TarnLimiterAudioProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    // The host's own bypass takes the same way as the plug-in's: a crossfade
    // to the delay line that keeps the latency, not the undelayed input.
    hostBypass.store (true, std::memory_order_relaxed);
    processAudio (buffer);
}

void TarnLimiterAudioProcessor::processAudio (juce::AudioBuffer<float>& buffer)
{
    juce::ScopedNoDenormals noDenormals;

    const int n = buffer.getNumSamples();
    tarn::LimiterHandle<Limiter>::AudioAccess access (limiters);

    // Nothing limited to hand out before prepareToPlay, or for a layout the
    // processor was not prepared for: the host hears silence rather than
    // unlimited audio.
    const int channels = bypassDelay != nullptr ? bypassDelay->getNumChannels() : 0;
    if (! prepared || access.getCurrent() == nullptr || channels == 0 || buffer.getNumChannels() < channels
        || access.getCurrent()->getNumChannels() != channels)
    {
        buffer.clear();
        return;
    }
    if (n <= 0)
        return;

    const auto transport = readTransport();
    float* io[2] = { buffer.getWritePointer (0), buffer.getWritePointer (channels > 1 ? 1 : 0) };

    // Hosts may send more than they announced: the block runs in pieces of
    // at most the prepared size, each a complete pass of the callback.
    for (int start = 0; start < n;)
    {
        const int length = std::min (blockSize, n - start);
        float* piece[2] = { io[0] + start, io[1] + start };
        auto pieceTransport = transport;
        pieceTransport.position += (std::uint64_t) start;

        if (! processPiece (piece, length, pieceTransport, access))
        {
            // The block may be half processed: the host hears silence rather
            // than unlimited input that could pass the threshold.
            buffer.clear();
            return;
        }
        start += length;
    }

    for (int channel = getTotalNumInputChannels(); channel < buffer.getNumChannels(); ++channel)
        buffer.clear (channel, 0, n);

    if (auto* current = access.getCurrent())
    {
        limiterPostGain.store ((float) current->getPostGainDb(), std::memory_order_relaxed);
        hasLimiterPostGain.store (true, std::memory_order_release);
    }
}

//==============================================================================
void TarnLimiterAudioProcessor::reportAudioError (const char* text) noexcept
{
    // One analytics event per distinct message; repeats (a failed worker
    // fails every block) are only counted.
    if (status->errors.raiseFromAudioThread (text))
        analyticsQueue.push ("Exception Thrown", text, 0);
}

void TarnLimiterAudioProcessor::reportError (const juce::String& text)
{
    tarn::logAnalyticsEvent ("Exception Thrown", text, 0);
    status->errors.raise (text.toStdString());
}

juce::AudioProcessorEditor* TarnLimiterAudioProcessor::createEditor()
{
    return new TarnLimiterAudioProcessorEditor (*this);
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new TarnLimiterAudioProcessor();
}
