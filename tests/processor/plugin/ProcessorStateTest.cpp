/*
 * Saves and restores the limiter processor's state, and checks what survives when that state is
 * damaged. The RecordedSession fixture records three seconds of alternating loud and quiet audio
 * into a processor, so its history holds values and over regions. The save, blobOf and withBlob
 * helpers then take the state apart into three layers: the framework's binary XML, the base64
 * session attribute and the raw session blob. They can also put a damaged blob back. Tests load
 * these states with setStateInformation and compare the limiter pointer, the four history series,
 * the view state and the parameter mirror with what was there before. Further tests fuzz the
 * state, save right after the last block, compare the base64 codec with the framework's, and check
 * the user settings file.
 */
#include "ProcessorTestHelpers.h"

#include "processor/SessionState.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

namespace
{
using tarn::HistorySeries;
namespace session = tarn::session;

// The order fixes the meaning of each index k in SeriesCopy::values, so copyOf and every loop over
// k must use this array.
constexpr HistorySeries allSeries[] { HistorySeries::limitedLevel, HistorySeries::outputLevel,
                                      HistorySeries::gainReduction, HistorySeries::threshold };

struct SeriesCopy
{
    // One vector per entry of allSeries, in the same order.
    std::vector<float> values[4];
    std::uint64_t maxPosition = 0;
    std::vector<tarn::OverRegion> overRegions;
};

// Takes a full copy, so it can be compared after the original limiter has been replaced by a load.
SeriesCopy copyOf (const tarn::LimiterView& limiter)
{
    SeriesCopy copy;
    for (int k = 0; k < 4; ++k)
    {
        const auto series = limiter.getSeries (allSeries[k]);
        // Sized maxIndex + 1 so that slots 0 through maxIndex are all covered, because readValues
        // fills the vector starting at slot 0.
        copy.values[k].resize (series.getMaxIndex() + 1);
        series.readValues (0, copy.values[k]);
    }
    copy.maxPosition = limiter.getMaxPosition();
    copy.overRegions = limiter.copyOverRegions();
    return copy;
}

// Compares bit patterns with memcmp rather than with ==, so two NaNs with the same bits count as
// equal and a restored value must match to the last bit.
bool sameValues (const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() && std::memcmp (a.data(), b.data(), a.size() * sizeof (float)) == 0;
}

// A processor that has recorded a few seconds of loud audio with a post gain
// that takes the output over 0 dBFS now and then (so there are over regions).
class RecordedSession : public ::testing::Test
{
protected:
    // Every test starts with a processor that already holds a recorded session.
    void SetUp() override
    {
        record (processor);
    }

    // With channels == 1 the mono bus layout is set before prepareToPlay, so the limiter is built
    // for one channel.
    void record (TarnLimiterAudioProcessor& p, int channels = 2)
    {
        p.setTimelinePositionsSupplied (true);
        if (channels == 1)
        {
            juce::AudioProcessor::BusesLayout mono;
            mono.inputBuses.add (juce::AudioChannelSet::mono());
            mono.outputBuses.add (juce::AudioChannelSet::mono());
            p.setBusesLayout (mono);
        }
        // The threshold is set before prepare, so it applies from the first sample.
        setPlain (p, "Threshold", -3.0f);
        p.prepareToPlay (48000.0, 512);
        p.setPlayHead (&head);
        const int length = 3 * 48000;
        // length is 144000 samples.
        auto loud = tarn::test::toneCluster (48000.0, length, 7, 2.0);
        // Quiet and loud passages: over regions come and go.
        for (int i = 0; i < length; ++i)
            if ((i / 24000) % 2 == 1)
                loud[(size_t) i] *= 0.05f;
        // Builds one channel from loud and, for stereo, pushes an identical second one.
        tarn::test::Channels input (1, loud);
        if (channels == 2)
            input.push_back (loud);
        tarn::test::Channels output;
        // A threshold of -3 dB plus 4 dB of post gain puts the limited peaks near +1 dBFS, which
        // is what creates the over regions.
        setPlain (p, "PostGain", 4.0f);
        runBlocks (p, input, 512, output, nullptr, &head);
        // Blocks until the history worker has stored what was queued, so later copies and saves
        // see all of it.
        waitForHistory (p);
    }

