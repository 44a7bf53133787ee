#include "kernel/ModulationLinksModel.h"
#include "kernel/ModulationSource.h"
#include "kernel/ModulationTarget.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

using namespace Tolvane;

namespace
{
struct TestSource : ModulationSource
{
    explicit TestSource(ModulationLinkPool* pool) : ModulationSource(pool) {}
    float getValue(int) override { return value; }
    float getLevel() override { return level; }
    int getPolarity() override { return polarity; }
    float value = 0.0f;
    float level = 1.0f;
    int polarity = 0;
};

struct TestTarget : ModulationTarget
{
    explicit TestTarget(int n) : ModulationTarget(n), base(static_cast<std::size_t>(n), 0.5f) {}
    float getUnmodulatedValue(int i) noexcept override { return base[static_cast<std::size_t>(i)]; }
    bool isValueBipolar(int) noexcept override { return false; }
    void setModulatedValue(int i, float v) noexcept override
    {
        ++writes;
        ModulationTarget::setModulatedValue(i, v);
    }
    std::vector<float> base;
    int writes = 0;
};

struct Rig
{
    ModulationLinkPool pool;
    TestSource source{&pool};
    TestTarget target{8};
    ModulationLinksModel links;

    int link(int parameter, int mode = 0, int curve = 0, float curveAmount = 1.0f)
    {
        const int i = links.addLink();
        links.setLinkParameter(i, parameter);
        links.setLinkMode(i, mode);
        links.setLinkCurve(i, curve);
        links.setLinkCurveAmount(i, curveAmount);
        links.setLinkK(i, 1.0f);
        EXPECT_TRUE(source.popLinkRef()->bind(&source, &target, links, i));
        return i;
    }
};
} // namespace

TEST(Modulation, ModesCurvesAndPolarities)
{
    struct Case
    {
        const char* what;
        int mode, curve, polarity;
        float curveAmount, output, level, base, expected;
    };
    const Case cases[] = {
        {"scaled halves toward 0", 0, 0, 0, 1.0f, 0.25f, 1.0f, 0.8f, 0.2f},
        {"scaled at full output keeps b", 0, 0, 0, 1.0f, 1.0f, 1.0f, 0.8f, 0.8f},
        {"bipolar at centre adds nothing", 1, 0, 0, 1.0f, 0.5f, 1.0f, 0.3f, 0.3f},
        {"bipolar at top adds L", 1, 0, 0, 1.0f, 1.0f, 0.5f, 0.3f, 0.8f},
        {"centre scaled moves toward 0.5", 2, 0, 0, 1.0f, 0.0f, 1.0f, 0.9f, 0.5f},
        {"reverse scaled moves toward 1", 3, 0, 0, 1.0f, 0.0f, 1.0f, 0.2f, 1.0f},
        {"unipolar adds L*m", 4, 0, 0, 1.0f, 0.5f, 1.0f, 0.1f, 0.6f},
        {"reverse unipolar subtracts", 5, 0, 0, 1.0f, 0.5f, 1.0f, 0.7f, 0.2f},
        {"mode 6 changes nothing", 6, 0, 0, 1.0f, 1.0f, 1.0f, 0.4f, 0.4f},
        {"results clamp to 1", 4, 0, 0, 1.0f, 1.0f, 1.0f, 0.9f, 1.0f},
        {"results clamp to 0", 5, 0, 0, 1.0f, 1.0f, 1.0f, 0.1f, 0.0f},
        {"square curve", 4, 1, 0, 1.0f, 0.5f, 1.0f, 0.0f, 0.25f},
        {"curve amount 0 is linear", 4, 1, 0, 0.0f, 0.5f, 1.0f, 0.0f, 0.5f},
        {"curve 12 inside its band", 4, 12, 0, 1.0f, 0.25f, 1.0f, 0.0f, 1.0f},
        {"curve 12 above its band", 4, 12, 0, 1.0f, 0.5f, 1.0f, 0.0f, 0.0f},
        {"double sine", 4, 8, 0, 1.0f, 0.25f, 1.0f, 0.0f, 0.06561279f},
        {"bipolar source at level 0.5 is neutral", 4, 0, 1, 1.0f, 1.0f, 0.5f, 0.2f, 0.2f},
        {"bipolar source at level 0 inverts", 4, 0, 1, 1.0f, 0.0f, 0.0f, 0.2f, 0.7f},
        {"polarity 2 at level 1 passes f", 4, 0, 2, 1.0f, 0.3f, 1.0f, 0.0f, 0.3f},
    };
    for (const auto& c : cases)
    {
        Rig rig;
        rig.source.value = c.output;
        rig.source.level = c.level;
        rig.source.polarity = c.polarity;
        rig.target.base[3] = c.base;
        rig.link(3, c.mode, c.curve, c.curveAmount);
        rig.target.applyModulation();
        EXPECT_NEAR(rig.target.getModulatedValue(3), c.expected, 1e-6f) << c.what;
    }
}

