#include "engine/modules/ModuleFactories.h"
#include "engine/oscillators/OscillatorModules.h"
#include "kernel/Executionner.h"

#include <gtest/gtest.h>

TEST(OscillatorModules, EveryOscillatorIdIsRegistered)
{
    Znt::Osc::registerOscillatorModules();
    Znt::Osc::registerOscillatorModules(); // a second call changes nothing
    for (const char* id : {"@Perihelon", "@QuilloOsc", "@WTOSC"})
        EXPECT_NE(Znt::ModuleRegistry<Znt::ZntOsc>::instance()->getRegistry().count(id), 0u) << id;
    Tolvane::IExecutionner::releaseAll();
}