    // Returns the processor's state exactly as a host would receive it.
    juce::MemoryBlock save (TarnLimiterAudioProcessor& p)
    {
        juce::MemoryBlock state;
        p.getStateInformation (state);
        return state;
    }

    // Parses the framework wrapper, then base64-decodes the session text into the raw blob. A
    // failed decode is recorded as a test failure, but an empty or partial string is still
    // returned.
    std::string blobOf (const juce::MemoryBlock& state)
    {
        const auto parsed = session::readStateBinary (state.getData(), (int) state.getSize());
        std::string blob;
        EXPECT_TRUE (session::decodeBase64 (parsed.sessionText, blob));
        return blob;
    }

    // A state whose session blob is replaced by blob.
    juce::MemoryBlock withBlob (const juce::MemoryBlock& state, const std::string& blob)
    {
        // Rebuilds a whole state: parse the XML, replace the session attribute with the
        // framework's base64 of blob, and reserialise with copyXmlToBinary. All other attributes
        // and parameters therefore stay as saved.
        auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
        juce::MemoryBlock bytes (blob.data(), blob.size());
        xml->setAttribute ("CachedLimitingSession", bytes.toBase64Encoding());
        juce::MemoryBlock out;
        juce::AudioProcessor::copyXmlToBinary (*xml, out);
        return out;
    }

    TestPlayHead head;
    TarnLimiterAudioProcessor processor;
};

TEST_F (RecordedSession, SavingAndLoadingRestoresTheSessionValueForValue)
{
    // Copy everything before loading, because the load swaps in a different limiter.
    const auto limiter = processor.getLimiter();
    const auto before = copyOf (limiter);
    // Sanity checks on the recording itself: more than 100 slots, at least one over region, and a
    // nonzero largest position.
    ASSERT_GT (before.values[0].size(), 100u);
    ASSERT_FALSE (before.overRegions.empty());
    ASSERT_GT (before.maxPosition, 0u);

    const auto state = save (processor);
    // Loads the state back into the same instance that saved it.
    processor.setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_EQ (processor.getLastSessionLoadError(), "");

    const auto restored = processor.getLimiter();
    // Even an identical, same-format session is restored into a newly built limiter, not the
    // running one.
    ASSERT_NE (restored, limiter);
    const auto after = copyOf (restored);
    for (int k = 0; k < 4; ++k)
        EXPECT_TRUE (sameValues (before.values[k], after.values[k])) << "series " << k;
    EXPECT_EQ (after.maxPosition, before.maxPosition);
    EXPECT_EQ (after.overRegions, before.overRegions);

    // The restored limiter runs: the next blocks are limited as before.
    tarn::test::Channels output;
    // About 9600 samples of fresh tones, or 18 full blocks, to show the restored limiter processes
    // without raising an error.
    runBlocks (processor, tarn::test::stereo (tarn::test::toneCluster (48000.0, 9600, 3, 2.0),
                                              tarn::test::toneCluster (48000.0, 9600, 3, 2.0)),
               512, output, nullptr, &head);
    EXPECT_FALSE (processor.hasErrorOccurred());

    // The old limiter is freed on the message thread once no callback runs.
    processor.runTimerTasks();
    EXPECT_EQ (processor.getRetiredLimiterCount(), 0u);
}

TEST_F (RecordedSession, StateIsTheFrameworksXmlWithTheSessionAttributeFirst)
{
    // The saved state must be the framework's binary XML under the TarnLimiterState tag.
    const auto state = save (processor);
    auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->hasTagName ("TarnLimiterState"));

    // The exact attribute order, with the session first; any added or reordered attribute fails
    // the count or the name check.
    const char* order[] { "CachedLimitingSession", "HorizontalScaling", "IsViewExpanded", "VerticalScaling",
                          "IsEmphasisOnTruePeakOutput", "HasCompatibilityMessageBeenShown", "DitherNoiseShape",
                          "IsDitherActive", "WindowWidth", "WindowHeight" };
    ASSERT_EQ (xml->getNumAttributes(), 10);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ (xml->getAttributeName (i), order[i]);
    EXPECT_EQ (xml->getIntAttribute ("IsViewExpanded"), 1);
    ASSERT_EQ (xml->getNumChildElements(), 1);
    // The single child element holds the parameters.
    EXPECT_TRUE (xml->getChildElement (0)->hasTagName ("TarnLimiter"));

