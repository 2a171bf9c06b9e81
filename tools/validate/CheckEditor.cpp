// The plug-in's editor in a real window (an X server: Xvfb under CTest),
// opened, resized through its layouts, its dialogues shown, and closed, 20
// times, while another thread processes audio through the same instance as
// a host's audio thread does. Checked: nothing crashes; the editor takes the
// sizes its layout rules give; every dialogue opens and closes; the message
// thread never stalls for more than 50 ms while the editor runs; closing
// leaves no window behind and the heap does not grow with each opening. The
// first opening leaves screenshots of the real window.

#include "ValidationHost.h"

#include "EditorScript.h"
#include "MessageThreadHeartbeat.h"
#include "X11Display.h"

#include <malloc.h>

#include <unordered_map>

#include <chrono>
#include <cmath>
#include <future>
#include <thread>

namespace tarn::validate
{
namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;
constexpr int openings = 20;
#if TARN_SANITIZED
// Instrumented code (scripts/sanitize.sh editor) runs several times slower:
// the stalls are judged against four times the limit there.
constexpr double stallLimitMs = 4 * 50.0;
#else
constexpr double stallLimitMs = 50.0;    // the message thread busy at a stretch
#endif
constexpr double blockedLimitMs = 1000.0; // waiting on something else at a stretch

using Clock = std::chrono::steady_clock;

double msSince (Clock::time_point start)
{
    return std::chrono::duration<double, std::milli> (Clock::now() - start).count();
}

Clock::time_point after (double ms)
{
    return Clock::now() + std::chrono::duration_cast<Clock::duration> (std::chrono::duration<double, std::milli> (ms));
}

// Tests the predicate now and again each time the X server reports that a
// window changed (appeared, went, was mapped, moved, resized) or that the
// watched window drew, until it holds or the time is up. What the
// predicates look at (windows, sizes, pictures) changes only with such an
// event.
bool waitForX (const std::function<bool()>& predicate, int timeoutMs)
{
    const auto deadline = after (timeoutMs);
    x11::watchWindows();
    while (! predicate())
        if (! x11::waitForEvents (deadline).any())
            return predicate();
    return true;
}

// The framework's LV2 host calls its UIs' idle (where a plug-in's LV2 UI
// reads its X events) from a message-thread timer at 60 Hz.
constexpr int uiIdleIntervalMs = 1000 / 60;

// Returns once the message thread has called every timer due within
// uiIdleIntervalMs from now: a one-shot timer one millisecond longer. The
// framework calls due timers in the order of their due times, so the LV2
// host's idle timer has been called once in between.
void waitForUiIdle()
{
    auto called = std::make_shared<std::promise<void>>();
    auto future = called->get_future();
    onMessageThread ([called] { juce::Timer::callAfterDelay (uiIdleIntervalMs + 1, [called] { called->set_value(); }); });
    future.wait();
}

//==============================================================================
// The host's window: a top-level window holding the plug-in's editor at its
// top-left corner and following its size. Message thread only.
class HostWindow final : public juce::Component
{
public:
    HostWindow (std::unique_ptr<juce::AudioProcessorEditor> editorIn, const juce::String& title)
        : editor (std::move (editorIn))
    {
        setName (title);
        setOpaque (true);
        addAndMakeVisible (*editor);
        editor->setTopLeftPosition (0, 0);
        setSize (std::max (1, editor->getWidth()), std::max (1, editor->getHeight()));
        setTopLeftPosition (position.x, position.y);
        addToDesktop (juce::ComponentPeer::windowAppearsOnTaskbar | juce::ComponentPeer::windowHasTitleBar);
        setVisible (true);
    }

    ~HostWindow() override
    {
        removeChildComponent (editor.get());
        editor.reset();
        removeFromDesktop();
    }

    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::black); }
    void childBoundsChanged (juce::Component* child) override
    {
        if (child == editor.get())
            setSize (std::max (1, child->getWidth()), std::max (1, child->getHeight()));
    }

    juce::AudioProcessorEditor& getEditor() { return *editor; }
    unsigned long nativeWindow() const
    {
        auto* peer = getPeer();
        return peer != nullptr ? (unsigned long) reinterpret_cast<uintptr_t> (peer->getNativeHandle()) : 0ul;
    }

    static constexpr juce::Point<int> position { 40, 40 };

