#include "engine/script/DukglueContextOwner.h"

#include "engine/content/PhysicalFileSystem.h"
#include "kernel/Zlib.h"
#include "tests/engine/content/ContentTestSupport.h"
#include "tests/support/BoundedWait.h"
#include "tests/support/ManualTimer.h"
#include "tests/support/RecordingAlerts.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

using namespace Znt;
using namespace std::chrono_literals;

namespace
{
class ScriptHost : public ::testing::Test
{
protected:
    void SetUp() override
    {
        owner = std::make_unique<DukglueContextOwner>();
        owner->createContext();
        ASSERT_NE(owner->getContext(), nullptr);
        ScriptBinding::registerGlobalObject(owner->getContext(), "plugin", owner.get());
    }

    std::string eval(const std::string& code) { return owner->evaluate(code); }
    std::int64_t number(const std::string& code) { return std::stoll(eval(code)); }

    /** Messages of the "Script Error" boxes shown so far. */
    std::vector<std::string> scriptErrors() const
    {
        std::vector<std::string> messages;
        for (const auto& a : alerts.alerts())
            if (a.title == "Script Error")
                messages.push_back(a.message);
        return messages;
    }

    V3Test::RecordingAlerts alerts;
    V3Test::ManualTimer pump; // before the owner: its main timer runs on this pump
    std::unique_ptr<DukglueContextOwner> owner;
};
} // namespace

// Evaluation ----

TEST_F(ScriptHost, EvaluationGivesTheCompletionValueOrAnEmptyResultWithABox)
{
    duk_context* ctx = owner->getContext();
    const duk_idx_t top = duk_get_top(ctx);
    EXPECT_EQ(eval("1+1"), "2");
    EXPECT_EQ(eval("undefined"), "undefined");
    EXPECT_EQ(eval(""), "undefined");
    EXPECT_EQ(eval("''"), "");
    EXPECT_TRUE(alerts.alerts().empty());

    EXPECT_EQ(eval("throw new Error('x')"), "");
    EXPECT_EQ(eval("this is not script"), "");
    EXPECT_EQ(owner->evaluate("throw 1", 7, true), "");
    const auto errors = scriptErrors();
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0], "Error: x");
    EXPECT_EQ(errors[1].rfind("SyntaxError", 0), 0u) << errors[1];
    EXPECT_EQ(alerts.alerts()[0].level, Tolvane::Platform::AlertLevel::note);
    EXPECT_EQ(duk_get_top(ctx), top);

    const std::string withNul("'a\0b'.length", 12);
    EXPECT_EQ(eval(withNul), "3");
}

TEST_F(ScriptHost, WithoutAHeapNothingRunsAndNothingIsShown)
{
    owner->destroyContext();
    EXPECT_EQ(owner->getContext(), nullptr);
    EXPECT_EQ(eval("throw new Error('x')"), "");
    EXPECT_EQ(alerts.count(), 0u);
    owner->destroyContext(); // twice: nothing
}

TEST_F(ScriptHost, GlobalsShowBoxesAndCheckTheirArguments)
{
    DukglueContextOwner::setAlertTitle("Zintra");
    eval("alert('hello')");
    alerts.queueAnswers({2});
    EXPECT_EQ(eval("alertEx('T', 'M', ['a', 'b', 'c', 'd'], 7)"), "2");
    EXPECT_EQ(eval("alertEx('T', 'M', ['a'], 2)"), "0");
    const auto shown = alerts.alerts();
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0].title, "Zintra");
    EXPECT_EQ(shown[0].message, "hello");
    EXPECT_EQ(shown[1].buttons, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(shown[1].level, Tolvane::Platform::AlertLevel::note);
    EXPECT_EQ(shown[2].level, Tolvane::Platform::AlertLevel::stop);
    alerts.clear();

    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(eval("sleep(0); sleep(-5); debug('x'); 'done'"), "done");
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);

    const std::pair<const char*, const char*> refused[] = {
        {"sleep('x')", "Error: Argument 0: expected int32_t, got string"},
        {"alert(1)", "Error: Argument 0: expected string, got number"},
        {"debug()", "Error: Argument 0: expected string, got undefined"},
        {"alertEx('T', 'M', 'a', 0)", "TypeError: Argument 2: expected array, got string"},
        {"plugin.createTimer(5, 0)", "Error: Argument 0: expected string, got number"},
    };
    for (const auto& [code, message] : refused)
    {
        alerts.clear();
        EXPECT_EQ(eval(code), "") << code;
        EXPECT_EQ(scriptErrors(), std::vector<std::string>{message}) << code;
    }
}