    // Byte for byte what the framework's copyXmlToBinary writes for it.
    juce::MemoryBlock framework;
    // Reserialising the parsed XML with the framework must reproduce the saved bytes exactly.
    juce::AudioProcessor::copyXmlToBinary (*xml, framework);
    EXPECT_EQ (framework, state);

    // The blob starts with its header.
    const auto blob = blobOf (state);
    // Header fields read below: int32 at 0, int32 at 4, float at 8 and int32 at 16. The blob must
    // hold at least 36 bytes.
    ASSERT_GE (blob.size(), 36u);
    std::int32_t magic, version, channels;
    float rate;
    std::memcpy (&magic, blob.data(), 4);
    std::memcpy (&version, blob.data() + 4, 4);
    std::memcpy (&rate, blob.data() + 8, 4);
    std::memcpy (&channels, blob.data() + 16, 4);
    // The magic and version values are the ones the loader checks; BadMagic and OtherVersion
    // change exactly these.
    EXPECT_EQ (magic, 96465424);
    EXPECT_EQ (version, 2);
    EXPECT_EQ (rate, 48000.0f);
    EXPECT_EQ (channels, 2);
}

TEST_F (RecordedSession, ViewStateDitherAndParametersComeBack)
{
    // Each field is changed away from what the recording left, so a default value cannot pass the
    // test by chance.
    auto view = processor.getViewState();
    view.horizontalScaling = 120.0f;
    view.verticalScaling = 9.5f;
    view.isViewExpanded = false;
    view.isEmphasisOnTruePeakOutput = true;
    view.hasCompatibilityMessageBeenShown = true;
    view.windowWidth = 1024;
    view.windowHeight = 700;
    processor.setViewState (view);
    processor.setDitherNoiseShape (2);
    processor.setIsDitherActive (true);
    setPlain (processor, "ReleaseCurve", 3.0f);
    const auto state = save (processor);

    // A different, freshly prepared instance, so nothing can come from the original object.
    TarnLimiterAudioProcessor fresh;
    fresh.prepareToPlay (48000.0, 512);
    fresh.setStateInformation (state.getData(), (int) state.getSize());
    const auto got = fresh.getViewState();
    EXPECT_EQ (got.horizontalScaling, 120.0f);
    EXPECT_EQ (got.verticalScaling, 9.5f);
    EXPECT_FALSE (got.isViewExpanded);
    EXPECT_TRUE (got.isEmphasisOnTruePeakOutput);
    EXPECT_TRUE (got.hasCompatibilityMessageBeenShown);
    EXPECT_EQ (got.windowWidth, 1024);
    EXPECT_EQ (got.windowHeight, 700);
    EXPECT_EQ (fresh.getDitherNoiseShape(), 2);
    // The dither object itself is rebuilt with the loaded noise shape, not only the stored
    // setting.
    EXPECT_EQ (fresh.getDither()->getNoiseShape(), 2);
    EXPECT_TRUE (fresh.getIsDitherActive());
    EXPECT_EQ (fresh.getMirror().releaseCurve, 3);
    // The threshold and post gain come from the recording's setPlain calls.
    EXPECT_FLOAT_EQ (fresh.getMirror().threshold, -3.0f);
    EXPECT_FLOAT_EQ (fresh.getMirror().postGain, 4.0f);
}

// The failure rows: what survives when the session part goes wrong. The
// attributes and parameters are restored in every row.
struct FailureRow
{
    // The name is used as the gtest parameter name.
    const char* name;
    // Takes the intact blob and returns the damaged one.
    std::function<std::string (std::string)> damage;
    // The exact text getLastSessionLoadError must return.
    const char* message;
    // True when the load replaces the running limiter despite the error (the history errors),
    // false when the running limiter is kept.
    bool newLimiter;
};

class SessionFailureTest : public RecordedSession, public ::testing::WithParamInterface<FailureRow>
{
};

// Each patch helper takes the blob by value and returns the modified copy. It writes in native
// byte order, the same way the header test reads.
std::string patchInt32 (std::string blob, std::size_t offset, std::int32_t value)
{
    std::memcpy (blob.data() + offset, &value, 4);
    return blob;
}

std::string patchFloat (std::string blob, std::size_t offset, float value)
{
    std::memcpy (blob.data() + offset, &value, 4);
    return blob;
}

std::string patchInt64 (std::string blob, std::size_t offset, std::int64_t value)
{
    std::memcpy (blob.data() + offset, &value, 8);
    return blob;
}

