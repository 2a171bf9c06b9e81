/*
 * Exercises TarnLimiterAudioProcessor through its public interface. The tests check its parameter
 * layout against a table, text conversion in both directions, the path from parameter writes into
 * the mirror the limiter reads, the queuing of analytics events, the view of the limiter, bus
 * layouts and the audio path itself. Most tests share a fresh processor through the fixture. Audio
 * tests call prepareToPlay before feeding blocks through runBlocks, and the message-thread work
 * that follows a parameter change is forced with runTimerTasks. Audio is judged by an independent
 * true-peak meter against the ceiling the settings imply, with 1% slack, plus a floor that proves
 * the output was not muted.
 */
#include "ProcessorTestHelpers.h"

#include "support/AllocationCounter.h"
#include "support/IndependentTruePeakMeter.h"
#include "support/TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <thread>

namespace
{
using Category = juce::AudioProcessorParameter::Category;

// One expected parameter, in the processor's own order. Start, end, interval and skew describe its
// normalisable range, and defaultValue is in plain units rather than 0..1.
struct ParameterRow
{
    const char* id;
    const char* name;
    float start, end, interval, skew;
    float defaultValue;
    bool automatable, meta, discrete;
    Category category;
};

// skew for centre c: ln 0.5 / ln ((c - start) / (end - start)), in single precision.
const ParameterRow parameterTable[] = {
    { "Threshold", "Threshold", -60.0f, 0.0f, 0.1f, 6.5788116f, 0.0f, true, false, false, Category::genericParameter },
    { "PreGain", "Pre Gain", -20.0f, 20.0f, 0.0f, 1.0f, 0.0f, true, false, false, Category::inputGain },
    { "AutoRelease", "Auto Release", 0.0f, 1.0f, 1.0f, 1.0f, 1.0f, true, false, true, Category::genericParameter },
    { "ReleaseTime", "Release Time", 1.0f, 5000.0f, 1.0f, 0.300795f, 1.0f, true, false, false, Category::genericParameter },
    { "AutoReleaseReactivity", "Auto Release Reactivity", 0.01f, 10.0f, 0.01f, 0.299851f, 1.0f, true, false, false, Category::genericParameter },
    { "ReleaseCurve", "Release Curve", 0.0f, 4.0f, 1.0f, 1.0f, 2.0f, true, false, true, Category::genericParameter },
    { "TruePeak", "True Peak", -100.0f, 20.0f, 0.0f, 1.0f, 0.0f, false, false, false, Category::inputMeter },
    { "GainReduction", "Gain Reduction", 0.0f, 60.0f, 0.0f, 0.430677f, 0.0f, false, false, false, Category::compressorLimiterGainReductionMeter },
    { "PostGain", "Post Gain", -20.0f, 20.0f, 0.0f, 1.0f, 0.0f, true, true, false, Category::outputGain },
    { "MaxTarget", "MaxTarget", -30.0f, 0.0f, 0.1f, 3.1062839f, 0.0f, true, false, false, Category::genericParameter },
    { "Maximizer", "Maximizer", 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, true, false, true, Category::genericParameter },
};

// Each test gets a newly constructed, unprepared processor with every parameter at its default.
class ProcessorTest : public ::testing::Test
{
protected:
    TarnLimiterAudioProcessor processor;
};

TEST_F (ProcessorTest, ParametersMatchTheTableInOrder)
{
    const auto& parameters = processor.getParameters();
    // The count is checked first so the loop below never indexes past the processor's list; ASSERT
    // ends the test instead of reading out of bounds.
    ASSERT_EQ (parameters.size(), (int) std::size (parameterTable));

    for (size_t i = 0; i < std::size (parameterTable); ++i)
    {
        const auto& row = parameterTable[i];
        SCOPED_TRACE (row.id);
        // dynamic_cast yields null for a parameter that is not ranged, and the ASSERT stops there
        // before the range is read.
        auto* p = dynamic_cast<juce::RangedAudioParameter*> (parameters[(int) i]);
        ASSERT_NE (p, nullptr);
        EXPECT_EQ (p->getParameterID(), row.id);
        EXPECT_EQ (p->getName (100), row.name);
        // The label is expected to equal the name, not a unit.
        EXPECT_EQ (p->getLabel(), row.name);
        const auto& range = p->getNormalisableRange();
        EXPECT_EQ (range.start, row.start);
        EXPECT_EQ (range.end, row.end);
        EXPECT_FLOAT_EQ (range.interval, row.interval);
        // Skews are compared within 2e-6 because the table computes them in single precision; for
        // Threshold, centre -6 gives ln 0.5 / ln (54 / 60) = -0.6931 / -0.1054 ≈ 6.579.
        EXPECT_NEAR (range.skew, row.skew, 2e-6f);
        EXPECT_FALSE (range.symmetricSkew);
        // Both the default and the current value are read in 0..1 and mapped back to plain units,
        // so a fresh processor must sit exactly at its default.
        EXPECT_FLOAT_EQ (range.convertFrom0to1 (p->getDefaultValue()), row.defaultValue);
        EXPECT_FLOAT_EQ (range.convertFrom0to1 (p->getValue()), row.defaultValue);
        EXPECT_EQ (p->isAutomatable(), row.automatable);
        EXPECT_EQ (p->isMetaParameter(), row.meta);
        EXPECT_EQ (p->isDiscrete(), row.discrete);
        EXPECT_EQ (p->getCategory(), row.category);
    }
    // The state tree's type is also the XML tag of the saved state, which the hostile-value test
    // reads back under "TarnLimiter".
    EXPECT_EQ (processor.getValueTreeState().state.getType().toString(), "TarnLimiter");
}

// Each skewed range must map its chosen centre to 0.5 within 1e-4. For example, GainReduction at
// 12 dB is 0.2 of its 0..60 span, and 0.2 raised to the skew 0.4307 gives 0.5.
TEST_F (ProcessorTest, SkewedRangesPutTheirCentresAtMidTravel)
{
    struct Case { const char* id; float middle; };
    for (auto [id, middle] : { Case { "Threshold", -6.0f }, Case { "MaxTarget", -6.0f },
                               Case { "ReleaseTime", 500.0f }, Case { "AutoReleaseReactivity", 1.0f },
                               Case { "GainReduction", 12.0f } })
    {
        SCOPED_TRACE (id);
        const auto range = parameter (processor, id).getNormalisableRange();
        EXPECT_NEAR (range.convertTo0to1 (middle), 0.5f, 1e-4f);
    }
}

// The cases show how each conversion rounds. Decibels round to one decimal (3.26 → 3.3), release
// times truncate (249.9 → 249 ms), curve indices truncate (4.9 → Pumping), and an index past the
// last name gives an empty string.
TEST_F (ProcessorTest, ValueToText)
{
    using Text = tarn::ParameterText;
    struct Case { juce::String text; const char* expected; };
    const Case cases[] = {
        { Text::fromDecibels (-6.0f), "-6.0dB" },     { Text::fromDecibels (3.26f), "3.3dB" },
        { Text::fromDecibels (0.0f), "0.0dB" },       { Text::fromTruePeak (-1.04f), "-1.0dBFS" },
        { Text::fromReleaseTime (250.7f), "250ms" },  { Text::fromReleaseTime (249.9f), "249ms" },
        { Text::fromReactivity (1.0f), "X1.00" },     { Text::fromReactivity (0.5f), "X0.50" },
        { Text::fromSwitch (1.0f), "Auto" },          { Text::fromSwitch (0.0f), "Manual" },
        { Text::fromReleaseCurve (0.0f), "Linear" }, { Text::fromReleaseCurve (2.0f), "Transparent" },
        { Text::fromReleaseCurve (4.9f), "Pumping" }, { Text::fromReleaseCurve (5.0f), "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (c.text, c.expected);

    // Each parameter shows its value through its own conversion.
    struct Wiring { const char* id; float value; const char* text; };
    // Each value goes into 0..1 through the parameter's own range and back out through getText, so
    // every id must be wired to the conversion shown; ReleaseCurve 3 reads as Smooth.
    const Wiring wiring[] = {
        { "Threshold", -6.0f, "-6.0dB" },  { "PreGain", 3.3f, "3.3dB" },   { "PostGain", -1.5f, "-1.5dB" },
        { "MaxTarget", -0.1f, "-0.1dB" },  { "GainReduction", 12.0f, "12.0dB" }, { "TruePeak", -1.0f, "-1.0dBFS" },
        { "ReleaseTime", 250.0f, "250ms" }, { "AutoReleaseReactivity", 0.5f, "X0.50" },
        { "AutoRelease", 0.0f, "Manual" }, { "Maximizer", 1.0f, "Auto" }, { "ReleaseCurve", 3.0f, "Smooth" },
    };
    for (const auto& w : wiring)
    {
        SCOPED_TRACE (w.id);
        auto& p = parameter (processor, w.id);
        EXPECT_EQ (p.getText (p.convertTo0to1 (w.value), 100), w.text);
    }
}

// The expected values show that parsing ignores unit suffixes and spaces ("250 ms" → 250), accepts
// a bare number, and reads "XX2.00" as 2. Switch names match case-sensitively, so "auto" falls to
// 0, which is Manual.
TEST_F (ProcessorTest, TextToValue)
{
    struct Case { const char* id; const char* text; float value; };
    const Case cases[] = {
        { "Threshold", "-6.0dB", -6.0f },      { "Threshold", "-12.5", -12.5f },
        { "PreGain", "4.3dB", 4.3f },          { "PostGain", "-20dB", -20.0f },
        { "MaxTarget", "-3.0dB", -3.0f },      { "GainReduction", "6.0dB", 6.0f },
        { "TruePeak", "-1.5dBFS", -1.5f },
        { "ReleaseTime", "250 ms", 250.0f },   { "ReleaseTime", "1200ms", 1200.0f },
        { "AutoReleaseReactivity", "X0.50", 0.5f }, { "AutoReleaseReactivity", "XX2.00", 2.0f },
        { "AutoRelease", "Auto", 1.0f },       { "AutoRelease", "auto", 0.0f }, { "AutoRelease", "Manual", 0.0f },
        { "Maximizer", "Auto", 1.0f },         { "Maximizer", "Manual", 0.0f },
        { "ReleaseCurve", "Smooth", 3.0f },    { "ReleaseCurve", "Natural", 1.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (c.id) + " '" + c.text + "'");
        auto& p = parameter (processor, c.id);
        // Values are compared in plain units within 1e-4, since the round trip through 0..1 loses
        // float precision.
        EXPECT_NEAR (p.convertFrom0to1 (p.getValueForText (c.text)), c.value, 1e-4f);
    }

    // An unknown curve name gives -1, which the range maps to its start ("Linear").
    auto& curve = parameter (processor, "ReleaseCurve");
    // Curve names match case-sensitively, so "smooth" is unknown and comes back as 0 in normalised
    // terms.
    EXPECT_EQ (curve.getValueForText ("smooth"), 0.0f);
    EXPECT_EQ (curve.convertFrom0to1 (curve.getValueForText ("smooth")), 0.0f);
}

// Every setPlain here must reach the mirror synchronously, since the mirror is read once at the
// end with no runTimerTasks in between. Maximizer is never set and stays at its default 0, hence
// false.
TEST_F (ProcessorTest, ParameterChangesReachTheMirror)
{
    setPlain (processor, "Threshold", -6.0f);
    setPlain (processor, "PreGain", 2.5f);
    setPlain (processor, "AutoRelease", 0.0f);
    setPlain (processor, "ReleaseTime", 250.0f);
    setPlain (processor, "AutoReleaseReactivity", 0.5f);
    setPlain (processor, "ReleaseCurve", 3.0f);
    setPlain (processor, "PostGain", -1.5f);
    setPlain (processor, "MaxTarget", -3.0f);

    const auto mirror = processor.getMirror();
    EXPECT_FLOAT_EQ (mirror.threshold, -6.0f);
    EXPECT_FLOAT_EQ (mirror.preGain, 2.5f);
    EXPECT_FALSE (mirror.autoRelease);
    EXPECT_FLOAT_EQ (mirror.releaseTime, 250.0f);
    EXPECT_FLOAT_EQ (mirror.autoReleaseReactivity, 0.5f);
    EXPECT_EQ (mirror.releaseCurve, 3);
    EXPECT_FLOAT_EQ (mirror.postGain, -1.5f);
    EXPECT_FLOAT_EQ (mirror.maxTarget, -3.0f);
    EXPECT_FALSE (mirror.maximizer);
}

// Hosts hand parameter values over as they come: JUCE 7.0.5's ranges let NaN
// through (and JUCE's LV2 wrapper passes control-port values on unchecked),
// a host may send infinities or values off the range. Each parameter takes
// each such value in the middle of loud material. The processor keeps the
// last good value for NaN and the nearest end of the range for the others;
// the host-rate output stays under the ceiling those settings give and never
// carries a NaN.
TEST (HostileParameterValues, NeverLiftTheCeilingNorStopTheLimiter)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // end tells which plain value to expect afterwards: -1 the range start, 0 the value held
    // before the change, 1 the range end.
    struct Value { const char* name; float normalised; int end; }; // end: -1 start, 0 keep, 1 end
    const Value values[] { { "NaN", nan, 0 }, { "+inf", inf, 1 }, { "-inf", -inf, -1 },
                           { "below the range", -0.25f, -1 }, { "above the range", 1.25f, 1 } };

    const int rate = 48000, block = 512;
    // length equals rate: one second, 48000 samples.
    const int length = rate; // 0.5 s before the change, 0.5 s after
    // The same cluster the 48 kHz test describes as +6 dBFS peaks, so the limiter works hard
    // through the whole run.
    const auto loud = tarn::test::toneCluster (rate, length, 7, 2.0);
    const auto input = tarn::test::stereo (loud, loud);
    const float baseThreshold = -6.0f;

    // probe only supplies the list of parameters; each case below builds its own processor so no
    // change carries over into the next.
    TarnLimiterAudioProcessor probe;
    for (auto* p : probe.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p);
        ASSERT_NE (ranged, nullptr);
        const auto id = ranged->getParameterID();
        const auto& range = ranged->getNormalisableRange();

        for (const auto& value : values)
        {
            SCOPED_TRACE (id + " = " + value.name);
            // A fresh processor for each parameter and value, so an earlier hostile value cannot
            // leak into a later case.
            TarnLimiterAudioProcessor processor;
            setPlain (processor, "Threshold", baseThreshold);
            // Threshold is set before prepareToPlay so the limiter starts from -6 dB.
            processor.prepareToPlay (rate, block);
            const auto before = processor.getMirror();

            tarn::test::Channels output;
            runBlocks (processor, input, block, output, nullptr, nullptr, [&] (int index)
            {
                // 48000 / 2 / 512 is 46 in integer division, so the value arrives with the block
                // starting at sample 23552, just before the midpoint.
                if (index == length / 2 / block)
                    parameter (processor, id.toRawUTF8()).setValueNotifyingHost (value.normalised);
            });
            // Runs the deferred message-thread work the change may have queued, such as writing
            // values back into parameters.
            processor.runTimerTasks();

            // What the limiter now works with: NaN changed nothing.
            const auto mirror = processor.getMirror();
            // Each float the limiter reads must be finite, whatever value arrived.
            for (float m : { mirror.threshold, mirror.preGain, mirror.releaseTime, mirror.autoReleaseReactivity,
                             mirror.postGain, mirror.maxTarget })
                EXPECT_TRUE (std::isfinite (m));
            // releaseCurve stays within 0..4, the indices that have names.
            EXPECT_GE (mirror.releaseCurve, 0);
            EXPECT_LE (mirror.releaseCurve, 4);
            // The NaN case: nothing in the mirror may move.
            if (value.end == 0)
            {
                EXPECT_EQ (mirror.threshold, before.threshold);
                EXPECT_EQ (mirror.preGain, before.preGain);
                EXPECT_EQ (mirror.postGain, before.postGain);
                EXPECT_EQ (mirror.maxTarget, before.maxTarget);
                EXPECT_EQ (mirror.releaseTime, before.releaseTime);
                EXPECT_EQ (mirror.autoReleaseReactivity, before.autoReleaseReactivity);
                EXPECT_EQ (mirror.releaseCurve, before.releaseCurve);
                EXPECT_EQ (mirror.autoRelease, before.autoRelease);
                EXPECT_EQ (mirror.maximizer, before.maximizer);

                // The saved state keeps the good value too.
                juce::MemoryBlock state;
                processor.getStateInformation (state);
                const auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
                ASSERT_NE (xml, nullptr);
                // The saved XML holds a TarnLimiter child with one child per parameter, found by
                // its id attribute.
                const auto* saved = xml->getChildByName ("TarnLimiter")->getChildByAttribute ("id", id);
                ASSERT_NE (saved, nullptr);
                EXPECT_TRUE (std::isfinite (saved->getDoubleAttribute ("value")));
            }
            if (id == "Threshold")
            {
                // For Threshold, -inf and below-range values must give -60, +inf and above-range
                // values 0, and NaN the -6 set before.
                EXPECT_EQ (mirror.threshold, value.end == 0 ? before.threshold : value.end > 0 ? range.end : range.start);
            }

            // The ceiling of the intended settings: the threshold plus the
            // post gain, or the maximizer's target (at most 0.999).
            const auto& settings = value.end == 0 ? before : mirror;
            // With the maximizer on, the ceiling is maxTarget capped at 20·log10 0.999 ≈ -0.0087
            // dB. With it off, threshold -6 plus post gain 0 gives -6 dB, about 0.501 linear.
            const double ceilingDb = settings.maximizer ? std::min ((double) settings.maxTarget, 20.0 * std::log10 (0.999))
                                                        : (double) settings.threshold + (double) settings.postGain;
            // Skips 4800 samples (0.1 s at 48 kHz) past the midpoint so the limiter has settled on
            // the new settings; samples 28800 to 47999 are checked.
            const tarn::test::Channels after { { output[0].begin() + length / 2 + 4800, output[0].end() },
                                               { output[1].begin() + length / 2 + 4800, output[1].end() } };
            bool finite = true;
            for (const auto& channel : after)
                for (float x : channel)
                    finite = finite && std::isfinite (x);
            EXPECT_TRUE (finite);
            const double truePeak = tarn::test::independentTruePeak (after, rate);
            // The 1% slack on the linear ceiling is about 0.086 dB.
            EXPECT_LE (truePeak, std::pow (10.0, ceilingDb / 20.0) * 1.01) << "ceiling " << ceilingDb << " dB";
            if (value.end == 0)
            {
                // The floor is baseThreshold - 3 = -9 dB, about 0.355 linear, so a NaN must not
                // leave the output muted.
                EXPECT_GT (truePeak, std::pow (10.0, (baseThreshold - 3.0) / 20.0)); // still limiting, not silenced
            }
        }
    }
}

// Records the host notifications of one parameter index.
struct HostNotifications final : juce::AudioProcessorListener
{
    // -1 matches no parameter index, so nothing is recorded until a test sets it.
    int index = -1;
    std::vector<float> values;
    // Called for each parameter change the processor reports to its listeners; only the watched
    // index is kept, in arrival order.
    void audioProcessorParameterChanged (juce::AudioProcessor*, int parameterIndex, float newValue) override
    {
        if (parameterIndex == index)
            values.push_back (newValue);
    }
    // Other change notices are of no interest here.
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
};

TEST_F (ProcessorTest, MaximizerSwitchOffWritesThePostGainBackAndIgnoresPostGainWhileOn)
{
    setPlain (processor, "PostGain", 4.3f);
    setPlain (processor, "Maximizer", 1.0f);
    EXPECT_TRUE (processor.getMirror().maximizer);

    // While maximizing, "PostGain" changes do not reach the mirror.
    setPlain (processor, "PostGain", -3.0f);
    // The mirror keeps the 4.3 dB set before the maximizer went on.
    EXPECT_FLOAT_EQ (processor.getMirror().postGain, 4.3f);

    HostNotifications host;
    host.index = parameter (processor, "PostGain").getParameterIndex();
    processor.addListener (&host);
    setPlain (processor, "Maximizer", 0.0f);
    // The parameter is written on the message thread's next timer tick.
    EXPECT_TRUE (host.values.empty());
    // The timer tasks perform the write-back, which reaches the listener as a host notification.
    processor.runTimerTasks();
    processor.removeListener (&host);

    // No limiter yet: the mirror's post gain goes back into the parameter.
    EXPECT_FALSE (processor.getMirror().maximizer);
    // 0.6075 is 4.3 dB in 0..1 on the -20..20 range: (4.3 + 20) / 40.
    EXPECT_NEAR (parameter (processor, "PostGain").getValue(), 0.6075f, 1e-6f);
    EXPECT_FLOAT_EQ (processor.getMirror().postGain, 4.3f);
    // Exactly one notification: the post gain is written once, not once per tick.
    ASSERT_EQ (host.values.size(), 1u);
    EXPECT_NEAR (host.values[0], 0.6075f, 1e-6f);
}

TEST_F (ProcessorTest, MaximizerSwitchOffTakesTheLimitersPostGain)
{
    processor.prepareToPlay (48000.0, 512);
    setPlain (processor, "MaxTarget", -1.0f);
    setPlain (processor, "Maximizer", 1.0f);
    const auto quiet = tarn::test::sine (440.0, 48000.0, 48000, 0.1);
    tarn::test::Channels output;
    // One second of sine at 0.1 amplitude (-20 dBFS) is quiet enough that the maximizer has gain
    // to apply toward its -1 dB target.
    runBlocks (processor, tarn::test::stereo (quiet, quiet), 512, output);

    const auto limiter = processor.getLimiter();
    ASSERT_NE (limiter, nullptr);
    // The gain the limiter applies at this moment; switching off must hand exactly this value to
    // the mirror.
    const float applied = (float) limiter.getPostGainDb();
    setPlain (processor, "Maximizer", 0.0f);
    EXPECT_FLOAT_EQ (processor.getMirror().postGain, applied); // the audio takes it at once
    processor.runTimerTasks();

    // The parameter can only hold -20..20 dB, so it takes the applied gain clamped, while the
    // mirror keeps it unclamped.
    const float expected = juce::jlimit (-20.0f, 20.0f, applied);
    EXPECT_NEAR (parameter (processor, "PostGain").convertFrom0to1 (parameter (processor, "PostGain").getValue()), expected, 1e-4f);
    EXPECT_FLOAT_EQ (processor.getMirror().postGain, applied);
}

TEST_F (ProcessorTest, ChangesOffTheMessageThreadQueueTheirAnalyticsEvents)
{
    // Automation from a host's audio thread: the events wait in the queue,
    // in order, with the names of the event table (empty for the others).
    std::thread audioThread ([this]
    {
        setPlain (processor, "Threshold", -6.0f);
        setPlain (processor, "ReleaseTime", 250.0f);
        setPlain (processor, "PreGain", 1.5f);
        setPlain (processor, "AutoRelease", 0.0f);
    });
    // Joining first means all four events are queued before the drain, and only one thread touches
    // the queue at a time.
    audioThread.join();

    struct Event { std::string name; float value; int type; };
    std::vector<Event> events;
    // drain calls back once per record in queue order and returns how many records it handed over,
    // which the final check relies on.
    processor.getAnalyticsQueue().drain ([&] (const tarn::AnalyticsEventQueue::Record& record)
    {
        EXPECT_TRUE (record.labelIsValue);
        events.push_back ({ std::string (record.nameView()), record.value, record.eventType });
    });
    ASSERT_EQ (events.size(), 4u);
    EXPECT_EQ (events[0].name, "Threshold");
    EXPECT_FLOAT_EQ (events[0].value, -6.0f);
    // ReleaseTime has no entry in the event table, so its name is empty while its value still
    // travels.
    EXPECT_EQ (events[1].name, "");
    EXPECT_FLOAT_EQ (events[1].value, 250.0f);
    EXPECT_EQ (events[2].name, "Pre Gain");
    EXPECT_EQ (events[3].name, "Auto Release");
    for (const auto& e : events)
        EXPECT_EQ (e.type, 1);

    // On the message thread the queue is handed to the framework at once.
    setPlain (processor, "Threshold", -3.0f);
    // Zero remain, because changes made on the message thread do not go through the queue.
    EXPECT_EQ (processor.getAnalyticsQueue().drain ([] (const auto&) {}), 0u);
}

// The editor reads the limiter through its view only, and pulls the live
// release length and the maximizer's gain from it on its own timer.
TEST_F (ProcessorTest, TheViewOfTheLimiterCarriesTheLiveReadoutsAndTheProcessorsState)
{
    // Before prepareToPlay there is no limiter, so the view tests false.
    EXPECT_FALSE (processor.getLimiter());
    setPlain (processor, "Threshold", -6.0f);
    processor.prepareToPlay (48000.0, 512);
    const auto loud = tarn::test::denseMaterial (48000.0, 48000, 4);
    tarn::test::Channels output;
    runBlocks (processor, tarn::test::stereo (loud, loud), 512, output);

    const auto view = processor.getLimiter();
    ASSERT_TRUE (view);
    // Reads the engine directly so its figures can be compared with what the view reports.
    const auto engine = tarn::ProcessorEngineAccess::current (processor);
    EXPECT_EQ (view.getLimiterSerial(), engine->getSerial());
    ASSERT_TRUE (view.getLiveReleaseMs());
    // The live release is the engine's release length in whole milliseconds, counted at 192000 Hz
    // and truncated; for example, 9600 samples gives 50 ms.
    EXPECT_EQ (*view.getLiveReleaseMs(), (int) ((double) engine->getReleaseSamples() * 1000.0 / 192000.0));
    // There is no post-gain readout while the maximizer is off.
    EXPECT_FALSE (view.getLivePostGainDb());

    setPlain (processor, "Maximizer", 1.0f);
    setPlain (processor, "AutoRelease", 0.0f);
    runBlocks (processor, tarn::test::stereo (loud, loud), 512, output);
    // With auto release off the release readout disappears, and with the maximizer on the
    // post-gain readout appears.
    EXPECT_FALSE (view.getLiveReleaseMs());
    ASSERT_TRUE (view.getLivePostGainDb());
    EXPECT_EQ (*view.getLivePostGainDb(), engine->getPostGainDb());
    EXPECT_GT (*view.getLivePostGainDb(), 3.0); // the maximizer raises the output

    EXPECT_TRUE (view.isLimiterEngaged());
    // The request takes effect during processing, so another run is needed before the view reports
    // it.
    processor.setEngagedRequest (false);
    runBlocks (processor, tarn::test::stereo (loud, loud), 512, output);
    EXPECT_FALSE (view.isLimiterEngaged());
    EXPECT_FALSE (view.hasErrorOccurred());

    // A new limiter is a new view; the old view still reads the old one.
    processor.prepareToPlay (44100.0, 512);
    EXPECT_NE (processor.getLimiter(), view);
    EXPECT_NE (processor.getLimiter().getLimiterSerial(), view.getLimiterSerial());
    EXPECT_EQ (view.getHostSampleRate(), 48000.0f);
}

TEST (ProcessorWrapperTest, Vst3HasNoMeterParameters)
{
    // What the VST3 wrapper does before it creates the processor.
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_VST3);
    // optional lets construction happen between the two setTypeOfNextNewPlugin calls.
    std::optional<TarnLimiterAudioProcessor> processor;
    processor.emplace();
    // Resetting means processors created later in this test binary are not built as VST3.
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    EXPECT_EQ (processor->wrapperType, juce::AudioProcessor::wrapperType_VST3);