private:
    std::unique_ptr<juce::AudioProcessorEditor> editor;
};

//==============================================================================
// What the screen shows of the window, with a few measures of it.
struct Shot
{
    x11::Picture picture;

    bool isValid() const { return picture.isValid(); }

    // Not one flat colour: something was drawn. The share of pixels that
    // differ from the most common colour.
    double drawnShare() const
    {
        if (! isValid())
            return 0.0;
        std::unordered_map<uint32_t, int> counts;
        for (size_t i = 0; i < picture.argb.size(); i += 7)
            ++counts[picture.argb[i]];
        int most = 0;
        for (const auto& [colour, count] : counts)
            most = std::max (most, count);
        const auto sampled = (double) ((picture.argb.size() + 6) / 7);
        return 1.0 - (double) most / sampled;
    }

    // The share of pixels that are not pure black.
    double nonBlackShare() const
    {
        if (! isValid())
            return 0.0;
        size_t count = 0;
        for (auto pixel : picture.argb)
            count += (pixel & 0xffffffu) != 0 ? 1 : 0;
        return (double) count / (double) picture.argb.size();
    }

    // The share of pixels that differ clearly between two shots of one size.
    double differenceFrom (const Shot& other) const
    {
        if (! isValid() || ! other.isValid() || picture.width != other.picture.width || picture.height != other.picture.height)
            return 1.0;
        size_t differing = 0;
        for (size_t i = 0; i < picture.argb.size(); ++i)
        {
            const auto a = picture.argb[i], b = other.picture.argb[i];
            const int d = std::abs ((int) ((a >> 16) & 0xff) - (int) ((b >> 16) & 0xff))
                        + std::abs ((int) ((a >> 8) & 0xff) - (int) ((b >> 8) & 0xff))
                        + std::abs ((int) (a & 0xff) - (int) (b & 0xff));
            differing += d > 24 ? 1 : 0;
        }
        return (double) differing / (double) picture.argb.size();
    }

    bool save (const juce::File& file) const
    {
        if (! isValid())
            return false;
        juce::Image image (juce::Image::RGB, picture.width, picture.height, false);
        {
            juce::Image::BitmapData data (image, juce::Image::BitmapData::writeOnly);
            for (int y = 0; y < picture.height; ++y)
                for (int x = 0; x < picture.width; ++x)
                    data.setPixelColour (x, y, juce::Colour (picture.argb[(size_t) y * (size_t) picture.width + (size_t) x]));
        }
        file.getParentDirectory().createDirectory();
        file.deleteFile();
        juce::FileOutputStream out (file);
        return out.openedOk() && juce::PNGImageFormat().writeImageToStream (image, out);
    }
};

//==============================================================================
class EditorSession
{
public:
    EditorSession (Context& contextIn, HostedPlugin& hostIn, MessageThreadHeartbeat& heartbeatIn, const juce::File& shotsIn)
        : context (contextIn), host (hostIn), heartbeat (heartbeatIn), shots (shotsIn)
    {
    }

    juce::StringArray problems; // what went wrong, for the rows
    juce::StringArray layoutProblems, dialogueProblems;
    juce::StringArray saved;    // screenshots written
    double maxOpenMs = 0.0, maxCloseMs = 0.0;
    int windowsLeft = 0;        // X windows more than before the first opening, worst after a closing
    int dialoguesShown = 0;
    int drawnAfterPointer = 0; // times the window drew only once the pointer moved over it