TEST_F(ScriptHost, AHeapMemoryLimitTurnsRunawayScriptsIntoErrors)
{
    owner->destroyContext();
    owner->setHeapMemoryLimit(4u << 20);
    owner->createContext();
    ASSERT_NE(owner->getContext(), nullptr);
    EXPECT_EQ(eval("var a = []; while (true) a.push('grow' + a.length); 1"), "");
    ASSERT_EQ(scriptErrors().size(), 1u);
    // The box names the stopped script and the limit it reached.
    EXPECT_NE(scriptErrors()[0].find("var a = []; while (true) a.push("), std::string::npos) << scriptErrors()[0];
    EXPECT_NE(scriptErrors()[0].find("its heap reached its limit of 4 MiB"), std::string::npos) << scriptErrors()[0];
    EXPECT_EQ(eval("a = null; 1+1"), "2");
    EXPECT_LE(owner->getHeapBudget()->usedBytes, 4u << 20);
}

// A timer's code is copied out of the heap: a loop making timers of a large code once held
// gigabytes of them in one entry. Their bytes count against the heap's limit while they live.
TEST_F(ScriptHost, TimersCodeCountsAgainstTheHeapLimit)
{
    owner->destroyContext();
    owner->setHeapMemoryLimit(16u << 20);
    owner->createContext();
    ASSERT_NE(owner->getContext(), nullptr);
    ScriptBinding::registerGlobalObject(owner->getContext(), "plugin", owner.get());
    eval("var s = 'x'; for (var i = 0; i < 20; i++) s += s; var big = s + s + s; var t = [];"); // 1 and 3 MiB
    const std::string made = eval("var error = '';"
                                  "try { for (var i = 0; i < 64; i++) t.push(plugin.createTimer(s, 100000)); }"
                                  "catch (e) { error = String(e); } t.length + ' ' + error");
    const int count = std::stoi(made);
    EXPECT_GE(count, 6) << made;
    EXPECT_LT(count, 12) << made;
    EXPECT_NE(made.find("passes the script heap's limit"), std::string::npos) << made;
    // A code rewritten past the limit stays as it was.
    EXPECT_EQ(eval("t.pop().abort(); try { t[0].code = big; 'written' } catch (e) { t[0].code.length }"), "1048576");
    // Ended timers and rewritten codes give their bytes back.
    EXPECT_EQ(eval("t[0].code = 'tick()'; t.forEach(function(x) { x.abort(); }); t = [];"
                   "for (var i = 0; i < 8; i++) t.push(plugin.createTimer(s, 100000)); t.length"),
              "8");
    EXPECT_LE(owner->getHeapBudget()->usedBytes + owner->getHeapBudget()->nativeBytes, std::size_t{16} << 20);
}

// A script that builds ever longer strings between the interpreter's rare timeout checks once
// ran for seconds past its deadline; it ends at its first large allocation after the deadline.
TEST_F(ScriptHost, PastItsDeadlineAHeapGetsNoMoreMemory)
{
    owner->destroyContext();
    ScriptLimits limits;
    limits.time = 1ms;
    limits.heapBytes = 4u << 20;
    owner->setLimits(limits);
    owner->createContext();
    ASSERT_NE(owner->getContext(), nullptr);
    // The wait runs the entry past its deadline before the strings grow.
    EXPECT_EQ(eval("var t0 = Date.now(); while (Date.now() - t0 < 5) {}"
                   "var s = 'x'; for (var i = 0; i < 20; i++) s = s + s; s.length"),
              "");
    ASSERT_EQ(scriptErrors().size(), 1u);
    EXPECT_NE(scriptErrors()[0].find("ran past its limit of 0.001 s"), std::string::npos) << scriptErrors()[0];
    limits.time = 10s;
    owner->setLimits(limits);
    EXPECT_EQ(eval("var t = 'x'; for (var i = 0; i < 20; i++) t = t + t; t.length"), "1048576");
}

