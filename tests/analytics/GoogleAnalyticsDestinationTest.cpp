/*
 * Tests the analytics destination from line formatting to delivery: pure checks of buildEventLine,
 * resolveAnalyticsBatchUrl and nextPeriodMs come first, then runs against a loopback HTTP server
 * whose recorded requests and body lines are compared with expected lines. These runs cover
 * registration through the singleton, batching, backoff timing and the saving of unsent events to
 * an XML file across restarts. Watched values carry upload callbacks from the destination's thread
 * to the test, which waits on them with time limits. Each destination is stopped by destroying it,
 * and the tests expect anything still unsent to be in its file at that point.
 */
#include "AnalyticsTestHelpers.h"
#include "support/Watched.h"

#include "analytics/AnalyticsEventQueue.h"
#include "analytics/AnalyticsSetup.h"

#include <cstdlib>
#include <optional>

using namespace tarn;
using namespace tarn::test;
using namespace std::chrono_literals;

namespace
{

// --- Line format (no network) -------------------------------------------------

struct LineCase
{
    // Printed with a failing case, so that the failure names the case.
    const char* what;
    AnalyticsEvent event;
    std::string expected;
};

TEST (GoogleAnalyticsLine, PairsInOrderWithEscapedValues)
{
    // Type 1 gives ec=User and 0 gives ec=Plugin; any other type drops ec, ea, el and the
    // dimensions. Only the key "label" gives el, an empty name still gives "ea=", and space, &, =
    // and newline are escaped as %20, %26, %3D and %0A.
    const std::vector<LineCase> cases {
        { "threshold change", makeEvent ("Threshold", 1, pairsOf ({ { "label", "-6.50" } })),
          linePrefix + "&t=event&cid=c0ffee&ec=User&ea=Threshold&el=-6.50" + testDimensions },
        { "parameter without its own name", makeEvent ("", 1, pairsOf ({ { "label", "-1.00" } })),
          linePrefix + "&t=event&cid=c0ffee&ec=User&ea=&el=-1.00" + testDimensions },
        { "startup", makeEvent ("Startup", 0, pairsOf ({ { "label", "" } })),
          linePrefix + "&t=event&cid=c0ffee&ec=Plugin&ea=Startup&el=" + testDimensions },
        { "button click without parameters", makeEvent ("Reset Clicked", 1, {}),
          linePrefix + "&t=event&cid=c0ffee&ec=User&ea=Reset%20Clicked" + testDimensions },
        { "exception text is escaped", makeEvent ("Exception Thrown", 0, pairsOf ({ { "label", "bad & worse=1\n" } })),
          linePrefix + "&t=event&cid=c0ffee&ec=Plugin&ea=Exception%20Thrown&el=bad%20%26%20worse%3D1%0A" + testDimensions },
        { "only the exact key 'label' gives el", makeEvent ("Threshold", 1, pairsOf ({ { "Label", "1.00" } })),
          linePrefix + "&t=event&cid=c0ffee&ec=User&ea=Threshold" + testDimensions },
        { "unknown type sends t and cid only", makeEvent ("Threshold", 2, pairsOf ({ { "label", "1.00" } })),
          linePrefix + "&t=event&cid=c0ffee" },
    };

    // Called with the default key so that each expected line can start with linePrefix.
    for (const auto& c : cases)
        EXPECT_EQ (GoogleAnalyticsDestination::buildEventLine (GoogleAnalyticsDestination::defaultApiKey, c.event).toStdString(),
                   c.expected)
            << c.what;
}

TEST (GoogleAnalyticsLine, LaterKeyOfTheSameNameReplacesEarlierInPlace)
{
    auto event = makeEvent ("Threshold", 1, pairsOf ({ { "label", "2.00" } }));
    // "EA" matches "ea" without regard to case, so its value lands at ea's place, before el, while
    // dimension1 keeps its place after el.
    event.userProperties = pairsOf ({ { "EA", "overridden" }, { "dimension1", "x" } });

    EXPECT_EQ (GoogleAnalyticsDestination::buildEventLine ("k", event).toStdString(),
               "v=1&aip=1&tid=k&t=event&cid=c0ffee&ec=User&ea=overridden&el=2.00&dimension1=x");
}

TEST (GoogleAnalyticsLine, ApiKeyIsFourteenCharactersOfLettersDigitsAndHyphens)
{
    // Only the key's length and its characters are checked, never its value.
    const juce::String key (GoogleAnalyticsDestination::defaultApiKey);
    EXPECT_EQ (key.length(), 14);
    EXPECT_TRUE (key.containsOnly ("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-"));
}

// --- Collection URL ---------------------------------------------------------------

TEST (AnalyticsUrl, EnvironmentOverridesSettingsAndOnlyAcceptableUrlsEnableUploads)
{
    struct Case
    {
        const char* settings;
        const char* environment;
        // nullptr means no URL results, shown as "<off>".
        const char* expected; // nullptr: analytics off
    };

    const Case cases[] {
        { "", nullptr, nullptr },
        { "https://collect.example.org", nullptr, "https://collect.example.org/batch" },
        { "  https://collect.example.org/  ", nullptr, "https://collect.example.org/batch" },
        { "https://collect.example.org/batch", nullptr, "https://collect.example.org/batch" },
        { "https://collect.example.org/ga", nullptr, "https://collect.example.org/ga/batch" },
        { "https://collect.example.org:8443", nullptr, "https://collect.example.org:8443/batch" },
        { "", "https://env.example.org", "https://env.example.org/batch" },
        { "https://settings.example.org", "https://env.example.org", "https://env.example.org/batch" },
        { "https://settings.example.org", "", nullptr }, // set but empty: switched off
        { "http://collect.example.org", nullptr, nullptr }, // no plain http off the machine
        { "http://127.0.0.1:8080", nullptr, "http://127.0.0.1:8080/batch" },
        { "http://localhost:9", nullptr, "http://localhost:9/batch" },
        { "ftp://collect.example.org", nullptr, nullptr },
        { "not a url", nullptr, nullptr },
        { "https://", nullptr, nullptr },
    };

    for (const auto& c : cases)
    {
        const auto url = resolveAnalyticsBatchUrl (c.settings, c.environment);
        const auto where = std::string ("settings '") + c.settings + "' environment '"
                         + (c.environment != nullptr ? c.environment : "<unset>") + "'";
        // toString(true) keeps any query, so the whole URL is compared.
        const std::string got = url.has_value() ? url->toString (true).toStdString() : "<off>";
        EXPECT_EQ (got, c.expected != nullptr ? c.expected : "<off>") << where;
    }
}

class AnalyticsSingletonTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ::unsetenv (analyticsUrlEnvironmentVariable);
        juce::PropertiesFile::Options options;
        options.applicationName = "TarnLimiter2";
        options.filenameSuffix = ".settings";
        settings = std::make_unique<juce::PropertiesFile> (temporary.folder.getChildFile ("TarnLimiter2.settings"), options);
    }

    void TearDown() override
    {
        ::unsetenv (analyticsUrlEnvironmentVariable);
        // Destroys the registered destinations: they stop their threads.
        juce::Analytics::deleteInstance();
    }

    GoogleAnalyticsDestination::Options optionsFor (const LoopbackHttpServer& server)
    {
        // The saved-events file lies in the scratch folder, so each test starts without one.
        return testOptions (server.baseUrl(), temporary.folder.getChildFile ("analytics_events.xml"));
    }

    // Declared before settings, so the folder is deleted only after the properties file, which
    // members destroy in reverse order.
    TemporaryFolder temporary;
    std::unique_ptr<juce::PropertiesFile> settings;
};

