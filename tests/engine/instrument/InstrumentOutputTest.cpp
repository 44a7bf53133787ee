#include "engine/instrument/InstrumentHostNotifications.h"
#include "engine/instrument/InstrumentOutputStage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using Znt::InstrumentOutputStage;

namespace
{
struct Buffers
{
    explicit Buffers(int n, float out = 1.0f, float in = 0.0f)
        : o0(static_cast<std::size_t>(n), out), o1(static_cast<std::size_t>(n), out), i0(static_cast<std::size_t>(n), in),
          i1(static_cast<std::size_t>(n), in)
    {
        outs[0] = o0.data();
        outs[1] = o1.data();
        ins[0] = i0.data();
        ins[1] = i1.data();
    }
    std::vector<float> o0, o1, i0, i1;
    float* outs[2]{};
    const float* ins[2]{};
};
} // namespace

// A fresh instance and one that has run (or been restarted) sound alike from their first span:
// the gains it is given are taken at once, and only later changes glide, with 20 ms.
TEST(InstrumentOutputTest, FirstSpanAfterStartPlaysAtItsGainsAndLaterChangesGlide)
{
    InstrumentOutputStage stage;
    stage.start(48000.0f, true);
    Buffers first(4);
    stage.apply(nullptr, first.outs, 0, 4, 0.5f, 1.0f, 0.8f, false, {});
    EXPECT_EQ(first.o0[0], 0.5f);
    EXPECT_EQ(first.o1[0], 0.4f);
    EXPECT_TRUE(stage.left.settled);

    Buffers later(4);
    stage.apply(nullptr, later.outs, 0, 4, 1.0f, 1.0f, 0.8f, false, {});
    const float w = std::exp(-6.2831855f / (48000.0f * 0.020000001f));
    EXPECT_FLOAT_EQ(later.o0[0], 1.0f + (0.5f - 1.0f) * w);
    EXPECT_FLOAT_EQ(later.o0[1], 1.0f + (later.o0[0] - 1.0f) * w);

    // A restart (a new rate) takes the gains of its first span at once again.
    stage.start(96000.0f, true);
    Buffers restarted(4);
    stage.apply(nullptr, restarted.outs, 0, 4, 0.25f, 1.0f, 1.0f, false, {});
    EXPECT_EQ(restarted.o0[0], 0.25f);
}

TEST(InstrumentOutputTest, ControlTickSnapsOnceWithinThreshold)
{
    InstrumentOutputStage stage;
    stage.start(48000.0f, true);
    Buffers first(128);
    stage.apply(nullptr, first.outs, 0, 128, 0.5f, 1.0f, 1.0f, false, {});
    Buffers b(128);
    stage.apply(nullptr, b.outs, 0, 128, 1.0f, 1.0f, 1.0f, false, {});
    EXPECT_FLOAT_EQ(stage.left.threshold, 0.001f);
    int ticks = 0;
    while (!stage.left.settled && ticks < 1000)
    {
        stage.snap(true);
        Buffers more(128);
        stage.apply(nullptr, more.outs, 0, 128, 1.0f, 1.0f, 1.0f, false, {});
        ++ticks;
    }
    EXPECT_TRUE(stage.left.settled);
    EXPECT_EQ(stage.left.current, 1.0f);
    Buffers flat(8, 0.25f);
    stage.apply(nullptr, flat.outs, 0, 8, 1.0f, 1.0f, 1.0f, false, {});
    EXPECT_EQ(flat.o0[7], 0.25f);
}

TEST(InstrumentOutputTest, EffectModeDryWet)
{
    struct Case
    {
        bool mixLevel;
        float wet;
        float expected; // wet signal 1.0, dry input 0.25, gains 1
    };
    for (const Case& c : {Case{false, 0.0f, 0.25f}, Case{false, 1.0f, 1.0f}, Case{false, 0.5f, 0.625f}, Case{true, 0.0f, 0.25f},
                          Case{true, 1.0f, 1.25f}})
    {
        SCOPED_TRACE(testing::Message() << c.mixLevel << " " << c.wet);
        InstrumentOutputStage stage;
        stage.left.current = stage.right.current = 1.0f;
        stage.left.target = stage.right.target = 1.0f;
        stage.wet.target = c.wet;
        stage.start(44100.0f, false);
        Buffers b(4, 1.0f, 0.25f);
        stage.apply(b.ins, b.outs, 0, 4, 1.0f, 1.0f, 1.0f, false, {false, c.mixLevel});
        EXPECT_FLOAT_EQ(b.o0[3], c.expected);
        EXPECT_FLOAT_EQ(b.o1[3], c.expected);
    }
}

TEST(InstrumentOutputTest, RetiringFadeFallsLinearlyOverOneSecond)
{
    InstrumentOutputStage stage;
    stage.left.current = stage.right.current = 1.0f;
    stage.left.target = stage.right.target = 1.0f;
    stage.start(1000.0f, true);
    stage.startRetiringFade(1000.0f);
    Buffers b(1200);
    stage.apply(nullptr, b.outs, 0, 10, 1.0f, 1.0f, 1.0f, false, {});
    EXPECT_EQ(b.o0[0], 1.0f) << "no fade while the layers still play";
    stage.apply(nullptr, b.outs, 0, 1200, 1.0f, 1.0f, 1.0f, true, {});
    EXPECT_NEAR(b.o0[0], 0.999f, 1e-6f);
    EXPECT_NEAR(b.o0[499], 0.5f, 1e-6f);
    EXPECT_EQ(b.o0[999], 0.0f);
    EXPECT_EQ(b.o0[1100], 0.0f) << "stays silent";

    InstrumentOutputStage atZero;
    atZero.startRetiringFade(0.0f);
    EXPECT_EQ(atZero.outputFade.value, 0.0f);
    EXPECT_EQ(atZero.outputFade.remaining, 0);
}

namespace
{
struct RecordingTarget : Znt::HostNotificationTarget
{
    void parameterHook(int i) noexcept override { calls.push_back("hook " + std::to_string(i)); }
    void reportAutomation(int i) noexcept override { calls.push_back("automate " + std::to_string(i)); }
    void beginEdit(int i) noexcept override { calls.push_back("begin " + std::to_string(i)); }
    void endEdit(int i) noexcept override { calls.push_back("end " + std::to_string(i)); }
    void requestDisplayUpdate() noexcept override { calls.push_back("display"); }
    std::vector<std::string> calls;
};
} // namespace

TEST(InstrumentOutputTest, HostNotificationsAfterTheirCountdown)
{
    struct Case
    {
        std::int32_t action;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {1, {"automate 5"}},
        {2, {"automate 5", "display"}},
        {3, {"begin 5", "end 5"}},
        {4, {"display"}},
        {0x101, {"hook 5", "automate 5"}},
        {7, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.action);
        Znt::HostNotifications queue;
        RecordingTarget target;
        queue.queue(5, c.action, 3);
        queue.queue(200, 1, 0); // outside the table: ignored
        for (int tick = 1; tick <= 3; ++tick)
        {
            queue.tick(target);
            EXPECT_TRUE(target.calls.empty()) << tick;
        }
        queue.tick(target);
        EXPECT_EQ(target.calls, c.expected) << "reported at the fourth tick";
        target.calls.clear();
        queue.tick(target);
        EXPECT_TRUE(target.calls.empty()) << "once";
        EXPECT_FALSE(queue.isPending());
    }
}
