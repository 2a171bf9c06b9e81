/*
 * Classifies the running host: certain host and wrapper pairs are refused first, then any other
 * host is unknown only when the framework's description of it is "Unknown".
 */
#include "processor/HostCompatibility.h"

namespace tarn
{

HostVerdict judgeHost (juce::AudioProcessor::WrapperType wrapper)
{
    const juce::PluginHostType host;

    if (host.isPremiere() || host.isWavelab())
        return HostVerdict::refused;
    if (host.isDaVinciResolve() && wrapper == juce::AudioProcessor::wrapperType_VST)
        return HostVerdict::refused;
    if (host.isAbletonLive() && wrapper == juce::AudioProcessor::wrapperType_VST3)
        return HostVerdict::refused;

    return juce::String (host.getHostDescription()) == "Unknown" ? HostVerdict::unknown : HostVerdict::known;
}

} // namespace tarn