TEST_F (AnalyticsSingletonTest, NothingIsRegisteredWithoutACollectionUrl)
{
    // No URL in the settings, and no settings at all, both leave nothing registered.
    EXPECT_EQ (registerAnalyticsDestination (settings.get()), nullptr);
    EXPECT_EQ (registerAnalyticsDestination (nullptr), nullptr);

    settings->setValue (analyticsUrlSettingsKey, "https://collect.example.org");
    ::setenv (analyticsUrlEnvironmentVariable, "", 1);
    // A set but empty environment variable switches analytics off even though the settings file
    // has a URL.
    EXPECT_EQ (registerAnalyticsDestination (settings.get()), nullptr);
}

// The whole path: URL from the settings file, the plug-in's events through
// logAnalyticsEvent and through the real-time hand-off, lines as the service
// receives them.
TEST_F (AnalyticsSingletonTest, EventsReachTheServerConfiguredInTheSettingsFile)
{
    LoopbackHttpServer server;
    settings->setValue (analyticsUrlSettingsKey, juce::String (server.baseUrl()));

    // User id and properties go on the singleton before registration; every expected line carries
    // cid=c0ffee and testDimensions.
    auto* analytics = juce::Analytics::getInstance();
    analytics->setUserId ("c0ffee");
    analytics->setUserProperties (testUserProperties());

    auto* destination = registerAnalyticsDestination (settings.get(), optionsFor (server));
    ASSERT_NE (destination, nullptr);

    // Values pass through the queue before they reach the singleton; forwardToAnalytics returns
    // the count it passed on, here 2.
    AnalyticsEventQueue realtimeEvents (8);
    logAnalyticsEvent ("Startup", "", 0);
    // -6.5f is expected as "-6.50" and 3.0f as "3.00", with two decimals.
    ASSERT_TRUE (realtimeEvents.pushValue ("Threshold", -6.5f, 1));
    ASSERT_TRUE (realtimeEvents.pushValue ("", 3.0f, 1)); // MaxTarget has no event name of its own
    EXPECT_EQ (realtimeEvents.forwardToAnalytics(), 2u);
    analytics->logEvent ("Reset Clicked", {}, 1);

    // The lines are expected in the order the events were logged, whichever path each took.
    ASSERT_TRUE (server.waitForBodyLines (4, 10s));
    EXPECT_EQ (server.bodyLines(), (std::vector<std::string> {
        linePrefix + "&t=event&cid=c0ffee&ec=Plugin&ea=Startup&el=" + testDimensions,
        linePrefix + "&t=event&cid=c0ffee&ec=User&ea=Threshold&el=-6.50" + testDimensions,
        linePrefix + "&t=event&cid=c0ffee&ec=User&ea=&el=3.00" + testDimensions,
        linePrefix + "&t=event&cid=c0ffee&ec=User&ea=Reset%20Clicked" + testDimensions }));

    // Every request, whatever batch it carried, is a POST to /batch.
    for (const auto& request : server.requests())
    {
        EXPECT_EQ (request.method, "POST");
        EXPECT_EQ (request.target, "/batch");
    }
}

