#pragma once

#include "engine/script/ScriptBinding.h"
#include "kernel/MainTimer.h"

#include <duktape.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Znt
{
class FileSystem;

/** Limits of a script heap made with a budget: the bytes it may hold, and the time its code may
    run until. Past the deadline the heap gets no more memory, so code that allocates as it runs
    ends at its next allocation; builds whose Duktape checks an execution timeout (such as the
    fuzz target's) also end code that does not. The heap's allocator and timeout check read it
    through the heap's user data. */
struct ScriptHeapBudget
{
    std::size_t limitBytes = 0; ///< 0: no limit
    std::size_t usedBytes = 0;
    std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();

    /** True once the deadline has passed (the allocator, and the timeout check of a Duktape that
        has one). Reads no clock while there is no deadline. */
    [[nodiscard]] bool expired() const noexcept
    {
        return deadline != std::chrono::steady_clock::time_point::max() && std::chrono::steady_clock::now() >= deadline;
    }
};

/** Owner of one script heap and of a 100 ms main timer on which its script timers run; the
    first base of the engine object, which extends the heap with the engine's API.

    The heap holds the globals "alert", "alertEx", "debug" and "sleep", the timer class and the
    method "createTimer" of the owner's class. Script failures never leave the owner: evaluation
    reports them in a "Script Error" box and gives an empty result.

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
        /** Takes effect at the next firing. */
        void setCode(std::string text) { code = std::move(text); }
        [[nodiscard]] std::int32_t getMs() const noexcept { return ms; }
        /** Changes the interval of the scheduled call at once; a negative value never fires. */
        void setMs(std::int32_t value);

    private:
        friend class DukglueContextOwner;
        bool fire(void*& userData);
        /** Ends the call and frees the timer now, or after the firing in progress. */
        void end();

        Tolvane::MainTimer::CallID call;
        std::int32_t ms;
        std::string code;
        DukglueContextOwner* owner;
        bool firing = false;
        bool ended = false;
    };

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
    /** The budget of heaps made with a limit, or null. */
    [[nodiscard]] ScriptHeapBudget* getHeapBudget() noexcept { return budget.get(); }

    /** The title of "alert" boxes, process-wide: "Zintra" until an engine start replaces it. */
    static void setAlertTitle(std::string title);
    [[nodiscard]] static std::string getAlertTitle();
    /** Longest "sleep" a script may ask for, in ms (default: no limit beyond int32). */
    static void setMaxSleepMs(std::int32_t ms) noexcept;

private:
    void endTimers() noexcept;

    duk_context* context = nullptr;
    std::unique_ptr<ScriptHeapBudget> budget;
    std::vector<JsTimer*> timers;
    std::unique_ptr<Tolvane::MainTimer> mainTimer;
};
} // namespace Znt
