#include "tests/engine/instrument/InstrumentTestKinds.h"

#include "kernel/MidiEvents.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <vector>

namespace
{
using namespace InstrumentTest;
using Znt::ZntInstrument;
using Znt::ZntLayer;

picojson::value parse(const std::string& text)
{
    picojson::value v;
    picojson::parse(v, text);
    return v;
}

TEST(ZntInstrument, RegistryRenamesTakenUidsInPlace)
{
    Fixture f;
    ZntInstrument& i = *f.instrument;
    EXPECT_EQ(i.findPlugin("instrument"), &i);
    EXPECT_EQ(i.getTypeId(), "@ZntInstrument");
    EXPECT_EQ(i.getDisplayName(), ".ZntInstrument");

    std::array<std::string, 3> uids{"u", "u", "u"};
    std::array<Znt::ZntPlugin*, 3> modules{};
    for (std::size_t k = 0; k < 3; ++k)
    {
        modules[k] = i.addUtility("iUtil", "");
        i.unregisterPlugin(modules[k]->getUid());
        i.makeUniqueUid(uids[k], modules[k]);
    }
    EXPECT_EQ(uids[0], "u");
    EXPECT_EQ(uids[1], "u_");
    EXPECT_EQ(uids[2], "u__");
    EXPECT_EQ(i.findPlugin("u__"), modules[2]);
    EXPECT_FALSE(i.unregisterPlugin("nobody"));
    EXPECT_TRUE(i.unregisterPlugin("u_"));
    EXPECT_EQ(i.findPlugin("u_"), nullptr);
}

TEST(ZntInstrument, LinkPoolSizeFromDescription)
{
    struct Case
    {
        const char* description;
        std::size_t total;
    };
    const Case cases[] = {
        {"null", 512},
        {R"({})", 512},
        {R"({"modulationLinksPoolSize":"9"})", 512},
        {R"({"modulationLinksPoolSize":20})", 20},
        {R"({"modulationLinksPoolSize":-4})", 0},
        {R"({"modulationLinksPoolSize":0})", 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.description);
        Fixture f(parse(c.description));
        Tolvane::ModulationLinkPool* pool = f.instrument->getModulationLinkPool();
        EXPECT_EQ(pool->getTotalCount(), c.total);
        EXPECT_EQ(pool->getInUseCount(), 0u);
    }
    Fixture empty(parse(R"({"modulationLinksPoolSize":0})"));
    Tolvane::ModulationLinkPool* pool = empty.instrument->getModulationLinkPool();
    Tolvane::ModulationLink* link = pool->take();
    EXPECT_NE(link, nullptr);
    EXPECT_EQ(pool->getTotalCount(), 16u);
    EXPECT_EQ(pool->getInUseCount(), 1u);
    pool->giveBack(link);
}

TEST(ZntInstrument, AddsModulesByTypeAtTheGlobalLevel)
{
    Fixture f;
    ZntInstrument& i = *f.instrument;
    int changes = 0;
    auto sub = i.instrumentChanged.subscribe([&](ZntInstrument*) { ++changes; });

    Znt::ZntEffect* fx = i.addEffect("iFx0", "fx");
    ASSERT_NE(fx, nullptr);
    EXPECT_EQ(fx->getProcessingLevel(), 1);
    EXPECT_EQ(fx->getInstrument(), &i);
    EXPECT_EQ(fx->getLayer(), nullptr);
    EXPECT_EQ(fx->getName(), "Fx Voice");
    EXPECT_EQ(i.findPlugin("fx"), fx);
    EXPECT_NE(i.addModulator("iGMod", ""), nullptr);
    EXPECT_NE(i.addMidiPlayer("iMidi", ""), nullptr);
    EXPECT_NE(i.addUtility("iUtil", ""), nullptr);
    EXPECT_EQ(changes, 4);

    // Unknown type ids create nothing and post nothing.
    EXPECT_EQ(i.addEffect("nope", "x"), nullptr);
    EXPECT_EQ(i.addModulator("iFx0", "x"), nullptr);
    EXPECT_EQ(changes, 4);

    // A taken uid: the new effect takes the old one's place, the old one is destroyed.
    Znt::ZntEffect* second = i.addEffect("iFx2", "fx2");
    const int destroyedBefore = destroyedModules();
    Znt::ZntEffect* replacement = i.addEffect("iFx1", "fx");
    ASSERT_NE(replacement, nullptr);
    EXPECT_EQ(modulesOf(i.getEffects()), (std::vector<Znt::ZntEffect*>{replacement, second}));
    EXPECT_EQ(destroyedModules(), destroyedBefore + 1);
    EXPECT_EQ(replacement->getProcessingLevel(), 1);
    EXPECT_EQ(i.findPlugin("fx"), replacement);

    // When the replacement cannot be created the old module stays, under a fresh uid.
    Znt::ZntEffect* kept = i.addEffect("nope", "fx");
    EXPECT_EQ(kept, nullptr);
    EXPECT_EQ(i.getEffects().at(0), replacement);
    EXPECT_NE(replacement->getUid(), "fx");
    EXPECT_EQ(i.findPlugin(replacement->getUid()), replacement);
}

TEST(ZntInstrument, AddLayerAndRemoveAllModules)
{
    Fixture f;
    ZntInstrument& i = *f.instrument;
    int changes = 0;
    auto sub = i.instrumentChanged.subscribe([&](ZntInstrument*) { ++changes; });
    ZntLayer* a = i.addLayer();
    ZntLayer* b = i.addLayer();
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(a->isStarted());
    EXPECT_EQ(a->getInstrument(), &i);
    EXPECT_NE(a->getUid(), b->getUid());
    EXPECT_EQ(modulesOf(i.getLayers()), (std::vector<ZntLayer*>{a, b}));
    a->addOscillator("iOsc", "o1");
    i.addEffect("iFx0", "");
    i.addModulator("iGMod", "");
    i.addMidiPlayer("iMidi", "");
    i.addUtility("iUtil", "");
    a->setSolo(true);
    ASSERT_EQ(i.getSoloLayer(), a);
    changes = 0;

    i.removeAllModules(false);
    EXPECT_EQ(i.getLayers().size() + i.getEffects().size() + i.getModulators().size() + i.getMidiPlayers().size() +
                  i.getUtilities().size(),
              0u);
    EXPECT_EQ(i.getSoloLayer(), nullptr);
    EXPECT_EQ(i.getSoloCount(), 0);
    EXPECT_EQ(i.findPlugin("o1"), nullptr);
    EXPECT_EQ(changes, 0);
    EXPECT_FALSE(i.isRenderSuspended());

    i.addLayer();
    i.removeAllModules(true);
    EXPECT_EQ(changes, 1);
}

TEST(ZntInstrument, DuplicatesInstrumentLevelModulesUnsealed)
{
    Fixture f;
    ZntInstrument& i = *f.instrument;
    Znt::ZntEffect* fx = i.addEffect("iFx1", "src");
    fx->setParameterValue(Znt::ZntEffect::kNumEffectParameters - 2, 0.25f);
    fx->setSealed(true);
    Znt::ZntPlugin* copy = i.duplicatePlugin(fx);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, fx);
    EXPECT_EQ(copy->getPluginInfo().id, "iFx1");
    EXPECT_FALSE(copy->isSealed());
    EXPECT_FLOAT_EQ(copy->getParameterValue(Znt::ZntEffect::kNumEffectParameters - 2), 0.25f);
    EXPECT_EQ(i.getEffects().size(), 2u);
    EXPECT_NE(copy->getUid(), fx->getUid());

