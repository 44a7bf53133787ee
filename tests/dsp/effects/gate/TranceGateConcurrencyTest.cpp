// Pattern records, step weights and groove offsets written on the main thread while process
// runs on the audio thread: every write lands, the output stays finite, no lock is taken.

#include "tests/dsp/effects/support/EffectFixture.h"

#include "dsp/effects/gate/TranceGate.h"
#include "dsp/effects/time/BeatCutter.h"
#include "tests/support/BoundedWait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace Olvex::J5M;
using namespace V3Test::Effects;

namespace
{
/** Offers a groove that changes on every request. */
struct MovingGroove : xvDSP_Parent
{
    float record[16] = {};
    std::atomic<int> asked{0};
    const void* getData(std::int32_t key, std::int64_t* size) override
    {
        if (key != fourCC("grve"))
            return xvDSP_Parent::getData(key, size);
        const int n = ++asked;
        for (float& r : record)
            r = 0.01f * static_cast<float>(n % 5);
        *size = sizeof record;
        return record;
    }
};

template <class Effect>
void runWithEditor(xvStreamInfo& info, Effect& fx, const std::function<void(int)>& edit, int edits)
{
    fx.setStreamInfo(&info);
    std::atomic<int> done{0};
    std::thread editor([&] {
        for (int i = 0; i < edits; ++i)
        {
            edit(i);
            fx.idle();
            done.store(i + 1);
        }
    });
    Stereo in(256), out(256);
    fillSine(in, 220.0f, 48000.0f);
    bool finite = true;
    const bool finished = V3Test::waitUntil([&] {
        std::uint64_t flags = 0;
        fx.process(in.channels(), out.channels(), 256, &flags, 0);
        info.advancePosition(256);
        finite = finite && allFinite(out);
        return done.load() == edits;
    });
    editor.join();
    EXPECT_TRUE(finished) << "the editor made " << done.load() << " of " << edits << " edits";
    EXPECT_TRUE(finite);
}
} // namespace

TEST(TranceGateConcurrency, PatternEditsAndGroovesReachTheAudioThread)
{
    MovingGroove parent;
    xvStreamInfo info;
    info.setSampleRate(48000.0f);
    info.blockSize = 256;
    info.setTempo(120.0);
    TranceGate gate(&parent, &info);
    std::vector<std::uint8_t> record(161, 75);
    int accepted = 0;
    runWithEditor(info, gate, [&](int i) {
        record[0] = static_cast<std::uint8_t>(1 + i % 32);
        record[4] = static_cast<std::uint8_t>(i % 151);
        accepted += gate.setData(13 + i % 32, record.data(), 161) ? 1 : 0;
        if (i % 50 == 49)
            gate.setData(fourCC("PTCC"), nullptr, 0);
    }, 400);
    EXPECT_EQ(accepted, 400);
    EXPECT_GE(parent.asked.load(), 40) << "every tenth idle asks for the groove";
}

TEST(TranceGateConcurrency, BeatCutterWeightsCrossWithoutTearing)
{
    xvStreamInfo info;
    info.setSampleRate(48000.0f);
    info.blockSize = 256;
    info.setTempo(120.0);
    BeatCutter cutter(nullptr, &info);
    cutter.setParameter(BeatCutter::repeat, 1.0f);
    std::uint8_t weights[16];
    int accepted = 0;
    runWithEditor(info, cutter, [&](int i) {
        std::fill(std::begin(weights), std::end(weights), static_cast<std::uint8_t>(i % 241));
        accepted += cutter.setData(18, weights, 16) ? 1 : 0;
    }, 400);
    EXPECT_EQ(accepted, 400);
    std::int64_t size = 0;
    EXPECT_EQ(static_cast<const std::uint8_t*>(cutter.getData(18, &size))[7], 399 % 241);
}