TEST(Modulation, LinksOnOneParameterCompound)
{
    Rig rig;
    rig.source.value = 0.5f;
    rig.target.base[0] = 0.8f;
    rig.link(0, 0); // x0.5
    rig.link(0, 0); // x0.5
    rig.link(0, 4); // +0.5
    rig.target.applyModulation();
    EXPECT_NEAR(rig.target.getModulatedValue(0), 0.8f * 0.25f + 0.5f, 1e-6f);
}

// A source that gives NaN, or a base that is NaN, leaves the parameter in 0..1 (modules index
// lists and curves with it).
TEST(Modulation, ANaNSourceOrBaseGivesAValueInRange)
{
    for (const bool nanBase : {false, true})
    {
        SCOPED_TRACE(nanBase);
        Rig rig;
        rig.source.value = nanBase ? 0.5f : std::numeric_limits<float>::quiet_NaN();
        if (nanBase)
            rig.target.base[2] = std::numeric_limits<float>::quiet_NaN();
        rig.link(2, 4);
        rig.target.applyModulation();
        EXPECT_EQ(rig.target.getModulatedValue(2), 0.0f);
    }
}

TEST(Modulation, OneShotDisabledAndBypassedLinksRestoreTheBaseNextPass)
{
    Rig rig;
    rig.source.value = 0.0f;
    rig.target.base[2] = 0.6f;
    const int i = rig.link(2, 0);
    rig.links.setLinkOneShot(i, true);

    rig.target.applyModulation();
    EXPECT_FLOAT_EQ(rig.target.getModulatedValue(2), 0.0f);
    EXPECT_FALSE(rig.links.isLinkEnabled(i));
    rig.target.applyModulation();
    EXPECT_FLOAT_EQ(rig.target.getModulatedValue(2), 0.6f);

    rig.links.setLinkEnabled(i, true);
    rig.links.setLinkOneShot(i, false);
    rig.target.applyModulation();
    EXPECT_FLOAT_EQ(rig.target.getModulatedValue(2), 0.0f);
    rig.source.active = false; // module bypassed
    rig.target.applyModulation();
    EXPECT_FLOAT_EQ(rig.target.getModulatedValue(2), 0.6f);
}

TEST(Modulation, PassAllocatesNothingAndSkipsUntouchedParameters)
{
    Rig rig;
    rig.source.value = 0.5f;
    for (int p = 0; p < 4; ++p)
        rig.link(p, 1);
    rig.target.applyModulation();
    V3Test::AllocationCounter allocations;
    rig.target.writes = 0;
    for (int n = 0; n < 100; ++n)
        rig.target.applyModulation();
    EXPECT_EQ(allocations.count(), 0u);
    EXPECT_EQ(rig.target.writes, 400); // parameters 4-7 are never rewritten
}

TEST(Modulation, UnlinkReturnsRecordsAndFindsById)
{
    Rig rig;
    rig.link(1);
    const int second = rig.link(2);
    EXPECT_EQ(rig.pool.getTotalCount(), 16u); // grew once, by 16
    EXPECT_EQ(rig.pool.getInUseCount(), 2u);

    ModulationLink* found = rig.source.findLinkById(rig.links.getLinkId(second));
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->model->parameterIndex, 2);
    found->unlink();
    EXPECT_EQ(rig.pool.getInUseCount(), 1u);
    EXPECT_EQ(rig.source.findLinkById(rig.links.getLinkId(second)), nullptr);

    rig.target.removeAllLinks();
    EXPECT_EQ(rig.pool.getInUseCount(), 0u);
    EXPECT_EQ(rig.target.getFirstLink(), nullptr);
    EXPECT_EQ(rig.source.getFirstLink(), nullptr);
    EXPECT_TRUE(rig.target.getModulatedLastPass().none());
}

