#include "engine/modules/ModuleFactories.h"
#include "engine/modules/ModuleIds.h"
#include "engine/registry/ModuleRegistration.h"
#include "kernel/Executionner.h"

#include <gtest/gtest.h>

#include <string>

// Every tool builds its instruments after this one call: a type missing here is a module that
// every tool drops or refuses.
TEST(ModuleRegistration, OneCallRegistersEveryKindOfModule)
{
    Znt::registerAllModules();
    Znt::registerAllModules(); // a second call changes nothing
    const auto& oscs = Znt::ModuleRegistry<Znt::ZntOsc>::instance()->getRegistry();
    for (const char* id : {"@Perihelon", "@QuilloOsc", "@WTOSC"})
        EXPECT_EQ(oscs.count(id), 1u) << id;
    const auto& effects = Znt::ModuleRegistry<Znt::ZntEffect>::instance()->getRegistry();
    for (std::string_view id : {Znt::ModuleIds::ParallelChain, Znt::ModuleIds::FxBus, Znt::ModuleIds::BusSend})
        EXPECT_EQ(effects.count(std::string(id)), 1u) << id;
    // The engine's own effects, one of each sort (pass-through, analyzers, visualizer, container).
    for (const char* id : {"@Gain", "@ModDelay", "@MBEQ", "@FXVU", "@ZCEXT", "@2dvs", "@MSPR"})
        EXPECT_EQ(effects.count(id), 1u) << id;
    Tolvane::IExecutionner::releaseAll();
}
