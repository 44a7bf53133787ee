#include "engine/script/ScriptBinding.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

using namespace Znt;
namespace SB = Znt::ScriptBinding;

namespace
{
struct Animal
{
    virtual ~Animal() = default;
    [[nodiscard]] std::int32_t getLegs() const { return legs; }
    void setLegs(std::int32_t value) { legs = value; }
    [[nodiscard]] std::string name() const { return "animal"; }
    std::int32_t legs = 4;
};

struct Dog : Animal
{
    std::string bark() { return "woof"; }
};

struct Stone
{
    [[nodiscard]] std::string kind() const { return "stone"; }
};

struct Tracked : SB::DetachOnFree
{
    std::int32_t value() const { return 7; }
};

/** Echoes what the readers delivered, so a test sees the conversions. */
struct Probe
{
    std::int32_t int32(std::int32_t v) { return v; }
    std::uint32_t uint32(std::uint32_t v) { return v; }
    std::int32_t uint8(std::uint8_t v) { return v; }
    double single(float v) { return v; }
    double real(double v) { return v; }
    bool boolean(bool v) { return v; }
    std::string owned(std::string v) { return v; }
    std::string text(const char* v) { return v; }
    std::string strings(std::vector<std::string> v)
    {
        std::string joined;
        for (const auto& s : v)
            joined += s + ";";
        return joined;
    }
    std::int32_t ints(const std::vector<std::int32_t>& v) { return static_cast<std::int32_t>(v.size()); }
    std::string animal(Animal* a) { return a == nullptr ? "null" : a->name(); }
    std::int32_t two(std::int32_t a, std::int32_t b) { return a + b; }
    std::string fails() { throw std::runtime_error("native failure"); }
};

struct Constructed
{
    explicit Constructed(std::int32_t v) : value(v) { all().push_back(this); }
    std::int32_t get() const { return value; }
    std::int32_t value;
    static std::vector<Constructed*>& all()
    {
        static std::vector<Constructed*> list;
        return list;
    }
};

struct Result
{
    bool ok;
    std::string text;
};

class ScriptBindingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ctx = duk_create_heap_default();
        ASSERT_NE(ctx, nullptr);
        SB::registerProperty<Animal>(ctx, "legs", &Animal::getLegs, &Animal::setLegs);
        SB::registerProperty<Animal>(ctx, "readOnlyLegs", &Animal::getLegs, nullptr);
        SB::registerProperty<Animal>(ctx, "writeOnlyLegs", nullptr, &Animal::setLegs);
        SB::registerMethod(ctx, "name", &Animal::name);
        SB::registerMethod(ctx, "bark", &Dog::bark);
        SB::setBaseClass<Animal, Dog>(ctx);
        SB::registerMethod(ctx, "kind", &Stone::kind);
        SB::registerMethod(ctx, "value", &Tracked::value);
        SB::registerMethod(ctx, "int32", &Probe::int32);
        SB::registerMethod(ctx, "uint32", &Probe::uint32);
        SB::registerMethod(ctx, "uint8", &Probe::uint8);
        SB::registerMethod(ctx, "single", &Probe::single);
        SB::registerMethod(ctx, "real", &Probe::real);
        SB::registerMethod(ctx, "boolean", &Probe::boolean);
        SB::registerMethod(ctx, "owned", &Probe::owned);
        SB::registerMethod(ctx, "text", &Probe::text);
        SB::registerMethod(ctx, "strings", &Probe::strings);
        SB::registerMethod(ctx, "ints", &Probe::ints);
        SB::registerMethod(ctx, "animal", &Probe::animal);
        SB::registerMethod(ctx, "two", &Probe::two);
        SB::registerMethod(ctx, "fails", &Probe::fails);
        SB::registerConstructor<Constructed, std::int32_t>(ctx, "Constructed");
        SB::registerMethod(ctx, "get", &Constructed::get);
        SB::registerGlobalObject(ctx, "probe", &probe);
        SB::registerGlobalObject(ctx, "animal", static_cast<Animal*>(&animal));
        SB::registerGlobalObject(ctx, "dog", &dog);
        SB::registerGlobalObject(ctx, "stone", &stone);
    }

    void TearDown() override
    {
        SB::destroyHeap(ctx);
        for (Constructed* c : Constructed::all())
            delete c;
        Constructed::all().clear();
    }

    Result run(const std::string& code)
    {
        const duk_idx_t top = duk_get_top(ctx);
        const bool ok = duk_peval_lstring(ctx, code.data(), code.size()) == 0;
        Result r{ok, duk_safe_to_string(ctx, -1)};
        duk_pop(ctx);
        EXPECT_EQ(duk_get_top(ctx), top) << code;
        return r;
    }

    std::string error(const std::string& code)
    {
        const Result r = run(code);
        EXPECT_FALSE(r.ok) << code << " gave " << r.text;
        return r.text;
    }

    std::string value(const std::string& code)
    {
        const Result r = run(code);
        EXPECT_TRUE(r.ok) << code << " failed with " << r.text;
        return r.text;
    }

    duk_context* ctx = nullptr;
    Probe probe;
    Animal animal;
    Dog dog;
    Stone stone;
};
} // namespace

