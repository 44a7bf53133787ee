// The sampler's script members as the engine's heaps see them: bound by the module script
// extensions, on a prototype that inherits the oscillator's.

#include "engine/modules/ModuleFactories.h"
#include "engine/registry/ModuleRegistration.h"
#include "engine/sampler/SamplerEngine.h"
#include "engine/script/ScriptBinding.h"
#include "engine/script/api/ModuleScriptApi.h"
#include "kernel/Executionner.h"
#include "kernel/Json.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace
{
struct Deleter
{
    void operator()(Znt::ZntOsc* m) const { m->destroy(); }
};
using OscPtr = std::unique_ptr<Znt::ZntOsc, Deleter>;

struct SamplerScripts : ::testing::Test
{
    void SetUp() override
    {
        Tolvane::IExecutionner::releaseAll();
        Znt::registerAllModules();
        sampler.reset(Znt::OscsFactory::instance()->createPlugin("@Sampler", nullptr, "smp"));
        other.reset(Znt::OscsFactory::instance()->createPlugin("@QuilloOsc", nullptr, "q"));
        ASSERT_NE(sampler, nullptr);
        ASSERT_NE(other, nullptr);
        ctx = duk_create_heap_default();
        ASSERT_NE(ctx, nullptr);
        Znt::registerModuleScriptApi(ctx);
        Znt::scriptPush(ctx, Znt::ModuleRef{sampler.get()});
        duk_put_global_string(ctx, "s");
        Znt::scriptPush(ctx, Znt::ModuleRef{other.get()});
        duk_put_global_string(ctx, "q");
    }
    void TearDown() override
    {
        Znt::ScriptBinding::destroyHeap(ctx);
        sampler.reset();
        other.reset();
        Tolvane::IExecutionner::releaseAll();
    }
    /** The completion value, or "!" followed by the error text. */
    std::string run(const std::string& code)
    {
        const bool ok = duk_peval_lstring(ctx, code.data(), code.size()) == 0;
        std::string text = duk_safe_to_string(ctx, -1);
        duk_pop(ctx);
        return ok ? text : "!" + text;
    }

    OscPtr sampler;
    OscPtr other;
    duk_context* ctx = nullptr;
};

TEST_F(SamplerScripts, MembersAnswerOnAPrototypeInheritingTheOscillators)
{
    EXPECT_EQ(run("Object.getPrototypeOf(Object.getPrototypeOf(s)) === Object.getPrototypeOf(q)"), "true");
    EXPECT_EQ(run("typeof q.getSampleStart"), "undefined") << "other oscillators do not get the sampler's members";
    EXPECT_EQ(run("s.getParameterName(3)"), "Level") << "the module members still answer";

    struct Case
    {
        const char* code;
        const char* expected;
    };
    const Case cases[] = {
        {"s.multisample", ""},
        {"s.multisample = '<ABCD>:multisamples/Keys.zntm'; s.multisample", "<ABCD>:multisamples/Keys.zntm"},
        {"s.numRegions", "0"},
        {"s.baseKeyMode", "0"},
        {"s.baseKeyMode = 2; s.baseKeyMode", "2"},
        {"s.getRegion(0)", "null"},
        {"s.audition({note: 60})", "false"},
        {"s.audition()", "false"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(run(c.code), c.expected) << c.code;

    picojson::value state;
    sampler->getState(state);
    EXPECT_EQ(Tolvane::Json::getString(state, "multisample", ""), "<ABCD>:multisamples/Keys.zntm");
    EXPECT_EQ(Tolvane::Json::getInt(state, "baseKeyMode", -1), 2);
}

TEST_F(SamplerScripts, RegionMembersRaiseAnErrorNamingThemselves)
{
    const char* const calls[][2] = {
        {"getSampleStart", "s.getSampleStart(0)"},
        {"setSampleStart", "s.setSampleStart(0, 100)"},
        {"getSampleEnd", "s.getSampleEnd(0)"},
        {"setSampleEnd", "s.setSampleEnd(0, 100)"},
        // Frames no integer holds reach the member as well (their cast was undefined).
        {"setSampleStart", "s.setSampleStart(0, 1e300)"},
        {"setSampleEnd", "s.setSampleEnd(0, NaN)"},
        {"addRegion", "s.addRegion({lo: 0, hi: 127})"},
    };
    for (const auto& [member, code] : calls)
    {
        const std::string result = run(code);
        EXPECT_EQ(result.rfind("!Error", 0), 0u) << code << " -> " << result;
        EXPECT_NE(result.find(member), std::string::npos) << result;
        EXPECT_NE(result.find("no regions"), std::string::npos) << result;
    }
    // A script catches it like any other error, and the module is unchanged.
    EXPECT_EQ(run("try { s.addRegion({}); 'no' } catch (e) { e instanceof Error ? 'caught' : 'odd' }"), "caught");
    EXPECT_EQ(run("s.numRegions = 4"), "!TypeError: Property does not have getter or setter.");
    EXPECT_EQ(run("s.numRegions"), "0");
}
} // namespace