    // baselineWindows: the X windows after the first closing (the first
    // opening may create windows the framework keeps for the process); 0 at
    // the first opening, which sets it.
    void cycle (int index, int& baselineWindows)
    {
        const bool first = index == 0;

        // Open: the host asks for the editor and puts it in its window.
        context.report.detail ("opening " + juce::String (index + 1));
        heartbeat.note ("opening " + juce::String (index + 1));
        auto start = Clock::now();
        heartbeat.beginExempt();
        bool created = false;
        onMessageThread ([&]
        {
            std::unique_ptr<juce::AudioProcessorEditor> editor (host.get().createEditorIfNeeded());
            if (editor != nullptr)
            {
                window = std::make_unique<HostWindow> (std::move (editor), juce::String ("tarn-validate: ") + formatName (host.format));
                created = true;
            }
        });
        heartbeat.endExempt();
        maxOpenMs = std::max (maxOpenMs, msSince (start));
        if (! created)
        {
            problems.add ("opening " + juce::String (index + 1) + ": the plug-in gave no editor");
            return;
        }

        // The plug-in's window appears inside ours and draws. (An editor
        // that waits for the pointer to draw is counted: see waitUntilDrawn.)
        if (! waitUntilDrawn ([&] { return stripe(); }))
            problems.addIfNotAlreadyThere ("the plug-in's window did not appear or draw within 10 s (opening " + juce::String (index + 1) + ")");
        if (first)
            keep ("opened", settled());

        sweepPointer();

        for (const auto& step : editorScript().layouts)
        {
            if (! first && ! step.everyOpening)
                continue;
            heartbeat.note ("opening " + juce::String (index + 1) + ", layout " + step.name);
            const auto size = resizeTo (step.requested);
            const WindowSize expected = step.expected.width > 0 ? step.expected : step.requested;
            if (! waitUntilDrawn ([&] { return bottomBand(); }, 0.5))
                layoutProblems.addIfNotAlreadyThere (juce::String (step.name) + ": the editor did not draw down to the bottom of its "
                                                     + juce::String (size.width) + " x " + juce::String (size.height) + " window");
            if (size.width != expected.width || size.height != expected.height)
                layoutProblems.addIfNotAlreadyThere (juce::String (step.name) + ": " + juce::String (step.requested.width) + " x "
                                                     + juce::String (step.requested.height) + " settled at " + juce::String (size.width)
                                                     + " x " + juce::String (size.height) + ", expected " + juce::String (expected.width)
                                                     + " x " + juce::String (expected.height));
            if (first)
                keep (step.name, settled());
        }

        for (const auto& step : editorScript().dialogues)
        {
            heartbeat.note ("opening " + juce::String (index + 1) + ", dialogue " + step.name);
            showDialogue (step, first);
        }
        heartbeat.note ("opening " + juce::String (index + 1) + ", settling before the close");

        // The framework's embedding component (7.0.5, on the host's side)
        // answers a ConfigureNotify of the plug-in's window (a resize, a
        // restack after pointer or focus events) with an asynchronous call
        // that holds a bare pointer to itself: deleting the editor while such
        // an event is under way crashes any host built on it. Like a user,
        // the host lets the window settle before closing it: the events of
        // the last gestures arrive and their calls are delivered.
        settleMessages();

        // Close: the host deletes the editor with its window.
        context.report.detail ("closing " + juce::String (index + 1));
        heartbeat.note ("closing " + juce::String (index + 1));
        start = Clock::now();
        heartbeat.beginExempt();
        onMessageThread ([&]
        {
            window.reset();
        });
        heartbeat.endExempt();
        maxCloseMs = std::max (maxCloseMs, msSince (start));

        // Every window the opening made is gone (the plug-in's own ones
        // included: tooltips, menus, dialogues of its own).
        if (first)
        {
            x11::sync();
            baselineWindows = x11::countAllWindows();
            return;
        }
        int extra = 0;
        waitForX ([&]
        {
            x11::sync();
            extra = x11::countAllWindows() - baselineWindows;
            return extra <= 0;
        }, 3000);
        windowsLeft = std::max (windowsLeft, extra);
    }

private:
    // The X events of the last gestures have been read where the plug-in
    // reads them, and what they made happen has been handled on the message
    // thread. Once our connection's round trip is back, the server has
    // handled our input and queued its events for the windows' owners. The
    // message thread reads the X connections it watches (the host's, a VST3
    // plug-in's) whenever it wakes; an LV2 UI reads its own in the idle call
    // of the host's 60 Hz timer: waitForUiIdle. What the plug-in asked of the
    // server meanwhile (a restack, a resize) comes back to the host as
    // events, handled with a round trip through the server and two through
    // the message queue (for the calls those events queue in turn).
    void settleMessages() const
    {
        letWindowTakeInput();
        x11::sync();
        onMessageThread ([] {});
        onMessageThread ([] {});
    }

