// Every method and property of the engine's script objects ("plugin", the instrument, a layer and
// each module kind) called and set with arguments of the wrong type, huge, negative, NaN and
// missing ones: each call ends (a result or a script error), and the engine still answers and
// renders finite samples afterwards.

#include "tests/engine/script/api/ScriptApiFixture.h"

#include "engine/instrument/ZntLayer.h"

#include <cmath>

namespace
{
using namespace ScriptApiTest;

struct SweepFixture : EngineWithModules
{
    /** What the sweep saved in the user data folder (presets, the configuration) goes with it:
        the process's other tests count what they find there. */
    ~SweepFixture()
    {
        Environment::close(engine);
        engine = nullptr;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(env.userData, ec))
            fs::remove_all(entry.path(), ec);
    }
    explicit SweepFixture(const std::string& name) : EngineWithModules(name) {}
};

// The objects swept, as script expressions evaluated afresh before each call (a call may remove
// or rename what an earlier one reached).
constexpr const char* kSubjects[] = {
    "plugin", "plugin.instrument", "plugin.getLayer('L')", "plugin.getModule('fx')", "plugin.getModule('fxL')",
    "plugin.getModule('mod')", "plugin.getModule('chain')",
};

// Calls that would end the sweep's own subjects, or stand for the user's own choices on disk,
// are left for last (they still run once each, at the end).
const char* sweepScript = R"(
var argumentSets = [[], [NaN], [NaN, NaN, NaN, NaN], [1e308, 1e308, 1e308], [-1e9, -1e9, -1e9],
    [Infinity, -Infinity, NaN], [2147483648, -2147483649, 4294967296], ['x', 'y', 'z'], [''],
    [{}, {}], [null, null, null], [undefined, undefined], [[], [1, 2], [null]], [true, false, true],
    [0, NaN, 1e308, 'x', {}, null, -1]];
var assigned = [NaN, 1e308, -1e9, Infinity, 'x', {}, null, undefined, [], true, -1, 2147483648];
function membersOf(o) {
    var names = {};
    for (var p = o; p !== null && p !== Object.prototype && p !== Function.prototype; p = Object.getPrototypeOf(p))
        Object.getOwnPropertyNames(p).forEach(function(n) { if (n !== 'constructor') names[n] = true; });
    return Object.keys(names).sort();
}
function describe(o, n) {
    var p = o;
    while (p !== null && !Object.getOwnPropertyDescriptor(p, n)) p = Object.getPrototypeOf(p);
    return p === null ? undefined : Object.getOwnPropertyDescriptor(p, n);
}
)";

std::string sweepOne(SweepFixture& e, const std::string& subject, const std::string& member)
{
    // One entry a call: the time limit then bounds each call, not the whole sweep.
    return e.eval("var o = " + subject + "; if (o === null || o === undefined) return 'gone';"
                  "var n = '" + member + "'; var d = describe(o, n); if (!d) return 'gone';"
                  "var out = 0;"
                  "if (typeof d.value === 'function') {"
                  "  argumentSets.forEach(function(a) { try { d.value.apply(o, a); out++; } catch (x) { out++; } });"
                  "} else if (d.set) {"
                  "  assigned.forEach(function(v) { try { o[n] = v; out++; } catch (x) { out++; } });"
                  "}"
                  "return 'done ' + out;");
}

bool lastOnes(const std::string& member)
{
    for (const char* last : {"removeModule", "removeLayer", "forget", "loadPreset", "setProgramState", "clear",
                             "removeAllModules", "loadUserPreset", "setSettings", "uid"})
        if (member == last)
            return true;
    return false;
}

TEST(ScriptApiHostileArguments, EveryMemberTakesWrongHugeNaNAndMissingArguments)
{
    SweepFixture e("hostile");
    e.engine->evaluate(sweepScript);
    std::vector<std::pair<std::string, std::string>> late;
    for (const char* subject : kSubjects)
    {
        const std::string names = e.eval("var o = " + std::string(subject) + "; return o ? membersOf(o).join(',') : '';");
        ASSERT_FALSE(names.empty()) << subject;
        std::size_t start = 0;
        while (start < names.size())
        {
            const std::size_t comma = std::min(names.find(',', start), names.size());
            const std::string member = names.substr(start, comma - start);
            start = comma + 1;
            if (lastOnes(member))
            {
                late.emplace_back(subject, member);
                continue;
            }
            const std::string result = sweepOne(e, subject, member);
            EXPECT_TRUE(result.rfind("done", 0) == 0 || result == "gone") << subject << "." << member << ": " << result;
        }
    }
    for (const auto& [subject, member] : late)
        (void)sweepOne(e, subject, member);

    // The engine still answers its scripts and plays.
    EXPECT_EQ(e.eval("return 1 + 1"), "2");
    ASSERT_NE(e.instrument(), nullptr);
    float left[256] = {}, right[256] = {};
    float* outputs[2] = {left, right};
    e.engine->processReplacing(nullptr, outputs, 256);
    for (int i = 0; i < 256; ++i)
        EXPECT_TRUE(std::isfinite(left[i]) && std::isfinite(right[i])) << "sample " << i;
}
} // namespace

namespace
{
TEST(ScriptApiHostileArguments, AnArgumentWhoseGetterRemovesTheCalledObjectFailsTheCall)
{
    // Reading an object or array argument runs the script's getters; one that removes the module
    // whose member is being called must not leave the call running on the freed module.
    const struct
    {
        const char* subject;
        const char* call;
    } cases[] = {
        {"plugin.getModule('fx')", "o.settings = {get a() { plugin.instrument.removeModule('fx'); return 1; }}"},
        {"plugin.getLayer('L')", "o.settings = {get a() { plugin.instrument.removeModule('L'); return 1; }}"},
        {"plugin.getModule('mod')", "o.settings = {toJSON: function() { plugin.instrument.removeModule('mod'); return {}; }}"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.call);
        SweepFixture e("reentrant");
        const std::string result = e.eval(std::string("var o = ") + c.subject + "; " + c.call + "; return 'ran';");
        EXPECT_EQ(result, "Error: Invalid native object for 'this'");
        EXPECT_EQ(e.eval("return 1 + 1"), "2");
        float left[256] = {}, right[256] = {};
        float* outputs[2] = {left, right};
        e.engine->processReplacing(nullptr, outputs, 256);
        for (int i = 0; i < 256; ++i)
            ASSERT_TRUE(std::isfinite(left[i]) && std::isfinite(right[i])) << "sample " << i;
    }
}
} // namespace