    // Nine is the eleven table entries less the two meters.
    EXPECT_EQ (processor->getParameters().size(), 9);
    EXPECT_EQ (processor->getValueTreeState().getParameter ("TruePeak"), nullptr);
    EXPECT_EQ (processor->getValueTreeState().getParameter ("GainReduction"), nullptr);
    EXPECT_NE (processor->getValueTreeState().getParameter ("PostGain"), nullptr);
}

TEST_F (ProcessorTest, LayoutsMonoAndStereoOnly)
{
    using Set = juce::AudioChannelSet;
    // Builds a layout with one input bus and one output bus.
    auto layout = [] (Set in, Set out)
    {
        juce::AudioProcessor::BusesLayout l;
        l.inputBuses.add (in);
        l.outputBuses.add (out);
        return l;
    };
    EXPECT_TRUE (processor.checkBusesLayoutSupported (layout (Set::mono(), Set::mono())));
    EXPECT_TRUE (processor.checkBusesLayoutSupported (layout (Set::stereo(), Set::stereo())));
    // Mismatched input and output widths are refused, and so are layouts wider than two channels.
    EXPECT_FALSE (processor.checkBusesLayoutSupported (layout (Set::mono(), Set::stereo())));
    EXPECT_FALSE (processor.checkBusesLayoutSupported (layout (Set::create5point1(), Set::create5point1())));
}

