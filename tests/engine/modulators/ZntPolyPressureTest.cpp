#include "engine/modulators/ZntPolyPressure.h"
#include "tests/engine/modulators/ValueModulatorsFixture.h"
#include "tests/support/AllocationCounter.h"

#include <array>

namespace
{
using namespace V3Test;
using Znt::ZntPolyPressure;

struct PolyPressureTest : ValueModulatorsFixture
{
    ZntPolyPressure* perVoice()
    {
        auto* m = make<ZntPolyPressure>("pa" + std::to_string(++count), 0);
        return m;
    }
    /** The output of the active voice playing key on channel, or -1 when none does. */
    static float outputOf(ZntPolyPressure* m, int channel, int key)
    {
        for (int i = 0;; ++i)
        {
            auto* v = voiceOf<ZntPolyPressure::Voice>(m, i);
            if (v == nullptr)
                return -1.0f;
            if (v->getKey() == key && v->getChannel() == channel)
                return v->getOutput();
        }
    }
    int count = 0;
};

TEST_F(PolyPressureTest, PressureReachesOnlyTheVoicesOfItsKeyAndChannel)
{
    ZntPolyPressure* m = perVoice();
    EXPECT_EQ(m->getPluginInfo().flags, 0x4au);
    m->forwardNoteOn(1, 60, 100);
    m->forwardNoteOn(2, 60, 100);
    m->forwardNoteOn(1, 62, 100);
    m->processMidiMessage(std::array<std::uint8_t, 3>{0xA1, 60, 64}.data());
    EXPECT_FLOAT_EQ(outputOf(m, 1, 60), 64.0f / 127.0f);
    EXPECT_FLOAT_EQ(outputOf(m, 2, 60), 0.0f) << "same key, other channel";
    EXPECT_FLOAT_EQ(outputOf(m, 1, 62), 0.0f) << "other key";
    m->polyPressure(1, 60, 127);
    EXPECT_FLOAT_EQ(outputOf(m, 1, 60), 1.0f);
    m->polyPressure(1, 60, 0);
    EXPECT_FLOAT_EQ(outputOf(m, 1, 60), 0.0f);

    // A change of Max moves a held voice at the next block, from its last pressure.
    m->polyPressure(1, 62, 127);
    m->setParameterValue(ZntPolyPressure::kMax, 0.5f);
    m->beginBlock();
    EXPECT_FLOAT_EQ(outputOf(m, 1, 62), 0.5f);
}

TEST_F(PolyPressureTest, ChannelPressureDrivesEveryVoiceOnlyWithMono)
{
    ZntPolyPressure* m = perVoice();
    m->forwardNoteOn(0, 60, 100);
    m->forwardNoteOn(5, 72, 100);
    m->channelPressure(0, 100);
    EXPECT_FLOAT_EQ(outputOf(m, 0, 60), 0.0f) << "mMono off: ignored";
    m->getSettings()->setState(parse(R"({"mMono": true})"));
    m->processMidiMessage(std::array<std::uint8_t, 3>{0xD3, 100, 0}.data());
    EXPECT_FLOAT_EQ(outputOf(m, 0, 60), 100.0f / 127.0f);
    EXPECT_FLOAT_EQ(outputOf(m, 5, 72), 100.0f / 127.0f) << "whatever the voice's channel";
    picojson::object saved = savedSettings(m);
    EXPECT_TRUE(saved["mMono"].get<bool>());
    EXPECT_EQ(saved["max"].get<std::int64_t>(), 127);
}

TEST_F(PolyPressureTest, NewNoteStartsAtMinWhateverThePooledVoiceLastHeld)
{
    ZntPolyPressure* m = perVoice();
    m->setParameterValue(ZntPolyPressure::kMin, 0.2f);
    m->beginBlock();
    m->forwardNoteOn(0, 60, 100);
    m->polyPressure(0, 60, 127);
    EXPECT_FLOAT_EQ(outputOf(m, 0, 60), 1.0f);
    m->killAllVoices(false);
    m->forwardNoteOn(0, 60, 100);
    EXPECT_FLOAT_EQ(outputOf(m, 0, 60), 0.2f);
}

TEST_F(PolyPressureTest, GlobalVoiceIgnoresPolyPressureAndFollowsMonoChannelPressure)
{
    auto* m = make<ZntPolyPressure>("global", 1);
    m->getSettings()->setState(parse(R"({"mMono": true})"));
    auto* v = voiceOf<ZntPolyPressure::Voice>(m);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->getKey(), 255);
    for (int key = 0; key < 128; ++key)
        m->polyPressure(0, static_cast<std::uint8_t>(key), 90);
    EXPECT_FLOAT_EQ(v->getOutput(), 0.0f);
    m->channelPressure(0, 90);
    EXPECT_FLOAT_EQ(v->getOutput(), 90.0f / 127.0f);
}

TEST_F(PolyPressureTest, PressureWalkAllocatesNothing)
{
    ZntPolyPressure* m = perVoice();
    m->getSettings()->setState(parse(R"({"mMono": true})"));
    for (int key = 40; key < 72; ++key)
        m->forwardNoteOn(static_cast<std::uint8_t>(key & 3), static_cast<std::uint8_t>(key), 100);
    m->beginBlock();
    AllocationCounter counter;
    for (int round = 0; round < 16; ++round)
    {
        for (int key = 40; key < 72; ++key)
            m->polyPressure(static_cast<std::uint8_t>(key & 3), static_cast<std::uint8_t>(key), static_cast<std::uint8_t>(round * 8));
        m->channelPressure(0, static_cast<std::uint8_t>(round));
        m->beginBlock();
    }
    EXPECT_EQ(counter.count(), 0u);
}
} // namespace