// Scripts that never end: each is stopped at its limits with one box that names it and says
// how long it ran, and the heap goes on working. The limits are short so the test stays fast.
TEST_F(ScriptHost, ScriptsThatNeverEndAreStoppedWithABoxNamingThem)
{
    owner->destroyContext();
    ScriptLimits limits;
    limits.time = 200ms;
    limits.heapBytes = 8u << 20;
    owner->setLimits(limits);
    owner->createContext();
    ScriptBinding::registerGlobalObject(owner->getContext(), "plugin", owner.get());
    // The allocator gets time enough to meet its heap limit first.
    const struct
    {
        const char* what;
        const char* code;
        std::chrono::milliseconds time;
        const char* why;
    } cases[] = {
        {"an endless loop", "while (true) {}", 200ms, "ran past its limit of 0.2 s"},
        {"a loop that catches", "for (;;) { try { while (true) {} } catch (e) {} }", 200ms, "ran past its limit of 0.2 s"},
        {"an endless allocator", "var a = [], s = 'x'; while (true) { s = s + s; a.push(s); }", 15s,
         "its heap reached its limit of 8 MiB"},
        {"a wait", "sleep(100000000)", 200ms, "ran past its limit of 0.2 s"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        alerts.clear();
        limits.time = c.time;
        owner->setLimits(limits);
        {
            V3Test::HangGuard guard(std::string("the script with ") + c.what);
            EXPECT_EQ(owner->evaluate(c.code, std::strlen(c.code), false, c.what), "");
        }
        const std::vector<std::string> errors = scriptErrors();
        ASSERT_EQ(errors.size(), 1u);
        const std::string& message = errors[0];
        EXPECT_EQ(message.rfind(std::string("Script \"") + c.what + "\" was stopped after ", 0), 0u) << message;
        EXPECT_NE(message.find(c.why), std::string::npos) << message;
        EXPECT_EQ(eval("a = null; 1+1"), "2") << "the heap works after the stop";
    }

    // A timer whose code never ends is stopped the same way and ends.
    alerts.clear();
    limits.time = 200ms;
    owner->setLimits(limits);
    eval("plugin.createTimer('while (true) {}', 0)");
    {
        V3Test::HangGuard guard("the endless timer");
        pump.advance(300ms);
    }
    ASSERT_EQ(scriptErrors().size(), 1u);
    EXPECT_EQ(scriptErrors()[0].rfind("Script \"timer while (true) {}\" was stopped after ", 0), 0u) << scriptErrors()[0];
    EXPECT_EQ(owner->getNumTimers(), 0u);
}

// Endless entries one after another, as a state whose every module carries a script queues
// them, or timers a loop made: each once took the whole limit, so a state of 256 modules held
// the host for 21 minutes. Each stop halves the time of the entries after it, and a stopped
// timer ends the heap's other timers.
TEST_F(ScriptHost, EndlessEntriesInARowShareTheTimeOfTwo)
{
    ScriptLimits limits;
    limits.time = 400ms;
    owner->setLimits(limits);
    constexpr int entries = 10;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < entries; ++i)
        EXPECT_EQ(eval("while (true) {}"), "");
    // The entries' limits sum to under twice the first; the slack per entry is for a loaded
    // machine (the fault, each entry taking the whole limit, takes 4 s).
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2 * limits.time + entries * 150ms);
    const std::vector<std::string> errors = scriptErrors();
    ASSERT_EQ(errors.size(), static_cast<std::size_t>(entries));
    EXPECT_NE(errors[0].find("ran past its limit of 0.4 s"), std::string::npos) << errors[0];
    EXPECT_NE(errors[1].find("ran past its limit of 0.2 s"), std::string::npos) << errors[1];
    EXPECT_NE(errors.back().find("ran past its limit of 0.001 s"), std::string::npos) << errors.back();
    EXPECT_EQ(eval("1+1"), "2") << "a short entry still runs";

    alerts.clear();
    owner->setLimits(limits);
    eval("for (var i = 0; i < 50; i++) plugin.createTimer('while (true) {}', 0)");
    ASSERT_EQ(owner->getNumTimers(), 50u);
    {
        V3Test::HangGuard guard("fifty endless timers");
        pump.advance(300ms);
    }
    EXPECT_EQ(scriptErrors().size(), 1u);
    EXPECT_EQ(owner->getNumTimers(), 0u);
    EXPECT_EQ(eval("plugin.createTimer('1', 0) ? 'made' : ''"), "made") << "new timers may be made";
}