TEST_F (ProcessorTest, LimitsA48kHzStereoSignalRightAlignedAndWithoutAllocating)
{
    setPlain (processor, "Threshold", -1.0f);
    processor.prepareToPlay (48000.0, 512);
    // Latency must be positive and shorter than four blocks.
    const int latency = processor.getLatencySamples();
    ASSERT_GT (latency, 0);
    ASSERT_LT (latency, 512 * 4);

    const int length = 48000;
    const auto loud = tarn::test::toneCluster (48000.0, length, 7, 2.0); // +6 dBFS peaks
    // The right channel is a 997 Hz sine at 1.5 amplitude, also above the threshold.
    const auto input = tarn::test::stereo (loud, tarn::test::sine (997.0, 48000.0, length, 1.5));

    // First block alone: valid samples are right-aligned, zeros in front.
    juce::AudioBuffer<float> first (2, 512);
    for (int c = 0; c < 2; ++c)
        first.copyFrom (c, 0, input[(size_t) c].data(), 512);
    juce::MidiBuffer midi;
    processor.processBlock (first, midi);
    // Sample 0 of each channel is still inside the latency, so it holds zero.
    EXPECT_EQ (first.getSample (0, 0), 0.0f);
    EXPECT_EQ (first.getSample (1, 0), 0.0f);

    tarn::test::Channels output;
    tarn::test::AllocationCounts counts;
    runBlocks (processor, input, 512, output, &counts); // continues the same stream
    // Allocation counts are only checked where the build can count them.
    if (tarn::test::allocationCountingAvailable())
    {
        EXPECT_EQ (counts.allocations, 0u);
        EXPECT_EQ (counts.locks, 0u);
    }

    for (const auto& channel : output)
        for (float x : channel)
            ASSERT_TRUE (std::isfinite (x));

    // A -1 dB threshold is about 0.891 linear.
    const double thresholdGain = std::pow (10.0, -1.0 / 20.0);
    // Skips the first two latencies of output before measuring.
    const double truePeak = tarn::test::independentTruePeak (output, 48000.0, 2 * latency);
    EXPECT_LE (truePeak, thresholdGain * 1.01);          // limited below the threshold (+0.09 dB meter slack)
    EXPECT_GT (tarn::test::samplePeak (output), 0.5f);  // and not silenced
}

