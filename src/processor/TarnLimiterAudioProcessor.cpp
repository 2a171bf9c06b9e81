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
    return timelinePositionsSupplied.load();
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
std::shared_ptr<tarn::HistoryTruePeakBrickWallLimiter> TarnLimiterAudioProcessor::makeLimiter (int channels, std::uint64_t initialMaxPosition) const
{
    return std::make_shared<Limiter> (blockSize, channels, (uint16_t) 50, initialMaxPosition, (float) sampleRate, 9.0f, 4.0f);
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
        bypassDelay->reset();
        prepared = true;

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
    const auto current = limiters.current();
    return current != nullptr && current->waitUntilStored (timeout);
}

void TarnLimiterAudioProcessor::resetHistory()
{
    if (limiters.isSwapPending() || ! prepared)
        return;

    try
    {
        auto fresh = makeLimiter (processorChannels(), 0);
        fresh->setThresholdImmediately (mirror.threshold());
        limiters.beginSwap (std::move (fresh));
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

void TarnLimiterAudioProcessor::followTransport (Limiter& target, const Transport& transport, bool applyReset) noexcept
{
    if (transport.hasPosition && isHostSupported())
    {
        const bool positionChanged = transport.position != target.getCurrentPosition();
        if (positionChanged)
            target.setTimelinePosition (transport.position);
        if (applyReset)
            limiterResetPending |= (! transport.isPlaying && positionChanged);
    }

    if (transport.isPlaying)
    {
        if (applyReset && limiterResetPending)
        {
            target.reset();
            limiterResetPending = false;
        }
        if (! target.isRecording())
            target.startRecording();
    }
    else if (target.isRecording())
    {
        target.stopRecording();
    }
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

    followTransport (*current, transport, true);

    auto* pending = access.getPending();
    if (pending == nullptr)
        return runLimiter (*current, io, n);

    // A history reset is fading in: the fresh limiter runs on a copy of the
    // input and follows the transport too, so that it records at the right
    // positions from its first block.
    followTransport (*pending, transport, false);

    if (access.getSwapId() != resetSwapId)
    {
        resetSwapId = access.getSwapId();
        resetFade.start();
    }

    const int channels = current->getNumChannels();
    copyInto (pendingBuffer, io, channels, n);
    auto* const* copy = pendingBuffer.getArrayOfWritePointers();

    const int a = runLimiter (*current, io, n);
    const int b = runLimiter (*pending, copy, n);

    if (resetFade.mix (io, copy, channels, a, b))
        access.completeSwap();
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
                other = processLimiter (copy, n, transport, access);
        }

        if (changing && engageFade.mix (io, copy, channels, produced, other))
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
