#include "engine/script/DukglueContextOwner.h"

#include "engine/content/FileSystem.h"
#include "kernel/AlertBoxes.h"
#include "kernel/NumberText.h"
#include "platform/base/TextBlanks.h"
#include "platform/os/Alerts.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <stdexcept>
#include <thread>
#include <utility>

namespace Znt
{
namespace
{
std::string& alertTitle()
{
    static std::string title = "Zintra";
    return title;
}

std::atomic<std::int32_t> maxSleepMs{std::numeric_limits<std::int32_t>::max()};

ScriptLimits& defaultLimits()
{
    static ScriptLimits limits;
    return limits;
}

// The budget of the entry running now (main thread), so "sleep" ends at its deadline.
ScriptHeapBudget* runningBudget = nullptr;

// The outermost entries running now, oldest first (main thread).
std::vector<DukglueContextOwner::ScriptEntry*> runningEntries;

/** What a pause took from one entry, given back when the user has answered. */
struct PausedEntry
{
    DukglueContextOwner::ScriptEntry* entry;
    std::chrono::steady_clock::duration left; ///< time to the deadline; max for none
    bool limitReached;
};
/** One wait's pause: the entries it stopped and the budget that was running. */
struct Pause
{
    std::vector<PausedEntry> entries;
    ScriptHeapBudget* running;
};
std::vector<Pause> pauses;

/** Every owner's live heap (main thread), so a call that holds only the heap finds its limits. */
std::vector<std::pair<duk_context*, DukglueContextOwner*>>& heapOwners()
{
    static std::vector<std::pair<duk_context*, DukglueContextOwner*>> owners;
    return owners;
}

/** The script clocks stop while an alert box waits for the user. */
class AnswerWaits final : public Tolvane::Platform::AlertWaitListener
{
public:
    void waitBegins() override { DukglueContextOwner::ScriptEntry::pauseRunning(); }
    void waitEnds() override { DukglueContextOwner::ScriptEntry::resumePaused(); }
};

void listenToAnswerWaits()
{
    static AnswerWaits waits;
    static const bool installed = (Tolvane::Platform::setAlertWaitListener(&waits), true);
    (void)installed;
}

std::atomic<int> stoppedScripts{0};

/** Seconds with at most three decimals, trailing zeros cut: "5", "0.25". */
std::string seconds(double value)
{
    std::string text;
    Tolvane::appendFixed(text, value, 3);
    while (!text.empty() && text.back() == '0')
        text.pop_back();
    if (!text.empty() && text.back() == '.')
        text.pop_back();
    return text;
}

/** The name of an evaluated text: its first line, cut short. */
std::string nameOfText(const char* text, std::size_t length)
{
    std::size_t start = 0;
    while (start < length && Tolvane::isBlank(text[start]))
        ++start;
    std::size_t end = start;
    while (end < length && text[end] != '\n' && text[end] != '\r' && end - start < 60)
        ++end;
    std::string name(text + start, end - start);
    if (end < length && text[end] != '\n' && text[end] != '\r')
        name += "...";
    return name;
}

// Script globals ----

void scriptAlert(const char* message) { Tolvane::showAlert(alertTitle().c_str(), message, 0, false); }

std::int32_t scriptAlertEx(const char* title, const char* message, std::vector<std::string> buttons,
                           std::int32_t level)
{
    // An empty list shows the platform's single "OK" button.
    const unsigned boxLevel = level >= 0 && level <= 2 ? static_cast<unsigned>(level) : 0u;
    if (buttons.size() > 1 && !DukglueContextOwner::ScriptEntry::mayAsk())
        return Tolvane::Platform::kAlertDefaultButton;
    return Tolvane::showAlertWithButtons(title, message, boxLevel, buttons);
}

void scriptDebug(const char*) {}

void scriptSleep(std::int32_t ms)
{
    const std::int32_t wait = std::min(ms, maxSleepMs.load(std::memory_order_relaxed));
    if (wait <= 0)
        return;
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait);
    const bool cut = runningBudget != nullptr && runningBudget->deadline < until;
    if (cut)
        until = runningBudget->deadline;
    std::this_thread::sleep_until(until);
    // A wait the deadline cut short is the script running out of time.
    if (cut)
        throw std::range_error("execution timeout");
}

// Budgeted allocation: every block carries its size in front, so frees and reallocations
// keep the heap's byte count exact.
constexpr std::size_t kHeader = 16;

// Duktape answers every refused allocation with up to ten full collections. Refusing the small
// blocks that making an error and unwinding the stack need would turn one stop into seconds of
// collections over a full heap, so small blocks keep a reserve past the byte limit and past the
// deadline (where the time check ends the code); large ones (a string that keeps doubling) are
// refused at once. The time check runs only every 256k instructions, and each can copy a whole
// string, so past the deadline only the blocks an error needs pass: a string that grows by a few
// characters at a time would otherwise copy gigabytes before the check comes.
constexpr std::size_t kSmallBlock = 64 * 1024;
constexpr std::size_t kSmallBlockPastDeadline = 4 * 1024;
constexpr std::size_t kReserveBytes = std::size_t{1} << 20;

/** Whether the heap may grow by bytes now. */
bool mayGrow(ScriptHeapBudget& b, std::size_t bytes)
{
    const bool small = bytes <= kSmallBlock;
    const std::size_t used = b.usedBytes + b.nativeBytes;
    if (b.limitBytes != 0 && bytes > b.limitBytes - std::min(b.limitBytes, used))
    {
        b.limitReached = true;
        if (!small || used + bytes > b.limitBytes + kReserveBytes)
            return false;
    }
    return bytes <= kSmallBlockPastDeadline || !b.expired();
}

void* budgetAlloc(void* data, duk_size_t size)
{
    auto* b = static_cast<ScriptHeapBudget*>(data);
    if (!mayGrow(*b, size))
        return nullptr;
    auto* block = static_cast<unsigned char*>(std::malloc(size + kHeader));
    if (block == nullptr)
        return nullptr;
    std::memcpy(block, &size, sizeof(size));
    b->usedBytes += size;
    return block + kHeader;
}

void budgetFree(void* data, void* pointer)
{
    if (pointer == nullptr)
        return;
    auto* b = static_cast<ScriptHeapBudget*>(data);
    auto* block = static_cast<unsigned char*>(pointer) - kHeader;
    duk_size_t size;
    std::memcpy(&size, block, sizeof(size));
    b->usedBytes -= size;
    std::free(block);
}

void* budgetRealloc(void* data, void* pointer, duk_size_t size)
{
    if (pointer == nullptr)
        return budgetAlloc(data, size);
    if (size == 0)
    {
        budgetFree(data, pointer);
        return nullptr;
    }
    auto* b = static_cast<ScriptHeapBudget*>(data);
    auto* block = static_cast<unsigned char*>(pointer) - kHeader;
    duk_size_t old;
    std::memcpy(&old, block, sizeof(old));
    if (size > old && !mayGrow(*b, size - old))
        return nullptr;
    auto* grown = static_cast<unsigned char*>(std::realloc(block, size + kHeader));
    if (grown == nullptr)
        return nullptr;
    std::memcpy(grown, &size, sizeof(size));
    b->usedBytes = b->usedBytes - old + size;
    return grown + kHeader;
}
} // namespace