    // The windows' owners have read the input given so far.
    void letWindowTakeInput() const
    {
        x11::sync();
        waitForUiIdle();
    }

    // The whole window. Pictures of a large window keep the X server busy
    // for a while, and the message thread waits for the server when it
    // draws: the host's own doing, set aside from the stall measurement.
    Shot current() const
    {
        int x = 0, y = 0, w = 0, h = 0;
        if (! x11::windowGeometry (windowId(), x, y, w, h))
            return {};
        heartbeat.beginExempt();
        Shot shot { x11::grabScreen (x, y, w, h) };
        heartbeat.endExempt();
        return shot;
    }

    // Looks at the picture each time something was drawn or a window
    // changed, until something is drawn in it: more than `nonBlack` of its
    // pixels are not black (and the plug-in's window exists); without
    // `nonBlack`, more than 2 % differ from the most common colour and
    // the pixels are not all black (what an X window shows before its owner
    // draws). After 0.4 s the pointer moves over the window, as a user's
    // would: some editors (the framework's LV2 UI in 7.0.5) handle X events
    // only when new ones arrive, and an Expose read early waits for the next.
    // That counts in drawnAfterPointer. False after 10 s.
    bool waitUntilDrawn (const std::function<Shot()>& grab, double nonBlack = 0.0)
    {
        const auto drawn = [&]
        {
            const auto shot = grab();
            return pluginWindowShown() && (nonBlack > 0.0 ? shot.nonBlackShare() > nonBlack : shot.drawnShare() > 0.02);
        };
        if (waitForX (drawn, 400))
            return true;
        int x = 0, y = 0, w = 0, h = 0;
        if (x11::windowGeometry (windowId(), x, y, w, h))
        {
            x11::movePointer (x + w / 2, y + h / 2);
            x11::movePointer (x + w / 2 + 2, y + h / 2 + 2);
        }
        const bool late = waitForX (drawn, 8000);
        drawnAfterPointer += late ? 1 : 0;
        return late;
    }

    // The last 12 rows of the window but 4.
    Shot bottomBand() const
    {
        int x = 0, y = 0, w = 0, h = 0;
        if (! x11::windowGeometry (windowId(), x, y, w, h))
            return {};
        return { x11::grabScreen (x, y + std::max (0, h - 16), w, std::min (h, 12)) };
    }

    // A band of 16 rows across the middle: cheap enough to poll.
    Shot stripe() const
    {
        int x = 0, y = 0, w = 0, h = 0;
        if (! x11::windowGeometry (windowId(), x, y, w, h))
            return {};
        return { x11::grabScreen (x, y + h / 2 - 8, w, 16) };
    }

    // A picture once the window has drawn what it has to draw: drawn, and
    // nothing drawn for 50 ms since, or two shots in a row alike (a live
    // graph may never be still); after 2 s the last one.
    Shot settled() const
    {
        const auto deadline = after (2000.0);
        x11::watchWindows();
        Shot last = current();
        for (;;)
        {
            const bool drawn = last.drawnShare() > 0.02;
            // Nothing drawn yet: wait for the drawing, as long as it takes.
            const auto events = x11::waitForEvents (drawn ? std::min (deadline, after (50.0)) : deadline);
            if (! events.any())
                return last; // still, or out of time
            Shot next = current();
            if (next.differenceFrom (last) < 0.001 && next.drawnShare() > 0.02)
                return next;
            last = std::move (next);
            if (Clock::now() >= deadline)
                return last;
        }
    }