TEST_P (SessionFailureTest, KeepsWhatTheRowSays)
{
    const auto& row = GetParam();
    // The damage is applied only to the blob; the XML around it stays intact.
    const auto state = save (processor);
    const auto damaged = withBlob (state, row.damage (blobOf (state)));

    const auto running = processor.getLimiter();
    // Moving the threshold away first proves that the parameters are restored even when the
    // session part fails.
    setPlain (processor, "Threshold", -12.0f); // the state's -3 dB must come back
    processor.setStateInformation (damaged.getData(), (int) damaged.getSize());

    EXPECT_EQ (processor.getLastSessionLoadError(), row.message);
    if (row.newLimiter)
        EXPECT_NE (processor.getLimiter(), running);
    else
        EXPECT_EQ (processor.getLimiter(), running);
    // Parameters come back in every row, whichever limiter is left running.
    EXPECT_FLOAT_EQ (processor.getMirror().threshold, -3.0f);

    // Whatever was kept still runs.
    tarn::test::Channels output;
    // Four blocks of constant 0.1 must run on whatever limiter is left, without setting the error
    // flag.
    runBlocks (processor, tarn::test::stereo (std::vector<float> (2048, 0.1f), std::vector<float> (2048, 0.1f)),
               512, output, nullptr, &head);
    EXPECT_FALSE (processor.hasErrorOccurred());
}

// Header offsets used by the rows, as the messages name them: magic at 0, version at 4, sample
// rate at 8, block size at 12, channels at 16, lookahead at 20, averaging at 24 and largest
// position at 28 (int64). The series block size is an int64 at 36 + 16. The over-region count is
// an int64 followed by R regions of 16 bytes each at the end. The range checks come before the
// history is read, so only the history rows and the count row replace the limiter.
INSTANTIATE_TEST_SUITE_P (Rows, SessionFailureTest, ::testing::Values (
    FailureRow { "BadMagic", [] (std::string b) { return patchInt32 (b, 0, 12345); },
                 "File is not in the expected format", false },
    FailureRow { "OtherVersion", [] (std::string b) { return patchInt32 (b, 4, 3); },
                 "File has been saved using a different version of the software", false },
    FailureRow { "ChannelCountDiffers", [] (std::string b) { return patchInt32 (b, 16, 1); },
                 "Session has been saved with 1 channels but plugin is loaded with 2 channels", false },
    FailureRow { "ZeroChannels", [] (std::string b) { return patchInt32 (b, 16, 0); },
                 "Session has been saved with 0 channels but plugin is loaded with 2 channels", false },
    FailureRow { "SeriesBlockSizeDiffers", [] (std::string b) { return patchInt64 (b, 36 + 16, 14999); },
                 "Could not load history: history blocksize in session file doesn't match history blocksize in meter.", true },
    FailureRow { "Truncated", [] (std::string b) { return b.substr (0, b.size() / 2); },
                 "Could not load history: session data is truncated.", true },
    FailureRow { "TinySampleRate", [] (std::string b) { return patchFloat (b, 8, 1.0e-34f); },
                 "Session data is damaged: sample rate out of range", false },
    FailureRow { "NaNSampleRate", [] (std::string b) { return patchFloat (b, 8, std::nanf ("")); },
                 "Session data is damaged: sample rate out of range", false },
    FailureRow { "NegativeBlockSize", [] (std::string b) { return patchInt32 (b, 12, -512); },
                 "Session data is damaged: block size out of range", false },
    FailureRow { "ZeroLookahead", [] (std::string b) { return patchFloat (b, 20, 0.0f); },
                 "Session data is damaged: lookahead time out of range", false },
    FailureRow { "AveragingLongerThanLookahead", [] (std::string b) { return patchFloat (b, 24, 90.0f); },
                 "Session data is damaged: averaging time out of range", false },
    FailureRow { "HugeLargestPosition", [] (std::string b) { return patchInt64 (b, 28, std::int64_t (1) << 62); },
                 "Session data is damaged: largest position out of range", false },
    FailureRow { "HugeRegionCount", [] (std::string b)
                 {
                     // The count sits 8 + 16 R bytes before the end.
                     std::int64_t r;
                     std::memcpy (&r, b.data() + b.size() - 8 - 16 * 0, 8);
                     // The region count is not known, so each guess R below 1000 is tried: the
                     // int64 at end - 8 - 16 R must equal R itself. For example, with 3 regions
                     // the count 3 sits 56 bytes before the end.
                     for (std::int64_t guess = 0; guess < 1000; ++guess)
                     {
                         std::memcpy (&r, b.data() + b.size() - 8 - 16 * (std::size_t) guess, 8);
                         if (r == guess)
                             return patchInt64 (b, b.size() - 8 - 16 * (std::size_t) guess, std::int64_t (1) << 40);
                     }
                     // If no guess fits, the blob is returned unchanged.
                     return b;
                 },
                 "Session data is damaged: over-region count out of range", true }),
    [] (const auto& info) { return std::string (info.param.name); });