TEST_F(ScriptBindingTest, TheSameNativeObjectIsAlwaysTheSameScriptObject)
{
    value("animal.mark = 'kept'");
    SB::registerGlobalObject(ctx, "again", static_cast<Animal*>(&animal));
    EXPECT_EQ(value("again === animal"), "true");
    EXPECT_EQ(value("again.mark"), "kept");
    EXPECT_EQ(value("dog.legs = 3; dog.legs"), "3");
    EXPECT_EQ(dog.legs, 3);
}

TEST_F(ScriptBindingTest, ADetachedObjectFailsCleanlyAsThisAndAsArgument)
{
    SB::invalidateNativeObject(ctx, &dog);
    EXPECT_EQ(error("dog.bark()"), "Error: Invalid native object for 'this'");
    EXPECT_EQ(error("dog.legs"), "Error: Invalid native object for 'this'");
    EXPECT_EQ(error("probe.animal(dog)"), "Error: Argument 0: invalid native object.");
    SB::invalidateNativeObject(ctx, &dog); // twice: nothing
    SB::invalidateNativeObject(ctx, nullptr);
    EXPECT_EQ(SB::getSlot(ctx, &dog), 0u);
}

TEST_F(ScriptBindingTest, FreedSlotsAreReusedLastFreedFirst)
{
    Stone a, b, c, d, e;
    auto push = [this](Stone* s) {
        SB::pushNativeObject(ctx, s);
        duk_pop(ctx);
        return SB::getSlot(ctx, s);
    };
    const auto slotA = push(&a), slotB = push(&b), slotC = push(&c);
    EXPECT_NE(slotA, slotB);
    SB::invalidateNativeObject(ctx, &b);
    EXPECT_EQ(push(&d), slotB);

    SB::invalidateNativeObject(ctx, &d); // B's slot free again
    SB::invalidateNativeObject(ctx, &c);
    EXPECT_EQ(push(&d), slotC);
    EXPECT_EQ(push(&e), slotB);
    EXPECT_EQ(SB::getSlot(ctx, &a), slotA);
}

TEST_F(ScriptBindingTest, PrototypesStaySortedWhateverTheRegistrationOrder)
{
    struct P1
    {
    };
    struct P2
    {
    };
    struct P3
    {
    };
    struct P4 : P3
    {
    };
    SB::setBaseClass<P3, P4>(ctx); // derived before its base was seen
    SB::pushPrototype(ctx, typeid(P2));
    SB::pushPrototype(ctx, typeid(P1));
    duk_pop_2(ctx);
    const auto order = SB::getPrototypeOrder(ctx);
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
    for (const std::type_index t : {std::type_index(typeid(P1)), std::type_index(typeid(P2)), std::type_index(typeid(P3)),
                                    std::type_index(typeid(P4)), std::type_index(typeid(Animal)), std::type_index(typeid(Dog))})
    {
        ASSERT_TRUE(SB::findAndPushPrototype(ctx, t)) << t.name();
        duk_pop(ctx);
    }
    struct Unseen
    {
    };
    EXPECT_FALSE(SB::findAndPushPrototype(ctx, typeid(Unseen)));
}

