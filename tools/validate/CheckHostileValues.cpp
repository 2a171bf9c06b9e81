// Hostile parameter values: a host (or a buggy automation lane) sends NaN,
// infinities or values off the range to every parameter in the middle of
// loud material. JUCE 7.0.5 lets NaN through its ranges and JUCE's LV2
// wrapper passes control-port values on unchecked, so NaN reaches the plug-in
// through both formats; the other values arrive clamped by the host or the
// plug-in's range. The plug-in must keep its last good value for NaN and
// the nearest end of the range otherwise: the output stays finite and under
// the ceiling those settings give, and the limiter does not stop limiting.

#include "ValidationHost.h"

#include "processor/ParameterTable.h"

#include <cmath>
#include <limits>

namespace tarn::validate
{
namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;
constexpr float baseThresholdDb = -6.0f;
constexpr double meterSlackDb = 0.09; // libebur128 reads dense limited material a little high

struct HostileValue
{
    const char* name;
    float normalised;
    int lands; // where the parameter should end up: -1 the range's start, 0 where it was, 1 its end
};

const HostileValue hostileValues[] {
    { "NaN", std::numeric_limits<float>::quiet_NaN(), 0 },
    { "+inf", std::numeric_limits<float>::infinity(), 1 },
    { "-inf", -std::numeric_limits<float>::infinity(), -1 },
    { "below the range", -0.25f, -1 },
    { "above the range", 1.25f, 1 },
};

// The ceiling of the base settings (threshold -6 dB, everything else at its
// default) with one parameter at a plain value.
double ceilingDb (tarn::parameters::Id id, float plain)
{
    using tarn::parameters::Id;
    switch (id)
    {
        case Id::threshold: return plain;
        case Id::postGain:  return baseThresholdDb + plain;
        case Id::maximizer: return plain >= 0.5f ? 20.0 * std::log10 (0.999) : baseThresholdDb; // max target 0 dB
        default:            return baseThresholdDb;
    }
}
} // namespace

void checkHostileValues (Context& context)
{
    const auto format = context.binary.format;
    const int settle = (int) (0.2 * rate), measured = (int) (0.3 * rate);
    const auto loud = tarn::test::denseMaterial (rate, settle + measured, 9);
    const Channels input { loud, loud };
    juce::StringArray failures;
    int cases = 0;

    for (const auto& definition : tarn::parameters::table)
    {
        if (definition.meter)
            continue;

        for (const auto& value : hostileValues)
        {
            const juce::String name = juce::String (definition.identifier) + " = " + value.name;
            Step step (context.report, format, "hostile values: " + name, 30);
            // A fresh instance per case: switching the maximizer off hands its
            // gain to "PostGain", which would change the next case's ceiling.
            HostedPlugin host (context.plugins, context.binary);
            auto* parameter = host.isValid() ? host.parameter (definition.identifier) : nullptr;
            if (parameter == nullptr)
            {
                failures.add (name + ": " + (host.isValid() ? juce::String ("the host sees no such parameter") : host.getError()));
                continue;
            }
            host.setPlain ("Threshold", baseThresholdDb);
            host.prepare (rate, blockSize, 2);
            host.playHead.position = 0;
            host.playHead.playing = true;

            const auto output = host.run (input, fixedBlocks (blockSize), [&] (int, int start, int)
            {
                if (start == settle - settle % blockSize)
                    parameter->setValue (value.normalised);
            });
            ++cases;

            const float before = definition.id == tarn::parameters::Id::threshold ? baseThresholdDb : definition.defaultValue;
            const float lands = value.lands == 0 ? before : value.lands > 0 ? definition.end : definition.start;
            const double ceiling = ceilingDb (definition.id, lands);

            Channels tail;
            for (const auto& channel : output)
                tail.emplace_back (channel.end() - measured + (int) (0.05 * rate), channel.end());
            if (! allFinite (tail))
            {
                failures.add (name + ": NaN or infinity in the output");
                continue;
            }
            const double peak = truePeakDb (tail, rate, 0);
            if (peak > ceiling + meterSlackDb)
                failures.add (name + ": true peak " + juce::String (peak, 2) + " dB over the ceiling of " + juce::String (ceiling, 2) + " dB");
            else if (value.lands == 0 && peak < baseThresholdDb - 3.0)
                failures.add (name + ": the output fell to " + juce::String (peak, 2) + " dB (the limiter stopped)");
        }
    }

    context.report.add ("hostile values: ceiling held", format, failures.isEmpty(),
                        failures.isEmpty() ? juce::String (cases) + " cases (9 parameters x NaN, +-inf, below and above the range): output finite, under the ceiling, still limiting"
                                           : failures.joinIntoString ("; "));
}

} // namespace tarn::validate