TEST_F (RecordedSession, MonoStateInAStereoInstanceKeepsTheRunningLimiterButTheSettings)
{
    // A separate mono instance records its own session; its saved state carries channels = 1.
    TarnLimiterAudioProcessor mono;
    TestPlayHead monoHead;
    record (mono, 1);
    setPlain (mono, "ReleaseCurve", 4.0f);
    const auto state = save (mono);

    const auto running = processor.getLimiter();
    processor.setStateInformation (state.getData(), (int) state.getSize());
    // The channel mismatch keeps the stereo instance's limiter, but the release curve of 4 from
    // the mono state is still applied.
    EXPECT_EQ (processor.getLimiter(), running);
    EXPECT_EQ (processor.getLastSessionLoadError(), "Session has been saved with 1 channels but plugin is loaded with 2 channels");
    EXPECT_EQ (processor.getMirror().releaseCurve, 4);
}

TEST_F (RecordedSession, AnUnknownHostThatDoesNotSupplyPositionsCachesNoSession)
{
    // A host the framework does not know, whose play head has not reported
    // a position while playing (here: none at all).
    TarnLimiterAudioProcessor unknown;
    // No setTimelinePositionsSupplied here, and the play head never reports a position.
    unknown.prepareToPlay (48000.0, 512);
    TestPlayHead silentHead;
    silentHead.reportsPosition = false;
    unknown.setPlayHead (&silentHead);
    tarn::test::Channels output;
    runBlocks (unknown, tarn::test::stereo (tarn::test::sine (997.0, 48000.0, 4096, 0.5), tarn::test::sine (997.0, 48000.0, 4096, 0.5)),
               512, output, nullptr, &silentHead);
    // With no position reported while playing, the host is not treated as supported.
    EXPECT_FALSE (unknown.isHostSupported());
    const auto state = save (unknown);
    auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
    ASSERT_NE (xml, nullptr);
    // The attribute is still written, but empty, so the attribute layout stays the same.
    EXPECT_TRUE (xml->hasAttribute ("CachedLimitingSession"));
    EXPECT_EQ (xml->getStringAttribute ("CachedLimitingSession"), "");

    // Loading it elsewhere keeps that instance's limiter and history.
    TarnLimiterAudioProcessor other;
    TestPlayHead otherHead;
    record (other);
    // An empty session in a loaded state leaves the running limiter and its history alone.
    const auto running = other.getLimiter();
    other.setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_EQ (other.getLimiter(), running);
}

TEST_F (RecordedSession, NoPlayHeadMeansNoCachedSessionForGood)
{
    // Blocks processed without a play head make the processor stop caching the session.
    processor.setPlayHead (nullptr);
    tarn::test::Channels output;
    runBlocks (processor, tarn::test::stereo (std::vector<float> (512), std::vector<float> (512)), 512, output);
    const auto state = save (processor);
    auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
    EXPECT_EQ (xml->getStringAttribute ("CachedLimitingSession"), "");

    // Giving the play head back does not undo that: the next state's session is still empty.
    processor.setPlayHead (&head);
    runBlocks (processor, tarn::test::stereo (std::vector<float> (512), std::vector<float> (512)), 512, output);
    xml = juce::AudioProcessor::getXmlFromBinary (save (processor).getData(), (int) save (processor).getSize());
    EXPECT_EQ (xml->getStringAttribute ("CachedLimitingSession"), "");
}

