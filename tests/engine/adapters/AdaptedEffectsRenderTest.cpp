// Every registered adapted effect, alone in an instrument's effect rack behind a Quillo layer:
// created and running, finite and bounded, audible, allocation-free in steady state, re-prepared
// by a rate change, its state written back unchanged, and recovering from non-finite input.
// The rows come from the adapters' own table, so each effect that joins it is checked here.

#include "engine/adapters/AdapterModules.h"
#include "engine/modules/J5EffectRows.h"
#include "engine/adapters/ZntJ5EffectTable.h"
#include "engine/modules/ModuleFactories.h"
#include "engine/modules/ZntEffect.h"
#include "kernel/Executionner.h"
#include "tests/engine/adapters/AdaptedRig.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <map>
#include <string>

namespace V3Test::Adapters
{
namespace
{
/** Effects that are silent at their defaults with a held saw behind them, and why. */
const std::map<std::string, std::string> silentAtDefaults = {};

struct RegisteredRows : ::testing::Test
{
    void SetUp() override { Tolvane::IExecutionner::releaseAll(); }
    void TearDown() override { Tolvane::IExecutionner::releaseAll(); }
};

std::string idOf(std::size_t row)
{
    return std::string(Znt::j5EffectTable[row].id);
}

/** The rig with the effect id alone in the instrument's rack (uid "fx"). */
struct EffectInRack
{
    explicit EffectInRack(const std::string& id, float rate = 44100.0f) : rig(rate)
    {
        loaded = rig.load(parseDocument(quilloInstrumentWith(R"({"path":")" + id + R"(","uid":"fx"})")));
        fx = dynamic_cast<Znt::ZntEffect*>(rig.instrument->findPlugin("fx"));
    }
    AdaptedRig rig;
    bool loaded = false;
    Znt::ZntEffect* fx = nullptr;
};

/** The module's own sample-rate entry (the adapter's setSampleRate). */
void setModuleRate(Znt::ZntEffect* fx, float rate)
{
    fx->sampleRateChanged(rate);
}

} // namespace

TEST_F(RegisteredRows, EveryRowOfTheAdaptersTableIsRegisteredAndCreated)
{
    ASSERT_FALSE(Znt::adaptedEffectRows().empty());
    Znt::registerAllModules();
    for (std::size_t row : Znt::adaptedEffectRows())
    {
        const std::string id = idOf(row);
        SCOPED_TRACE(id);
        const auto* entry = Znt::ModuleRegistry<Znt::ZntEffect>::instance()->find(id);
        ASSERT_NE(entry, nullptr) << "a line of the adapters' table was not registered";
        EXPECT_EQ(entry->info, &Znt::j5PluginInfo(row)) << "registered with another descriptor than its row";
    }
    // Rows without a line stay free for their effect, never held by a placeholder.
    std::size_t registered = 0;
    for (std::size_t row = 0; row < Znt::kNumJ5Effects; ++row)
        registered += Znt::ModuleRegistry<Znt::ZntEffect>::instance()->find(idOf(row)) != nullptr ? 1 : 0;
    EXPECT_EQ(registered, Znt::adaptedEffectRows().size());
}

TEST_F(RegisteredRows, EveryEffectRendersThroughAnInstrument)
{
    for (std::size_t row : Znt::adaptedEffectRows())
    {
        const std::string id = idOf(row);
        SCOPED_TRACE(id);
        EffectInRack r(id);
        ASSERT_TRUE(r.loaded);
        ASSERT_NE(r.fx, nullptr) << "not created in the rack";
        EXPECT_EQ(r.fx->getTypeId(), id);
        EXPECT_EQ(&r.fx->getPluginInfo(), &Znt::j5PluginInfo(row));
        EXPECT_LE(r.fx->getNumParameters(), 128);
        {
            auto manager = r.fx->readVoiceManager();
            ASSERT_TRUE(manager) << "not activated";
            EXPECT_EQ(manager->getNumActiveVoices(), 1);
        }

        // 2 s at 44100 in 128-frame spans, a note held for 1 s; after the first span nothing
        // on the audio path allocates.
        Stereo out;
        out.reserve(88200);
        r.rig.noteOn(57);
        r.rig.render(out, AdaptedRig::kSpan);
        {
            AllocationCounter counter;
            r.rig.render(out, 44100 - AdaptedRig::kSpan);
            r.rig.noteOff(57);
            r.rig.render(out, 44100);
            EXPECT_EQ(counter.count(), 0u) << "allocations after the first span";
        }
        ASSERT_TRUE(out.finite());
        EXPECT_LT(out.peak(), 16.0f) << "output unbounded";
        if (silentAtDefaults.count(id) == 0)
        {
            EXPECT_GT(out.energy(0, 44100), 1e-6) << "silent at its defaults";
        }

        // A re-prepare at unchanged sizes (a transport clear, a suspend) runs on the audio thread.
        {
            AllocationCounter counter;
            setModuleRate(r.fx, 44100.0f);
            EXPECT_EQ(counter.count(), 0u) << "a re-prepare at the same rate allocated";
        }

        // A rate change prepares the effect again, and rendering goes on finite.
        setModuleRate(r.fx, 48000.0f);
        Stereo after;
        r.rig.noteOn(60);
        r.rig.render(after, 8 * AdaptedRig::kSpan);
        EXPECT_TRUE(after.finite());

        // The state (parameters and "pluginSettings") is written back as it was read.
        r.fx->setParameterValue(5, 0.25f);
        picojson::value settings(picojson::object{{"clearOnTransportStop", picojson::value(true)}});
        r.fx->getSettings()->setState(settings);
        picojson::value state(picojson::object{});
        r.fx->getState(state);
        Znt::ZntEffect* twin = Znt::EffectsFactory::instance()->createPlugin(id, r.rig.instrument.get(), "twin");
        ASSERT_NE(twin, nullptr);
        EXPECT_TRUE(twin->setState(state));
        picojson::value again(picojson::object{});
        twin->getState(again);
        twin->destroy();
        // The instrument keeps uids unique, so the twin took another; all else is identical.
        for (picojson::value* written : {&state, &again})
            written->get<picojson::object>().erase("uid");
        EXPECT_EQ(again.serialize(), state.serialize());
    }
}

TEST_F(RegisteredRows, NonFiniteAndHugeInputIsSurvivedAndForgottenByARePrepare)
{
    const float bad[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity(), 1e30f};
    for (std::size_t row : Znt::adaptedEffectRows())
    {
        const std::string id = idOf(row);
        SCOPED_TRACE(id);
        EffectInRack r(id);
        ASSERT_NE(r.fx, nullptr);
        std::vector<float> left(AdaptedRig::kSpan), right(AdaptedRig::kSpan);
        float* channels[2] = {left.data(), right.data()};
        for (int i = 0; i < AdaptedRig::kSpan; ++i)
        {
            left[static_cast<std::size_t>(i)] = bad[i % 4];
            right[static_cast<std::size_t>(i)] = bad[(i + 1) % 4];
        }
        r.fx->beginBlock();
        r.fx->render(channels, channels, 0, AdaptedRig::kSpan);
        for (int span = 0; span < 20; ++span)
        {
            std::fill(left.begin(), left.end(), 0.0f);
            std::fill(right.begin(), right.end(), 0.0f);
            r.fx->beginBlock();
            r.fx->render(channels, channels, 0, AdaptedRig::kSpan);
        }
        // Prepared again (as the plug-in's output stage has it do after a non-finite block),
        // the effect renders finite sound from finite input.
        setModuleRate(r.fx, 44100.0f);
        Stereo out;
        r.rig.noteOn(57);
        r.rig.render(out, 40 * AdaptedRig::kSpan);
        EXPECT_TRUE(out.finite()) << "still non-finite after a re-prepare";
        EXPECT_LT(out.peak(), 16.0f);
    }
}
} // namespace V3Test::Adapters

