/*
 * Holds the machinery the validation checks share. A Report collects result rows under a mutex. A
 * Step pushes the running check onto a stack that a watchdog thread and a crash handler read, and
 * each of them prints the table and exits with its own code. onMessageThread runs any call that
 * touches an instance on the JUCE message thread. The expected-parameter table joins the plug-in's
 * parameter table with hand-written texts, and Plugins scans and creates VST3 or LV2 binaries from
 * it. HostedPlugin feeds audio block by block, moving a shared PlayHead only while it is playing.
 * Around the saved state, the session blob is parsed and written byte for byte, and the plug-in's
 * own bytes are unwrapped from, or wrapped into, a VST3 binary-XML document or an LV2 Turtle
 * StateString.
 */
#include "ValidationHost.h"

#include "processor/ParameterTable.h"

#include "support/IndependentTruePeakMeter.h"

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <thread>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace tarn::validate
{

// Every value other than vst3 counts as LV2.
const char* formatName (Format format)
{
    return format == Format::vst3 ? "VST3" : "LV2";
}

//==============================================================================
void Report::add (const juce::String& check, Format format, Result result, const juce::String& reason)
{
    {
        // The lock covers only the push, so rows added from the watchdog, a loader thread or the
        // crash handler cannot interleave; the verbose echo to stderr runs outside it.
        std::lock_guard<std::mutex> lock (mutex);
        rows.push_back ({ check, formatName (format), result, reason });
    }
    if (verbose)
        std::fprintf (stderr, "  %-40s %-5s %s  %s\n", check.toRawUTF8(), formatName (format),
                      result == Result::pass ? "PASS" : result == Result::fail ? "FAIL" : "N/A",
                      reason.toRawUTF8());
}

void Report::print (FILE* out) const
{
    std::lock_guard<std::mutex> lock (mutex);
    // printf pads the columns to 40 and 6 characters but does not cut them, so a longer check name
    // pushes its row to the right.
    std::fprintf (out, "\n%-40s %-6s %-6s %s\n", "check", "format", "result", "reason");
    std::fprintf (out, "%s\n", juce::String::repeatedString ("-", 110).toRawUTF8());
    for (const auto& row : rows)
        std::fprintf (out, "%-40s %-6s %-6s %s\n", row.check.toRawUTF8(), row.format.toRawUTF8(),
                      row.result == Result::pass ? "PASS" : row.result == Result::fail ? "FAIL" : "N/A",
                      row.reason.toRawUTF8());
    // Only fail rows count as failed; N/A rows count as checks but never as failures.
    int failed = 0;
    for (const auto& row : rows)
        failed += row.result == Result::fail ? 1 : 0;
    std::fprintf (out, "%s\n%d checks, %d failed\n", juce::String::repeatedString ("-", 110).toRawUTF8(),
                  (int) rows.size(), failed);
    std::fflush (out);
}

bool Report::allPassed() const
{
    // An empty report, or one with only pass and N/A rows, returns true.
    std::lock_guard<std::mutex> lock (mutex);
    for (const auto& row : rows)
        if (row.result == Result::fail)
            return false;
    return true;
}

void Report::detail (const juce::String& text) const
{
    // Detail lines are echoed only in verbose mode and are never stored, so they never reach the
    // printed table.
    if (verbose)
        std::fprintf (stderr, "    %s\n", text.toRawUTF8());
}

//==============================================================================
// Watchdog and crash handler. The current step lives in plain globals: the
// crash handler reads them without locking.
namespace
{
// Set by installWatchdog; while it is null, onCrash prints nothing and only exits.
Report* watchedReport = nullptr;
std::mutex stepMutex;
std::condition_variable stepChanged; // a step began or ended, or the watchdog stops
bool watchdogStopping = false;       // under stepMutex
std::thread watchdog;
// stepName and stepFormat are read by the watchdog under stepMutex; crashStep and crashFormat
// mirror them in a fixed buffer for the signal handler.
juce::String stepName;
Format stepFormat = Format::vst3;
// Zero means no step is running, and the watchdog then waits without a deadline.
std::atomic<int64_t> stepDeadlineMs { 0 };
char crashStep[256] = {};
Format crashFormat = Format::vst3;

// Uses steady-clock milliseconds, so deadlines do not move when the wall clock is set; the
// watchdog turns them back into a steady_clock time point.
int64_t nowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds> (std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Exit code 4 tells a crash apart from a watchdog timeout (3); _exit skips destructors and atexit
// handlers, so the hosted instance is never torn down.
void onCrash (int signalNumber)
{
    // Best effort: the table is what the user needs to see.
    if (watchedReport != nullptr)
    {
        // The row is named after the innermost step that was active when the signal arrived.
        watchedReport->add (juce::String (crashStep), crashFormat, Result::fail,
                            "crashed with signal " + juce::String (signalNumber) + " (" + juce::String (strsignal (signalNumber)) + ")");
        watchedReport->print (stdout);
    }
    _exit (4);
}
} // namespace

namespace
{
struct StepState
{
    juce::String name;
    Format format;
    int64_t deadline;
};
// Nested Steps form a stack, and only the innermost one's name and deadline are published, so an
// inner step's shorter timeout is not hidden by an outer one's longer timeout.
std::vector<StepState> stepStack;

// Called with stepMutex held; the name is copied into crashStep and truncated to fit the 256-byte
// buffer with its terminator.
void publish (const StepState& state)
{
    stepName = state.name;
    stepFormat = state.format;
    state.name.copyToUTF8 (crashStep, sizeof (crashStep));
    crashFormat = state.format;
    stepDeadlineMs = state.deadline;
}
} // namespace

Step::Step (Report&, Format format, const juce::String& check, double timeoutSeconds)
{
    std::lock_guard<std::mutex> lock (stepMutex);
    // The timeout counts from construction: 60 s gives a deadline of now plus 60000 ms. The notify
    // wakes the watchdog so it picks up the new deadline.
    stepStack.push_back ({ check, format, nowMs() + (int64_t) (timeoutSeconds * 1000.0) });
    publish (stepStack.back());
    stepChanged.notify_all();
}

Step::~Step()
{
    std::lock_guard<std::mutex> lock (stepMutex);
    // pop_back removes the newest entry whichever Step is ending, so Steps must end in the reverse
    // order of their construction, as nested scopes do.
    stepStack.pop_back();
    if (stepStack.empty())
        stepDeadlineMs = 0;
    else
        publish (stepStack.back());
    stepChanged.notify_all();
}

void installWatchdog (Report& report)
{
    // The report is captured by reference in the thread, so it must outlive the thread until
    // stopWatchdog has joined it.
    watchedReport = &report;
    for (int signalNumber : { SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT })
        std::signal (signalNumber, onCrash);

    // Sleeps until the current step's deadline, woken when the step changes.
    watchdog = std::thread ([&report]
    {
        // The lock is held except inside the waits, so the deadline and step name are read
        // consistently with Step's updates.
        std::unique_lock<std::mutex> lock (stepMutex);
        while (! watchdogStopping)
        {
            const auto deadline = stepDeadlineMs.load();
            if (deadline == 0)
            {
                stepChanged.wait (lock);
                continue;
            }
            if (nowMs() > deadline)
            {
                // The name and format are copied before unlocking, so a Step that ends at the same
                // moment cannot change them mid-read; the hung step is never unwound, because
                // _exit ends the process.
                const auto name = stepName;
                const auto format = stepFormat;
                lock.unlock();
                report.add (name, format, Result::fail, "did not finish in time (hang?); run stopped here");
                report.print (stdout);
                _exit (3);
            }
            // Wakes one millisecond after the deadline, or earlier when a step starts or ends; a
            // spurious wake-up just reads the deadline again.
            stepChanged.wait_until (lock, std::chrono::steady_clock::time_point (std::chrono::milliseconds (deadline + 1)));
        }
    });
}

void stopWatchdog()
{
    {
        std::lock_guard<std::mutex> lock (stepMutex);
        // Set under the mutex before the notify, so the thread cannot miss the flag between its
        // check and its wait.
        watchdogStopping = true;
    }
    stepChanged.notify_all();
    if (watchdog.joinable())
        watchdog.join();
}

//==============================================================================
void onMessageThread (const std::function<void()>& fn)
{
    auto* manager = juce::MessageManager::getInstance();
    // Called on the message thread itself, fn runs directly.
    if (manager->isThisTheMessageThread())
    {
        fn();
        return;
    }

    // An exception cannot cross the C-style callback, so it is carried back in Call and rethrown
    // on the calling thread; callers see errors as if fn had run where they called it.
    struct Call
    {
        const std::function<void()>* fn;
        std::exception_ptr error;
    } call { &fn, nullptr };

    manager->callFunctionOnMessageThread ([] (void* data) -> void*
    {
        auto& c = *static_cast<Call*> (data);
        try
        {
            (*c.fn)();
        }
        catch (...)
        {
            c.error = std::current_exception();
        }
        return nullptr;
    }, &call);

    if (call.error)
        std::rethrow_exception (call.error);
}

//==============================================================================
juce::NormalisableRange<float> ExpectedParameter::range() const
{
    juce::NormalisableRange<float> r (start, end, interval, skew);
    // A non-zero centre replaces the given skew with one that puts the centre at 0.5; a zero
    // centre keeps the skew as given.
    if (centre != 0.0f)
        r.setSkewForCentre (centre);
    return r;
}

int ExpectedParameter::expectedNumSteps() const
{
    // A stepped range counts both ends: start -60, end 0 and interval 0.5 give 60 / 0.5 + 1 = 121
    // steps. lround absorbs float error in the division. Continuous ranges expect JUCE's default
    // step count.
    if (interval > 0.0f)
        return (int) std::lround ((end - start) / interval) + 1;
    return juce::AudioProcessor::getDefaultNumParameterSteps();
}

const std::vector<ExpectedParameter>& expectedParameters()
{
    // Identifier, name (also the label), range, default and flags are the
    // plug-in's parameter table; the texts are what the documentation shows
    // for a few values, written down here.
    struct Texts
    {
        const char* id;
        std::vector<std::pair<float, const char*>> valueTexts;
        std::vector<std::pair<const char*, float>> textValues;
        std::vector<const char*> choices;
    };
    // Entries are matched to the parameter table by id; an id missing here leaves that parameter
    // with no texts and no choices.
    static const Texts texts[] {
        { "Threshold", { { -6.0f, "-6.0dB" }, { 0.0f, "0.0dB" }, { -60.0f, "-60.0dB" }, { -12.5f, "-12.5dB" } },
          { { "-6.0dB", -6.0f }, { "-12.5", -12.5f } }, {} },
        { "PreGain", { { 3.5f, "3.5dB" }, { -20.0f, "-20.0dB" }, { 20.0f, "20.0dB" } },
          { { "3.5dB", 3.5f }, { "-7.25dB", -7.25f } }, {} },
        { "AutoRelease", { { 1.0f, "Auto" }, { 0.0f, "Manual" } },
          { { "Auto", 1.0f }, { "Manual", 0.0f }, { "auto", 0.0f } }, { "Manual", "Auto" } },
        { "ReleaseTime", { { 249.0f, "249ms" }, { 1.0f, "1ms" }, { 5000.0f, "5000ms" }, { 500.0f, "500ms" } },
          { { "250ms", 250.0f }, { "250 ms", 250.0f } }, {} },
        { "AutoReleaseReactivity", { { 1.0f, "X1.00" }, { 0.5f, "X0.50" }, { 10.0f, "X10.00" } },
          { { "X0.50", 0.5f }, { "X2.00", 2.0f } }, {} },
        { "ReleaseCurve", {}, { { "Smooth", 3.0f }, { "Natural", 1.0f }, { "smooth", 0.0f } }, {} }, // names: below
        { "TruePeak", { { -1.0f, "-1.0dBFS" } }, { { "-1.0dBFS", -1.0f } }, {} },
        { "GainReduction", { { 12.0f, "12.0dB" } }, { { "12.0dB", 12.0f } }, {} },
        { "PostGain", { { -1.5f, "-1.5dB" }, { 20.0f, "20.0dB" } }, { { "-1.5dB", -1.5f } }, {} },
        { "MaxTarget", { { -2.0f, "-2.0dB" }, { -30.0f, "-30.0dB" } }, { { "-2.0dB", -2.0f } }, {} },
        { "Maximizer", { { 1.0f, "Auto" }, { 0.0f, "Manual" } }, { { "Auto", 1.0f }, { "Manual", 0.0f } }, { "Manual", "Auto" } },
    };

    // Built once, on the first call, by a function-local static and returned by reference, so the
    // pointers findExpected returns stay valid for the whole run.
    static const std::vector<ExpectedParameter> table = []
    {
        std::vector<ExpectedParameter> parameters;
        for (const auto& d : tarn::parameters::table)
        {
            ExpectedParameter p { d.identifier, d.name, d.start, d.end, d.interval, d.skew, d.centre, d.defaultValue,
                                  d.automatable, d.discrete, d.meter, {}, {}, {} };
            // The loop does not stop at a match, so if two entries shared an id the later one
            // would win.
            for (const auto& t : texts)
                if (juce::String (t.id) == d.identifier)
                {
                    p.valueTexts = t.valueTexts;
                    p.textValues = t.textValues;
                    p.choices = t.choices;
                }
            // The release curves show their names, in the table's order.
            if (d.id == tarn::parameters::Id::releaseCurve)
                for (std::size_t i = 0; i < tarn::parameters::releaseCurveNames.size(); ++i)
                {
                    // The index i is the curve's plain value, so the choices and value texts
                    // follow the order of releaseCurveNames, after any texts listed above.
                    p.valueTexts.push_back ({ (float) i, tarn::parameters::releaseCurveNames[i] });
                    p.choices.push_back (tarn::parameters::releaseCurveNames[i]);
                }
            parameters.push_back (std::move (p));
        }
        return parameters;
    }();
    return table;
}

const ExpectedParameter* findExpected (const juce::String& id)
{
    // A linear search by the plug-in's identifier; an id outside the table gives null.
    for (const auto& p : expectedParameters())
        if (id == p.id)
            return &p;
    return nullptr;
}

//==============================================================================
juce::String expectedHostedId (Format format, const char* id)
{
    if (format == Format::vst3)
    {
        // JUCE's VST3 wrapper: the hash of the identifier, top bit cleared.
        auto hash = (uint32_t) juce::String (id).hashCode();
        // An example: a hashCode whose bits are 0x80000005 becomes 5 and is returned as the
        // decimal string "5".
        hash &= 0x7fffffffu;
        return juce::String (hash);
    }
    return juce::String (id);
}

juce::String pluginParameterId (Format format, const juce::String& hostedId)
{
    // Inverts expectedHostedId. For VST3 it hashes each table id until one matches; for LV2 the
    // hosted id may be the bare id or anything ending in ':' followed by it. An unmatched id gives
    // an empty string.
    for (const auto& p : expectedParameters())
    {
        if (format == Format::vst3 && hostedId == expectedHostedId (format, p.id))
            return p.id;
        if (format == Format::lv2 && (hostedId == p.id || hostedId.endsWith (juce::String (":") + p.id)))
            return p.id;
    }
    return {};
}

//==============================================================================
Plugins::Plugins()
{
    manager.addDefaultFormats();
}

Plugins::~Plugins() = default;

juce::AudioPluginFormat* Plugins::find (Format format) const
{
    for (auto* f : manager.getFormats())
        if (f->getName() == (format == Format::vst3 ? "VST3" : "LV2"))
            return f;
    return nullptr;
}

std::optional<PluginBinary> Plugins::scan (const juce::String& pathOrUri, juce::String& error)
{
    const juce::File file (juce::File::getCurrentWorkingDirectory().getChildFile (pathOrUri));
    // A string that is not an existing file but contains "://" is taken as an LV2 URI; otherwise
    // the extension chooses, and anything but .lv2 is treated as VST3 until the extension check
    // below rejects it.
    const bool isUri = ! file.exists() && pathOrUri.contains ("://");
    const Format format = (isUri || file.getFileExtension() == ".lv2") ? Format::lv2 : Format::vst3;

    if (! isUri && ! file.exists())
    {
        error = "no such file: " + file.getFullPathName();
        return std::nullopt;
    }
    if (! isUri && file.getFileExtension() != ".vst3" && file.getFileExtension() != ".lv2")
    {
        error = "not a .vst3 or .lv2 bundle: " + file.getFullPathName();
        return std::nullopt;
    }

    auto* pluginFormat = find (format);
    if (pluginFormat == nullptr)
    {
        error = juce::String ("this host was built without ") + formatName (format) + " hosting";
        return std::nullopt;
    }

    juce::OwnedArray<juce::PluginDescription> found;
    onMessageThread ([&]
    {
        if (format == Format::vst3)
        {
            pluginFormat->findAllTypesForFile (found, file.getFullPathName());
            return;
        }

        juce::String uri = pathOrUri;
        if (! isUri)
        {
            // The bundle's manifest names the plug-in's URI.
            const auto manifest = file.getChildFile ("manifest.ttl").loadFileAsString();
            uri = {};
            // Takes the last '<...>' before the first "a lv2:Plugin", which is the subject of that
            // statement. The body runs at most once, because index is then set to -1, and a match
            // at offset 0 is skipped.
            for (int index = manifest.indexOf ("a lv2:Plugin"); index > 0; index = -1)
            {
                const auto before = manifest.substring (0, index);
                const int open = before.lastIndexOfChar ('<');
                const int close = before.lastIndexOfChar ('>');
                if (open >= 0 && close > open)
                    uri = before.substring (open + 1, close);
            }
            if (uri.isEmpty())
            {
                // error is captured by reference, so it survives the lambda; found stays empty, so
                // the check below keeps this message instead of the generic one.
                error = "no lv2:Plugin in " + file.getChildFile ("manifest.ttl").getFullPathName();
                return;
            }

            // lilv keeps the first plug-in it meets under a URI: one installed
            // in the default folders would be tested instead of this bundle.
            const auto known = pluginFormat->searchPathsForPlugins ({}, false, false);
            if (known.contains (uri))
            {
                error = "a plug-in with the URI " + uri + " is already installed in the default LV2 folders; "
                        "lilv would load that one instead of " + file.getFullPathName();
                return;
            }
            // Only the bundle's parent folder is added to the search, so findAllTypesForFile can
            // resolve the URI to this bundle.
            pluginFormat->searchPathsForPlugins (juce::FileSearchPath (file.getParentDirectory().getFullPathName()), false, false);
        }
        pluginFormat->findAllTypesForFile (found, uri);
    });

    // Only the first description found is used; the generic message is written only when the
    // lambda set no error of its own.
    if (found.isEmpty())
    {
        if (error.isEmpty())
            error = juce::String (formatName (format)) + " scan found no plug-in in " + pathOrUri;
        return std::nullopt;
    }
    return PluginBinary { format, file, *found[0] };
}

std::unique_ptr<juce::AudioPluginInstance> Plugins::create (const PluginBinary& binary, double rate, int blockSize,
                                                            juce::String& error)
{
    std::unique_ptr<juce::AudioPluginInstance> instance;
    // Creation runs on the message thread, and the manager fills error when it returns no
    // instance.
    onMessageThread ([&] { instance = manager.createPluginInstance (binary.description, rate, blockSize, error); });
    return instance;
}

//==============================================================================
juce::Optional<juce::AudioPlayHead::PositionInfo> PlayHead::getPosition() const
{
    // An empty optional models a play head that reports no position. Otherwise the timeline is
    // fixed at 120 bpm in 4/4, so ppq is seconds times 2 and the last bar starts on a multiple of
    // 4 ppq. For example, 480000 samples at 48 kHz give 10 s, ppq 20 and a bar start of 20.
    if (! reportsPosition.load())
        return {};
    PositionInfo info;
    const auto samples = position.load();
    const auto rate = sampleRate.load();
    info.setIsPlaying (playing.load());
    info.setTimeInSamples (samples);
    info.setTimeInSeconds ((double) samples / rate);
    info.setBpm (120.0);
    info.setTimeSignature (juce::AudioPlayHead::TimeSignature { 4, 4 });
    info.setPpqPosition ((double) samples / rate * 2.0);
    info.setPpqPositionOfLastBarStart (std::floor ((double) samples / rate * 2.0 / 4.0) * 4.0);
    return info;
}

//==============================================================================
HostedPlugin::HostedPlugin (Plugins& plugins, const PluginBinary& binary, bool declare)
    : format (binary.format), declareTimeline (declare)
{
    // The environment variable is set before the instance exists, so the plug-in's constructor
    // sees the declaration; prepare later sets the rate and block size actually used.
    onMessageThread ([this] { applyTimelineDeclaration(); });
    instance = plugins.create (binary, 48000.0, 512, error);
    if (instance == nullptr && error.isEmpty())
        error = "the format returned no instance";
    if (instance == nullptr)
        return;

    // Only parameters exposed as HostedAudioProcessorParameter are indexed; each is keyed by the
    // plug-in's own id, or by an empty string when no table entry matches.
    for (auto* p : instance->getParameters())
        if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (p))
            byId.emplace_back (pluginParameterId (format, hosted->getParameterID()), p);

    // changeWatch listens to the instance for as long as it exists; the latency waits poll its
    // eventfd.
    instance->addListener (&changeWatch);
}

HostedPlugin::~HostedPlugin()
{
    if (instance != nullptr)
        onMessageThread ([this]
        {
            instance->removeListener (&changeWatch);
            instance->releaseResources();
            instance.reset();
        });
}

void HostedPlugin::applyTimelineDeclaration() const
{
    // Instances are created and prepared on the message thread only, so the
    // variable is right whenever a plug-in constructor reads it.
    if (declareTimeline)
        setenv (timelineDeclaration, "1", 1);
    else
        unsetenv (timelineDeclaration);
}

bool HostedPlugin::prepare (double rate, int maxBlock, int channels)
{
    bool accepted = true;
    onMessageThread ([&]
    {
        applyTimelineDeclaration(); // JUCE's LV2 host re-creates the plug-in here
        instance->releaseResources();

        const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (set);
        layout.outputBuses.add (set);
        // The requested mono or stereo layout is tried first. If it is refused, stereo is set and
        // false is returned, and processBlock then copies the mono signal to both inputs.
        accepted = instance->setBusesLayout (layout);
        if (! accepted)
        {
            juce::AudioProcessor::BusesLayout stereo;
            stereo.inputBuses.add (juce::AudioChannelSet::stereo());
            stereo.outputBuses.add (juce::AudioChannelSet::stereo());
            instance->setBusesLayout (stereo);
        }

        // hostChannels is what the instance has; signalChannels is what the caller supplies, and
        // processBlock copies back only the latter.
        hostChannels = std::max (instance->getTotalNumInputChannels(), instance->getTotalNumOutputChannels());
        signalChannels = channels;
        sampleRate = rate;
        maxBlockSize = maxBlock;
        playHead.sampleRate = rate;
        instance->setPlayHead (&playHead);
        instance->setNonRealtime (nonRealtime);
        instance->prepareToPlay (rate, maxBlock);
        // The buffer has enough channels for either side and room for maxBlock frames, so the
        // resize in processBlock never has to allocate.
        buffer.setSize (std::max (hostChannels, channels), maxBlock);
        // Reserved here so that clearing and passing the MIDI buffer during processing needs no
        // allocation.
        midi.ensureSize (4096);
    });
    return accepted;
}

void HostedPlugin::processBlock (Channels& data, int start, int n, tarn::test::AllocationCounts* counts)
{
    // Shrinks to n frames while keeping the allocation, since avoidReallocating is true, so a
    // block smaller than maxBlockSize does not allocate.
    buffer.setSize (buffer.getNumChannels(), n, false, false, true);
    for (int c = 0; c < buffer.getNumChannels(); ++c)
    {
        // A mono signal in a stereo-only instance goes to both inputs.
        const auto& source = data[(size_t) std::min (c, signalChannels - 1)];
        buffer.copyFrom (c, 0, source.data() + start, n);
    }
    midi.clear();

    if (counts != nullptr)
    {
        // Only the plug-in's processBlock is counted; copying in and out stays outside the scope.
        tarn::test::ScopedAllocationCount counting;
        instance->processBlock (buffer, midi);
        const auto made = counting.counts();
        counts->allocations += made.allocations;
        counts->locks += made.locks;
    }
    else
    {
        instance->processBlock (buffer, midi);
    }

    // A second host channel that was fed the mono signal is dropped here.
    for (int c = 0; c < signalChannels; ++c)
        std::copy (buffer.getReadPointer (c), buffer.getReadPointer (c) + n, data[(size_t) c].begin() + start);

    // The position moves after the block, so the plug-in saw the block's start position; with the
    // transport stopped the position stays where it is.
    if (playHead.playing)
        playHead.position += n;
}

Channels HostedPlugin::run (const Channels& input, const std::function<int()>& nextBlockSize,
                            const std::function<void (int, int, int)>& beforeBlock,
                            tarn::test::AllocationCounts* counts)
{
    // Works on a copy of input and returns that copy processed; input must hold at least one
    // channel, and that channel sets the length.
    Channels data = input;
    const int length = (int) input[0].size();
    int block = 0;
    for (int start = 0; start < length; ++block)
    {
        // Each block is the smallest of the size asked for, the samples left and maxBlockSize. For
        // example, 72000 samples in fixed blocks of 512 give 140 full blocks and a last one of
        // 320.
        const int n = std::min ({ nextBlockSize(), length - start, maxBlockSize });
        if (beforeBlock)
            beforeBlock (block, start, n);
        processBlock (data, start, n, counts);
        start += n;
    }
    return data;
}

juce::AudioProcessorParameter* HostedPlugin::parameter (const juce::String& id) const
{
    // A linear search; with no match it returns null, and setPlain then does nothing.
    for (const auto& [pluginId, p] : byId)
        if (pluginId == id)
            return p;
    return nullptr;
}

juce::AudioProcessorParameter* HostedPlugin::bypass() const
{
    return instance->getBypassParameter();
}

float HostedPlugin::toNormalised (const ExpectedParameter& expected, float plain) const
{
    // VST3 normalises through the full range, with skew and interval. LV2 maps linearly and
    // clamps: -4.5 in a range of -60 to 0 gives 55.5 / 60 = 0.925.
    if (format == Format::vst3)
        return expected.range().convertTo0to1 (plain);
    // LV2 parameters carry plain values; JUCE's LV2 host maps them linearly.
    return juce::jlimit (0.0f, 1.0f, (plain - expected.start) / (expected.end - expected.start));
}

float HostedPlugin::toPlain (const ExpectedParameter& expected, float normalised) const
{
    if (format == Format::vst3)
        return expected.range().convertFrom0to1 (normalised);
    // The inverse of the LV2 mapping in toNormalised; it neither clamps nor snaps to the interval.
    return expected.start + normalised * (expected.end - expected.start);
}

void HostedPlugin::setPlain (const char* id, float plain)
{
    // The normalised value is set directly, with no begin or end change gesture around it.
    if (auto* p = parameter (id))
        p->setValue (toNormalised (*findExpected (id), plain));
}

// A non-blocking eventfd counter; if creating it fails, fd is negative and the destructor skips
// the close.
HostedPlugin::ChangeWatch::ChangeWatch()
    : fd (eventfd (0, EFD_NONBLOCK | EFD_CLOEXEC))
{
}

HostedPlugin::ChangeWatch::~ChangeWatch()
{
    if (fd >= 0)
        close (fd);
}

void HostedPlugin::ChangeWatch::poke() const noexcept
{
    // Adding 1 keeps the fd readable until it is drained; the result of the write is ignored.
    const uint64_t one = 1;
    [[maybe_unused]] const auto written = write (fd, &one, sizeof (one));
}

void HostedPlugin::ChangeWatch::drain() const noexcept
{
    // One read resets the counter to zero; on a zero counter the non-blocking read fails and
    // changes nothing.
    uint64_t count = 0;
    [[maybe_unused]] const auto got = read (fd, &count, sizeof (count));
}

bool HostedPlugin::ChangeWatch::wait (std::chrono::steady_clock::time_point deadline) const
{
    // A passed deadline returns false without polling; otherwise a single poll waits at most 60 s
    // and returns true when the fd became readable.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds> (deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0)
        return false;
    pollfd entry { fd, POLLIN, 0 };
    return poll (&entry, 1, (int) std::min<long long> (left, 60000)) > 0;
}

bool HostedPlugin::runUntil (const std::function<bool()>& ready, const Channels& block, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
    const int size = block.empty() ? 0 : (int) block[0].size();
    // ready is checked before each pass, so a condition that already holds costs no audio. A pass
    // that has begun is finished first, so the call can overrun timeoutMs by one pass before
    // returning false.
    while (! ready())
    {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        run (block, fixedBlocks (std::max (1, std::min (size, maxBlockSize))));
    }
    return true;
}

int HostedPlugin::settledLatency (int timeoutMs)
{
    // Until 100 ms pass without a latency change (or the time is up).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
    for (;;)
    {
        // Drained before the latency is read, so only changes after the read can wake the wait; a
        // wake-up with the same latency as before counts as quiet and returns.
        changeWatch.drain();
        const int before = instance->getLatencySamples();
        const auto quietUntil = std::min (deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds (100));
        const bool changed = changeWatch.wait (quietUntil) && instance->getLatencySamples() != before;
        if (! changed || std::chrono::steady_clock::now() >= deadline)
            return instance->getLatencySamples();
    }
}

int HostedPlugin::awaitLatency (int expected, int timeoutMs)
{
    // Drained before each test: a change after it leaves the eventfd
    // readable, so the wait that follows cannot miss it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
    for (;;)
    {
        changeWatch.drain();
        // Returns as soon as the latency matches expected, or when the deadline passes with no
        // notification; the caller compares the result to expected.
        if (instance->getLatencySamples() == expected || ! changeWatch.wait (deadline))
            return instance->getLatencySamples();
    }
}

juce::MemoryBlock HostedPlugin::saveState()
{
    juce::MemoryBlock state;
    // Runs on the message thread, so a state call from a loader thread is handled there while run
    // keeps processing on the caller's thread.
    onMessageThread ([&] { instance->getStateInformation (state); });
    return state;
}

void HostedPlugin::loadState (const juce::MemoryBlock& state)
{
    onMessageThread ([&] { instance->setStateInformation (state.getData(), (int) state.getSize()); });
}

//==============================================================================
float SessionSeries::at (int64_t index) const
{
    // Infinity marks "no value": an index outside [0, length), a block that was not stored, or a
    // stored block too short for the offset. With blockSize 100, index 250 looks in block 2 at
    // offset 50.
    if (blockSize <= 0 || index < 0 || index >= length)
        return std::numeric_limits<float>::infinity();
    const auto block = index / blockSize;
    for (const auto& [i, values] : blocks)
        if (i == block && (size_t) (index % blockSize) < values.size())
            return values[(size_t) (index % blockSize)];
    return std::numeric_limits<float>::infinity();
}

std::optional<juce::MemoryBlock> sessionBlob (const juce::XmlElement& state, juce::String& error)
{
    const auto text = state.getStringAttribute ("CachedLimitingSession");
    // A missing attribute and an empty one get different messages; only non-empty JUCE base-64
    // text yields a blob.
    if (! state.hasAttribute ("CachedLimitingSession"))
    {
        error = "no CachedLimitingSession attribute";
        return std::nullopt;
    }
    if (text.isEmpty())
    {
        error = "CachedLimitingSession is empty";
        return std::nullopt;
    }
    juce::MemoryBlock blob;
    if (! blob.fromBase64Encoding (text))
    {
        error = "CachedLimitingSession is not JUCE base 64";
        return std::nullopt;
    }
    return blob;
}

std::optional<Session> parseSession (const juce::MemoryBlock& blob, juce::String& error)
{
    // Reads the layout writeSession writes, with JUCE's little-endian stream readers. need()
    // throws before any read that would run past the end, and the catch turns every throw into
    // error and nullopt.
    juce::MemoryInputStream in (blob, false);
    auto need = [&] (int64_t bytes)
    {
        if (in.getNumBytesRemaining() < bytes)
            throw std::runtime_error ("blob ends at byte " + std::to_string (in.getPosition()));
    };
    try
    {
        Session s;
        // 36 bytes: seven 4-byte header fields plus the 8-byte maxPosition.
        need (36);
        s.magic = in.readInt();
        s.version = in.readInt();
        s.sampleRate = in.readFloat();
        s.blockSize = in.readInt();
        s.channels = in.readInt();
        s.lookaheadMs = in.readFloat();
        s.averagingMs = in.readFloat();
        s.maxPosition = in.readInt64();
        for (auto& series : s.series)
        {
            need (24);
            series.length = in.readInt64();
            series.blockCount = in.readInt64();
            series.blockSize = in.readInt64();
            // Each series header is three int64 values; a blockCount above 2^20 or a non-positive
            // blockSize is rejected before any block is read.
            if (series.length < 0 || series.blockCount < 0 || series.blockSize <= 0 || series.blockCount > (1 << 20))
                throw std::runtime_error ("implausible series header");
            for (int64_t b = 0; b < series.blockCount; ++b)
            {
                need (1);
                // A zero flag byte means the block is absent and carries no values.
                if (in.readByte() == 0)
                    continue;
                const auto first = b * series.blockSize;
                // The last block may be partial: with length 250 and blockSize 100, block 2 holds
                // 50 floats, and a block wholly past length holds none.
                const auto count = std::max<int64_t> (0, std::min (first + series.blockSize, series.length) - first);
                need (4 * count);
                std::vector<float> values ((size_t) count);
                for (auto& v : values)
                    v = in.readFloat();
                series.blocks.emplace_back (b, std::move (values));
            }
        }
        need (8);
        const auto regions = in.readInt64();
        // Each region is two int64 values, 16 bytes, and the count is checked against the bytes
        // remaining before any region is read.
        if (regions < 0 || regions * 16 > in.getNumBytesRemaining())
            throw std::runtime_error ("implausible over-region count");
        for (int64_t r = 0; r < regions; ++r)
        {
            const auto start = in.readInt64();
            s.overRegions.emplace_back (start, in.readInt64());
        }
        // Trailing bytes make the parse fail, so a blob with a different layout does not parse as
        // a session.
        if (in.getNumBytesRemaining() != 0)
            throw std::runtime_error (std::to_string (in.getNumBytesRemaining()) + " bytes after the over regions");
        return s;
    }
    catch (const std::exception& e)
    {
        error = e.what();
        return std::nullopt;
    }
}

juce::MemoryBlock writeSession (const Session& s)
{
    juce::MemoryOutputStream out;
    out.writeInt (s.magic);
    out.writeInt (s.version);
    out.writeFloat (s.sampleRate);
    out.writeInt (s.blockSize);
    out.writeInt (s.channels);
    out.writeFloat (s.lookaheadMs);
    out.writeFloat (s.averagingMs);
    out.writeInt64 (s.maxPosition);
    // Mirrors parseSession. A block is written as flag 1 followed by its values when blocks holds
    // its index, and as flag 0 otherwise. Values are written as stored, so they read back only if
    // each stored block holds the count parseSession expects.
    for (const auto& series : s.series)
    {
        out.writeInt64 (series.length);
        out.writeInt64 (series.blockCount);
        out.writeInt64 (series.blockSize);
        for (int64_t b = 0; b < series.blockCount; ++b)
        {
            const auto found = std::find_if (series.blocks.begin(), series.blocks.end(), [b] (const auto& x) { return x.first == b; });
            out.writeByte (found != series.blocks.end() ? 1 : 0);
            if (found != series.blocks.end())
                for (float v : found->second)
                    out.writeFloat (v);
        }
    }
    out.writeInt64 ((int64_t) s.overRegions.size());
    for (const auto& [start, end] : s.overRegions)
    {
        out.writeInt64 (start);
        out.writeInt64 (end);
    }
    return out.getMemoryBlock();
}

//==============================================================================
namespace
{
const char* const jucePrivateDataMarker = "JUCEPrivateData";

// The span of the LV2 state's StateString literal: [begin, end) of its text.
std::optional<std::pair<int, int>> findStateString (const juce::String& turtle)
{
    const int key = turtle.indexOf ("StateString");
    if (key < 0)
        return std::nullopt;
    // The first quote after the key opens the literal and the next quote closes it; base-64 text
    // contains no quote characters.
    const int open = turtle.indexOfChar (key, '"');
    if (open < 0)
        return std::nullopt;
    const int close = turtle.indexOfChar (open + 1, '"');
    if (close < 0)
        return std::nullopt;
    return std::make_pair (open + 1, close);
}
} // namespace

std::optional<juce::MemoryBlock> unwrapPluginState (Format format, const juce::MemoryBlock& hostState)
{
    if (format == Format::vst3)
    {
        // The VST3 host state is JUCE binary XML whose VST3PluginState root has an IComponent
        // child holding the component state as base 64.
        auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
        if (xml == nullptr || ! xml->hasTagName ("VST3PluginState"))
            return std::nullopt;
        auto* component = xml->getChildByName ("IComponent");
        if (component == nullptr)
            return std::nullopt;
        juce::MemoryBlock bytes;
        if (! bytes.fromBase64Encoding (component->getAllSubText()))
            return std::nullopt;

        // JUCE's wrapper appends its private data: int64 0, the data, int64
        // size, then the marker.
        const auto markerSize = std::strlen (jucePrivateDataMarker);
        const auto size = bytes.getSize();
        if (size >= markerSize + 16
            && std::memcmp (static_cast<const char*> (bytes.getData()) + size - markerSize, jucePrivateDataMarker, markerSize) == 0)
        {
            uint64_t privateSize = 0;
            // The size word sits 8 bytes before the marker and is read in host byte order. The
            // trailer is marker, size word, data and the leading zero int64: 100 bytes of data
            // give 15 + 8 + 100 + 8 = 131 bytes cut. If that is longer than the bytes, nothing is
            // cut.
            std::memcpy (&privateSize, static_cast<const char*> (bytes.getData()) + size - markerSize - 8, 8);
            const auto trailer = markerSize + 8 + privateSize + 8;
            if (trailer <= size)
                bytes.setSize (size - trailer);
        }
        return bytes;
    }

    // For LV2 the host state is Turtle text, and the plug-in's bytes are the base 64 inside its
    // StateString literal.
    const juce::String turtle = juce::String::fromUTF8 (static_cast<const char*> (hostState.getData()), (int) hostState.getSize());
    const auto span = findStateString (turtle);
    if (! span)
        return std::nullopt;
    juce::MemoryBlock bytes;
    if (! bytes.fromBase64Encoding (turtle.substring (span->first, span->second)))
        return std::nullopt;
    return bytes;
}

juce::MemoryBlock wrapPluginState (Format format, const juce::MemoryBlock& hostState, const juce::MemoryBlock& pluginState)
{
    if (format == Format::vst3)
    {
        // Only the plug-in's part is replaced and the rest of hostState is kept; when hostState is
        // not XML, a bare VST3PluginState root is made. The component written here has no JUCE
        // private-data trailer.
        auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
        if (xml == nullptr)
            xml = std::make_unique<juce::XmlElement> ("VST3PluginState");
        if (auto* old = xml->getChildByName ("IComponent"))
            xml->removeChildElement (old, true);
        xml->createNewChildElement ("IComponent")->addTextElement (pluginState.toBase64Encoding());
        juce::MemoryBlock out;
        juce::AudioProcessor::copyXmlToBinary (*xml, out);
        return out;
    }

    juce::String turtle = juce::String::fromUTF8 (static_cast<const char*> (hostState.getData()), (int) hostState.getSize());
    // LV2 text without a StateString literal is returned unchanged, so the new plug-in state is
    // not in it.
    if (const auto span = findStateString (turtle))
        turtle = turtle.replaceSection (span->first, span->second - span->first, pluginState.toBase64Encoding());
    juce::MemoryBlock out (turtle.toRawUTF8(), turtle.getNumBytesAsUTF8());
    return out;
}

std::unique_ptr<juce::XmlElement> pluginStateXml (const juce::MemoryBlock& pluginState)
{
    // Empty bytes give null before any XML decoding is tried.
    if (pluginState.isEmpty())
        return nullptr;
    return juce::AudioProcessor::getXmlFromBinary (pluginState.getData(), (int) pluginState.getSize());
}

//==============================================================================
std::function<int()> fixedBlocks (int size)
{
    return [size] { return size; };
}

std::function<int()> varyingBlocks (int maxSize, uint32_t seed)
{
    // The shared state lets copies of the function continue a single sequence; a zero seed is
    // replaced by 1 because xorshift stays at zero forever.
    auto state = std::make_shared<uint32_t> (seed == 0 ? 1u : seed);
    return [maxSize, state]
    {
        // xorshift: sizes from 1 to maxSize, the extremes included now and then.
        auto& x = *state;
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        // The low four bits decide: one case in 16 gives 1, one gives maxSize, and the rest take 1
        // + (x >> 4) % maxSize, which uses the bits above those four.
        const auto pick = x % 16u;
        if (pick == 0)
            return 1;
        if (pick == 1)
            return maxSize;
        return 1 + (int) ((x >> 4) % (uint32_t) maxSize);
    };
}

bool allFinite (const Channels& channels, int from)
{
    // from skips the first samples of every channel; a channel no longer than from has nothing
    // checked.
    for (const auto& channel : channels)
        for (size_t i = (size_t) from; i < channel.size(); ++i)
            if (! std::isfinite (channel[i]))
                return false;
    return true;
}

double truePeakDb (const Channels& channels, double sampleRate, int skip)
{
    // skip is passed on to the independent true-peak meter, and the linear result is converted to
    // decibels.
    return tarn::test::gainToDb (tarn::test::independentTruePeak (channels, sampleRate, skip));
}

Channels makeChannels (int channels, int length)
{
    // Every sample starts at zero, so the result serves as silence or as an output buffer.
    return Channels ((size_t) channels, std::vector<float> ((size_t) length, 0.0f));
}

} // namespace tarn::validate
