// The plug-in's saved state: the "TarnLimiterState" document with the view
// state and dither settings (tarn::ViewState), the parameter tree
// (tarn::parameters) and, in hosts that allow it, the recorded session
// (tarn::session), wrapped in the framework's XML-in-binary. Saving also
// refreshes the per-user settings file. Both run on the message thread.

#include "processor/TarnLimiterAudioProcessor.h"

#include "processor/SessionState.h"

void TarnLimiterAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    const auto current = limiters.current();
    if (current == nullptr)
        return; // never prepared: nothing to save

    juce::XmlElement root ("TarnLimiterState");
    const bool cacheSession = canCacheSession.load() && isHostSupported();

    if (cacheSession)
    {
        // Everything measured before the save goes into it: the worker
        // stores what is still queued now instead of at its next 20 ms pass
        // (well under a millisecond; bounded, should the worker ever hang).
        current->waitUntilStored (std::chrono::milliseconds (1000));
        tarn::session::writeBlob (*current, (float) sampleRate, getTotalNumInputChannels(), sessionScratch);
        root.setAttribute ("CachedLimitingSession", tarn::session::sessionPlaceholder);
    }
    else
    {
        root.setAttribute ("CachedLimitingSession", juce::String());
    }

    // The view preferences seed the next instances, with the window's size
    // while the editor is open (it keeps the size in the view state).
    const auto view = getViewState();
    if (auto* settings = userSettings.getUserSettings())
        view.writeSettings (*settings, getActiveEditor() != nullptr);
    view.writeAttributes (root);

    auto tree = valueTreeState.copyState();
    tarn::parameters::keepMirroredValues (tree, mirror);

    if (auto parameters = tree.createXml())
        root.addChildElement (parameters.release());

    userSettings.saveIfNeeded();

    tarn::session::writeStateBinary (root, cacheSession ? std::string_view (sessionScratch) : std::string_view(), destData);
}

void TarnLimiterAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const auto parsed = tarn::session::readStateBinary (data, sizeInBytes);
    if (parsed.xml == nullptr || ! parsed.xml->hasTagName ("TarnLimiterState"))
        return;

    const auto& xml = *parsed.xml;
    auto view = getViewState();
    view.readAttributes (xml);
    viewState.set (view);
    setDitherNoiseShape (view.ditherNoiseShape);

    if (auto* parameters = xml.getChildByName (valueTreeState.state.getType()))
    {
        auto tree = juce::ValueTree::fromXml (*parameters);
        tarn::parameters::sanitiseRestoredTree (tree);
        valueTreeState.replaceState (tree);
        undoManager.clearUndoHistory();
    }

    // The cached session, after the parameters, so that the restored
    // limiter starts at the restored threshold. Whatever goes wrong in it is
    // kept to itself: the attributes and parameters are restored in any case.
    lastSessionLoadError.clear();
    std::string blob;
    if (! parsed.sessionText.empty() && tarn::session::decodeBase64 (parsed.sessionText, blob))
    {
        tarn::session::LoadContext context;
        context.processorChannels = getTotalNumInputChannels();
        context.blockSize = blockSize;
        context.preparedSampleRate = prepared ? sampleRate : 0.0;

        auto loaded = tarn::session::readBlob (blob, context);
        lastSessionLoadError = loaded.error;
        if (loaded.limiter != nullptr)
        {
            loaded.limiter->setThresholdImmediately (mirror.threshold());
            installWorkerHook (*loaded.limiter);
            limiters.install (loaded.limiter);
            // The next roll's fresh start, for the restored limiter.
            prepareSpares();
            if (prepared && loaded.limiter->latencySamples() != getLatencySamples())
                setLatencySamples (loaded.limiter->latencySamples());
        }
    }
}

