// The per-voice modulation units on the audio path: envelope, step modulator and matrix routes
// tick, pick up parameter changes and recompile without allocating, and stay finite.

#include "dsp/core/xvStreamInfo.h"
#include "dsp/synths/patch/EnvelopeGenerator.h"
#include "dsp/synths/patch/ModMatrixRow.h"
#include "dsp/synths/patch/StepModulator.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>

namespace patchUnitsAudioPathTest
{
using namespace Olvex::J5M;

TEST(PatchUnitsAudioPath, TicksChangesAndRecompilesAllocateNothing)
{
    xvStreamInfo info;
    EnvelopeParams env;
    env.setSampleRate(1500.0f);
    ModulatorParams lfo;
    lfo.setRate(&info, 1500.0f);
    lfo.setParameter(0, 1.0f);
    lfo.setParameter(7, 0.5f);
    lfo.setParameter(8, 0.5f);
    const ModulatorPreset* preset = ModulatorParams::getPreset(0);
    EnvelopeGenerator g;
    StepModulator m;
    float sources[2] = {};
    float destination = 0.0f;
    ModRoute routes[ModMatrixRow::entryCount];

    V3Test::AllocationCounter counter;
    // Shape loads, presets and route compiles happen while voices run, so they too stay off the heap.
    lfo.setShape(&preset->shape.version, 8 + 8 * preset->shape.count);
    for (int block = 0; block < 200; ++block)
    {
        if (block % 20 == 0)
        {
            g.start(&env, 0.7f, 0.1f);
            m.start(&lfo, block == 0);
        }
        if (block % 20 == 15)
        {
            g.noteOff(block % 40 == 15);
            m.release();
        }
        env.setParameter(block % 29, 0.37f);
        lfo.setParameter(block % 10, 0.6f);
        for (int k = 0; k < ModMatrixRow::entryCount; ++k)
            ModMatrixRow::compileRoute(routes[k], &sources[0], k & 1 ? &sources[1] : nullptr, &destination,
                                       (k + block) % 51 + (k & 2 ? 256 : 0), 0.3f, 0.6f);
        g.update();
        m.update();
        lfo.advanceBlock(32, block * 0.01);
        for (int tick = 0; tick < 16; ++tick)
        {
            sources[0] = g.advance();
            sources[1] = m.advance();
            destination = 1.0f;
            for (ModRoute& r : routes)
                r.run();
            ASSERT_TRUE(std::isfinite(sources[0]) && std::isfinite(sources[1]) && std::isfinite(destination))
                << "block " << block << " tick " << tick;
        }
    }
    EXPECT_EQ(counter.count(), 0u);
}
} // namespace patchUnitsAudioPathTest