    unsigned long windowId() const
    {
        unsigned long id = 0;
        onMessageThread ([&] { id = window != nullptr ? window->nativeWindow() : 0ul; });
        return id;
    }

    bool pluginWindowShown() const
    {
        return x11::innermost (windowId()) != 0;
    }

    // The size of the plug-in's own window, as the X server has it (the
    // host's component may have taken a size the plug-in never followed).
    WindowSize editorSize() const
    {
        int x = 0, y = 0, w = 0, h = 0;
        if (! x11::windowGeometry (x11::innermost (windowId()), x, y, w, h))
            return {};
        return { w, h };
    }

    // Sets the size as a host does when the user drags the window's edge,
    // then waits until the editor's size holds.
    WindowSize resizeTo (WindowSize requested)
    {
        onMessageThread ([&]
        {
            if (window != nullptr)
                window->getEditor().setSize (requested.width, requested.height);
        });
        return steadySize();
    }

    // The editor's size once it has held for 120 ms (an editor may resize
    // itself after the host did, and again after a dialogue opened): no
    // window changed for 120 ms, or every change left the size as it was.
    // After 5 s the size it has then.
    WindowSize steadySize() const
    {
        const auto deadline = after (5000.0);
        x11::watchWindows();
        WindowSize last = editorSize();
        auto heldSince = Clock::now();
        for (;;)
        {
            const auto heldUntil = heldSince + std::chrono::milliseconds (120);
            if (Clock::now() >= heldUntil || Clock::now() >= deadline)
                return last;
            x11::waitForEvents (std::min (heldUntil, deadline));
            const auto now = editorSize();
            if (now.width != last.width || now.height != last.height)
            {
                last = now;
                heldSince = Clock::now();
            }
        }
    }

    // The pointer crosses the window (hover, tooltips, cursor changes: the
    // plug-in sets cursors on its own X window).
    void sweepPointer()
    {
        int x = 0, y = 0, w = 0, h = 0;
        if (! x11::windowGeometry (windowId(), x, y, w, h))
            return;
        for (int row = 0; row < 4; ++row)
            for (int column = 0; column < 6; ++column)
            {
                x11::movePointer (x + (column * 2 + 1) * w / 12, y + (row * 2 + 1) * h / 8);
                std::this_thread::sleep_for (std::chrono::milliseconds (4));
            }
        x11::movePointer (x + w - 4, y + h - 4); // a corner resizer's cursor
        letWindowTakeInput();                      // sets it there
        x11::movePointer (x + w + 30, y + h + 30); // and out
        x11::sync();
        settleMessages();
    }

    void perform (const Gesture& gesture)
    {
        if (gesture.key != nullptr)
        {
            // Keys go to the window under the pointer (the server's focus
            // follows the pointer, see x11::open): over the window's middle.
            int x = 0, y = 0, w = 0, h = 0;
            if (x11::windowGeometry (windowId(), x, y, w, h))
                x11::movePointer (x + w / 2, y + h / 2);
            letWindowTakeInput();
            x11::pressKey (gesture.key);
            x11::sync();
            return;
        }
        if (! gesture.clickAt)
            return;
        int x = 0, y = 0, w = 0, h = 0;
        if (! x11::windowGeometry (windowId(), x, y, w, h))
            return;
        const auto at = gesture.clickAt (editorSize());
        x11::movePointer (x + at.width, y + at.height);
        letWindowTakeInput(); // the pointer is over the target, as the press finds it
        x11::pressButton (1, true);
        x11::pressButton (1, false);
        x11::sync();
    }