TEST_F (AnalyticsSingletonTest, WithTwoInstancesEveryEventIsSentTwice)
{
    LoopbackHttpServer server;
    Watched<int> uploads;
    auto options = optionsFor (server);
    // Counts only successful uploads; one from each destination is awaited.
    options.onUploadAttempt = [&] (bool success, int) { uploads.change ([&] (int& n) { n += success ? 1 : 0; }); };
    const auto firstFile = options.savedEventsFile;
    juce::Analytics::getInstance()->addDestination (new GoogleAnalyticsDestination (options));
    // The second destination gets its own file, so the two never share one.
    options.savedEventsFile = temporary.folder.getChildFile ("second.xml");
    juce::Analytics::getInstance()->addDestination (new GoogleAnalyticsDestination (options));

    logAnalyticsEvent ("Threshold", "-1.00", 1);

    // Each destination has sent its batch; stopped now, whatever either still
    // held would be saved to its file.
    ASSERT_TRUE (uploads.waitUntil ([] (int n) { return n >= 2; }, 10s));
    // Clearing the singleton's list destroys and stops both destinations; with everything sent,
    // neither file may exist.
    juce::Analytics::getInstance()->getDestinations().clear();
    EXPECT_FALSE (firstFile.exists());
    EXPECT_FALSE (options.savedEventsFile.exists());

    const auto lines = server.bodyLines();
    ASSERT_EQ (lines.size(), 2u);
    // One logged event produced one identical line at each destination.
    EXPECT_EQ (lines[0], lines[1]);
}

// --- Batching, backoff, persistence ----------------------------------------------

TEST (GoogleAnalyticsDestinationThread, HasItsNameAndSendsBatchesOfAtMostTwenty)
{
    LoopbackHttpServer server;
    TemporaryFolder temporary;
    GoogleAnalyticsDestination destination (testOptions (server.baseUrl(), temporary.folder.getChildFile ("events.xml")));

    // 45 events at no more than 20 per batch need at least 3 requests, such as 20, 20 and 5.
    EXPECT_EQ (destination.getMaximumBatchSize(), 20);

    for (int i = 0; i < 45; ++i)
        destination.logEvent (makeEvent ("Threshold", 1, pairsOf ({ { "label", juce::String (i).toRawUTF8() } })));

    ASSERT_TRUE (server.waitForBodyLines (45, 10s));
    const auto requests = server.requests();
    ASSERT_GE (requests.size(), 3u);
    for (const auto& request : requests)
        EXPECT_LE (std::count (request.body.begin(), request.body.end(), '\n') + 1, 20);

    const auto lines = server.bodyLines();
    for (int i = 0; i < 45; ++i)
        EXPECT_NE (lines[(size_t) i].find ("&el=" + std::to_string (i) + "&"), std::string::npos) << "line " << i;
}