// JsTimer ----

DukglueContextOwner::JsTimer::JsTimer(DukglueContextOwner& o, std::string text, std::int32_t interval)
    : ms(interval), owner(&o)
{
    hold(text.size());
    code = std::move(text);
}

DukglueContextOwner::JsTimer::~JsTimer()
{
    call.cancel();
    if (owner != nullptr)
    {
        releaseHeld();
        auto& list = owner->timers;
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
    }
}

void DukglueContextOwner::JsTimer::setCode(std::string text)
{
    const std::size_t before = held;
    hold(text.size());
    if (owner != nullptr)
        if (ScriptHeapBudget* b = owner->budget.get())
            b->releaseNative(before);
    held -= before;
    code = std::move(text);
}

void DukglueContextOwner::JsTimer::hold(std::size_t bytes)
{
    ScriptHeapBudget* b = owner != nullptr ? owner->budget.get() : nullptr;
    if (b == nullptr)
        return;
    if (!b->holdNative(bytes))
        throw std::runtime_error("the timer's code of " + std::to_string(bytes) + " bytes passes the script heap's limit");
    held += bytes;
}

void DukglueContextOwner::JsTimer::releaseHeld() noexcept
{
    if (owner != nullptr)
        if (ScriptHeapBudget* b = owner->budget.get())
            b->releaseNative(held);
    held = 0;
}