TEST(Modulation, BindRefusesOutOfRangeParameters)
{
    Rig rig;
    for (int parameter : {8, 128, -1})
    {
        const int i = rig.links.addLink();
        rig.links.setLinkParameter(i, parameter);
        EXPECT_FALSE(rig.source.popLinkRef()->bind(&rig.source, &rig.target, rig.links, i)) << parameter;
    }
    // A source output from a damaged state that no int can hold (it would wrap to -1).
    ModulationLinksModel stored;
    picojson::value state;
    ASSERT_TRUE(picojson::parse(state, R"([{"p":0,"s":4294967295}])").empty());
    ASSERT_TRUE(stored.setState(state));
    if (stored.getNumLinks() == 1)
    {
        EXPECT_FALSE(rig.source.popLinkRef()->bind(&rig.source, &rig.target, stored, 0));
    }
    EXPECT_EQ(rig.pool.getInUseCount(), 0u);
    rig.target.applyModulation(); // nothing bound: must not touch the accumulators
}

TEST(Modulation, DestroyingATargetDetachesItsLinks)
{
    ModulationLinkPool pool;
    TestSource source(&pool);
    ModulationLinksModel links;
    links.addLink();
    {
        TestTarget target(4);
        ASSERT_TRUE(source.popLinkRef()->bind(&source, &target, links, 0));
    }
    EXPECT_EQ(source.getFirstLink(), nullptr);
    EXPECT_EQ(pool.getInUseCount(), 0u);
}

TEST(Modulation, CurveAndModeNames)
{
    EXPECT_EQ(ModulationSource::getCurveName(0), "Linear");
    EXPECT_EQ(ModulationSource::getCurveName(14), "Quantize75100");
    EXPECT_EQ(ModulationSource::getCurveName(15), "");
    EXPECT_EQ(ModulationSource::getSourceModeName(2), "Center Scaled");
    EXPECT_EQ(ModulationSource::getSourceModeName(5), "Reverse Unipolar");
    EXPECT_EQ(ModulationSource::getSourceModeName(-1), "");
}

TEST(ModulationLinksModel, DefaultLinkRoundTripsThroughItsKeys)
{
    ModulationLinksModel model;
    model.addLink();
    picojson::value state;
    model.getState(state);
    const auto& o = state.get<picojson::array>().at(0);
    EXPECT_EQ(o.serialize(), R"({"M":1,"e":true,"k":1,"ls":0,"lsa":1,"m":0,"o":false,"p":0,"s":0,"t":0,"uid":"","x":true})");
    // Amounts are written as numbers, indices as integers: readers rely on the kinds.
    for (const char* key : {"k", "m", "M", "lsa"})
        EXPECT_TRUE(o.get(key).is<double>()) << key;
    for (const char* key : {"t", "ls", "p", "s"})
        EXPECT_TRUE(o.get(key).is<std::int64_t>()) << key;

    ModulationLinksModel copy;
    ASSERT_TRUE(copy.setState(state));
    ASSERT_EQ(copy.getNumLinks(), 1);
    EXPECT_FLOAT_EQ(copy.getLinkK(0), 1.0f);
    EXPECT_FLOAT_EQ(copy.getLinkMax(0), 1.0f);
    EXPECT_TRUE(copy.isLinkEnabled(0));
    EXPECT_NE(copy.getLinkId(0), model.getLinkId(0)); // fresh ids on load
}