TEST (GoogleAnalyticsDestinationThread, ThreadIsNamedGoogleAnalyticsThread)
{
    TemporaryFolder temporary;
    Watched<std::optional<juce::String>> threadName;

    LoopbackHttpServer server;
    auto options = testOptions (server.baseUrl(), temporary.folder.getChildFile ("events.xml"));
    // The callback runs on the thread doing the upload, so it reports that thread's name, or a
    // marker when the thread is not a juce::Thread.
    options.onUploadAttempt = [&] (bool, int) {
        auto* thread = juce::Thread::getCurrentThread();
        threadName.change ([&] (auto& name) { name = thread != nullptr ? thread->getThreadName() : juce::String ("(not a juce::Thread)"); });
    };
    GoogleAnalyticsDestination destination (options);
    destination.logEvent (makeEvent ("Startup", 0, {}));

    // The optional stays empty until the first attempt reports.
    ASSERT_TRUE (threadName.waitUntil ([] (const auto& name) { return name.has_value(); }, 5s));
    EXPECT_EQ (*threadName.get(), "GoogleAnalyticsThread");
}

TEST (GoogleAnalyticsBackoff, PeriodDoublesUpToTheBoundAndNeverOverflows)
{
    int period = GoogleAnalyticsDestination::defaultInitialPeriodMs;
    std::vector<int> periods;
    // Each failure doubles the period; periods[2] == 8000 after three doublings means the default
    // start is 1000. Forty doublings would pass the int range, so the cap must stop them.
    for (int failure = 0; failure < 40; ++failure)
        periods.push_back (period = GoogleAnalyticsDestination::nextPeriodMs (period, false, 1000, GoogleAnalyticsDestination::defaultMaximumPeriodMs));

    // Three failures: 8 s between the third and the fourth attempt.
    EXPECT_EQ (periods[2], 8000);
    // 1000 times 2^8 is 256000; the next doubling, 512000, is capped at 300000.
    EXPECT_EQ (periods[7], 256000);
    EXPECT_EQ (periods[8], 300000);
    EXPECT_EQ (periods.back(), 300000);
    // A success returns the given initial period whatever the current one is.
    EXPECT_EQ (GoogleAnalyticsDestination::nextPeriodMs (300000, true, 1000, 300000), 1000);
}

TEST (GoogleAnalyticsBackoff, FailedUploadsDoubleThePeriodAndASuccessResetsIt)
{
    LoopbackHttpServer server;
    using Reply = LoopbackHttpServer::Reply;
    // Only the first four requests fail; the fifth is expected to succeed.
    server.scriptReplies ({ Reply::serverError, Reply::dropConnection, Reply::serverError, Reply::dropConnection });

    TemporaryFolder temporary;
    auto options = testOptions (server.baseUrl(), temporary.folder.getChildFile ("events.xml"));
    Watched<std::vector<std::pair<bool, int>>> attempts;
    options.onUploadAttempt = [&] (bool success, int period) {
        attempts.change ([&] (auto& list) { list.emplace_back (success, period); });
    };

    GoogleAnalyticsDestination destination (options);
    destination.logEvent (makeEvent ("Startup", 0, pairsOf ({ { "label", "" } })));

    ASSERT_TRUE (attempts.waitUntil ([] (const auto& list) { return list.size() >= 5; }, 10s));
    // Each pair is the outcome and the period after that attempt: 100 doubles to 200, then to the
    // 400 cap, and the success goes back to 100.
    const std::vector<std::pair<bool, int>> expected { { false, 200 }, { false, 400 }, { false, 400 }, { false, 400 }, { true, 100 } };
    EXPECT_EQ (attempts.get(), expected);
    EXPECT_EQ (destination.getCurrentPeriodMs(), 100);

    // The same batch is retried, and no attempt comes before its period.
    const auto requests = server.requests();
    ASSERT_GE (requests.size(), 5u);
    const int periodsBefore[] { 200, 400, 400, 400 };
    for (size_t i = 0; i + 1 < 5; ++i)
    {
        EXPECT_EQ (requests[i].body, requests[4].body);
        const auto gap = std::chrono::duration_cast<std::chrono::milliseconds> (requests[i + 1].receivedAt - requests[i].receivedAt);
        // A 20 ms tolerance allows for timer and scheduling slack.
        EXPECT_GE (gap.count(), periodsBefore[i] - 20) << "between attempts " << i + 1 << " and " << i + 2;
    }
}