TEST_F (ProcessorTest, MonoLayoutRunsAOneChannelLimiter)
{
    juce::AudioProcessor::BusesLayout mono;
    mono.inputBuses.add (juce::AudioChannelSet::mono());
    mono.outputBuses.add (juce::AudioChannelSet::mono());
    ASSERT_TRUE (processor.setBusesLayout (mono));
    setPlain (processor, "Threshold", -3.0f);
    // 441 samples is 10 ms at 44.1 kHz.
    processor.prepareToPlay (44100.0, 441);
    ASSERT_NE (processor.getLimiter(), nullptr);
    // The mono layout gives the limiter one channel.
    EXPECT_EQ (processor.getLimiter().getNumChannels(), 1);

    tarn::test::Channels output;
    runBlocks (processor, { tarn::test::toneCluster (44100.0, 44100, 3, 2.0) }, 441, output);
    const double truePeak = tarn::test::independentTruePeak (output, 44100.0, 2 * processor.getLatencySamples());
    // The -3 dB ceiling is about 0.708 linear, and the floor of 0.3 below shows the signal
    // survives.
    EXPECT_LE (truePeak, std::pow (10.0, -3.0 / 20.0) * 1.01);
    EXPECT_GT (tarn::test::samplePeak (output), 0.3f);
}

