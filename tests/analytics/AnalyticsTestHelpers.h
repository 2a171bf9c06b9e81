/*
 * Builds the fixtures shared by the analytics tests: events with a fixed user id, timestamp and
 * five user properties, the query-string pieces that those properties and the default key produce,
 * a scratch folder that is removed when the object goes, and destination options with short
 * periods aimed at a local server. Expected lines are built from testDimensions and linePrefix, so
 * testDimensions must stay in step with testUserProperties.
 */
#pragma once

#include "analytics/GoogleAnalyticsDestination.h"
#include "support/LoopbackHttpServer.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

namespace tarn::test
{

using AnalyticsEvent = juce::AnalyticsDestination::AnalyticsEvent;

inline juce::StringPairArray pairsOf (std::initializer_list<std::pair<const char*, const char*>> list)
{
    juce::StringPairArray pairs;
    // set amends a key that is already there, so a repeated key keeps its first place and takes
    // the last value.
    for (const auto& [key, value] : list)
        pairs.set (key, value);
    return pairs;
}

inline juce::StringPairArray testUserProperties()
{
    return pairsOf ({ { "dimension1", "TarnLimiterStereo" },
                      { "dimension2", "2.0.3" },
                      { "dimension3", "Test Box (x86_64)" },
                      { "dimension4", "Linux 6.1" },
                      { "dimension5", "Unknown" } });
}

inline AnalyticsEvent makeEvent (const juce::String& name, int type, juce::StringPairArray parameters,
                                 const juce::String& userId = "c0ffee", juce::uint32 timestamp = 1234)
{
    AnalyticsEvent event;
    event.name = name;
    event.eventType = type;
    event.timestamp = timestamp;
    event.parameters = std::move (parameters);
    event.userID = userId;
    // Every event gets the same five properties; a test that needs others replaces the field after
    // the call.
    event.userProperties = testUserProperties();
    return event;
}

// The five user properties of testUserProperties() as they appear in a line.
inline const std::string testDimensions =
    "&dimension1=TarnLimiterStereo&dimension2=2.0.3&dimension3=Test%20Box%20(x86_64)"
    "&dimension4=Linux%206.1&dimension5=Unknown";

// Each line built with the default key starts like this; tests that pass another key write the
// prefix out by hand.
inline const std::string linePrefix = std::string ("v=1&aip=1&tid=") + GoogleAnalyticsDestination::defaultApiKey;

// A folder under the system's temporary folder, deleted with the object.
struct TemporaryFolder
{
    TemporaryFolder()
        : folder (juce::String (makeScratchFolder ("tarn_analytics_test")))
    {
    }
    // Runs even when an ASSERT ends a test early, so no scratch folder is left behind.
    ~TemporaryFolder() { folder.deleteRecursively(); }

    juce::File folder;
};

// Options for a destination posting to server, with short periods.
inline GoogleAnalyticsDestination::Options testOptions (const std::string& baseUrl, const juce::File& savedEventsFile)
{
    GoogleAnalyticsDestination::Options options;
    // Tests that check requests expect the target "/batch" on the server.
    options.batchUrl = juce::URL (juce::String (baseUrl) + "/batch");
    options.savedEventsFile = savedEventsFile;
    // With 100 and a maximum of 400, failures give the periods 200, 400, 400 that the backoff test
    // expects.
    options.initialPeriodMs = 100;
    options.maximumPeriodMs = 400;
    options.shutdownGraceMs = 0;
    options.stopTimeoutMs = 2000;
    options.connectionTimeoutMs = 2000;
    return options;
}

} // namespace tarn::test