TEST (GoogleAnalyticsPersistence, ShutdownWhileOfflineSavesEventsThatTheNextStartSendsFirst)
{
    TemporaryFolder temporary;
    const auto file = temporary.folder.getChildFile ("Analytics").getChildFile ("analytics_events.xml");

    std::string offlineUrl;
    {
        // Built and destroyed only to obtain a port that then refuses connections.
        LoopbackHttpServer gone;
        offlineUrl = gone.baseUrl();
    } // the port now refuses connections

    {
        auto options = testOptions (offlineUrl, file);
        Watched<int> failures;
        options.onUploadAttempt = [&] (bool success, int) { failures.change ([&] (int& n) { n += success ? 0 : 1; }); };
        GoogleAnalyticsDestination destination (options);
        // The constructor creates the missing "Analytics" folder before any event is saved.
        EXPECT_TRUE (file.getParentDirectory().isDirectory());

        destination.logEvent (makeEvent ("Startup", 0, pairsOf ({ { "label", "" } }), "c0ffee", 10));
        destination.logEvent (makeEvent ("Threshold", 1, pairsOf ({ { "label", "-6.50" } }), "c0ffee", 20));
        destination.logEvent (makeEvent ("Bypass Clicked", 1, {}, "c0ffee", 4000000000u));

        EXPECT_TRUE (failures.waitUntil ([] (int n) { return n > 0; }, 4s));
        // While the destination runs, unsent events stay in memory; the file appears only when it
        // stops.
        EXPECT_FALSE (file.exists());
    }

    ASSERT_TRUE (file.existsAsFile());
    const auto text = file.loadFileAsString();
    // The file starts with the XML declaration and a CRLF.
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"));

    const auto root = juce::parseXML (file);
    ASSERT_NE (root, nullptr);
    // Each event becomes one element under "events", with its fields as attributes and its
    // parameters and user properties as attributes of two child elements.
    EXPECT_EQ (root->getTagName(), "events");
    ASSERT_EQ (root->getNumChildElements(), 3);
    const auto* second = root->getChildElement (1);
    EXPECT_EQ (second->getTagName(), "google_analytics_event");
    EXPECT_EQ (second->getStringAttribute ("name"), "Threshold");
    EXPECT_EQ (second->getIntAttribute ("type"), 1);
    EXPECT_EQ (second->getIntAttribute ("timestamp"), 20);
    EXPECT_EQ (second->getStringAttribute ("user_id"), "c0ffee");
    ASSERT_NE (second->getChildByName ("parameters"), nullptr);
    EXPECT_EQ (second->getChildByName ("parameters")->getStringAttribute ("label"), "-6.50");
    ASSERT_NE (second->getChildByName ("user_properties"), nullptr);
    EXPECT_EQ (second->getChildByName ("user_properties")->getStringAttribute ("dimension3"), "Test Box (x86_64)");
    // An event without parameters still has an empty parameters element.
    EXPECT_EQ (root->getChildElement (2)->getChildByName ("parameters")->getNumAttributes(), 0);

    // Next start: the saved events go first, then the new one; the file goes.
    LoopbackHttpServer server;
    {
        // The same file: its three events are queued before the new Startup, giving the four lines
        // below.
        auto options = testOptions (server.baseUrl(), file);
        Watched<int> successes;
        options.onUploadAttempt = [&] (bool success, int) { successes.change ([&] (int& n) { n += success ? 1 : 0; }); };
        GoogleAnalyticsDestination destination (options);
        destination.logEvent (makeEvent ("Startup", 0, pairsOf ({ { "label", "" } }), "c0ffee", 50));
        ASSERT_TRUE (server.waitForBodyLines (4, 10s));
        // Until the response is in, the batch still counts as unsent.
        EXPECT_TRUE (successes.waitUntil ([] (int n) { return n > 0; }, 4s));
    }

    // After a successful send and stop, the file is removed.
    EXPECT_FALSE (file.exists());
    EXPECT_EQ (server.bodyLines(), (std::vector<std::string> {
        linePrefix + "&t=event&cid=c0ffee&ec=Plugin&ea=Startup&el=" + testDimensions,
        linePrefix + "&t=event&cid=c0ffee&ec=User&ea=Threshold&el=-6.50" + testDimensions,
        linePrefix + "&t=event&cid=c0ffee&ec=User&ea=Bypass%20Clicked" + testDimensions,
        linePrefix + "&t=event&cid=c0ffee&ec=Plugin&ea=Startup&el=" + testDimensions }));
}

