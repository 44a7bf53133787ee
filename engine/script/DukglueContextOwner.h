#pragma once

#include "engine/script/ScriptBinding.h"
#include "engine/script/ScriptHeapBudget.h"
#include "kernel/MainTimer.h"

#include <duktape.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Znt
{
class FileSystem;

/** Owner of one script heap and of a 100 ms main timer on which its script timers run; the
    first base of the engine object, which extends the heap with the engine's API.

    The heap holds the globals "alert", "alertEx", "debug" and "sleep", the timer class and the
    method "createTimer" of the owner's class. Script failures never leave the owner: evaluation
    reports them in a "Script Error" box and gives an empty result.

    Every call into the script (evaluate, a file of runAllScriptsInFolder, a timer firing, and
    what the engine calls through ScriptEntry) runs under the owner's ScriptLimits: past its
    time, or past the heap's bytes, the script is stopped, a "Script Error" box names it and the
    time it ran, and the owner goes on (a stopped timer ends, and so do the heap's other timers).
    Each stop of the last minute halves the time of the entries after it, down to 1 ms, so a
    state or a script that queues many endless entries holds the host for twice the time of
    one, not for the time of each.

    Timers end with the heap: destroying the heap ends and frees every script timer of the owner
    (a timer never runs in a heap other than the one that made it). Main thread only. */
class DukglueContextOwner
{
public:
    /** A script timer: runs its code (or, with empty code, its script object's "tick") on the
        owner's main timer every "ms" milliseconds until a firing gives an empty result or it
        is aborted. It owns itself; ending detaches its script object first, so later uses fail
        with "Invalid native object for 'this'". */
    class JsTimer : public ScriptBinding::DetachOnFree
    {
    public:
        JsTimer(DukglueContextOwner& owner, std::string code, std::int32_t ms);
        virtual ~JsTimer();
        JsTimer(const JsTimer&) = delete;
        JsTimer& operator=(const JsTimer&) = delete;

        /** Ends the timer and frees it; inside its own firing the firing ends it on return. */
        void abort();
        [[nodiscard]] std::string getCode() const { return code; }
        /** Takes effect at the next firing. The code's bytes count against the heap's limit;
            past it, the code stays as it was and the call fails. */
        void setCode(std::string text);
        [[nodiscard]] std::int32_t getMs() const noexcept { return ms; }
        /** Changes the interval of the scheduled call at once; a negative value never fires. */
        void setMs(std::int32_t value);

    private:
        friend class DukglueContextOwner;
        bool fire(void*& userData);
        /** Ends the call and frees the timer now, or after the firing in progress. */
        void end();
        /** Counts bytes of code against the owner's heap budget; throws past its limit. */
        void hold(std::size_t bytes);
        /** Gives back what hold counted (before the timer leaves its owner). */
        void releaseHeld() noexcept;

        Tolvane::MainTimer::CallID call;
        std::int32_t ms;
        std::string code;
        DukglueContextOwner* owner;
        bool firing = false;
        bool ended = false;
        std::size_t held = 0; ///< bytes of code counted in the owner's heap budget
    };

    /** One call of the product into the script, under the owner's limits: the outermost entry
        sets the deadline and, when it ends with the script stopped (past its time, or a failure
        after the heap reached its limit), shows one "Script Error" box naming it and the time it
        ran. Entries made inside it (a script that makes the host evaluate again) share its
        deadline. Main thread only. */
    class ScriptEntry
    {
    public:
        ScriptEntry(DukglueContextOwner& owner, std::string name);
        ~ScriptEntry();
        ScriptEntry(const ScriptEntry&) = delete;
        ScriptEntry& operator=(const ScriptEntry&) = delete;

        /** Tells whether the call failed (an entry left without it counts as failed). */
        void setFailed(bool failed) noexcept { callFailed = failed; }
        /** A stop of this entry shows no box (it is still counted, and still shortens the
            entries after it). */
        void setQuiet(bool value) noexcept { quiet = value; }
        /** The script ran past its time or was refused memory by its limit and failed: it was
            stopped (the box comes when the outermost entry ends). */
        [[nodiscard]] bool stopped() const noexcept;
        [[nodiscard]] bool isOutermost() const noexcept { return outermost; }

        /** While the user answers a question (an alert box that waits), the entries running
            stop their clocks: the time left of each is kept, and an entry made meanwhile (a
            timer firing while the box is open) is an outermost one with its own deadline.
            Resuming gives each paused entry back the time it had left. Pauses nest. */
        static void pauseRunning();
        static void resumePaused();

        /** Questions (boxes of two or more buttons, which wait for the user) one entry asks at
            most; past them a question gets its default answer without a box, as where no box
            can wait: the user's time is no script's time, so a script asking in a loop would
            otherwise keep the host asking for ever. */
        static constexpr int maxQuestions = 16;
        /** Counts a question of the entry running now; false past maxQuestions. */
        [[nodiscard]] static bool mayAsk() noexcept;

    private:
        DukglueContextOwner& owner;
        std::string name;
        std::chrono::steady_clock::time_point start;
        ScriptHeapBudget* previousBudget = nullptr; ///< another owner's entry this one runs inside
        std::chrono::milliseconds limit{0};         ///< the time this entry was given; 0: none
        int questions = 0;                          ///< questions asked so far
        bool outermost = false;
        bool callFailed = true;
        bool paused = false;
        bool quiet = false;
    };

    /** A ScriptEntry on the owner of a heap known by its context alone (a panel item's handler,
        which the editor calls with the heap only): a handler that loops for ever, or fills the
        heap, is stopped at the owner's limits like any other entry. Nothing for a heap that no
        owner made. Main thread only. */
    class ContextEntry
    {
    public:
        ContextEntry(duk_context* ctx, const char* name);
        void setFailed(bool failed) noexcept
        {
            if (entry)
                entry->setFailed(failed);
        }

    private:
        std::optional<ScriptEntry> entry;
    };

    /** The owner whose heap ctx is, or null (a heap no owner made, or one destroyed). */
    [[nodiscard]] static DukglueContextOwner* ownerOf(duk_context* ctx) noexcept;

    DukglueContextOwner();
    virtual ~DukglueContextOwner();
    DukglueContextOwner(const DukglueContextOwner&) = delete;
    DukglueContextOwner& operator=(const DukglueContextOwner&) = delete;

    /** The heap, or null. */
    [[nodiscard]] virtual duk_context* getContext() const { return context; }
    /** Makes the heap (only while there is none) with the globals and the timer class. On a
        failed creation the heap stays null. */
    virtual void createContext();
    /** Ends the owner's timers, detaches the owner's script object and destroys the heap. */
    virtual void destroyContext();

    /** evaluate(text, length, false) over the whole string. */
    std::string evaluate(const std::string& text);
    /** Runs text as eval code in the global environment. Returns the completion value as a
        string ("undefined" for undefined). On a script error returns "" and, unless silent,
        shows the error text in a box titled "Script Error". Without a heap returns "" at once.
        Leaves the value stack as it found it; never throws. */
    std::string evaluate(const char* text, std::size_t length, bool silent);
    /** The same, with the name a "Script Error" box of a stopped script gives it (a file name,
        "main();"); the other forms name the text by its first line. */
    std::string evaluate(const char* text, std::size_t length, bool silent, const std::string& name);
    /** The same; failed (when not null) tells whether the text failed or was stopped, and a
        silent evaluation shows no box at all, not even a stop's (an entry that already reported
        its failure once, called again and again). */
    std::string evaluate(const char* text, std::size_t length, bool silent, const std::string& name, bool* failed);
    /** Runs text as evaluate does under the name, but a script error shows no box: its text goes
        to error, for the caller to report with its own context (an imported file's chain). A
        stopped script still shows its entry's box and leaves error empty. True when it ran. */
    bool evaluateKeepingError(const std::string& text, const std::string& name, std::string& error);

    /** Evaluates every file of folder (a path ending with "/") up to maxDepth (0: the folder
        only, negative: any depth) whose extension is exactly ".js", in the order the file
        system lists them; zlib-compressed files are inflated. Each failing file shows its own
        box; the others still run. */
    void runAllScriptsInFolder(FileSystem& fileSystem, const std::string& folder, int maxDepth);

    /** Script "createTimer": a timer with that code and interval, scheduled at once. */
    JsTimer* createTimer(const char* code, std::int32_t ms);

    /** The owner's main timer (100 ms). */
    [[nodiscard]] Tolvane::MainTimer& getMainTimer() noexcept { return *mainTimer; }
    /** Live script timers of the owner. */
    [[nodiscard]] std::size_t getNumTimers() const noexcept { return timers.size(); }

    /** Heaps made from now on hold at most bytes (0: no limit; allocation beyond it fails with
        a script RangeError). */
    void setHeapMemoryLimit(std::size_t bytes);
    /** The budget of the heap (made with every heap), or null before the first heap. */
    [[nodiscard]] ScriptHeapBudget* getHeapBudget() noexcept { return budget.get(); }

    /** The time of each entry and the heap's bytes (the bytes take effect with the next heap);
        the stops remembered so far are forgotten. */
    void setLimits(const ScriptLimits& value);
    [[nodiscard]] const ScriptLimits& getLimits() const noexcept { return limits; }
    /** The limits owners made from now on start with (the tools' flags, the tests' short ones). */
    static void setDefaultLimits(const ScriptLimits& value);
    [[nodiscard]] static ScriptLimits getDefaultLimits();
    /** Scripts stopped at their limits so far, process-wide (a tool's exit status). */
    [[nodiscard]] static int getNumStoppedScripts() noexcept;

    /** The title of "alert" boxes, process-wide: "Zintra" until an engine start replaces it. */
    static void setAlertTitle(std::string title);
    [[nodiscard]] static std::string getAlertTitle();
    /** Longest "sleep" a script may ask for, in ms (default: no limit beyond int32); a sleep
        never outlasts the entry's deadline either. */
    static void setMaxSleepMs(std::int32_t ms) noexcept;

    /** Gathers the "Script Error" boxes of one load, whose module scripts run after it: from
        beginErrorGathering to the matching endErrorGathering the first maxGatheredErrors errors
        are kept and each later one goes to standard error at once; the end shows one box with
        the count and those kept (a single error shows its own box, as without gathering). A
        state of hundreds of failing module scripts otherwise opens a box for each. Nests: the
        outermost end shows the box; destroying the heap ends the gathering. Main thread only. */
    void beginErrorGathering() noexcept { ++gatherDepth; }
    void endErrorGathering();
    /** Errors a gathered box names; the others are counted. */
    static constexpr std::size_t maxGatheredErrors = 4;
    /** Bytes of one error a gathered box shows at most. */
    static constexpr std::size_t maxGatheredErrorBytes = 240;

protected:
    /** Shows a script's error in a "Script Error" box, or gathers it (see beginErrorGathering). */
    virtual void reportScriptError(const std::string& message);
    /** The text of the value on top of ctx's stack, which the text replaces there. */
    [[nodiscard]] static std::string valueText(duk_context* ctx);
    /** The same for a thrown value: an error of the native depth or stack limit is named in
        words ("calls nested too deep"), where the depth limit left it the bare "Error". */
    [[nodiscard]] static std::string errorText(duk_context* ctx);

private:
    std::string evaluateEntry(const char* text, std::size_t length, bool silent, const std::string& name, bool* failed,
                              std::string* error);
    void endTimers() noexcept;
    /** The time an entry starting at now gets: the limit halved for each stop remembered. */
    [[nodiscard]] std::chrono::milliseconds entryTime(std::chrono::steady_clock::time_point now);

    duk_context* context = nullptr;
    std::unique_ptr<ScriptHeapBudget> budget;
    ScriptLimits limits;
    ScriptEntry* activeEntry = nullptr;
    std::vector<JsTimer*> timers;
    std::unique_ptr<Tolvane::MainTimer> mainTimer;
    /** When entries of the last minute were stopped, oldest first. */
    std::vector<std::chrono::steady_clock::time_point> recentStops;
    int gatherDepth = 0;
    std::vector<std::string> gatheredErrors; ///< the first errors of the gathering
    std::size_t gatheredCount = 0;           ///< every error of the gathering
};
} // namespace Znt