    ZntLayer* layer = i.addLayer();
    Znt::ZntPlugin* layerCopy = i.duplicatePlugin(layer);
    ASSERT_NE(layerCopy, nullptr);
    EXPECT_EQ(i.getLayers().size(), 2u);
    EXPECT_EQ(i.duplicatePlugin(nullptr), nullptr);
    EXPECT_FALSE(i.isRenderSuspended());
}

TEST(ZntInstrument, InstrumentChangedNeedsSubscribers)
{
    Fixture f;
    f.instrument->postInstrumentChanged(true);
    f.instrument->postInstrumentChanged(false);
    int changes = 0;
    auto sub = f.instrument->instrumentChanged.subscribe([&](ZntInstrument* i) {
        EXPECT_EQ(i, f.instrument.get());
        ++changes;
    });
    f.instrument->postInstrumentChanged(false);
    EXPECT_EQ(changes, 1);
}

TEST(ZntInstrument, BlockStartListHoldsBuses)
{
    Fixture f;
    ZntInstrument& i = *f.instrument;
    Znt::ZntEffect* bus = i.addEffect("iBus", "bus");
    i.addEffect("iFx1", "");
    EXPECT_EQ(i.getBlockStartModules(), (std::vector<Znt::ZntPlugin*>{bus}));
    i.getEffects().detachPlugin("bus")->destroy();
    EXPECT_TRUE(i.getBlockStartModules().empty());
}

// Solo ----------------------------------------------------------------------------------------------------

