// ModernAnalogV2 through the test host: the allocation-free steady state with notes starting,
// stealing and releasing under each play mode.

#include "ModernAnalogV2EngineFixture.h"

#include "tests/support/dsp/SteadyRender.h"
#include "tests/support/dsp/TestPatch.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
using namespace J5Test;
using Olvex::J5M::ModernAnalogV2;

std::vector<TimedEvent> busyEvents()
{
    std::vector<TimedEvent> events;
    for (int i = 0; i < 300; ++i)
    {
        events.push_back({i * 300, noteStart(40 + (i * 7) % 48, 60 + i % 60)});
        events.push_back({i * 300 + 1700, noteStop(40 + (i * 7) % 48)});
        if (i % 40 == 39)
            events.push_back({i * 300 + 10, raw(0xB0, 123, 0)});
        if (i % 25 == 5)
            events.push_back({i * 300 + 20, raw(0xB0, 64, i % 50 < 25 ? 127 : 0)});
        if (i % 30 == 7)
            events.push_back({i * 300 + 30, pitchBend(0.3f)});
    }
    return events;
}

TEST(ModernAnalogV2Phrase, SteadyRenderAllocatesNothingInAnyPlayMode)
{
    struct Mode
    {
        bool mono, retrigger, unison;
        int unisonVoices;
        const char* what;
    };
    const Mode modes[] = {
        {false, false, false, 4, "poly"},       {true, false, false, 4, "mono legato"},
        {true, true, false, 4, "mono retrigger"}, {false, false, true, 4, "unison 4"},
        {false, false, true, 11, "Smart unison"}, {true, false, true, 3, "mono unison"},
    };
    for (const Mode& m : modes)
    {
        SCOPED_TRACE(m.what);
        TestPatch patch{12};
        BlockDriver driver(patch, "ModernAnalogV2", 48000.0f, 256);
        ASSERT_TRUE(driver.valid());
        auto* engine = static_cast<ModernAnalogV2*>(driver.dsp());
        Mav2Test::setPlayRows(*engine, m.mono ? (m.retrigger ? 1 : 0) : 2, 0, m.unison, m.unisonVoices, 10);
        const SteadyRender steady = renderSteadily(driver, busyEvents(), 1, 340);
        EXPECT_EQ(steady.allocations, 0u);
        EXPECT_GT(steady.delivered, 600u);
        EXPECT_EQ(patch.getVoicePool()->getActiveVoiceCount(), patch.hostVoiceCount());
        EXPECT_EQ(engine->getVoiceCount(), patch.hostVoiceCount());
    }
}
} // namespace