TEST_F (RecordedSession, ForeignOrBrokenDocumentsChangeNothing)
{
    const auto running = processor.getLimiter();
    setPlain (processor, "Threshold", -7.0f);
    const auto horizontal = processor.getViewState().horizontalScaling;

    // The root tag is wrong, so even a plausible attribute must be ignored.
    juce::XmlElement other ("SomethingElse");
    other.setAttribute ("HorizontalScaling", 3.0);
    juce::MemoryBlock foreign;
    juce::AudioProcessor::copyXmlToBinary (other, foreign);

    const std::string garbage = "not a state at all";
    // Three inputs in turn: a foreign document, bytes that are not a state, and an empty block.
    // None may change the limiter, the view or the threshold.
    for (const auto& bytes : { foreign, juce::MemoryBlock (garbage.data(), garbage.size()), juce::MemoryBlock() })
    {
        processor.setStateInformation (bytes.getData(), (int) bytes.getSize());
        EXPECT_EQ (processor.getLimiter(), running);
        EXPECT_EQ (processor.getViewState().horizontalScaling, horizontal);
        EXPECT_FLOAT_EQ (processor.getMirror().threshold, -7.0f);
    }
}

TEST_F (RecordedSession, DeeplyNestedDocumentsAreRefusedWithoutOverflowingTheStack)
{
    const auto running = processor.getLimiter();
    // One root with an empty session attribute and one with none; both are followed by 200000
    // unclosed nested elements.
    for (const char* root : { "<TarnLimiterState CachedLimitingSession=\"\">", "<TarnLimiterState>" })
    {
        std::string xml = std::string ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>") + root;
        for (int i = 0; i < 200000; ++i)
            xml += "<a>";
        xml += "</TarnLimiterState>";
        juce::MemoryBlock state;
        // The binary header is written by hand: a four-byte tag, then the text length.
        const juce::uint32 header[] { 0x21324356, (juce::uint32) xml.size() };
        state.append (header, sizeof (header));
        // size() + 1 also copies the string's terminating null.
        state.append (xml.data(), xml.size() + 1);
        processor.setStateInformation (state.getData(), (int) state.getSize());
        EXPECT_EQ (processor.getLimiter(), running);
    }
}

TEST_F (RecordedSession, DocumentsTheXmlParserCannotTakeAreRefused)
{
    // Found by fuzzing: a processing instruction inside an element made the
    // framework's parser loop for ever; bytes that are not UTF-8 made it read
    // past the end of its buffer (seen under AddressSanitizer).
    const auto running = processor.getLimiter();
    // Two documents contain a processing instruction inside an element; the others contain bytes
    // that are not valid UTF-8.
    const std::string documents[] {
        "<TarnLimiterState><?x?>b</TarnLimiterState>",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><TarnLimiterState CachedLimitingSession=\"\"><?x?>b</TarnLimiterState>",
        "<r\xea",
        "<TarnLimiterState HorizontalScaling=\"3\xf0\x9f\"/>",
        std::string ("<TarnLimiterState HorizontalScaling=\"3\"/>\0<\xea", 45),
    };
    for (const auto& xml : documents)
    {
        juce::MemoryBlock state;
        const juce::uint32 header[] { 0x21324356, (juce::uint32) xml.size() };
        state.append (header, sizeof (header));
        state.append (xml.data(), xml.size() + 1);
        processor.setStateInformation (state.getData(), (int) state.getSize());
        EXPECT_EQ (processor.getLimiter(), running);
        // Not even the well-formed attribute in these documents may be applied.
        EXPECT_NE (processor.getViewState().horizontalScaling, 3.0f);
    }
}

TEST_F (RecordedSession, HostileValuesInAttributesAndParametersAreKeptSane)
{
    const auto before = processor.getViewState();
    auto xml = juce::AudioProcessor::getXmlFromBinary (save (processor).getData(), (int) save (processor).getSize());
    // A NaN and a negative scaling must both leave the earlier values in place.
    xml->setAttribute ("HorizontalScaling", "nan");
    xml->setAttribute ("VerticalScaling", -4.0);
    xml->setAttribute ("WindowWidth", 2000000000);
    xml->setAttribute ("WindowHeight", -3);
    // Parameters are child elements of the first child, with "id" and "value" attributes.
    for (auto* p : xml->getChildElement (0)->getChildIterator())
    {
        if (p->getStringAttribute ("id") == "Threshold")
            p->setAttribute ("value", "nan");
        if (p->getStringAttribute ("id") == "PreGain")
            p->setAttribute ("value", 1.0e30);
    }
    juce::MemoryBlock state;
    juce::AudioProcessor::copyXmlToBinary (*xml, state);
    processor.setStateInformation (state.getData(), (int) state.getSize());

    const auto view = processor.getViewState();
    EXPECT_EQ (view.horizontalScaling, before.horizontalScaling);
    EXPECT_EQ (view.verticalScaling, before.verticalScaling);
    // The window width is clamped to 16384 and a negative height to 100. A pre gain of 1e30 is
    // clamped to 20, and a NaN threshold must not reach the mirror.
    EXPECT_EQ (view.windowWidth, 16384);
    EXPECT_EQ (view.windowHeight, 100);
    EXPECT_TRUE (std::isfinite (processor.getMirror().threshold));
    EXPECT_FLOAT_EQ (processor.getMirror().preGain, 20.0f);
}

