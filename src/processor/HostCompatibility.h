#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace tarn
{

// Whether the host the plug-in runs in may keep the recorded session in its
// saved state: some hosts are known to report timeline positions that do
// not match the audio (so the session would be recorded at the wrong
// places), an unknown host is trusted only when it says it supplies correct
// positions. Judged once, when the processor is built.
enum class HostVerdict
{
    refused, // known to misreport timeline positions
    known,
    unknown
};

// Adobe Premiere and every Steinberg Wavelab are refused, DaVinci Resolve
// with the VST wrapper and Ableton Live with the VST3 wrapper too; a host
// the framework cannot name is unknown.
HostVerdict judgeHost (juce::AudioProcessor::WrapperType wrapper);

} // namespace tarn