void DukglueContextOwner::JsTimer::setMs(std::int32_t value)
{
    ms = value;
    call.setInterval(static_cast<unsigned>(value));
}

void DukglueContextOwner::JsTimer::abort() { end(); }

void DukglueContextOwner::JsTimer::end()
{
    call.cancel();
    if (firing)
    {
        // The firing in progress frees the timer when it returns; scripts lose it now.
        ended = true;
        detachFromScripts();
        return;
    }
    delete this;
}

bool DukglueContextOwner::JsTimer::fire(void*&)
{
    firing = true;
    std::string result;
    bool failed = false;
    bool stopped = false;
    {
        ScriptEntry entry(*owner, code.empty() ? std::string("timer tick()") : "timer " + nameOfText(code.data(), code.size()));
        try
        {
            if (!code.empty())
            {
                const std::string text = code; // the script may rewrite "code" while it runs
                result = owner->evaluate(text);
            }
            else if (duk_context* ctx = owner->getContext())
                result = ScriptBinding::pcallMethod<std::string>(ctx, this, "tick");
            else
                failed = true; // no heap: nothing to call, like a missing "tick"
        }
        catch (...)
        {
            // A failing "tick" is dropped here, per call, so the pass goes on to the other timers.
            failed = true;
        }
        entry.setFailed(failed || result.empty());
        stopped = entry.stopped();
    }
    // A timer stopped for its limits ends: it would take the host's time again at every firing.
    // So do the heap's other timers (this one, still firing, is freed below): a script may have
    // made thousands of the same kind.
    if (stopped && owner != nullptr)
        owner->endTimers();
    firing = false;
    if (ended || stopped || (!failed && result.empty()))
    {
        delete this;
        return false;
    }
    return true;
}

// ScriptEntry ----

DukglueContextOwner::ScriptEntry::ScriptEntry(DukglueContextOwner& o, std::string entryName)
    : owner(o), name(std::move(entryName)), start(std::chrono::steady_clock::now())
{
    if (owner.activeEntry != nullptr)
        return;
    outermost = true;
    owner.activeEntry = this;
    runningEntries.push_back(this);
    if (ScriptHeapBudget* b = owner.budget.get())
    {
        b->limitReached = false;
        limit = owner.entryTime(start);
        b->deadline = limit.count() > 0 ? start + limit : std::chrono::steady_clock::time_point::max();
        previousBudget = runningBudget;
        runningBudget = b;
    }
}

bool DukglueContextOwner::ScriptEntry::stopped() const noexcept
{
    const ScriptHeapBudget* b = owner.budget.get();
    return b != nullptr && (b->expired() || (callFailed && b->limitReached));
}

DukglueContextOwner::ScriptEntry::~ScriptEntry()
{
    if (!outermost)
        return;
    std::erase(runningEntries, this);
    const bool wasStopped = stopped();
    ScriptHeapBudget* b = owner.budget.get();
    const bool pastTime = b != nullptr && b->expired();
    owner.activeEntry = nullptr;
    if (b != nullptr)
    {
        b->deadline = std::chrono::steady_clock::time_point::max();
        b->limitReached = false;
    }
    if (b != nullptr)
        runningBudget = previousBudget;
    if (!wasStopped)
        return;
    stoppedScripts.fetch_add(1, std::memory_order_relaxed);
    const auto now = std::chrono::steady_clock::now();
    owner.recentStops.push_back(now);
    if (owner.recentStops.size() > 64) // far more than halve the limit to its floor
        owner.recentStops.erase(owner.recentStops.begin());
    if (quiet)
        return;
    const double ran = std::chrono::duration<double>(now - start).count();
    std::string message = "Script \"" + name + "\" was stopped after " + seconds(ran) + " s: ";
    if (pastTime)
        message += "it ran past its limit of " + seconds(static_cast<double>(limit.count()) / 1000.0) + " s";
    else
        message += "its heap reached its limit of " + std::to_string((b->limitBytes + (1u << 20) - 1) >> 20) + " MiB";
    try
    {
        owner.reportScriptError(message);
    }
    catch (...)
    {
        // An alert backend that fails must not take the host with it.
    }
}

