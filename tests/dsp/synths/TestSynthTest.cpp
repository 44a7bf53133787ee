#include "dsp/synths/FMSynth.h"
#include "dsp/synths/TestSynth.h"
#include "tests/support/dsp/TestPatch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
using namespace Olvex::J5M;
using namespace J5Test;

struct TestSynthFixture : ::testing::Test
{
    TestPatch patch{4};
    ObserverLedger ledger;
    TestSynth synth{&patch, &patch.info};
    std::vector<float> left = std::vector<float>(512), right = std::vector<float>(512);

    void SetUp() override
    {
        synth.setObserver(new LedgerObserver(ledger));
        synth.setStreamInfo(&patch.info);
    }
    std::uint64_t render(int frames = 512)
    {
        std::fill(left.begin(), left.end(), 0.0f);
        std::fill(right.begin(), right.end(), 0.0f);
        float* out[2] = {left.data(), right.data()};
        std::uint64_t flags = xvProcessFlags::outputSilent;
        synth.process(out, out, frames, &flags, 0);
        return flags;
    }
    int send(const xvEvent& e) { return synth.processEvent(&e); }
    TestSynthVoice* voiceOf(int note)
    {
        for (J5Voice* v = synth.firstVoice(); v; v = v->nextOfUser)
            if (v->note == note)
                return static_cast<TestSynthVoice*>(v);
        return nullptr;
    }
};

TEST_F(TestSynthFixture, CountsEveryProcessAndPublishesTheCount)
{
    std::int64_t size = -1;
    const auto* count = static_cast<const std::uint32_t*>(synth.getData(TestSynth::renderCountKey, &size));
    ASSERT_NE(count, nullptr);
    EXPECT_EQ(size, 4);
    EXPECT_EQ(*count, 0u);
    EXPECT_NE(render() & xvProcessFlags::outputSilent, 0u); // silent block: the mark stays
    render(0);
    EXPECT_EQ(*count, 2u);
    EXPECT_EQ(ledger.countOf(xvObserver::engineNotice), 2);
    EXPECT_EQ(ledger.entries[ledger.count - 1].index, fourcc("nRen"));

    size = 99;
    EXPECT_EQ(synth.getData(fourcc("nRem"), &size), nullptr);
    EXPECT_EQ(size, 0);
    EXPECT_EQ(synth.getData(0, nullptr), nullptr);
}

TEST_F(TestSynthFixture, EventKindsReleaseAndRefuseAsDecided)
{
    const struct
    {
        xvEvent stop;
        int state; ///< state of the released voice
        const char* what;
    } cases[] = {
        {noteStop(60), 1, "the library's own note stop 0x20 releases"},
        {raw(0x80, 60, 64), 1, "0x80 releases"},
        {raw(0x80, 60, 128), 0, "0x80 with velocity byte 128 kills"},
        {raw(0x90, 60, 100), 1, "0x90 releases on this engine"},
        {raw(0xB0, 123, 0), 0, "all notes off releases every key"},
        {raw(0xB5, 120, 0), 0, "all sound off, on any channel"},
    };
    for (const auto& c : cases)
    {
        ASSERT_EQ(send(noteStart(60, 100)), 1);
        ASSERT_EQ(send(noteStart(67, 100)), 1);
        EXPECT_EQ(send(c.stop), 1) << c.what;
        TestSynthVoice* v = voiceOf(60);
        ASSERT_NE(v, nullptr) << c.what;
        EXPECT_EQ(v->state, c.state) << c.what;
        EXPECT_FLOAT_EQ(v->ampDecay, 0.99f) << c.what;
        const bool all = (c.stop.kind & 0xF0) == 0xB0;
        EXPECT_FLOAT_EQ(voiceOf(67)->ampDecay, all ? 0.99f : 1.0f) << c.what;
        for (int i = 0; i < 20 && synth.firstVoice(); ++i)
            send(raw(0xB0, 123, 0)), render();
        ASSERT_EQ(synth.firstVoice(), nullptr) << c.what << ": released voices end";
    }
    EXPECT_EQ(send(raw(0xB0, 64, 127)), 1); // other controllers: taken, ignored
    EXPECT_EQ(send(pitchBend(1.0f)), 1);
    for (int kind : {0x40, 0x50, 0x60, 0xA0, 0xC0, 0xD0, 0xE0, 0xF0})
        EXPECT_EQ(send(raw(kind, 60, 1)), 0) << std::hex << kind;
    EXPECT_EQ(synth.processEvent(nullptr), 0);
}

TEST_F(TestSynthFixture, PoolLevelsRankHeldAboveReleasedAboveKilled)
{
    send(noteStart(60, 100));
    send(noteStart(62, 100));
    send(noteStart(64, 100));
    send(raw(0x80, 62, 0));
    send(raw(0x80, 64, 128));
    render(64);
    const float held = voiceOf(60)->stealLevel, released = voiceOf(62)->stealLevel, killed = voiceOf(64)->stealLevel;
    EXPECT_GT(held, released + 2.0f);
    EXPECT_GT(released, killed + 0.5f);
    // A fourth note on a full pool of 4 and a fifth: the killed voice goes first, then the released.
    send(noteStart(65, 100));
    render(64);
    send(noteStart(67, 100));
    EXPECT_EQ(voiceOf(64), nullptr);
    EXPECT_NE(voiceOf(62), nullptr);
    send(noteStart(69, 100));
    EXPECT_EQ(voiceOf(62), nullptr);
    EXPECT_NE(voiceOf(60), nullptr);
}