namespace V3Test::Adapters
{
namespace
{
// A value outside 0..1 that reaches an effect for a block before the load's clamp replaces it
// (the raw list is stored first): each effect, given it on every one of its own parameters and
// then the clamped value, renders finite, bounded sound in bounded time.
TEST_F(RegisteredRows, ValuesOutsideTheRangeForABlockLeaveNoFault)
{
    const float bad[] = {-1e9f, 1e9f, std::numeric_limits<float>::quiet_NaN()};
    ASSERT_FALSE(Znt::adaptedEffectRows().empty());
    Znt::registerAllModules();
    for (std::size_t row : Znt::adaptedEffectRows())
    {
        const std::string id = idOf(row);
        for (const float value : bad)
        {
            SCOPED_TRACE(id + " at " + std::to_string(value));
            EffectInRack r(id);
            ASSERT_NE(r.fx, nullptr);
            ASSERT_TRUE(r.fx->readVoiceManager()) << "not activated";
            Stereo out;
            r.rig.noteOn(57);
            r.rig.render(out, 4 * AdaptedRig::kSpan);
            const auto start = std::chrono::steady_clock::now();
            const int count = r.fx->getNumParameters();
            std::vector<float> kept(static_cast<std::size_t>(count));
            for (int i = 5; i < count; ++i)
            {
                kept[static_cast<std::size_t>(i)] = r.fx->getParameterValue(i);
                r.fx->setParameterValue(i, value);
            }
            r.rig.render(out, 2 * AdaptedRig::kSpan);
            for (int i = 5; i < count; ++i)
            {
                const float clamped = std::isnan(value) ? kept[static_cast<std::size_t>(i)] : std::clamp(value, 0.0f, 1.0f);
                r.fx->setParameterValue(i, clamped);
            }
            r.rig.render(out, 40 * AdaptedRig::kSpan);
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            EXPECT_LT(seconds, 20.0);
            Stereo tail;
            r.rig.render(tail, 20 * AdaptedRig::kSpan);
            EXPECT_TRUE(tail.finite());
            EXPECT_LT(tail.peak(), 64.0f);
        }
    }
}
} // namespace
} // namespace V3Test::Adapters