TEST(ZntInstrument, ExclusiveSoloKeepsOneLayer)
{
    Fixture f;
    ZntInstrument& i = *f.instrument;
    ZntLayer* a = i.addLayer();
    ZntLayer* b = i.addLayer();
    a->setParameterValue(ZntLayer::kSolo, 1.0f);
    EXPECT_EQ(i.getSoloLayer(), a);
    EXPECT_EQ(i.getSoloCount(), 1);
    b->setParameterValue(ZntLayer::kSolo, 1.0f);
    EXPECT_EQ(i.getSoloLayer(), b);
    EXPECT_EQ(i.getSoloCount(), 1);
    EXPECT_FLOAT_EQ(a->getParameterValue(ZntLayer::kSolo), 0.0f);
    EXPECT_FALSE(a->isSolo());

    b->setSolo(false);
    EXPECT_EQ(i.getSoloLayer(), nullptr);
    EXPECT_EQ(i.getSoloCount(), 0);
    EXPECT_FALSE(b->isSolo());

    // Un-soloing a layer that is not the solo layer leaves the solo layer.
    a->setSolo(true);
    b->setParameterValue(ZntLayer::kSolo, 1.0f);
    a->setSolo(true);
    ASSERT_EQ(i.getSoloLayer(), a);
    i.onLayerSoloChanged(b, false);
    EXPECT_EQ(i.getSoloLayer(), a);
    EXPECT_EQ(i.getSoloCount(), 0);
}

TEST(ZntInstrument, NonExclusiveSoloCountsTheNewState)
{
    Fixture f;
    ZntInstrument& i = *f.instrument;
    i.setExclusiveLayerSolo(false);
    ZntLayer* a = i.addLayer();
    ZntLayer* b = i.addLayer();
    struct Step
    {
        ZntLayer* layer;
        float value;
        int count;
    };
    const Step steps[] = {{a, 1.0f, 1}, {b, 1.0f, 2}, {a, 0.0f, 1}, {b, 0.0f, 0}, {b, 0.7f, 1}, {b, 1.0f, 1}};
    for (const Step& s : steps)
    {
        s.layer->setParameterValue(ZntLayer::kSolo, s.value);
        EXPECT_EQ(i.getSoloCount(), s.count);
        EXPECT_EQ(i.getSoloLayer(), nullptr);
    }
}

// Suspension -----------------------------------------------------------------------------------------------

/** An instrument that renders a constant 1 into its outputs and records the MIDI it takes. */
class ProbeInstrument : public ZntInstrument
{
public:
    using ZntInstrument::ZntInstrument;
    void renderAdding(float**, float** outputs, int start, int count) noexcept override
    {
        for (int c = 0; c < 2; ++c)
            for (int n = start; n < start + count; ++n)
                outputs[c][n] += 1.0f;
    }
    void processMidiMessage(const std::uint8_t* bytes) noexcept override
    {
        notes.push_back(bytes[1]);
        ZntInstrument::processMidiMessage(bytes);
    }
    std::vector<int> notes;
};

/** One block's MIDI at frame 0: a note-on per key, a note-off per negative key. */
class Events : public Tolvane::IMidiEventsSource
{
public:
    explicit Events(std::vector<int> keys)
    {
        for (int k : keys)
        {
            VstMidiEvent e{};
            e.type = kVstMidiType;
            e.byteSize = sizeof(VstMidiEvent);
            e.midiData[0] = static_cast<char>(k < 0 ? 0x80 : 0x90);
            e.midiData[1] = static_cast<char>(std::abs(k));
            e.midiData[2] = k < 0 ? 0 : 100;
            events.push_back(e);
        }
    }
    void rewind() noexcept override { at = 0; }
    VstEvent* next() noexcept override { return at < events.size() ? reinterpret_cast<VstEvent*>(&events[at++]) : nullptr; }
    std::int64_t getNumEvents() const noexcept override { return static_cast<std::int64_t>(events.size()); }

private:
    std::vector<VstMidiEvent> events;
    std::size_t at = 0;
};