TEST (GoogleAnalyticsPersistence, ShutdownDuringARequestCancelsItAndSavesTheBatch)
{
    LoopbackHttpServer server;
    // With no scripted replies every request hangs, so only a cancelled request lets shutdown
    // finish.
    server.scriptReplies ({}, LoopbackHttpServer::Reply::hang);
    TemporaryFolder temporary;
    const auto file = temporary.folder.getChildFile ("analytics_events.xml");

    auto options = testOptions (server.baseUrl(), file);
    // 20 s is far above the 1500 ms limit below, so the request cannot end by timing out.
    options.connectionTimeoutMs = 20000;
    std::atomic<int> attempts { 0 };
    options.onUploadAttempt = [&] (bool, int) { ++attempts; };

    auto destination = std::make_unique<GoogleAnalyticsDestination> (options);
    destination->logEvent (makeEvent ("Threshold", 1, pairsOf ({ { "label", "-6.50" } })));
    ASSERT_TRUE (server.waitForRequests (1, 10s));

    const auto start = std::chrono::steady_clock::now();
    // Destroying the destination must cancel the hanging request, report exactly one attempt with
    // no retry, and save the batch.
    destination.reset();
    const auto shutdown = std::chrono::duration_cast<std::chrono::milliseconds> (std::chrono::steady_clock::now() - start);

    EXPECT_LT (shutdown.count(), 1500);
    EXPECT_EQ (attempts.load(), 1);
    const auto root = juce::parseXML (file);
    ASSERT_NE (root, nullptr);
    ASSERT_EQ (root->getNumChildElements(), 1);
    EXPECT_EQ (root->getChildElement (0)->getStringAttribute ("name"), "Threshold");
}

TEST (GoogleAnalyticsPersistence, ASecondOfflineShutdownAppendsToTheSavedFile)
{
    TemporaryFolder temporary;
    const auto file = temporary.folder.getChildFile ("analytics_events.xml");
    // One saved event whose element has neither parameters nor user_properties.
    file.replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<events><google_analytics_event name=\"Old\" type=\"0\" timestamp=\"1\" user_id=\"u\"/></events>");

    // An unreachable collector: the restored event cannot be sent either.
    {
        auto options = testOptions ("http://127.0.0.1:1", file);
        GoogleAnalyticsDestination destination (options);
        destination.logEvent (makeEvent ("New", 0, {}));
    }

    const auto root = juce::parseXML (file);
    ASSERT_NE (root, nullptr);
    juce::StringArray names;
    for (const auto* element : root->getChildWithTagNameIterator ("google_analytics_event"))
        names.add (element->getStringAttribute ("name"));
    // The restored event (its element lacks both children) is queued first
    // and saved again in queue order.
    EXPECT_EQ (names.joinIntoString (","), "Old,New");
}

// A root other than "events" is not restored and the file is left untouched, so only the new
// Startup is sent.
TEST (GoogleAnalyticsPersistence, AFileWithAnotherRootRestoresNothingAndStays)
{
    LoopbackHttpServer server;
    TemporaryFolder temporary;
    const auto file = temporary.folder.getChildFile ("analytics_events.xml");
    const juce::String foreign ("<other><google_analytics_event name=\"x\" type=\"0\"/></other>");
    file.replaceWithText (foreign);

    {
        auto options = testOptions (server.baseUrl(), file);
        Watched<int> successes;
        options.onUploadAttempt = [&] (bool success, int) { successes.change ([&] (int& n) { n += success ? 1 : 0; }); };
        GoogleAnalyticsDestination destination (options);
        destination.logEvent (makeEvent ("Startup", 0, {}));
        ASSERT_TRUE (successes.waitUntil ([] (int n) { return n > 0; }, 10s));
    } // stopped: anything it still held would now be in the file

    EXPECT_EQ (server.bodyLines().size(), 1u);
    // The file must match byte for byte, which shows that stopping with nothing unsent does not
    // rewrite it.
    EXPECT_EQ (file.loadFileAsString(), foreign);
}

TEST (GoogleAnalyticsPersistence, DefaultFileIsUnderTheUserApplicationDataFolder)
{
    const auto expected = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
                              .getChildFile ("Application Support/Google/Analytics/analytics_events.xml");
    EXPECT_EQ (GoogleAnalyticsDestination::defaultSavedEventsFile(), expected);
}

} // namespace