bool DukglueContextOwner::ScriptEntry::mayAsk() noexcept
{
    // The entry running now is the last one made (one made while a box waits runs on top).
    return runningEntries.empty() || ++runningEntries.back()->questions <= maxQuestions;
}

void DukglueContextOwner::ScriptEntry::pauseRunning()
{
    using Clock = std::chrono::steady_clock;
    const auto now = Clock::now();
    std::vector<PausedEntry> taken;
    for (ScriptEntry* e : runningEntries)
    {
        if (e->paused)
            continue;
        ScriptHeapBudget* b = e->owner.budget.get();
        PausedEntry p{e, Clock::duration::max(), false};
        if (b != nullptr)
        {
            if (b->deadline != Clock::time_point::max())
                p.left = b->deadline > now ? b->deadline - now : Clock::duration::zero();
            p.limitReached = b->limitReached;
            b->deadline = Clock::time_point::max();
        }
        e->paused = true;
        e->owner.activeEntry = nullptr;
        taken.push_back(p);
    }
    pauses.push_back({std::move(taken), runningBudget});
    runningBudget = nullptr;
}

void DukglueContextOwner::ScriptEntry::resumePaused()
{
    using Clock = std::chrono::steady_clock;
    if (pauses.empty())
        return;
    const auto now = Clock::now();
    for (const PausedEntry& p : pauses.back().entries)
    {
        ScriptEntry* e = p.entry;
        e->paused = false;
        e->owner.activeEntry = e;
        if (ScriptHeapBudget* b = e->owner.budget.get())
        {
            b->deadline = p.left == Clock::duration::max() ? Clock::time_point::max() : now + p.left;
            b->limitReached = p.limitReached;
        }
    }
    runningBudget = pauses.back().running;
    pauses.pop_back();
}

// DukglueContextOwner ----

DukglueContextOwner::DukglueContextOwner()
    : limits(defaultLimits()), mainTimer(std::make_unique<Tolvane::MainTimer>(100))
{
    listenToAnswerWaits();
}

void DukglueContextOwner::setLimits(const ScriptLimits& value)
{
    limits = value;
    recentStops.clear();
    setHeapMemoryLimit(value.heapBytes);
}

void DukglueContextOwner::setDefaultLimits(const ScriptLimits& value) { defaultLimits() = value; }

ScriptLimits DukglueContextOwner::getDefaultLimits() { return defaultLimits(); }

int DukglueContextOwner::getNumStoppedScripts() noexcept { return stoppedScripts.load(std::memory_order_relaxed); }

DukglueContextOwner::~DukglueContextOwner()
{
    destroyContext();
    endTimers();
    mainTimer.reset();
}

void DukglueContextOwner::setAlertTitle(std::string title) { alertTitle() = std::move(title); }

std::string DukglueContextOwner::getAlertTitle() { return alertTitle(); }

void DukglueContextOwner::setMaxSleepMs(std::int32_t ms) noexcept { maxSleepMs.store(ms, std::memory_order_relaxed); }

void DukglueContextOwner::setHeapMemoryLimit(std::size_t bytes)
{
    limits.heapBytes = bytes;
}

void DukglueContextOwner::createContext()
{
    if (context != nullptr)
        return;
    // Every heap counts its bytes and carries the deadline of the entry running in it.
    if (!budget)
        budget = std::make_unique<ScriptHeapBudget>();
    budget->usedBytes = 0;
    budget->limitBytes = limits.heapBytes;
    budget->limitReached = false;
    budget->deadline = std::chrono::steady_clock::time_point::max();
    context = duk_create_heap(budgetAlloc, budgetRealloc, budgetFree, budget.get(), nullptr);
    if (context == nullptr)
        return;
    heapOwners().emplace_back(context, this);
    // The built-in sort compares in C, where the deadline is never read (3 million texts took
    // 7 s). Without a comparator of the script's own it gets this one, the built-in's order
    // (undefined values last, the others by their texts) in script code, which the deadline stops.
    duk_peval_string_noresult(context, "(function (sort) {"
                                       "  Array.prototype.sort = function (comparefn) {"
                                       "    return sort.call(this, comparefn !== undefined ? comparefn : function (x, y) {"
                                       "      x = String(x); y = String(y); return x < y ? -1 : x > y ? 1 : 0;"
                                       "    });"
                                       "  };"
                                       "})(Array.prototype.sort);");

    using namespace ScriptBinding;
    registerFunction(context, "alert", &scriptAlert);
    registerFunction(context, "alertEx", &scriptAlertEx);
    registerFunction(context, "debug", &scriptDebug);
    registerFunction(context, "sleep", &scriptSleep);
    registerMethod(context, "abort", &JsTimer::abort);
    registerProperty<JsTimer>(context, "code", &JsTimer::getCode, &JsTimer::setCode);
    registerProperty<JsTimer>(context, "ms", &JsTimer::getMs, &JsTimer::setMs);
    registerMethod(context, "createTimer", &DukglueContextOwner::createTimer);
}

