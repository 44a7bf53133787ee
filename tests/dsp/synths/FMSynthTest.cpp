#include "dsp/synths/FMSynth.h"
#include "tests/support/dsp/TestPatch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
using namespace Olvex::J5M;
using namespace J5Test;

struct FMSynthFixture : ::testing::Test
{
    TestPatch patch{8};
    FMSynth synth{&patch, &patch.info};
    std::vector<float> left = std::vector<float>(512), right = std::vector<float>(512);

    void SetUp() override { synth.setStreamInfo(&patch.info); }
    void render(int frames = 512)
    {
        std::fill(left.begin(), left.end(), 0.0f);
        std::fill(right.begin(), right.end(), 0.0f);
        float* out[2] = {left.data(), right.data()};
        std::uint64_t flags = 0;
        synth.process(out, out, frames, &flags, 0);
    }
    int send(const xvEvent& e) { return synth.processEvent(&e); }
    FMSynthVoice* voiceOf(int note)
    {
        for (J5Voice* v = synth.firstVoice(); v; v = v->nextOfUser)
            if (v->note == note)
                return static_cast<FMSynthVoice*>(v);
        return nullptr;
    }
};

TEST_F(FMSynthFixture, NoteOffKindsReleaseEveryVoiceOfTheKey)
{
    const struct
    {
        xvEvent stop;
        const char* what;
    } cases[] = {
        {raw(0x90, 60, 0), "0x90 with velocity 0"},
        {raw(0x10, 60, 0), "0x10 with velocity 0"},
        {raw(0x80, 60, 0), "0x80"},
        {noteStop(60), "the library's own note stop 0x20"},
    };
    for (const auto& c : cases)
    {
        ASSERT_EQ(send(raw(0x90, 60, 100)), 1);
        ASSERT_EQ(send(noteStart(60, 80)), 1);
        ASSERT_EQ(send(noteStart(64, 80)), 1);
        EXPECT_EQ(send(c.stop), 1) << c.what;
        int released = 0;
        for (J5Voice* v = synth.firstVoice(); v; v = v->nextOfUser)
            released += static_cast<FMSynthVoice*>(v)->ampDecay == 0.99f;
        EXPECT_EQ(released, 2) << c.what;
        EXPECT_FLOAT_EQ(voiceOf(64)->ampDecay, 1.0f) << c.what;
        send(noteStop(64));
        for (int i = 0; i < 10 && synth.firstVoice(); ++i)
            render();
        EXPECT_EQ(synth.firstVoice(), nullptr) << c.what;
        EXPECT_EQ(patch.getVoicePool()->getActiveVoiceCount(), 0) << c.what;
    }
    for (int kind : {0x30, 0x40, 0x50, 0xB0, 0xE0})
        EXPECT_EQ(send(raw(kind, 60, 1)), 0) << std::hex << kind;
}

TEST_F(FMSynthFixture, RatioZeroWithFineZeroStopsTheModulator)
{
    synth.setParameter(0, 0.0f); // M1Ratio index 0
    synth.setParameter(1, 0.0f);
    EXPECT_EQ(synth.getMod1Ratio(), 0.0f);
    send(noteStart(60, 100));
    render();
    const FMSynthVoice* v = voiceOf(60);
    EXPECT_EQ(v->mod1Inc, 0.0f);
    EXPECT_EQ(v->mod1Phase, 0.0f);
    EXPECT_NE(v->mod2Phase, 0.0f);
    synth.setParameter(1, 0.5f); // fine alone gives 0.25
    EXPECT_FLOAT_EQ(synth.getMod1Ratio(), 0.25f);
    synth.setParameter(4, 1.0f); // M2Ratio index 32
    EXPECT_FLOAT_EQ(synth.getMod2Ratio(), 32.0f);
}

TEST_F(FMSynthFixture, KeyFactorDoublesPerOctave)
{
    send(noteStart(48, 64));
    send(noteStart(60, 64));
    send(noteStart(72, 64));
    EXPECT_FLOAT_EQ(voiceOf(72)->keyScale1 / voiceOf(60)->keyScale1, 2.0f);
    EXPECT_FLOAT_EQ(voiceOf(60)->keyScale2 / voiceOf(48)->keyScale2, 2.0f);
    // Velocity scaling: e runs from -0.5 at velocity 1 to about +0.5 at 127.
    send(noteStart(61, 1));
    send(noteStart(62, 127));
    EXPECT_NEAR(voiceOf(61)->keyScale1 / std::exp2(1.0f / 12.0f), 0.25f, 1e-5f);
    EXPECT_NEAR(voiceOf(62)->keyScale1 / std::exp2(2.0f / 12.0f), 0.75f, 1e-3f);
}

TEST_F(FMSynthFixture, ParameterChangesReachSoundingVoicesAtTheirNextRender)
{
    send(noteStart(60, 100));
    render(16);
    const float before = voiceOf(60)->mod1Level;
    const std::uint32_t revision = synth.getParamRevision();
    synth.setParameter(2, 0.4f); // M1Depth = 0.16
    EXPECT_EQ(synth.getParamRevision(), revision + 1);
    render(16);
    EXPECT_FLOAT_EQ(voiceOf(60)->mod1Level, before * 4.0f);
    EXPECT_FLOAT_EQ(voiceOf(60)->stealLevel, voiceOf(60)->priority + voiceOf(60)->amp);
    // Extreme settings on the top key stay finite and bounded.
    for (int i = 0; i < 8; ++i)
        synth.setParameter(i, 1.0f);
    send(noteStart(127, 127));
    for (int b = 0; b < 8; ++b)
    {
        render();
        for (float s : left)
            ASSERT_TRUE(std::isfinite(s) && std::fabs(s) <= 4.0f);
    }
}
} // namespace