TEST(ModulationLinksModel, ReadsOlderKeysAndDefaults)
{
    picojson::value state;
    ASSERT_TRUE(picojson::parse(state, R"([
        {"b": true, "t": 3, "d": "old-uid"},
        {"uid": "new", "d": "old", "t": 4},
        {},
        {"p": 200}, {"p": -1}, {"s": -2}, 7,
        {"k": 2, "p": 5.0, "lsa": "wrong kind"}
    ])").empty());
    ModulationLinksModel model;
    ASSERT_TRUE(model.setState(state));
    ASSERT_EQ(model.getNumLinks(), 4);
    EXPECT_EQ(model.getLinkMode(0), 1); // "b" wins over "t"
    EXPECT_EQ(model.getLinkTargetUid(0), "old-uid");
    EXPECT_EQ(model.getLinkTargetUid(1), "new");
    EXPECT_EQ(model.getLinkMode(1), 4);
    EXPECT_FLOAT_EQ(model.getLinkK(2), 0.0f); // missing "k" reads 0
    EXPECT_EQ(model.getLinkParameter(2), 0);
    EXPECT_FLOAT_EQ(model.getLinkK(3), 2.0f);
    EXPECT_EQ(model.getLinkParameter(3), 5);
    EXPECT_FLOAT_EQ(model.getLinkCurveAmount(3), 1.0f);

    for (const char* refused : {"3", "{}", "\"x\"", "null"})
    {
        picojson::value v;
        picojson::parse(v, refused);
        EXPECT_FALSE(model.setState(v)) << refused;
        EXPECT_EQ(model.getNumLinks(), 4);
    }
}

// A note's cost grows with the square of a modulator's links: a state gives at most kMaxLinks,
// the first valid ones in order (skipped elements do not count).
TEST(ModulationLinksModel, AStateGivesAtMostTheLinkLimit)
{
    for (const int count : {ModulationLinksModel::kMaxLinks, 20000})
    {
        std::string text = R"([{"p": -1}, 7)";
        for (int i = 0; i < count; ++i)
            text += R"(, {"uid": "t)" + std::to_string(i) + R"(", "p": 3})";
        picojson::value state;
        ASSERT_TRUE(picojson::parse(state, text + "]").empty());
        ModulationLinksModel model;
        ASSERT_TRUE(model.setState(state));
        ASSERT_EQ(model.getNumLinks(), ModulationLinksModel::kMaxLinks) << count;
        EXPECT_EQ(model.getLinkTargetUid(0), "t0");
        EXPECT_EQ(model.getLinkTargetUid(ModulationLinksModel::kMaxLinks - 1), "t" + std::to_string(ModulationLinksModel::kMaxLinks - 1));
    }
}

TEST(ModulationLinksModel, RemoveLinksOfRemovesConsecutiveMatches)
{
    ModulationLinksModel model;
    for (const char* uid : {"a", "b", "b", "c", "b"})
        model.setLinkTargetUid(model.addLink(), uid);
    EXPECT_EQ(model.removeLinksOf("x"), 0);
    EXPECT_TRUE(model.hasLinkWithUid("b"));
    EXPECT_EQ(model.removeLinksOf("b"), 3);
    ASSERT_EQ(model.getNumLinks(), 2);
    EXPECT_EQ(model.getLinkTargetUid(0), "a");
    EXPECT_EQ(model.getLinkTargetUid(1), "c");
    EXPECT_FALSE(model.hasLinkWithUid("b"));
}

TEST(ModulationLinksModel, TextStateUsesTheEngineWriter)
{
    ModulationLinksModel model;
    model.setLinkTargetUid(model.addLink(), "osc1");
    const std::string text = model.getState(false);
    EXPECT_NE(text.find("\"k\":1.0"), std::string::npos) << text;
    EXPECT_NE(text.find("\"uid\":\"osc1\""), std::string::npos) << text;
    ModulationLinksModel copy;
    ASSERT_TRUE(copy.setState(text));
    EXPECT_EQ(copy.getItemCount(), 1);
    EXPECT_FALSE(copy.setState(std::string("{\"not\":\"an array\"}")));
    EXPECT_EQ(copy.getLinkTargetUid(0), "osc1");
}

TEST(ModulationLinksModel, NonFiniteAmountsNeverBreakTheState)
{
    picojson::value state;
    ASSERT_TRUE(picojson::parse(state, R"([{"k": 1e100, "m": -1e300, "M": 1e39, "lsa": 0.5}])").empty());
    ModulationLinksModel model;
    ASSERT_TRUE(model.setState(state));
    EXPECT_FLOAT_EQ(model.getLinkK(0), 0.0f); // out of float range: the default
    EXPECT_FLOAT_EQ(model.getLinkMin(0), 0.0f);
    EXPECT_FLOAT_EQ(model.getLinkMax(0), 1.0f);
    EXPECT_FLOAT_EQ(model.getLinkCurveAmount(0), 0.5f);

    model.setLinkK(0, std::numeric_limits<float>::infinity()); // e.g. from a script
    model.setLinkMin(0, std::numeric_limits<float>::quiet_NaN());
    const std::string text = model.getState(false);
    ModulationLinksModel copy;
    ASSERT_TRUE(copy.setState(text)) << text;
    EXPECT_FLOAT_EQ(copy.getLinkK(0), 0.0f);
    EXPECT_FLOAT_EQ(copy.getLinkMin(0), 0.0f);
}