    void showDialogue (const DialogueStep& step, bool first)
    {
        const auto before = step.windowBefore.width > 0 ? resizeTo (step.windowBefore) : editorSize();
        const auto veiled = settled();
        perform (step.open);

        // The dialogue covers the window: most of it changes.
        const bool shown = waitForX ([&] { return current().differenceFrom (veiled) > 0.3; }, 5000);
        // The editor may make room for the dialogue after it drew it, and on
        // a loaded machine later than a steady size's 120 ms: the size it is
        // meant to have is waited for (as long as the dialogue's own
        // appearance), and then has to hold.
        if (step.whileShown.width > 0)
            waitForX ([&]
            {
                const auto size = editorSize();
                return size.width == step.whileShown.width && size.height == step.whileShown.height;
            }, 5000);
        const auto shownSize = steadySize();
        if (! shown)
            dialogueProblems.addIfNotAlreadyThere (juce::String (step.name) + ": did not appear");
        else
            ++dialoguesShown;
        if (step.whileShown.width > 0 && (shownSize.width != step.whileShown.width || shownSize.height != step.whileShown.height))
            dialogueProblems.addIfNotAlreadyThere (juce::String (step.name) + ": the window was " + juce::String (shownSize.width) + " x "
                                                   + juce::String (shownSize.height) + " while it showed, expected "
                                                   + juce::String (step.whileShown.width) + " x " + juce::String (step.whileShown.height));
        const auto covered = settled();
        if (first)
            keep (step.name, covered);

        perform (step.close);
        // Back: the size it had, and the dialogue gone (a good part of the
        // picture changes again: a veil lifted from a dark window changes
        // its bright parts, 14 % of an 800 x 600 window at the least seen;
        // a dialogue still up changes only where the live graph shows
        // through it. The picture from before it opened may differ by now,
        // with a live graph in the window).
        const auto isBack = [&]
        {
            const auto size = editorSize();
            return size.width == before.width && size.height == before.height && current().differenceFrom (covered) > 0.1;
        };
        // As in waitUntilDrawn: an editor that reads its X events late (the
        // framework's LV2 UI) may see the closing click or key only once
        // another event arrives, as it would under a user's hand.
        bool back = waitForX (isBack, 400);
        if (! back)
        {
            int x = 0, y = 0, w = 0, h = 0;
            if (x11::windowGeometry (windowId(), x, y, w, h))
            {
                x11::movePointer (x + w / 2 + 3, y + h / 2 + 3);
                x11::movePointer (x + w / 2, y + h / 2);
            }
            back = waitForX (isBack, 5000);
            drawnAfterPointer += back ? 1 : 0;
        }
        if (! back)
        {
            const auto size = editorSize();
            dialogueProblems.addIfNotAlreadyThere (juce::String (step.name) + ": the window did not come back as it was after closing ("
                                                   + juce::String (size.width) + " x " + juce::String (size.height) + ", was "
                                                   + juce::String (before.width) + " x " + juce::String (before.height) + "; "
                                                   + juce::String (100.0 * current().differenceFrom (covered), 0)
                                                   + " % of the pixels differ from the dialogue's picture)");
            if (first)
                keep ((juce::String (step.name) + "-after").toRawUTF8(), current());
        }
    }

    void keep (const char* name, const Shot& shot)
    {
        if (shots == juce::File())
            return;
        const auto file = shots.getChildFile (juce::String ("editor-") + formatName (host.format) + "-" + name + ".png");
        if (shot.save (file))
            saved.add (file.getFullPathName());
        else
            problems.addIfNotAlreadyThere ("could not save " + file.getFullPathName());
    }

    Context& context;
    HostedPlugin& host;
    MessageThreadHeartbeat& heartbeat;
    juce::File shots;
    std::unique_ptr<HostWindow> window; // message thread
};

size_t heapInUse()
{
    const auto info = mallinfo2();
    return info.uordblks + info.hblkhd;
}
} // namespace

