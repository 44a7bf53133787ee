#include "engine/modulators/ModulatorModulesII.h"
#include "engine/modulators/ZntPolyPressure.h"
#include "engine/modulators/ZntValuePulse.h"
#include "engine/modules/ModuleFactories.h"
#include "engine/modules/ZntMidiPlayer.h"
#include "tests/engine/modulators/ValueModulatorsFixture.h"
#include "tests/support/AllocationCounter.h"

#include <cmath>

namespace
{
using namespace V3Test;

struct ModulatorModulesIITest : ValueModulatorsFixture
{
    void SetUp() override
    {
        ValueModulatorsFixture::SetUp();
        Znt::registerModulatorModulesII();
    }
};

const struct Row
{
    const char* id;
    const char* name;
    const char* category;
    std::uint64_t flags;
    int parameters;
    int outputs;
} rows[] = {
    {"lInterp", "Interpolator", "Math", 0x1e, 24, 1},
    {"nValueMapper", "Value Mapper", "Routing", 0x1e, 8, 1},
    {"@SMO", "Smoother", "Utility", 0x1e, 9, 1},
    {"nPAft", "Poly Pressure", "MIDI", 0x4a, 10, 1},
    {"nShap", "Scaler", "Math", 0x1e, 12, 1},
    {"nVPulse", "Value Pulse", "Math", 0x1e, 8, 1},
    {"nDifferentiator", "Differentiator", "Math", 0x1e, 9, 2},
};

TEST_F(ModulatorModulesIITest, EveryIdIsRegisteredWithItsDescriptor)
{
    Znt::registerModulatorModulesII(); // a second registration is ignored
    for (const Row& r : rows)
    {
        Znt::ZntModulator* m = Znt::ModulatorsFactory::instance()->createPlugin(r.id, &inst, std::string("u") + r.id);
        ASSERT_NE(m, nullptr) << r.id;
        place(m, 1);
        const Znt::ZntPluginInfo& info = m->getPluginInfo();
        EXPECT_EQ(info.id, r.id);
        EXPECT_EQ(info.name, r.name) << r.id;
        EXPECT_EQ(info.category, r.category) << r.id;
        EXPECT_EQ(info.flags, r.flags) << r.id;
        EXPECT_EQ(info.panelVersion, 0) << r.id;
        EXPECT_FLOAT_EQ(info.weight, 0.1f) << r.id;
        EXPECT_EQ(m->getNumParameters(), r.parameters) << r.id;
        EXPECT_EQ(m->getNumModulationOutputs(), r.outputs) << r.id;
        EXPECT_EQ(m->getParameterName(3), "Mod amount") << r.id;
        EXPECT_TRUE(std::isfinite(m->getModulatorOutput(0))) << r.id;
    }
}

TEST_F(ModulatorModulesIITest, LayerGroupPlayersAreRegisteredAsMidiPlayers)
{
    const struct
    {
        const char* id;
        const char* name;
        std::uint64_t flags;
    } players[] = {{"@MidiLayerGroupFilter", "Group Filtering", 0x12}, {"@MidiStringArticulation", "String Articulation", 0x16}};
    for (const auto& p : players)
    {
        Znt::ZntMidiPlayer* m = Znt::MidiPlayersFactory::instance()->createPlugin(p.id, &inst, std::string("u") + p.id);
        ASSERT_NE(m, nullptr) << p.id;
        place(m, 1);
        EXPECT_EQ(m->getPluginInfo().name, p.name);
        EXPECT_EQ(m->getPluginInfo().category, "Filtering");
        EXPECT_EQ(m->getPluginInfo().flags, p.flags);
        EXPECT_EQ(m->getNumParameters(), 6);
    }
}

// The audio path of every module here, in steady state per voice: block updates with moving
// parameters, voice renders and pressure messages allocate nothing.
TEST_F(ModulatorModulesIITest, AudioPathAllocatesNothingInSteadyState)
{
    std::vector<Znt::ZntModulator*> all;
    for (const Row& r : rows)
    {
        Znt::ZntModulator* m = Znt::ModulatorsFactory::instance()->createPlugin(r.id, &inst, std::string("u") + r.id);
        ASSERT_NE(m, nullptr) << r.id;
        place(m, 0);
        for (int key = 48; key < 56; ++key)
            m->forwardNoteOn(0, static_cast<std::uint8_t>(key), 100);
        all.push_back(m);
    }
    for (Znt::ZntModulator* m : all)
        m->beginBlock();

    AllocationCounter counter;
    float sum = 0.0f;
    for (int block = 0; block < 64; ++block)
    {
        const float x = static_cast<float>(block % 16) / 15.0f;
        for (Znt::ZntModulator* m : all)
        {
            for (int p = Znt::ZntModulator::kNumModulatorParameters; p < m->getNumParameters(); ++p)
                m->setParameterValue(p, p % 2 == 0 ? x : 1.0f - x);
            m->polyPressure(0, static_cast<std::uint8_t>(48 + block % 8), static_cast<std::uint8_t>(block));
            m->beginBlock();
            auto manager = m->readVoiceManager();
            for (int i = 0; i < manager->getNumActiveVoices(); ++i)
            {
                manager->getVoice(i)->render(nullptr, nullptr, 0, 128);
                sum += static_cast<Tolvane::ModulationSource*>(static_cast<Znt::ZntModulator::ModulatorVoice*>(manager->getVoice(i)))->getValue(0);
            }
        }
    }
    EXPECT_EQ(counter.count(), 0u);
    EXPECT_TRUE(std::isfinite(sum));
}
} // namespace