TEST_F(ScriptBindingTest, ArgumentReadersConvertOrRefuseWithTheirMessages)
{
    struct Case
    {
        const char* code;
        bool ok;
        const char* expected;
    };
    const Case cases[] = {
        {"probe.int32(-7.9)", true, "-7"},
        {"probe.int32(1e12)", true, "2147483647"},
        {"probe.int32(NaN)", true, "0"},
        {"probe.int32('1')", false, "Error: Argument 0: expected int32_t, got string"},
        {"probe.int32(true)", false, "Error: Argument 0: expected int32_t, got boolean"},
        {"probe.int32()", false, "Error: Argument 0: expected int32_t, got undefined"},
        {"probe.uint32(4000000000)", true, "4000000000"},
        {"probe.uint32(null)", false, "Error: Argument 0: expected uint32_t, got null"},
        {"probe.uint8(300)", true, "44"},
        {"probe.uint8({})", false, "Error: Argument 0: expected uint8_t, got object"},
        {"probe.single(0.1)", true, "0.10000000149011612"},
        {"probe.single('x')", false, "Error: Argument 0: expected float, got string"},
        {"probe.real(0.1)", true, "0.1"},
        {"probe.real(false)", false, "Error: Argument 0: expected double, got boolean"},
        {"probe.boolean(true)", true, "true"},
        {"probe.boolean(1)", false, "Error: Argument 0: expected bool, got number"},
        {"probe.owned('a\\u0000b').length", true, "3"},
        {"probe.owned(5)", false, "Error: Argument 0: expected std::string, got number"},
        {"probe.text('t')", true, "t"},
        {"probe.text(5)", false, "Error: Argument 0: expected string, got number"},
        {"probe.strings(['a','b'])", true, "a;b;"},
        {"probe.strings('ab')", false, "TypeError: Argument 0: expected array, got string"},
        {"probe.strings(['a', 2])", false, "Error: Argument 1: expected std::string, got number"},
        {"probe.ints([1,2,3])", true, "3"},
        {"probe.ints([1,'x'])", false, "Error: Argument 1: expected int32_t, got string"},
        {"probe.two(1)", false, "Error: Argument 1: expected int32_t, got undefined"},
        {"probe.two(1, 2, 'ignored')", true, "3"},
        {"probe.fails()", false, "Error: native failure"},
    };
    for (const auto& c : cases)
    {
        const Result r = run(c.code);
        EXPECT_EQ(r.ok, c.ok) << c.code << " gave " << r.text;
        EXPECT_EQ(r.text, c.expected) << c.code;
    }
}

TEST_F(ScriptBindingTest, NativeObjectArgumentsFollowTheClassChain)
{
    struct Case
    {
        const char* code;
        bool ok;
        const char* expected;
    };
    const Case cases[] = {
        {"probe.animal(animal)", true, "animal"},
        {"probe.animal(dog)", true, "animal"}, // derived through setBaseClass
        {"probe.animal(null)", true, "null"},
        {"probe.animal(stone)", false, "Error: Argument 0: wrong type of native object"},
        {"probe.animal({})", false, "Error: Argument 0: expected native object (missing type_info)"},
        {"probe.animal(3)", false, "Error: Argument 0: expected native object, got number"},
        {"probe.animal()", false, "Error: Argument 0: expected native object, got undefined"},
        // Hidden keys bypass proxy traps: no script code runs while the reader holds its state.
        {"probe.animal(new Proxy({}, {get: function() { throw new Error('trap'); }}))", false,
         "Error: Argument 0: expected native object (missing type_info)"},
        {"dog.bark.call(new Proxy(dog, {get: function() { throw new Error('trap'); }}))", true, "woof"},
        // The class travels on the object: a swapped prototype does not make a stone an animal.
        {"Object.setPrototypeOf(stone, Object.getPrototypeOf(dog)); probe.animal(stone)", false,
         "Error: Argument 0: wrong type of native object"},
    };
    for (const auto& c : cases)
    {
        const Result r = run(c.code);
        EXPECT_EQ(r.ok, c.ok) << c.code << " gave " << r.text;
        EXPECT_EQ(r.text, c.expected) << c.code;
    }
}

TEST_F(ScriptBindingTest, AMethodRefusesAThisOfAnotherClass)
{
    // Without the class check, Dog::bark would run on a Stone or on the Probe.
    EXPECT_EQ(error("dog.bark.call(stone)"), "Error: Invalid native object for 'this'");
    EXPECT_EQ(error("dog.bark.call(probe)"), "Error: Invalid native object for 'this'");
    EXPECT_EQ(error("dog.bark.call(animal)"), "Error: Invalid native object for 'this'"); // a base is not a Dog
    EXPECT_EQ(error("Object.setPrototypeOf(stone, Object.getPrototypeOf(dog)); stone.bark()"),
              "Error: Invalid native object for 'this'");
    EXPECT_EQ(error("dog.bark.call({})"), "Error: Invalid native object for 'this'");
    EXPECT_EQ(value("dog.name.call(dog)"), "animal"); // a base method on a derived object
}