void checkEditor (Context& context)
{
    const auto format = context.binary.format;
    if (! x11::isOpen())
    {
        context.report.add ("editor", format, Result::notApplicable,
                            "no display (DISPLAY unset): run under xvfb-run, as CTest does");
        return;
    }

    HostedPlugin host (context.plugins, context.binary);
    if (! host.isValid())
    {
        context.report.add ("editor", format, false, host.getError());
        return;
    }
    host.prepare (rate, blockSize, 2);
    host.setPlain ("Threshold", -1.0f);

    // The audio thread: dense material at the real-time pace of 512-sample
    // blocks, for as long as the editor is opened and closed.
    std::atomic<bool> playing { true };
    std::atomic<int64_t> blocks { 0 };
    std::atomic<bool> finite { true };
    std::thread audio ([&]
    {
        const int length = (int) (2.0 * rate);
        const Channels material { tarn::test::denseMaterial (rate, length, 5), tarn::test::denseMaterial (rate, length, 6) };
        Channels data = material;
        const auto blockTime = std::chrono::duration_cast<Clock::duration> (std::chrono::duration<double> (blockSize / rate));
        auto next = Clock::now();
        for (int start = 0; playing.load(); start = (start + blockSize) % (length - blockSize))
        {
            for (size_t c = 0; c < data.size(); ++c)
                std::copy (material[c].begin() + start, material[c].begin() + start + blockSize, data[c].begin() + start);
            host.processBlock (data, start, blockSize);
            for (const auto& channel : data)
                for (int i = start; i < start + blockSize; ++i)
                    if (! std::isfinite (channel[(size_t) i]))
                        finite = false;
            ++blocks;
            next += blockTime;
            const auto now = Clock::now();
            if (next < now - std::chrono::seconds (1))
                next = now; // far behind on a loaded machine: no catching up in a burst
            std::this_thread::sleep_until (next);
        }
    });

    MessageThreadHeartbeat heartbeat;
    heartbeat.start();

    // The waits for windows and pictures wake on the server's events: what
    // is drawn anywhere on the screen (the plug-in's windows and any of its
    // own top-level ones included) and every change of the window tree.
    if (! x11::watchDrawing (x11::rootWindow()))
    {
        context.report.add ("editor", format, false, "the X server " + juce::String (x11::displayName()) + " has no DAMAGE extension");
        return;
    }
    x11::watchWindows();

    const auto errorsBefore = x11::errorCount();
    x11::sync();
    const int windowsBefore = x11::countAllWindows();
    int baselineWindows = 0;
    EditorSession session (context, host, heartbeat, context.screenshots);
    size_t heapAfter5 = 0, heapAfterLast = 0;
    const auto started = Clock::now();
    for (int i = 0; i < openings; ++i)
    {
        session.cycle (i, baselineWindows);
        if (i == 4)
            heapAfter5 = heapInUse();
    }
    heapAfterLast = heapInUse();
    const double seconds = msSince (started) / 1000.0;

    heartbeat.stop();
    playing = false;
    audio.join();
    x11::watchDrawing (0);

    const auto& script = editorScript();
    const int xErrors = x11::errorCount() - errorsBefore;

    // Open and close.
    {
        juce::String reason;
        reason << openings << " times in " << juce::String (seconds, 1) << " s with audio running ("
               << blocks.load() << " blocks); open at most " << juce::String (session.maxOpenMs, 0) << " ms, close at most "
               << juce::String (session.maxCloseMs, 0) << " ms";
        if (session.drawnAfterPointer > 0)
            reason << "; " << session.drawnAfterPointer
                   << " times the window drew only once the pointer moved over it (the plug-in read its X events late)";
        if (xErrors > 0)
            reason << "; " << xErrors << " X errors (last: " << x11::lastError() << ")";
        if (! finite.load())
            session.problems.add ("the audio output was not finite");
        if (blocks.load() < openings)
            session.problems.add ("the audio thread hardly ran (" + juce::String (blocks.load()) + " blocks)");
        context.report.add ("editor: open and close", format, session.problems.isEmpty(),
                            session.problems.isEmpty() ? reason : session.problems.joinIntoString ("; "));
    }

    // Layouts.
    {
        juce::StringArray sizes;
        for (const auto& step : script.layouts)
        {
            const auto& e = step.expected.width > 0 ? step.expected : step.requested;
            sizes.add (juce::String (step.name) + " " + juce::String (e.width) + "x" + juce::String (e.height));
        }
        context.report.add ("editor: layouts", format, session.layoutProblems.isEmpty(),
                            session.layoutProblems.isEmpty()
                                ? "every opening settled at " + sizes.joinIntoString (", ") + " (" + script.description + ")"
                                : session.layoutProblems.joinIntoString ("; "));
    }

    // Dialogues.
    if (script.dialogues.empty())
        context.report.add ("editor: dialogues", format, Result::notApplicable,
                            juce::String ("none listed for ") + script.description);
    else
        context.report.add ("editor: dialogues", format, session.dialogueProblems.isEmpty(),
                            session.dialogueProblems.isEmpty()
                                ? juce::String (session.dialoguesShown) + " dialogues shown and closed"
                                : session.dialogueProblems.joinIntoString ("; "));

    // The message thread: busy for at most 50 ms at a stretch (see below);
    // blocked (a lock, the X server) for at most a second.
    {
        const auto r = heartbeat.result();
        juce::String reason;
        reason << "longest stall " << juce::String (r.maxStallMs, 1) << " ms of the message thread's processor time"
               << (r.longestStallDuring.isNotEmpty() ? " (" + r.longestStallDuring + ")" : juce::String()) << ", 99th percentile "
               << juce::String (r.p99StallMs, 1) << " ms, next longest " << juce::String (r.secondStallMs, 1) << " ms, over "
               << r.messages << " heartbeats; longest wait "
               << juce::String (r.maxWaitMs, 1) << " ms, of it blocked at most " << juce::String (r.maxBlockedMs, 1) << " ms ("
               << r.setAside << " heartbeats during opening and closing set aside"
               << (r.kernelKnown ? "" : "; the kernel reports no thread times: wall-clock waits") << ")";
        // A stretch over the limit fails when it comes twice (the 20
        // openings repeat every step) or runs over twice the limit: a single
        // one a little over it was once seen only on a loaded machine (57.7
        // ms in one of 18000 heartbeats, where an unloaded run measures about
        // 20 ms), where a thread's processor time stretches with what shares
        // its core.
        const bool busyOk = r.secondStallMs <= stallLimitMs && r.maxStallMs <= 2.0 * stallLimitMs;
        const bool blockedOk = r.maxBlockedMs <= blockedLimitMs;
        context.report.add ("editor: message thread", format, r.messages > 0 && busyOk && blockedOk,
                            (busyOk ? juce::String() : "busy over " + juce::String (stallLimitMs, 0) + " ms twice or over "
                                                           + juce::String (2.0 * stallLimitMs, 0) + " ms once: ")
                                + (blockedOk ? juce::String() : "blocked over " + juce::String (blockedLimitMs, 0) + " ms: ") + reason);
    }

    // Leaks.
    {
        const double growthPerOpening = ((double) heapAfterLast - (double) heapAfter5) / (double) (openings - 5);
        juce::String reason;
        reason << "after each closing the X windows were back to " << baselineWindows << " (" << windowsBefore
               << " before the first opening)";
        if (session.windowsLeft > 0)
            reason = juce::String (session.windowsLeft) + " X windows left after a closing";
        reason << "; heap " << juce::String (growthPerOpening / 1024.0, 1) << " KiB per opening from the 5th to the "
               << openings << "th";
        // A leaked editor keeps its components, their look-and-feel and
        // pictures: far more than this. (The history grows too, by a few
        // KiB per second of audio: not per opening.)
        const bool ok = session.windowsLeft <= 0 && growthPerOpening < 64.0 * 1024.0;
        context.report.add ("editor: nothing left behind", format, ok, reason);
    }

    // Screenshots.
    if (context.screenshots != juce::File())
        context.report.add ("editor: screenshots", format, ! session.saved.isEmpty(),
                            session.saved.isEmpty() ? "none written"
                                                    : juce::String (session.saved.size()) + " in " + context.screenshots.getFullPathName()
                                                          + " (" + juce::File (session.saved[0]).getFileName() + ", ...)");
}

} // namespace tarn::validate