TEST_F (RecordedSession, CorruptedStatesNeverCrashAndKeepTheProcessorRunning)
{
    const auto state = save (processor);
    const auto blob = blobOf (state);
    // Fixed seed, so every run applies the same damage.
    std::mt19937 random (7);
    tarn::test::Channels output;
    const auto block = tarn::test::stereo (std::vector<float> (512, 0.2f), std::vector<float> (512, 0.2f));

    // 120 rounds, cycling through four kinds of damage, 30 rounds of each.
    for (int round = 0; round < 120; ++round)
    {
        juce::MemoryBlock damaged;
        switch (round % 4)
        {
            case 0: // bit flips in the blob
            {
                auto b = blob;
                // Flips between one and five bits, each at a random byte and a random bit
                // position.
                for (int k = 0; k < 1 + round % 5; ++k)
                    b[random() % b.size()] ^= (char) (1 << (random() % 8));
                damaged = withBlob (state, b);
                break;
            }
            case 1: // bit flips anywhere in the state's bytes
            {
                damaged = state;
                auto* bytes = static_cast<char*> (damaged.getData());
                // Between one and seven flips, which may also hit the XML text or the binary
                // header.
                for (int k = 0; k < 1 + round % 7; ++k)
                    bytes[random() % damaged.getSize()] ^= (char) (1 << (random() % 8));
                break;
            }
            case 2: // truncated blob
                // Cut to a random length below the full size; zero is possible.
                damaged = withBlob (state, blob.substr (0, random() % blob.size()));
                break;
            default: // truncated state
                // The state itself is cut short, so the XML or its header is incomplete.
                damaged = juce::MemoryBlock (state.getData(), random() % state.getSize());
                break;
        }
        processor.setStateInformation (damaged.getData(), (int) damaged.getSize());
        // Whatever the damage, a limiter must remain after the load.
        ASSERT_NE (processor.getLimiter(), nullptr);
        runBlocks (processor, block, 512, output, nullptr, &head);
        // Releases any limiter the load retired, as the message thread would between rounds.
        processor.runTimerTasks();
    }
    EXPECT_FALSE (processor.hasErrorOccurred()) << processor.getErrorMessage();
}

// A state saved right after the last block holds every slot of what was
// played: saving waits for the history worker to store what was queued,
// whenever its next 20 ms pass would have come.
TEST (SessionCompleteness, AStateSavedRightAfterTheLastBlockHoldsEverySlotPlayed)
{
    // Each round plays 512 more samples, so the last block lands at a different point relative to
    // the worker's passes.
    for (int round = 0; round < 5; ++round)
    {
        TarnLimiterAudioProcessor p;
        p.setTimelinePositionsSupplied (true);
        p.prepareToPlay (48000.0, 512);
        TestPlayHead head;
        p.setPlayHead (&head);
        // Round 0 plays 96000 samples; only 187 whole blocks are processed, which is 95744
        // samples.
        const int played = 96000 + 512 * round;
        const auto loud = tarn::test::toneCluster (48000.0, played, 3, 2.0);
        tarn::test::Channels output;
        runBlocks (p, tarn::test::stereo (loud, loud), 512, output, nullptr, &head);

        juce::MemoryBlock state;
        p.getStateInformation (state);
        const auto parsed = session::readStateBinary (state.getData(), (int) state.getSize());
        std::string blob;
        ASSERT_TRUE (session::decodeBase64 (parsed.sessionText, blob));
        session::LoadContext context;
        // The blob is read directly with readBlob, with the worker mode set to manual.
        context.workerMode = tarn::HistoryTruePeakBrickWallLimiter::WorkerMode::manual;
        const auto loaded = session::readBlob (blob, context);
        ASSERT_NE (loaded.limiter, nullptr) << loaded.error;

        // Every slot whose block the limiter has measured: its points run
        // behind the input by at most the latency.
        const auto measured = (std::uint64_t) (played / 512 * 512 - p.getLatencySamples()) / 960;
        for (auto kind : allSeries)
            for (std::uint64_t slot = 0; slot < measured; ++slot)
                ASSERT_NE (loaded.limiter->getSeries (kind).get (slot), tarn::HistoryVector::emptyMarker)
                    << "round " << round << ", series " << (int) kind << ", slot " << slot << " of " << measured;
    }
}