void DukglueContextOwner::reportScriptError(const std::string& message)
{
    if (gatherDepth == 0)
    {
        Tolvane::showAlert("Script Error", message, 0, false);
        return;
    }
    ++gatheredCount;
    if (gatheredErrors.size() < maxGatheredErrors)
    {
        gatheredErrors.push_back(message);
        return;
    }
    Tolvane::Platform::StandardErrorAlertBackend().show({"Script Error", message, Tolvane::Platform::AlertLevel::note, {"OK"}});
}

void DukglueContextOwner::endErrorGathering()
{
    if (gatherDepth == 0 || --gatherDepth > 0)
        return;
    std::vector<std::string> kept;
    kept.swap(gatheredErrors);
    const std::size_t count = std::exchange(gatheredCount, 0);
    if (count == 0)
        return;
    if (count == 1)
    {
        Tolvane::showAlert("Script Error", kept.front(), 0, false);
        return;
    }
    std::string message = std::to_string(count) + " scripts failed while the sound loaded";
    message += count > kept.size() ? ". The first " + std::to_string(kept.size()) + ":\n" : ":\n";
    for (const std::string& error : kept)
    {
        const std::string shown = Tolvane::cutUtf8(error, maxGatheredErrorBytes);
        message += "\n" + shown + (shown.size() < error.size() ? "..." : "");
    }
    if (count > kept.size())
        message += "\n\nThe other " + std::to_string(count - kept.size()) + " are written to standard error.";
    Tolvane::showAlert("Script Error", message, 0, false);
}

void DukglueContextOwner::destroyContext()
{
    // Errors gathered in a heap that goes are shown now; what runs later runs in another heap.
    if (gatherDepth > 0)
    {
        gatherDepth = 1;
        endErrorGathering();
    }
    if (context == nullptr)
        return;
    endTimers();
    ScriptBinding::invalidateNativeObject(context, this);
    std::erase_if(heapOwners(), [this](const auto& entry) { return entry.first == context; });
    ScriptBinding::destroyHeap(context);
    context = nullptr;
}

DukglueContextOwner* DukglueContextOwner::ownerOf(duk_context* ctx) noexcept
{
    for (const auto& [heap, owner] : heapOwners())
        if (heap == ctx)
            return owner;
    return nullptr;
}

DukglueContextOwner::ContextEntry::ContextEntry(duk_context* ctx, const char* name)
{
    if (DukglueContextOwner* owner = ownerOf(ctx))
        entry.emplace(*owner, name);
}

std::chrono::milliseconds DukglueContextOwner::entryTime(std::chrono::steady_clock::time_point now)
{
    // Endless entries queued by one state (up to 256 modules' scripts) or by one script (a
    // timer a loop made thousands of) each took the whole limit.
    constexpr auto memory = std::chrono::minutes(1);
    std::erase_if(recentStops, [&](std::chrono::steady_clock::time_point t) { return now - t > memory; });
    if (limits.time.count() <= 0)
        return std::chrono::milliseconds(0);
    std::chrono::milliseconds time = limits.time;
    for (std::size_t i = 0; i < recentStops.size() && time > std::chrono::milliseconds(1); ++i)
        time = std::max(time / 2, std::chrono::milliseconds(1));
    return time;
}