TEST_F (ProcessorTest, BlocksLargerThanPreparedAreProcessedInPieces)
{
    // Prepared for 256-sample blocks but fed 1024-sample blocks below.
    processor.prepareToPlay (48000.0, 256);
    const int length = 48000;
    // 0.25 amplitude is about -12 dBFS, under the default 0 dB threshold.
    const auto tone = tarn::test::sine (440.0, 48000.0, length, 0.25); // below the threshold
    const auto input = tarn::test::stereo (tone, tone);

    tarn::test::Channels big, small;
    runBlocks (processor, input, 1024, big);

    TarnLimiterAudioProcessor reference;
    reference.prepareToPlay (48000.0, 256);
    runBlocks (reference, input, 256, small);

    // Same stream either way: the pieces join without gaps.
    const int compared = length / 1024 * 1024;
    for (size_t c = 0; c < 2; ++c)
        for (int i = 0; i < compared; ++i)
            ASSERT_NEAR (big[c][(size_t) i], small[c][(size_t) i], 1e-6f) << "channel " << c << " sample " << i;
    // Guards against both runs being silent, which would also make them match.
    EXPECT_GT (tarn::test::samplePeak (big), 0.2f);
}

TEST_F (ProcessorTest, UnpreparedProcessorIsSilentAndEditorIsGeneric)
{
    // Nothing limited exists before prepareToPlay: the host hears silence,
    // not unlimited input.
    juce::AudioBuffer<float> buffer (2, 64);
    buffer.clear();
    // A single nonzero sample at index 3, so a zero there afterwards shows the input was not
    // passed through.
    buffer.setSample (0, 3, 0.5f);
    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);
    EXPECT_EQ (buffer.getSample (0, 3), 0.0f);
    EXPECT_TRUE (processor.hasEditor());
    // The name reported to hosts.
    EXPECT_EQ (processor.getName(), "Tarn Limiter 2");
}

} // namespace