TEST_F(TestSynthFixture, PitchGainAndLevelFollowTheEvent)
{
    synth.setParameter(0, 0.25f);
    EXPECT_FLOAT_EQ(synth.getGain(), 0.25f);
    synth.setParameter(0, 0.5f);
    send(noteStart(57, 100, 0.5f, 12, 0.0f));
    const TestSynthVoice* v = voiceOf(57);
    ASSERT_NE(v, nullptr);
    EXPECT_NEAR(v->inc * patch.info.sampleRate / 2.0f, 440.0f, 0.01f);
    EXPECT_FLOAT_EQ(v->amp, 0.5f);
    // The phase-minus-cube wave peaks at 2 / (3 sqrt 3) = 0.385 at phase 1/sqrt 3.
    render();
    float peak = 0.0f;
    for (float s : left)
        peak = std::max(peak, s);
    EXPECT_NEAR(peak, 0.5f * 0.3849f, 0.002f);
    // A corrupt pitch offset plays nothing rather than a runaway phase.
    send(noteStart(60, 100, 1.0f, 0, std::nanf("")));
    send(noteStart(61, 100, 1.0f, 1000000, 0.0f));
    for (int i = 0; i < 4; ++i)
    {
        render();
        for (float s : left)
            ASSERT_TRUE(std::isfinite(s) && std::fabs(s) < 4.0f);
    }
}

TEST_F(TestSynthFixture, AStolenVoiceFadesInsteadOfClicking)
{
    TestPatch solo{1};
    TestSynth first{&solo, &solo.info}, second{&solo, &solo.info};
    first.setStreamInfo(&solo.info);
    second.setStreamInfo(&solo.info);
    std::vector<float> l(512), r(512);
    float* out[2] = {l.data(), r.data()};
    std::uint64_t flags = 0;
    const xvEvent on = noteStart(69, 127);
    first.processEvent(&on);
    first.process(out, out, 300, &flags, 0);
    const float last = l[299];
    ASSERT_GT(std::fabs(last), 0.05f);

    // The pool hands the one voice to the other engine: the first fades from its last sample.
    second.processEvent(&on);
    EXPECT_EQ(first.firstVoice(), nullptr);
    std::fill(l.begin(), l.end(), 0.0f);
    first.process(out, out, 512, &flags, 0);
    EXPECT_NEAR(l[0], last, 1e-6f);
    EXPECT_LT(std::fabs(l[511]), std::fabs(last) * 0.01f);
    for (int i = 1; i < 512; ++i)
        ASSERT_LE(std::fabs(l[i]), std::fabs(l[i - 1]) + 1e-7f) << i;

    // Asked back through the owner, a voice fades out in place (state 0, decay 0.99).
    solo.getVoicePool()->freeQuietestVoice(true);
    J5Voice* v = second.firstVoice();
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->state, 0);
    EXPECT_FLOAT_EQ(static_cast<TestSynthVoice*>(v)->ampDecay, 0.99f);
}

TEST(TestSynthWithoutPatch, PlaysNothingAndDoesNotCrash)
{
    xvStreamInfo info;
    TestSynth synth{nullptr, &info};
    synth.setStreamInfo(&info);
    const xvEvent on = noteStart(60, 100);
    EXPECT_EQ(synth.processEvent(&on), 1);
    EXPECT_EQ(synth.firstVoice(), nullptr);
    float buffer[64] = {};
    float* out[2] = {buffer, buffer};
    std::uint64_t flags = 0;
    synth.process(out, out, 64, &flags, 0);
    EXPECT_EQ(synth.getRenderCount(), 1u);
}

TEST(TestSynthWithSmallBlocks, RefusesVoicesThatDoNotFit)
{
    TestPatch tiny{4, sizeof(J5Voice)};
    TestSynth synth{&tiny, &tiny.info};
    const xvEvent on = noteStart(60, 100);
    synth.processEvent(&on);
    EXPECT_EQ(synth.firstVoice(), nullptr);
    EXPECT_EQ(tiny.getVoicePool()->getActiveVoiceCount(), 0);
}
} // namespace

namespace
{
TEST(SynthInstances, TwoEnginesInOnePatchKeepTheirOwnValues)
{
    TestPatch patch{8};
    BlockDriver a(patch, "FMSynth"), b(patch, "FMSynth");
    a.dsp()->setParameter(0, 1.0f);
    EXPECT_FLOAT_EQ(static_cast<FMSynth*>(a.dsp())->getMod1Ratio(), 32.0f);
    EXPECT_FLOAT_EQ(static_cast<FMSynth*>(b.dsp())->getMod1Ratio(), 2.0f);
    EXPECT_FLOAT_EQ(b.dsp()->getParameter(0), 0.05f);
    EXPECT_STREQ(a.dsp()->getParameterInfo(7)->id, "M2VelSens");
    EXPECT_EQ(a.dsp()->getParameterInfo(8), nullptr);
}
} // namespace