void DukglueContextOwner::endTimers() noexcept
{
    // end() may free the timer, which takes it out of the list.
    const std::vector<JsTimer*> live = timers;
    timers.clear();
    for (JsTimer* timer : live)
    {
        timer->releaseHeld();
        timer->owner = nullptr;
        timer->end();
    }
}

std::string DukglueContextOwner::evaluate(const std::string& text) { return evaluate(text.data(), text.size(), false); }

std::string DukglueContextOwner::evaluate(const char* text, std::size_t length, bool silent)
{
    if (text == nullptr)
        return {};
    return evaluate(text, length, silent, nameOfText(text, length));
}

std::string DukglueContextOwner::evaluate(const char* text, std::size_t length, bool silent, const std::string& name)
{
    return evaluate(text, length, silent, name, nullptr);
}

std::string DukglueContextOwner::evaluate(const char* text, std::size_t length, bool silent, const std::string& name,
                                          bool* failed)
{
    return evaluateEntry(text, length, silent, name, failed, nullptr);
}

bool DukglueContextOwner::evaluateKeepingError(const std::string& text, const std::string& name, std::string& error)
{
    error.clear();
    bool failed = true;
    (void)evaluateEntry(text.data(), text.size(), false, name, &failed, &error);
    return !failed;
}

std::string DukglueContextOwner::valueText(duk_context* ctx)
{
    duk_size_t size = 0;
    const char* value = duk_safe_to_lstring(ctx, -1, &size);
    return {value != nullptr ? value : "", value != nullptr ? size : 0};
}

std::string DukglueContextOwner::errorText(duk_context* ctx)
{
    // Read before the text replaces the value: at the native call depth limit the error cannot
    // even be turned into its text (that is a call too) and comes out as the bare "Error"; its
    // kind, read without a call, still tells what stopped the script. The engine's own text for
    // that limit and for the native stack's ("C stack depth limit") says it in the same words.
    const duk_errcode_t code = duk_get_error_code(ctx, -1);
    std::string text = valueText(ctx);
    if (code == DUK_ERR_RANGE_ERROR && (text == "Error" || text.rfind("RangeError: C stack depth limit", 0) == 0))
        text = "RangeError: calls nested too deep (the script engine's limit of native calls)";
    return text;
}

std::string DukglueContextOwner::evaluateEntry(const char* text, std::size_t length, bool silent,
                                               const std::string& name, bool* failed, std::string* error)
{
    std::string result;
    if (failed != nullptr)
        *failed = true;
    duk_context* ctx = context;
    if (ctx == nullptr || text == nullptr)
        return result;
    ScriptEntry entry(*this, name);
    if (failed != nullptr)
        entry.setQuiet(silent);
    try
    {
        const duk_int_t status = duk_peval_lstring(ctx, text, length);
        entry.setFailed(status != DUK_EXEC_SUCCESS);
        if (failed != nullptr)
            *failed = status != DUK_EXEC_SUCCESS || entry.stopped();
        std::string converted = status == DUK_EXEC_SUCCESS ? valueText(ctx) : errorText(ctx);
        duk_pop(ctx);
        if (status == DUK_EXEC_SUCCESS)
            result = std::move(converted);
        else if (!silent && !entry.stopped()) // a stopped script gets the entry's own box
        {
            if (error != nullptr)
                *error = std::move(converted);
            else
                reportScriptError(converted);
        }
    }
    catch (...)
    {
        result.clear();
    }
    return result;
}

void DukglueContextOwner::runAllScriptsInFolder(FileSystem& fileSystem, const std::string& folder, int maxDepth)
{
    std::vector<std::string> files;
    fileSystem.enumerateFiles([&files](const std::string& path) { files.push_back(path); }, folder, maxDepth);
    for (const std::string& relative : files)
    {
        if (std::filesystem::path(relative).extension() != ".js")
            continue;
        const std::string text = fileSystem.readWholeFile(folder + relative, true);
        evaluate(text.data(), text.size(), false, folder + relative);
    }
}

DukglueContextOwner::JsTimer* DukglueContextOwner::createTimer(const char* code, std::int32_t ms)
{
    auto* timer = new JsTimer(*this, code, ms);
    timers.push_back(timer);
    timer->call = mainTimer->scheduleCall(timer, &JsTimer::fire, static_cast<unsigned>(ms), std::string(), nullptr);
    return timer;
}
} // namespace Znt