namespace
{
/** A source that keeps its change serial: every setter moves it. */
struct KeptSource : ModulationSource
{
    explicit KeptSource(ModulationLinkPool* pool) : ModulationSource(pool) { keepChangeSerial(); }
    float getValue(int output) override
    {
        ++reads;
        return output == 0 ? value : 1.0f - value;
    }
    float getLevel() override { return level; }
    int getPolarity() override { return polarity; }
    void set(float newValue, float newLevel, int newPolarity)
    {
        value = newValue;
        level = newLevel;
        polarity = newPolarity;
        noteChange();
    }
    float value = 0.25f;
    float level = 1.0f;
    int polarity = 0;
    int reads = 0;
};

/** A target like a module voice: storing the value it holds does nothing, so it may skip. */
struct VoiceLikeTarget : ModulationTarget
{
    VoiceLikeTarget(int n, bool skips) : ModulationTarget(n), base(static_cast<std::size_t>(n), 0.5f)
    {
        if (skips)
            skipUnchangedParameters();
    }
    float getUnmodulatedValue(int i) noexcept override { return base[static_cast<std::size_t>(i)]; }
    bool isValueBipolar(int) noexcept override { return false; }
    void setModulatedValue(int i, float v) noexcept override
    {
        if (v == getModulatedValue(i))
            return;
        ++stores;
        ModulationTarget::setModulatedValue(i, v);
    }
    std::vector<float> base;
    int stores = 0;
};

/** Two targets bound to the same sources through equal link entries (their own, so that a
    one-shot link of one does not switch off the other's), one skipping, one not. */
struct SkipRig
{
    ModulationLinkPool pool;
    KeptSource kept{&pool};
    TestSource plain{&pool}; // keeps no serial: read at every pass
    VoiceLikeTarget skipping{8, true};
    VoiceLikeTarget reference{8, false};
    ModulationLinksModel skippingLinks;
    ModulationLinksModel referenceLinks;

    /** The same edit of both entry lists. */
    void edit(const std::function<void(ModulationLinksModel&)>& f)
    {
        f(skippingLinks);
        f(referenceLinks);
    }
    void link(ModulationSource& source, int parameter, int mode, int output = 0)
    {
        for (auto [target, links] : {std::pair{&skipping, &skippingLinks}, std::pair{&reference, &referenceLinks}})
        {
            const int i = links->addLink();
            links->setLinkParameter(i, parameter);
            links->setLinkMode(i, mode);
            links->setLinkSourceOutput(i, output);
            links->setLinkK(i, 0.75f);
            links->setLinkMax(i, 0.9f);
            EXPECT_TRUE(source.popLinkRef()->bind(&source, target, *links, i));
        }
    }
    SkipRig()
    {
        link(kept, 0, 0);
        link(kept, 1, 4, 1);
        link(plain, 1, 1);
        link(kept, 2, 2);
        link(kept, 2, 5);
        link(plain, 3, 4);
        plain.value = 0.6f;
    }
    void pass()
    {
        skipping.applyModulation();
        reference.applyModulation();
    }
    /** The two targets hold the same values, bit for bit, and modulate the same parameters. */
    void expectSame(const char* what) const
    {
        EXPECT_EQ(std::memcmp(skipping.getModulatedValues(), reference.getModulatedValues(), 8 * sizeof(float)), 0) << what;
        EXPECT_EQ(skipping.getModulatedLastPass(), reference.getModulatedLastPass()) << what;
    }
};
} // namespace