TEST (Base64, MatchesTheFrameworksTextBothWays)
{
    std::mt19937 random (3);
    // The sizes cover every remainder modulo 3, the padding cases of base64, around small sizes
    // and around 32 and 1000.
    for (std::size_t size : { 0, 1, 2, 3, 4, 5, 6, 7, 31, 32, 33, 1000, 1001, 1002 })
    {
        std::string bytes (size, '\0');
        for (auto& b : bytes)
            b = (char) random();
        const juce::MemoryBlock block (bytes.data(), bytes.size());
        const auto text = session::encodeBase64 (bytes.data(), bytes.size());
        // The framework's text format is the byte count, a dot, then the characters; ours must
        // match it character for character.
        EXPECT_EQ (juce::String (text), block.toBase64Encoding()) << size;

        std::string decoded;
        ASSERT_TRUE (session::decodeBase64 (text, decoded));
        EXPECT_EQ (decoded, bytes);
    }

    // Characters outside the alphabet: skipped or zero, as the framework does.
    for (const char* text : { "5.ab cd,e-fgh", "3.\"x/yz", "0.", "2.A.b" })
    {
        juce::MemoryBlock framework;
        ASSERT_TRUE (framework.fromBase64Encoding (text));
        std::string ours;
        ASSERT_TRUE (session::decodeBase64 (text, ours)) << text;
        EXPECT_EQ (ours, std::string (static_cast<const char*> (framework.getData()), framework.getSize())) << text;
    }
}

TEST (Base64, RefusesCountsTheTextCannotHold)
{
    // The framework would allocate whatever the count says.
    std::string bytes;
    // Rejected in turn: counts too large, beyond 32 bits, negative, above what the characters hold
    // ("7.abcd" has four characters for at most three bytes), a count with no characters, no dot,
    // and empty text.
    for (const char* text : { "99999999999.abcd", "4294967297.", "-5.abcd", "7.abcd", "4.", "no dot at all", "" })
        EXPECT_FALSE (session::decodeBase64 (text, bytes)) << text;
    // Four characters are exactly enough for three bytes.
    EXPECT_TRUE (session::decodeBase64 ("3.abcd", bytes));
}

TEST (UserSettings, LiveWhereTheFrameworkPutsThemAndSeedTheNextInstance)
{
    // The framework's location for the user settings file.
    const auto expected = juce::File ("~/TarnLimiter2/TarnLimiter2.settings");
    {
        TarnLimiterAudioProcessor first;
        ASSERT_NE (first.getUserSettingsFile(), nullptr);
        EXPECT_EQ (first.getUserSettingsFile()->getFile(), expected);
        first.prepareToPlay (44100.0, 256);
        auto view = first.getViewState();
        view.horizontalScaling = 75.0f;
        view.verticalScaling = 12.0f;
        view.isViewExpanded = false;
        view.isEmphasisOnTruePeakOutput = true;
        first.setViewState (view);
        juce::MemoryBlock state;
        // After this scope ends, the settings file must exist on disk.
        first.getStateInformation (state);
    }
    EXPECT_TRUE (expected.existsAsFile());

    // This new instance receives no state, so its view can only come from the settings file
    // written by the first.
    TarnLimiterAudioProcessor second;
    const auto view = second.getViewState();
    EXPECT_EQ (view.horizontalScaling, 75.0f);
    EXPECT_EQ (view.verticalScaling, 12.0f);
    EXPECT_FALSE (view.isViewExpanded);
    EXPECT_TRUE (view.isEmphasisOnTruePeakOutput);
}

} // namespace