TEST_F(ScriptBindingTest, AccessorsAndConstructorsRaiseTheirErrors)
{
    EXPECT_EQ(value("animal.readOnlyLegs"), "4");
    EXPECT_EQ(error("animal.readOnlyLegs = 2"), "TypeError: Property does not have getter or setter.");
    EXPECT_EQ(error("animal.writeOnlyLegs"), "TypeError: Property does not have getter or setter.");
    EXPECT_EQ(value("animal.writeOnlyLegs = 2; animal.legs"), "2");
    EXPECT_EQ(error("animal.legs = 'x'"), "Error: Argument 0: expected int32_t, got string");

    EXPECT_EQ(error("Constructed(1)"), "Error: Constructor must be called with new T().");
    EXPECT_EQ(value("var c = new Constructed(5); c.get()"), "5");
    ASSERT_EQ(Constructed::all().size(), 1u);
    EXPECT_NE(SB::getSlot(ctx, Constructed::all().front()), 0u);
    EXPECT_EQ(error("new Constructed('x')"), "Error: Argument 0: expected int32_t, got string");
    EXPECT_EQ(Constructed::all().size(), 1u);
}

TEST_F(ScriptBindingTest, ScriptErrorsInArrayElementsUnwindCleanly)
{
    EXPECT_EQ(error("var a = ['x']; Object.defineProperty(a, 1, {get: function() { throw new RangeError('elt'); }});"
                    "probe.strings(a)"),
              "RangeError: elt");
    EXPECT_EQ(value("probe.strings(['still', 'fine'])"), "still;fine;");
}

TEST_F(ScriptBindingTest, PcallMethodReturnsOrThrowsTheStackText)
{
    value("dog.speak = function(a, b) { return 'said ' + a + b; };"
          "dog.quiet = function() {};"
          "dog.boom = function() { throw new Error('boom'); };"
          "dog.notCallable = 5;"
          "dog.number = function() { return 5; };"
          "dog.throwsString = function() { throw 'plain'; };");
    const duk_idx_t top = duk_get_top(ctx);
    EXPECT_EQ(SB::pcallMethod<std::string>(ctx, &dog, "speak", std::string("x"), 1), "said x1");
    EXPECT_NO_THROW(SB::pcallMethod(ctx, &dog, "quiet"));

    struct Case
    {
        const char* method;
        const char* startsWith;
    };
    const Case cases[] = {
        {"missing", "ReferenceError: Method does not exist"},
        {"notCallable", "TypeError: Property is not callable"},
        {"boom", "Error: boom"},
        {"number", "Error: Argument -1: expected std::string, got number"},
        {"throwsString", "undefined"},
    };
    for (const auto& c : cases)
    {
        try
        {
            (void)SB::pcallMethod<std::string>(ctx, &dog, c.method);
            ADD_FAILURE() << c.method << " did not throw";
        }
        catch (const DukErrorException& e)
        {
            EXPECT_EQ(std::string(e.what()).rfind(c.startsWith, 0), 0u) << c.method << ": " << e.what();
        }
    }
    EXPECT_EQ(duk_get_top(ctx), top);
}

TEST_F(ScriptBindingTest, DetachOnFreeDetachesWhenTheNativeObjectDies)
{
    auto tracked = std::make_unique<Tracked>();
    SB::registerGlobalObject(ctx, "tracked", tracked.get());
    EXPECT_EQ(value("tracked.value()"), "7");
    EXPECT_EQ(tracked->getNumHeaps(), 1u);
    tracked.reset();
    EXPECT_EQ(error("tracked.value()"), "Error: Invalid native object for 'this'");

    // A heap that dies first leaves the object with nothing to detach.
    auto survivor = std::make_unique<Tracked>();
    duk_context* other = duk_create_heap_default();
    SB::registerGlobalObject(other, "tracked", survivor.get());
    EXPECT_EQ(survivor->getNumHeaps(), 1u);
    SB::destroyHeap(other);
    EXPECT_EQ(survivor->getNumHeaps(), 0u);
    survivor.reset();
}

namespace
{
duk_context* seenContext = nullptr;
struct ContextProbe
{
    std::int32_t look()
    {
        seenContext = SB::currentContext();
        return 1;
    }
};

/** Pushes itself as a tagged string: the result hook found by argument-dependent lookup. */
struct Tagged
{
    std::string text;
};
void scriptPush(duk_context* ctx, const Tagged& value) { duk_push_string(ctx, ("tag:" + value.text).c_str()); }
Tagged makeTagged(Animal*, std::string text) { return Tagged{std::move(text)}; }
} // namespace