TEST(Modulation, SkippingTargetFollowsEveryChangeAsAFullPassDoes)
{
    SkipRig rig;
    const auto both = [&](const std::function<void(VoiceLikeTarget&)>& f) {
        f(rig.skipping);
        f(rig.reference);
    };
    const struct
    {
        const char* what;
        std::function<void()> change;
    } steps[] = {
        {"nothing", [] {}},
        {"the kept source's output", [&] { rig.kept.set(0.7f, 1.0f, 0); }},
        {"its level", [&] { rig.kept.set(0.7f, 0.3f, 0); }},
        {"its polarity", [&] { rig.kept.set(0.7f, 0.8f, 1); }},
        {"the plain source, without a serial", [&] { rig.plain.value = 0.1f; }},
        {"a depth", [&] { rig.edit([](ModulationLinksModel& l) { l.setLinkK(0, 0.5f); }); }},
        {"a range", [&] { rig.edit([](ModulationLinksModel& l) { l.setLinkMin(3, 0.2f); l.setLinkMax(3, 0.4f); }); }},
        {"a mode", [&] { rig.edit([](ModulationLinksModel& l) { l.setLinkMode(4, 3); }); }},
        {"a curve", [&] { rig.edit([](ModulationLinksModel& l) { l.setLinkCurve(1, 7); }); }},
        {"a curve amount", [&] { rig.edit([](ModulationLinksModel& l) { l.setLinkCurveAmount(1, 0.25f); }); }},
        {"a source output", [&] { rig.edit([](ModulationLinksModel& l) { l.setLinkSourceOutput(0, 1); }); }},
        {"a negative zero depth", [&] { rig.edit([](ModulationLinksModel& l) { l.setLinkK(3, -0.0f); }); }},
        {"a base value", [&] { both([](VoiceLikeTarget& t) { t.base[2] = 0.9f; }); }},
        {"a link switched off", [&] { rig.edit([](ModulationLinksModel& l) { l.setLinkEnabled(1, false); }); }},
        {"and on", [&] { rig.edit([](ModulationLinksModel& l) { l.setLinkEnabled(1, true); }); }},
        {"a link moved to another parameter", [&] { rig.edit([](ModulationLinksModel& l) { l.setLinkParameter(5, 6); }); }},
        {"the kept source bypassed", [&] { rig.kept.active = false; }},
        {"and back", [&] { rig.kept.active = true; }},
        {"a one-shot link", [&] { rig.edit([](ModulationLinksModel& l) { l.setLinkOneShot(0, true); }); }},
        {"a value stored from outside", [&] { both([](VoiceLikeTarget& t) { t.setModulatedValue(2, 0.123f); }); }},
        {"a link ended", [&] { both([](VoiceLikeTarget& t) { t.getFirstLink()->unlink(); }); }},
        {"a link bound anew", [&] { rig.link(rig.kept, 4, 1); }},
        {"a kept source's move that changes nothing", [&] { rig.kept.set(0.7f, 0.8f, 1); }},
    };
    rig.pass();
    rig.expectSame("the first pass");
    for (const auto& step : steps)
    {
        step.change();
        rig.pass();
        rig.expectSame(step.what);
        rig.pass(); // the still pass after it
        rig.expectSame(step.what);
    }
}

TEST(Modulation, StillPassReadsNoKeptSourceAndStoresNothing)
{
    SkipRig rig;
    rig.pass();
    rig.kept.reads = 0;
    rig.skipping.stores = 0;
    V3Test::AllocationCounter allocations;
    for (int n = 0; n < 10; ++n)
        rig.skipping.applyModulation();
    EXPECT_EQ(allocations.count(), 0u);
    // Only the kept link beside the plain source's on parameter 1 is read again.
    EXPECT_EQ(rig.kept.reads, 10);
    EXPECT_EQ(rig.skipping.stores, 0);

    // A move reads every link of the kept source.
    rig.kept.reads = 0;
    rig.kept.set(0.9f, 1.0f, 0);
    rig.skipping.applyModulation();
    EXPECT_EQ(rig.kept.reads, 4);
    EXPECT_GT(rig.skipping.stores, 0);

    // The reference form: every pass reads every link.
    rig.kept.reads = 0;
    ModulationTarget::setUnchangedParametersSkipped(false);
    rig.skipping.applyModulation();
    ModulationTarget::setUnchangedParametersSkipped(true);
    EXPECT_EQ(rig.kept.reads, 4);
}