TEST(ZntInstrument, SuspensionRendersSilenceAndKeepsMidi)
{
    Tolvane::setMainThread();
    Znt::PluginEvents hub{nullptr};
    Znt::InstrumentProject project;
    project.hub = &hub;
    ProbeInstrument i(&project, "probe");
    std::array<float, 16> left{}, right{};
    float* outs[2] = {left.data(), right.data()};
    auto block = [&](std::vector<int> keys) {
        Events events(std::move(keys));
        i.processEventsAndRender(&events, nullptr, outs, 16);
        return left[15];
    };

    EXPECT_FLOAT_EQ(block({}), 1.0f);
    i.acquireReader();
    i.acquireReader();
    // The sound the suspension stops fades to silence (no step), and goes on as it was after it.
    const float fading = block({60, 61});
    EXPECT_LT(fading, 0.99f);
    EXPECT_GT(left[0], fading);
    i.releaseReader();
    EXPECT_TRUE(i.isRenderSuspended());
    EXPECT_LT(block({62}), fading);
    EXPECT_TRUE(i.notes.empty());
    i.releaseReader();
    EXPECT_FLOAT_EQ(block({63}), 1.0f);
    EXPECT_FLOAT_EQ(left[0], 1.0f);
    // The kept notes come first, in arrival order, then the block's own.
    EXPECT_EQ(i.notes, (std::vector<int>{60, 61, 62, 63}));
    EXPECT_EQ(i.getDroppedMidiCount(), 0);

    // Notes that began and ended while suspended are not replayed (they would all start
    // together); a note still held and the end of a note held from before are.
    i.acquireReader();
    block({60, 64, -60, 61, 60, -62, -60, 65, -64});
    i.releaseReader();
    i.notes.clear();
    block({});
    EXPECT_EQ(i.notes, (std::vector<int>{61, 62, 65}));

    i.acquireReader();
    std::vector<int> many(ZntInstrument::kKeptMidiCapacity + 3, 1);
    block(many);
    i.releaseReader();
    i.notes.clear();
    block({});
    EXPECT_EQ(i.notes.size(), static_cast<std::size_t>(ZntInstrument::kKeptMidiCapacity));
    EXPECT_EQ(i.getDroppedMidiCount(), 3);
}
} // namespace

namespace
{
TEST(ZntInstrument, RackStatesRoundTripWithClones)
{
    Fixture f;
    ZntInstrument& i = *f.instrument;
    ZntLayer* layer = i.addLayer();
    layer->getLayerSettings().polyphony = 5;
    layer->setInstanceName("Lead[1]");
    picojson::value state;
    i.getLayers().getState(state);
    ASSERT_TRUE(state.is<picojson::array>());
    ASSERT_EQ(state.get<picojson::array>().size(), 1u);
    auto& entry = state.get<picojson::array>()[0].get<picojson::object>();
    entry["uid"] = picojson::value("X");
    entry["numClones"] = picojson::value(std::int64_t{2});

    // Refused states change nothing.
    for (const char* bad : {"null", "3", R"({"a":[]})"})
    {
        EXPECT_FALSE(i.getLayers().setState(parse(bad)));
        EXPECT_EQ(i.getLayers().at(0), layer);
    }

    i.removeAllModules(false);
    ASSERT_TRUE(i.getLayers().setState(state));
    const std::vector<std::string> uids{"X", "X[2]", "X[3]"};
    const std::vector<std::string> names{"Lead[1]", "Lead[2]", "Lead[3]"};
    ASSERT_EQ(i.getLayers().size(), 3u);
    for (std::size_t k = 0; k < 3; ++k)
    {
        ZntLayer* restored = i.getLayers().at(k);
        EXPECT_EQ(restored->getUid(), uids[k]);
        EXPECT_EQ(restored->getInstanceName(), names[k]);
        EXPECT_EQ(restored->getLayerSettings().polyphony, 5);
        EXPECT_TRUE(restored->isStarted());
        EXPECT_EQ(restored->getGlobalOscParameters()->getUid(), uids[k] + ".oscGlobalParameters");
        EXPECT_EQ(i.findPlugin(uids[k]), restored);
    }

    // The effect rack wraps its array under "a" and also reads the bare array.
    i.addEffect("iFx1", "e1");
    i.addEffect("iFx2", "e2");
    picojson::value fx;
    i.getEffects().getState(fx);
    ASSERT_TRUE(fx.is<picojson::object>());
    const picojson::value bare = fx.get("a");
    i.removeAllModules(false);
    ASSERT_TRUE(i.getEffects().setState(bare));
    ASSERT_EQ(i.getEffects().size(), 2u);
    EXPECT_EQ(i.getEffects().at(1)->getUid(), "e2");
}
} // namespace

namespace
{
TEST(ZntInstrument, StartAppliesTheStoredLevelWithoutAState)
{
    // Built at unit gain; a "Level" left at its default must be heard as the default from the
    // first block, not only after the host first moves it.
    Fixture f;
    f.instrument->start();
    const float level = f.instrument->getParameterValue(0);
    ASSERT_EQ(level, Znt::InstrumentParameters::getDefaultValue(0));
    auto& audio = f.instrument->getAudioProcessor();
    EXPECT_FLOAT_EQ(audio.getParameters().levelGain, level * audio.getOutputGain());
    f.instrument->stop();
}
} // namespace