TEST_F(ScriptBindingTest, BoundCallsSeeTheirOwnContext)
{
    ContextProbe probe;
    SB::registerMethod(ctx, "look", &ContextProbe::look);
    SB::registerGlobalObject(ctx, "ctxProbe", &probe);
    EXPECT_EQ(SB::currentContext(), nullptr);
    EXPECT_EQ(value("ctxProbe.look()"), "1");
    EXPECT_EQ(seenContext, ctx);
    EXPECT_EQ(SB::currentContext(), nullptr) << "restored after the call";
    EXPECT_EQ(error("ctxProbe.look(); animal.legs = 'x'"), "Error: Argument 0: expected int32_t, got string");
    EXPECT_EQ(SB::currentContext(), nullptr) << "restored before an error is raised";
}

TEST_F(ScriptBindingTest, InvalidateEverywhereDetachesInEveryLiveHeap)
{
    Stone loose;
    duk_context* other = duk_create_heap_default();
    SB::registerMethod(other, "kind", &Stone::kind);
    SB::registerGlobalObject(ctx, "loose", &loose);
    SB::registerGlobalObject(other, "loose", &loose);
    SB::invalidateEverywhere(&loose);
    EXPECT_EQ(error("loose.kind()"), "Error: Invalid native object for 'this'");
    EXPECT_NE(duk_peval_string(other, "loose.kind()"), 0);
    EXPECT_STREQ(duk_safe_to_string(other, -1), "Error: Invalid native object for 'this'");
    duk_pop(other);
    SB::destroyHeap(other);
    SB::invalidateEverywhere(&loose); // the destroyed heap is no longer walked
}

TEST_F(ScriptBindingTest, ResultTypesCanPushThemselves)
{
    SB::registerMethod(ctx, "tagged", &makeTagged);
    EXPECT_EQ(value("animal.tagged('x')"), "tag:x");
}

namespace
{
// Texts a file name or a preset may hold, and what a script sees of each.
struct HostileText
{
    const char* bytes;
    const char* seen;
};
const HostileText kHostileTexts[] = {
    {"plain", "plain"},
    {"caf\xC3\xA9 \xF0\x9F\x8E\xB9", "caf\xC3\xA9 \xF0\x9F\x8E\xB9"}, // well-formed, kept
    {"\xFF", "\xEF\xBF\xBD"},
    {"x\xC3", "x\xEF\xBF\xBD"},                                      // cut sequence
    {"\xC3(", "\xEF\xBF\xBD("},                                      // bad second byte
    {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                        // overlong
    {"\xE0\x80\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},        // overlong
    {"\xED\xA0\x80", "\xED\xA0\x80"},                                    // half a pair, as scripts make it
    {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"}, // past U+10FFFF
    {"\x80z", "\xEF\xBF\xBDz"},                                      // stray continuation
};
struct RawBytes
{
    std::string bytes;
};
void scriptPush(duk_context* c, const RawBytes& value) { duk_push_lstring(c, value.bytes.data(), value.bytes.size()); }
std::string hostileText(Animal*, std::int32_t i) { return kHostileTexts[i].bytes; }
RawBytes rawText(Animal*, std::int32_t i) { return {kHostileTexts[i].bytes}; }
} // namespace

TEST_F(ScriptBindingTest, TextsThatAreNotUtf8ReachScriptsWellFormed)
{
    SB::registerMethod(ctx, "hostileText", &hostileText);
    SB::registerMethod(ctx, "rawText", &rawText);
    // The interpreter's string operations stop with "internal error" on bytes that are not
    // UTF-8 (so a preset browser's title made with a regular expression broke the whole front end).
    EXPECT_NE(error("animal.rawText(3).replace(/a/g, 'b')").find("internal error"), std::string::npos);
    // One that starts with 0xFF is not even a string to them but a symbol.
    EXPECT_EQ(value("typeof animal.rawText(2)"), "symbol");
    EXPECT_EQ(value("typeof animal.hostileText(2)"), "string");
    // What a script made crosses back as it was, a pair written as two escapes and a lone half included.
    EXPECT_EQ(value("var s = 'caf\\u00e9 \\ud83c\\udfb9 \\ud800'; probe.owned(s) === s && probe.text(s) === s"), "true");
    for (std::int32_t i = 0; i < static_cast<std::int32_t>(std::size(kHostileTexts)); ++i)
    {
        const HostileText& c = kHostileTexts[i];
        const std::string call = "animal.hostileText(" + std::to_string(i) + ")";
        EXPECT_EQ(value(call + ".replace(/q/g, 'r').toLowerCase().toUpperCase() && " + call), c.seen) << i;
        EXPECT_EQ(value("JSON.parse(JSON.stringify(" + call + "))"), c.seen) << i;
        EXPECT_EQ(SB::isScriptText(c.bytes), std::string(c.bytes) == c.seen) << i;
        EXPECT_EQ(SB::scriptText(c.bytes), c.seen) << i;
    }
}