// Built-ins that run long stretches in C, where no script instruction reads the deadline: a
// backtracking regular expression ran its 10^9 steps (10 s and more), the default sort of half
// a million numbers 3 s and of a million texts 2 s past a limit of 0.3 s. Each stops within a
// moment of its limit, and the heap goes on working.
TEST_F(ScriptHost, BuiltInsRunningInCStopAtTheDeadline)
{
    ScriptLimits limits;
    limits.time = 300ms;
    owner->setLimits(limits);
    const struct
    {
        const char* what;
        const char* code;
    } cases[] = {
        {"a backtracking regular expression", "/^(a|a)*b$/.test(new Array(41).join('a'))"},
        {"a sort of numbers", "var a = []; for (var i = 0; i < 500000; i++) a.push(i * 7919 % 1000003); a.sort()"},
        {"a sort of texts", "var a = []; for (var i = 0; i < 1000000; i++) a.push(i % 7 ? 'x' : 'y'); a.sort()"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        alerts.clear();
        owner->setLimits(limits); // each case with the whole limit
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(owner->evaluate(c.code, std::strlen(c.code), false, c.what), "");
        EXPECT_LT(std::chrono::steady_clock::now() - start, limits.time + 700ms);
        ASSERT_EQ(scriptErrors().size(), 1u);
        EXPECT_NE(scriptErrors()[0].find("ran past its limit of 0.3 s"), std::string::npos) << scriptErrors()[0];
        EXPECT_EQ(eval("a = null; 1+1"), "2") << "the heap works after the stop";
    }
    // Without the deadline near, the default order is the built-in's: texts compared, undefined
    // values last, holes after them.
    EXPECT_EQ(eval("var s = [3, undefined, 'b', 10, 2, null, , 'a', 1].sort();"
                   "s.length + ' ' + s.join() + ' ' + (s[6] === null) + (7 in s) + (8 in s)"),
              "9 1,10,2,3,a,b,,, truetruefalse");
    EXPECT_EQ(eval("[3, 1, 2].sort(function (x, y) { return y - x; }).join()"), "3,2,1");
}

// The time a user takes to answer is no script's time, so a script asking in a loop kept the
// host asking for ever. Past its sixteenth question an entry gets the default answer unasked.
TEST_F(ScriptHost, AnEntryAsksAtMostSixteenQuestions)
{
    EXPECT_EQ(eval("var n = 0; for (var i = 0; i < 100; i++) n += alertEx('Q', 'Again?', ['Yes', 'No'], 0) === 0 ? 1 : 0; n"),
              "100");
    EXPECT_EQ(alerts.alerts().size(), static_cast<std::size_t>(DukglueContextOwner::ScriptEntry::maxQuestions));
    alerts.clear();
    EXPECT_EQ(eval("alertEx('Q', 'Once more?', ['Yes', 'No'], 0)"), "0");
    EXPECT_EQ(alerts.alerts().size(), 1u) << "the next entry asks again";
    alerts.clear();
    EXPECT_EQ(eval("for (var i = 0; i < 20; i++) alertEx('N', 'Note', ['OK'], 0); 'shown'"), "shown");
    EXPECT_EQ(alerts.alerts().size(), 20u) << "notes wait for nobody and are not counted";
}

TEST_F(ScriptHost, TheTimeAUserTakesToAnswerAQuestionIsNoScriptsTime)
{
    owner->destroyContext();
    ScriptLimits limits;
    limits.time = 200ms;
    owner->setLimits(limits);
    owner->createContext();
    ScriptBinding::registerGlobalObject(owner->getContext(), "plugin", owner.get());

    // A user who thinks twice the scripts' limit before answering; meanwhile the open box lets
    // other script entries run (a timer firing), each with its own deadline.
    struct SlowUser final : Tolvane::Platform::AlertBackend
    {
        int show(const Tolvane::Platform::AlertRequest& request) override
        {
            if (request.buttons.size() < 2)
                return notes.show(request);
            const Tolvane::Platform::ScopedAlertWait waiting;
            if (whileOpen)
                whileOpen();
            std::this_thread::sleep_for(400ms);
            return 1;
        }
        V3Test::RecordingAlerts& notes;
        std::function<void()> whileOpen;
        explicit SlowUser(V3Test::RecordingAlerts& n) : notes(n) {}
    } user(alerts);
    Tolvane::Platform::ScopedAlertBackend scoped(user);

    EXPECT_EQ(eval("var r = alertEx('Warning', 'Overwrite?', ['OK', 'Cancel'], 1); r + 1"), "2");
    EXPECT_TRUE(scriptErrors().empty()) << "the question's wait did not stop the script";

    std::string nested;
    user.whileOpen = [&] {
        const char* code = "while (true) {}";
        nested = owner->evaluate(code, std::strlen(code), false, "timer while the box is open");
    };
    {
        V3Test::HangGuard guard("a script entry while the box is open");
        EXPECT_EQ(eval("var answer = alertEx('Warning', 'Overwrite?', ['OK', 'Cancel'], 1); 'answered ' + answer"), "answered 1");
    }
    const auto errors = scriptErrors();
    ASSERT_EQ(errors.size(), 1u) << "only the endless entry was stopped";
    EXPECT_EQ(errors[0].rfind("Script \"timer while the box is open\" was stopped after ", 0), 0u) << errors[0];

    // The asking script's own clock goes on after the answer.
    alerts.clear();
    user.whileOpen = nullptr;
    {
        V3Test::HangGuard guard("an endless loop after the answer");
        EXPECT_EQ(eval("alertEx('Warning', 'Overwrite?', ['OK', 'Cancel'], 1); while (true) {}"), "");
    }
    EXPECT_EQ(scriptErrors().size(), 1u);
}

// Running a folder ----

TEST_F(ScriptHost, RunsExactlyTheJsFilesOfTheFolderAndReportsEachFailure)
{
    V3Test::TempFolder tmp;
    V3Test::writeFile(tmp / "scripts/main.js", "ran_main = true;");
    V3Test::writeFile(tmp / "scripts/util.js", "ran_util = true;");
    V3Test::writeFile(tmp / "scripts/Main.JS", "ran_upper = true;");
    V3Test::writeFile(tmp / "scripts/notes.txt", "ran_txt = true;");
    V3Test::writeFile(tmp / "scripts/main.js.bak", "ran_bak = true;");
    V3Test::writeFile(tmp / "scripts/lib/x.js", "ran_lib = true;");
    V3Test::writeFile(tmp / "scripts/bad1.js", "throw new Error('one');");
    V3Test::writeFile(tmp / "scripts/bad2.js", "throw new Error('two');");
    std::string packed;
    ASSERT_TRUE(Tolvane::zlibCompress("ran_packed = true;", 18, packed));
    V3Test::writeFile(tmp / "scripts/packed.js", packed);

    PhysicalFileSystem fs(tmp.str());
    owner->runAllScriptsInFolder(fs, "scripts/", 0);
    for (const char* name : {"ran_main", "ran_util", "ran_packed"})
        EXPECT_EQ(eval("typeof " + std::string(name)), "boolean") << name;
    for (const char* name : {"ran_upper", "ran_txt", "ran_bak", "ran_lib"})
        EXPECT_EQ(eval("typeof " + std::string(name)), "undefined") << name;
    auto errors = scriptErrors();
    std::sort(errors.begin(), errors.end());
    EXPECT_EQ(errors, (std::vector<std::string>{"Error: one", "Error: two"}));

    owner->runAllScriptsInFolder(fs, "scripts/", -1);
    EXPECT_EQ(eval("typeof ran_lib"), "boolean");
}

// Timers ----

TEST_F(ScriptHost, TimersFireAtTheFirstPassAfterTheirInterval)
{
    struct Case
    {
        const char* ms;
        int firingsIn1200ms;
    };
    const Case cases[] = {{"250", 4}, {"0", 12}, {"100", 12}, {"-1", 0}, {"1000", 1}};
    for (const auto& c : cases)
    {
        eval(std::string("count = 0; t = plugin.createTimer('count++', ") + c.ms + ")");
        pump.advance(1200ms);
        EXPECT_EQ(number("count"), c.firingsIn1200ms) << "ms " << c.ms;
        eval("t.abort()");
    }
    EXPECT_EQ(owner->getNumTimers(), 0u);
}

TEST_F(ScriptHost, AnEmptyResultEndsTheTimerAndUndefinedKeepsIt)
{
    eval("n = 0; ending = plugin.createTimer(\"n++; ''\", 0);"
         "kept = plugin.createTimer('undefined', 0)");
    EXPECT_EQ(owner->getNumTimers(), 2u);
    pump.advance(300ms);
    EXPECT_EQ(number("n"), 1);
    EXPECT_EQ(owner->getNumTimers(), 1u);
    EXPECT_EQ(eval("kept.ms"), "0");
    // The ended timer's script object no longer reaches it.
    EXPECT_EQ(eval("ending.ms"), "");
    EXPECT_EQ(eval("ending.abort()"), "");
    EXPECT_EQ(scriptErrors(), (std::vector<std::string>{"Error: Invalid native object for 'this'",
                                                         "Error: Invalid native object for 'this'"}));
}

TEST_F(ScriptHost, AnErrorInTheCodeShowsABoxAndEndsTheTimer)
{
    eval("plugin.createTimer(\"throw new Error('late')\", 0)");
    pump.advance(500ms);
    EXPECT_EQ(scriptErrors(), std::vector<std::string>{"Error: late"});
    EXPECT_EQ(owner->getNumTimers(), 0u);
}

TEST_F(ScriptHost, EmptyCodeCallsTickAndAMissingTickRefiresSilently)
{
    eval("t = plugin.createTimer('', 0)");
    pump.advance(300ms);
    EXPECT_EQ(owner->getNumTimers(), 1u);
    EXPECT_EQ(alerts.count(), 0u);

    eval("ticks = 0; t.tick = function() { ticks++; return ticks < 3 ? 'more' : ''; }");
    pump.advance(500ms);
    EXPECT_EQ(number("ticks"), 3);
    EXPECT_EQ(owner->getNumTimers(), 0u);
    EXPECT_EQ(alerts.count(), 0u);
}

TEST_F(ScriptHost, AThrowingTickNeverStarvesTheOtherTimers)
{
    // The failing timer comes first in the pass; the others must still fire at every pass.
    eval("bad = plugin.createTimer('', 0); bad.tick = function() { throw new Error('tick'); };"
         "notString = plugin.createTimer('', 0); notString.tick = function() { return 5; };"
         "count = 0; good = plugin.createTimer('count++', 0)");
    pump.advance(1000ms);
    EXPECT_EQ(number("count"), 10);
    EXPECT_EQ(owner->getNumTimers(), 3u); // the failing ones stay scheduled
    EXPECT_EQ(alerts.count(), 0u);
}

TEST_F(ScriptHost, WritingMsOrCodeTakesEffectAtTheNextFiring)
{
    eval("count = 0; t = plugin.createTimer('count++', 1000)");
    pump.advance(300ms);
    EXPECT_EQ(number("count"), 0);
    eval("t.ms = 0");
    EXPECT_EQ(eval("t.ms"), "0");
    pump.advance(100ms);
    EXPECT_EQ(number("count"), 1);

    eval("t.code = 'count += 10'");
    EXPECT_EQ(eval("t.code"), "count += 10");
    pump.advance(100ms);
    EXPECT_EQ(number("count"), 11);
    EXPECT_EQ(eval("t.ms = 'x'"), "");
    EXPECT_EQ(scriptErrors(), std::vector<std::string>{"Error: Argument 0: expected int32_t, got string"});
}

TEST_F(ScriptHost, AbortInsideItsOwnFiringIsSafe)
{
    eval("fired = 0; t = plugin.createTimer('fired++; t.abort(); t.ms = 5; \\'after\\'', 0);"
         "u = plugin.createTimer('', 0); u.tick = function() { u.abort(); return 'x'; }");
    pump.advance(500ms);
    EXPECT_EQ(number("fired"), 1);
    EXPECT_EQ(owner->getNumTimers(), 0u);
    // The write after abort, inside the firing, already met a detached object.
    EXPECT_EQ(scriptErrors(), std::vector<std::string>{"Error: Invalid native object for 'this'"});
    EXPECT_EQ(eval("u.code"), "");
}

TEST_F(ScriptHost, DestroyingTheHeapEndsItsTimers)
{
    eval("plugin.createTimer('1', 0); plugin.createTimer('', 100)");
    EXPECT_EQ(owner->getNumTimers(), 2u);
    owner->destroyContext();
    EXPECT_EQ(owner->getNumTimers(), 0u);
    pump.advance(500ms);
    EXPECT_EQ(owner->getMainTimer().getNumEntries(), 0u);

    owner->createContext();
    ScriptBinding::registerGlobalObject(owner->getContext(), "plugin", owner.get());
    eval("count = 0; plugin.createTimer('count++', 0)");
    owner.reset(); // destruction with a timer still scheduled
    pump.advance(500ms);
}
