// The electric piano: the shared phrase through the test host (pedal included), the voice and its
// attack, bell and pickup settings, events, the embedded tremolo, per-instance rows and long blocks.

#include "dsp/synths/electricpiano/ElectricPianoModel.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/dsp/PhraseChecks.h"
#include "tests/support/dsp/SameSamples.h"
#include "tests/support/dsp/TestPatch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace
{
using namespace J5Test;
using Olvex::J5M::ElectricPianoModel;
using Olvex::J5M::ElectricPianoVoice;
using EP = ElectricPianoModel::Param;

const std::string pianoPhrasePath = std::string(V3_SOURCE_DIR) + "/tests/data/synths/phrase.mid";

using PianoRender = PhraseRender;

PianoRender renderPianoPhrase(float rate, int block)
{
    PianoRender r = renderPhrase(pianoPhrasePath, "ElectricPianoModel", rate, block);
    EXPECT_EQ(r.error, "");
    return r;
}

/** A piano on a test patch, driven one block at a time. */
struct PianoRig
{
    explicit PianoRig(float rate = 48000.0f, int block = 256, std::size_t voices = 64)
        : patch(voices), driver(patch, "ElectricPianoModel", rate, block), block(block)
    {
    }
    ElectricPianoModel& engine() { return *static_cast<ElectricPianoModel*>(driver.dsp()); }
    int send(const xvEvent& e, std::int32_t offset = 0)
    {
        xvEvent copy = e;
        copy.frameOffset = offset;
        return engine().processEvent(&copy);
    }
    std::vector<float> render(std::int64_t frames)
    {
        std::vector<float> l(static_cast<std::size_t>(frames)), r(l.size());
        for (std::int64_t done = 0; done < frames;)
        {
            const std::int64_t n = std::min<std::int64_t>(block, frames - done);
            std::size_t none = 0;
            driver.renderBlock(l.data() + done, r.data() + done, n, nullptr, 0, none);
            done += n;
        }
        return l;
    }
    ElectricPianoVoice* firstVoice() { return static_cast<ElectricPianoVoice*>(engine().firstVoice()); }
    TestPatch patch;
    BlockDriver driver;
    int block;
};

float pianoRms(const std::vector<float>& v, std::size_t from, std::size_t to)
{
    double sum = 0.0;
    for (std::size_t i = from; i < to; ++i)
        sum += static_cast<double>(v[i]) * v[i];
    return static_cast<float>(std::sqrt(sum / static_cast<double>(to - from)));
}

// The sound through the test host ----

TEST(ElectricPianoPhrase, PlaysInTuneHoldsThePedalEndsSilentAndBalances)
{
    const PianoRender r = renderPianoPhrase(48000.0f, 512);
    ASSERT_EQ(r.left.size(), 4.75 * 48000);
    const double hz = autocorrelationPitch(r.left.data(), 9600, 43200, 48000.0);
    EXPECT_NEAR(1200.0 * std::log2(hz / 220.0), 0.0, 5.0) << hz << " Hz";
    // The bend reaches +2 and -2 semitones: the chord's strongest partial moves by 2.
    const auto centsFromKeys = [](double f, std::initializer_list<int> keys) {
        double best = 1e9;
        for (int key : keys)
        {
            const double c = 1200.0 * std::log2(f / (440.0 * std::exp2((key - 69) / 12.0)));
            best = std::fabs(c) < std::fabs(best) ? c : best;
        }
        return best;
    };
    const double up = fftPeakFrequency(r.left.data(), 62400, 72000, 48000.0, 200.0, 500.0);
    const double down = fftPeakFrequency(r.left.data(), 74400, 84000, 48000.0, 200.0, 500.0);
    EXPECT_NEAR(centsFromKeys(up, {62, 66, 69}), 0.0, 5.0) << up << " Hz";
    EXPECT_NEAR(centsFromKeys(down, {58, 62, 65}), 0.0, 5.0) << down << " Hz";
    // D4's key comes up at 2.25 s but the pedal holds it until 2.75 s; then it releases.
    EXPECT_GT(pianoRms(r.left, static_cast<std::size_t>(2.6 * 48000), static_cast<std::size_t>(2.74 * 48000)), 1e-4f);
    const std::size_t quietFrom = silentFrom(r.left.data(), r.left.size(), 3.1623e-5f);
    EXPECT_GT(quietFrom, static_cast<std::size_t>(2.75 * 48000));
    EXPECT_LE(quietFrom, static_cast<std::size_t>(3.0 * 48000));
    J5Test::expectBoundedAndAudible(r.left, r.right, 0.02f);
    EXPECT_EQ(r.ledger.granted, 5 * ElectricPianoModel::pianoVoiceCost);
    EXPECT_TRUE(r.ledger.balanced()) << r.ledger.granted << " granted, " << r.ledger.returned << " returned";
    EXPECT_EQ(r.activeAfter, 0);
}

TEST(ElectricPianoPhrase, BlockSizeDoesNotChangeTheSound)
{
    // The bend and master glides snap per frame, the noise and bell stop and the voice ends at
    // the frame they fade, and each voice draws its noise from its own stream: every call size
    // gives the same samples, bends and the pedal's tail included.
    const PianoRender one = renderPianoPhrase(44100.0f, 1);
    EXPECT_TRUE(one.ledger.balanced());
    for (const int block : {37, 4096, 512})
    {
        SCOPED_TRACE(block);
        const PianoRender other = renderPianoPhrase(44100.0f, block);
        J5Test::expectSameSamples(one.left, other.left, one.right, other.right);
        EXPECT_TRUE(other.ledger.balanced());
    }
}

TEST(ElectricPianoPhrase, BendAndLevelMovesGlideAlikeAtEveryBlockSize)
{
    // A bend up and back and a master level move on a held note, at frames no call size lines
    // up with: the glides snap at the frame, so the calls' lengths leave the samples alone.
    const auto play = [](int block) {
        PianoRig rig(44100.0f, block);
        rig.send(noteStart(57, 100));
        std::vector<float> out = rig.render(3001);
        const auto more = [&](std::int64_t frames) {
            const std::vector<float> next = rig.render(frames);
            out.insert(out.end(), next.begin(), next.end());
        };
        rig.send(raw(0xE0, 0, 127));
        more(9001);
        rig.engine().setParameter(EP::masterLevel, 0.3f);
        rig.send(raw(0xE0, 0, 64));
        more(9001);
        return out;
    };
    const std::vector<float> one = play(1);
    ASSERT_GT(pianoRms(one, 0, one.size()), 1e-3f);
    for (const int block : {37, 4096, 512})
    {
        SCOPED_TRACE(block);
        const std::vector<float> other = play(block);
        J5Test::expectSameSamples(one, other);
    }
}

TEST(ElectricPianoPhrase, TheLevelDoesNotDependOnTheRate)
{
    // The pickup's running means, the decays and the filters are set in seconds: over the whole
    // phrase every rate gives the level of 48 kHz within 0.5 dB.
    const PianoRender ref = renderPianoPhrase(48000.0f, 512);
    const float refRms = pianoRms(ref.left, 0, ref.left.size());
    ASSERT_GT(refRms, 1e-3f);
    for (const float rate : {22050.0f, 44100.0f, 96000.0f, 192000.0f})
    {
        SCOPED_TRACE(rate);
        const PianoRender r = renderPianoPhrase(rate, 512);
        const float db = 20.0f * std::log10(pianoRms(r.left, 0, r.left.size()) / refRms);
        EXPECT_LT(std::fabs(db), 0.5f) << db << " dB";
    }
}

TEST(ElectricPianoPhrase, SteadyRenderWithStealsAllocatesNothing)
{
    TestPatch patch{6};
    BlockDriver driver(patch, "ElectricPianoModel", 48000.0f, 256);
    ASSERT_TRUE(driver.valid());
    auto& engine = *static_cast<ElectricPianoModel*>(driver.dsp());
    engine.setParameter(EP::bellMix, 0.8f);  // bell on
    engine.setParameter(EP::noiseMix, 0.8f); // noise on
    engine.setParameter(EP::noiseRand, 0.5f);
    engine.setParameter(EP::tremoloBypass, 0.0f);
    engine.setParameter(EP::tremoloDepth, 0.7f);
    std::vector<TimedEvent> events;
    for (int i = 0; i < 400; ++i) // more notes than voices: starts, steals and releases
    {
        events.push_back({i * 300, noteStart(40 + (i * 7) % 48, 60 + i % 60)});
        events.push_back({i * 300 + 1500, noteStop(40 + (i * 7) % 48)});
        if (i % 50 == 49)
            events.push_back({i * 300 + 10, raw(0xB0, 123, 0)});
        if (i % 30 == 0)
            events.push_back({i * 300 + 20, raw(0xB0, 64, i % 60 == 0 ? 127 : 0)});
    }
    std::stable_sort(events.begin(), events.end(), [](const TimedEvent& a, const TimedEvent& b) { return a.frame < b.frame; });
    std::vector<float> left(256), right(256);
    std::size_t next = 0;
    driver.renderBlock(left.data(), right.data(), 256, events.data(), events.size(), next);
    std::uint64_t allocations = 0;
    {
        V3Test::AllocationCounter counter;
        for (int b = 0; b < 500; ++b)
            driver.renderBlock(left.data(), right.data(), 256, events.data(), events.size(), next);
        allocations = counter.count();
    }
    EXPECT_EQ(allocations, 0u);
    EXPECT_GT(next, events.size() / 2);
    EXPECT_EQ(patch.getVoicePool()->getActiveVoiceCount(), patch.hostVoiceCount());
}

// Engine settings ----

TEST(ElectricPianoModel, TremoloRowsDriveTheEmbeddedTremolo)
{
    PianoRig rig;
    ElectricPianoModel& e = rig.engine();
    e.setParameter(EP::tremoloDepth, 0.6f);
    e.setParameter(EP::tremoloBypass, 0.3f); // "On"
    EXPECT_FLOAT_EQ(e.getTremolo().getParameter(0), 0.6f);
    e.setParameter(EP::tremoloBypass, 0.7f); // "Off"
    EXPECT_FLOAT_EQ(e.getTremolo().getParameter(0), 0.0f);
    e.setParameter(EP::tremoloBypass, 0.0f);
    rig.send(raw(0xB0, 1, 127)); // the mod wheel is the depth
    EXPECT_FLOAT_EQ(e.getParameter(EP::tremoloDepth), 1.0f);
    EXPECT_FLOAT_EQ(e.getTremolo().getParameter(0), 1.0f);
    e.setParameter(EP::tremoloMode, 0.0f);
    EXPECT_FLOAT_EQ(e.getTremolo().getParameter(5), 0.0f);
    EXPECT_TRUE(e.isTempoSyncable(EP::tremoloRate));
    EXPECT_TRUE(e.isTempoSyncable(EP::tremoloDepth));
    EXPECT_FALSE(e.isTempoSyncable(EP::decay));
}

TEST(ElectricPianoModel, PolyphonyFollowsTheVoiceCountListAfterMrVc)
{
    PianoRig rig;
    ElectricPianoModel& e = rig.engine();
    EXPECT_EQ(e.getPolyphony(), 12); // 1 + trunc(15 x 0.75 + 0.5)
    EXPECT_FALSE(e.setData(fourcc("MrVx"), nullptr, 0));
    EXPECT_TRUE(e.setData(ElectricPianoModel::altPolyphonyKey, nullptr, 0));
    EXPECT_EQ(e.getPolyphony(), 20); // item 11
    char text[72] = {};
    e.getParameterInfo(EP::polyphony)->type->getValueText(text, sizeof text, 0.75f);
    EXPECT_STREQ(text, "20 Voices");
    rig.render(256);
    EXPECT_EQ(e.getVoiceLimit(), 20);
    e.setParameter(EP::polyphony, 1.0f);
    EXPECT_EQ(e.getPolyphony(), 40);
}

TEST(ElectricPianoModel, EachInstanceKeepsItsOwnRowTypes)
{
    PianoRig a, b;
    a.engine().setData(ElectricPianoModel::altPolyphonyKey, nullptr, 0);
    EXPECT_NE(a.engine().getParameterInfo(EP::polyphony)->type, b.engine().getParameterInfo(EP::polyphony)->type);
    EXPECT_EQ(b.engine().getPolyphony(), 12);
    // The rate row takes the tremolo's current type: the division list while synced, Hz while free.
    b.engine().setParameter(EP::tremoloSync, 0.0f);
    const auto* syncedType = a.engine().getParameterInfo(EP::tremoloRate)->type;
    const auto* freeType = b.engine().getParameterInfo(EP::tremoloRate)->type;
    EXPECT_NE(syncedType, freeType);
    EXPECT_EQ(syncedType, a.engine().getTremolo().getParameterInfo(2)->type);
    EXPECT_EQ(freeType, b.engine().getTremolo().getParameterInfo(2)->type);
    EXPECT_EQ(a.engine().getParameterInfo(EP::tremoloRate)->type, syncedType) << "still the synced type";
}

TEST(ElectricPianoModel, BellLevelsFollowVolumeAndDryPickupMix)
{
    struct Case
    {
        float on, mix, puMix, direct, pickup;
    };
    const Case cases[] = {
        {1.0f, 1.0f, 0.5f, 2.5f, 1.0f},  // both ways fully
        {1.0f, 1.0f, 0.0f, 2.5f, 0.0f},  // only directly
        {1.0f, 1.0f, 1.0f, 0.0f, 1.0f},  // only through the pickup
        {1.0f, 0.5f, 0.25f, 0.625f, 0.125f},
        {0.0f, 1.0f, 0.5f, 0.0f, 0.0f},  // "Bell On" off
    };
    PianoRig rig;
    for (const Case& c : cases)
    {
        rig.engine().setParameter(EP::bellOn, c.on);
        rig.engine().setParameter(EP::bellMix, c.mix);
        rig.engine().setParameter(EP::bellPUMix, c.puMix);
        EXPECT_FLOAT_EQ(rig.engine().getBellDirect(), c.direct) << c.on << " " << c.mix << " " << c.puMix;
        EXPECT_FLOAT_EQ(rig.engine().getBellPickup(), c.pickup) << c.on << " " << c.mix << " " << c.puMix;
    }
}

TEST(ElectricPianoModel, ValueTypesNameTheSetting)
{
    struct Case
    {
        int row;
        float value;
        const char* text;
    };
    const Case cases[] = {
        {EP::attack, 1.0f, "100% Soft"},       {EP::attack, 0.0f, "100% Hard"}, {EP::attack, 0.25f, "50% Hard"},
        {EP::pickupType, 0.0f, "El-Static"},   {EP::pickupType, 0.25f, "50% El-Sta."},
        {EP::pickupType, 0.75f, "50% El-Mag."}, {EP::pickupType, 1.0f, "El-Magnetic"},
        {EP::tremoloBypass, 0.0f, "On"},       {EP::tremoloMode, 1.0f, "Pan"},
    };
    PianoRig rig;
    for (const Case& c : cases)
    {
        char text[72] = {};
        rig.engine().getParameterInfo(c.row)->type->getValueText(text, sizeof text, c.value);
        EXPECT_STREQ(text, c.text) << c.row << " at " << c.value;
    }
    EXPECT_EQ(rig.engine().getCount(1), 34);
    EXPECT_STREQ(rig.engine().getParameterInfo(EP::attackMode)->description, "P");
    rig.engine().setParameter(34, 0.5f);
    EXPECT_EQ(rig.engine().getParameter(34), 0.0f);
}

// The voice ----

TEST(ElectricPianoVoice, AttackPeakAndSoftRamp)
{
    PianoRig rig;
    ElectricPianoModel& e = rig.engine();
    ElectricPianoVoice v;
    // Attack 0.5 with no velocity on the attack: a hard attack without a peak.
    ElectricPianoModel::startVoice(&v, 60, 100, &e, 0);
    EXPECT_EQ(v.hardAttack, 1);
    EXPECT_FLOAT_EQ(v.peak, 1.0f);
    // Attack 0 (fully hard): a peak of 5.
    e.setParameter(EP::attack, 0.0f);
    ElectricPianoModel::startVoice(&v, 60, 100, &e, 0);
    EXPECT_FLOAT_EQ(v.peak, 5.0f);
    // Attack 1: a soft ramp of 1 + 0.2 fs frames.
    e.setParameter(EP::attack, 1.0f);
    ElectricPianoModel::startVoice(&v, 60, 100, &e, 0);
    EXPECT_EQ(v.hardAttack, 0);
    EXPECT_FLOAT_EQ(v.softStep, 1.0f / (1.0f + 0.2f * 48000.0f));
    EXPECT_FLOAT_EQ(v.softLevel, v.softStep);
    // Velocity 127 is the top of the curve: the tine starts at full amplitude.
    e.setParameter(EP::attack, 0.5f);
    ElectricPianoModel::startVoice(&v, 60, 127, &e, 0);
    EXPECT_NEAR(v.tineAmp, 1.0f, 1e-4f);
}

TEST(ElectricPianoVoice, PickupClipSetsDriveAndCompensation)
{
    struct Case
    {
        float clip, drive, compensation;
    };
    const Case cases[] = {{0.0f, 0.1f, 10.0f}, {0.1f, 2.1f, 1.0f / 2.1f}, {1.0f, 20.1f, 0.25f}};
    PianoRig rig;
    for (const Case& c : cases)
    {
        rig.engine().setParameter(EP::pickupClip, c.clip);
        ElectricPianoVoice v;
        ElectricPianoModel::startVoice(&v, 60, 100, &rig.engine(), 0);
        EXPECT_FLOAT_EQ(v.drive, c.drive) << c.clip;
        EXPECT_FLOAT_EQ(v.compensation, c.compensation) << c.clip;
    }
}

TEST(ElectricPianoVoice, ABellAboveHalfTheRateSwitchesOff)
{
    PianoRig rig;
    ElectricPianoModel& e = rig.engine();
    e.setParameter(EP::bellMix, 1.0f);
    e.setParameter(EP::bellTune, 1.0f); // 60 semitones up
    ElectricPianoVoice high, low;
    ElectricPianoModel::startVoice(&high, 120, 100, &e, 0);
    ElectricPianoModel::startVoice(&low, 40, 100, &e, 0);
    ASSERT_TRUE(high.bellOn);
    ASSERT_TRUE(low.bellOn);
    EXPECT_GT(high.bellIncrement, 1.0f);
    std::vector<float> l(256), r(256), noise(4 * 256);
    EXPECT_EQ(ElectricPianoModel::renderVoice(&high, l.data(), r.data(), 256, noise.data(), noise.data()), 1);
    ElectricPianoModel::renderVoice(&low, l.data(), r.data(), 256, noise.data(), noise.data());
    EXPECT_FALSE(high.bellOn);
    EXPECT_TRUE(low.bellOn);
    const SampleScan scan = scanSamples(l.data(), l.size());
    EXPECT_EQ(scan.nonFinite, 0);
}

TEST(ElectricPianoVoice, AStartDelayLongerThanTheBlockKeepsTheVoiceSilentAndAlive)
{
    PianoRig rig;
    ElectricPianoVoice v;
    ElectricPianoModel::startVoice(&v, 60, 100, &rig.engine(), 300);
    std::vector<float> l(256), r(256), noise(4 * 256);
    EXPECT_EQ(ElectricPianoModel::renderVoice(&v, l.data(), r.data(), 256, noise.data(), noise.data()), 1);
    EXPECT_EQ(*std::max_element(l.begin(), l.end()), 0.0f);
    EXPECT_EQ(v.startDelay, 44);
    ElectricPianoModel::renderVoice(&v, l.data(), r.data(), 256, noise.data(), noise.data());
    EXPECT_EQ(std::count(l.begin(), l.begin() + 44, 0.0f), 44);
    EXPECT_GT(std::count_if(l.begin() + 44, l.end(), [](float x) { return x != 0.0f; }), 100);
}

// Events ----

TEST(ElectricPianoModel, AnswersOnlyItsKinds)
{
    PianoRig rig;
    for (int kind : {0x00, 0x50, 0x60, 0x70, 0x90, 0xA0, 0xC0, 0xD0, 0xE0, 0xF0})
        EXPECT_EQ(rig.send(raw(kind, 60, 100)), 0) << std::hex << kind;
    for (int kind : {0x10, 0x20, 0x30, 0x40, 0x80, 0xB0})
        EXPECT_EQ(rig.send(raw(kind | 0x03, 60, 1)), 1) << std::hex << kind;
}

TEST(ElectricPianoModel, ANoteWithoutAnObserverMakesNoVoice)
{
    TestPatch patch;
    std::unique_ptr<xvDSP> node(createDSP("ElectricPianoModel", &patch, &patch.info));
    node->setStreamInfo(&patch.info);
    const xvEvent e = noteStart(60, 100);
    EXPECT_EQ(node->processEvent(&e), 1);
    EXPECT_EQ(patch.getVoicePool()->getActiveVoiceCount(), 0);
}

TEST(ElectricPianoModel, ThePedalHoldsReleasedKeysUntilItComesUp)
{
    PianoRig rig;
    rig.send(raw(0xB0, 64, 127));
    rig.send(noteStart(60, 100));
    rig.render(512);
    ElectricPianoVoice* v = rig.firstVoice();
    ASSERT_NE(v, nullptr);
    rig.send(noteStop(60));
    EXPECT_EQ(v->state, 2) << "held by the pedal";
    EXPECT_TRUE(v->followDecay);
    rig.render(512);
    rig.send(raw(0xB0, 64, 0));
    EXPECT_EQ(v->state, 1);
    EXPECT_FALSE(v->followDecay);
    EXPECT_FLOAT_EQ(v->decayFactor, rig.engine().getReleaseFactor());
    rig.render(48000);
    EXPECT_EQ(rig.engine().getVoiceCount(), 0);
    EXPECT_TRUE(rig.driver.ledger().balanced());
}

TEST(ElectricPianoModel, ResetControllersRestoreBendAndExpressionAndLiftThePedal)
{
    PianoRig rig;
    rig.send(pitchBend(1.0f, 2, 2));
    EXPECT_NEAR(rig.engine().getPitchBend(), std::exp2(2.0f / 12.0f), 1e-4f);
    rig.send(raw(0xB0, 11, 64));
    EXPECT_NEAR(rig.engine().getExpression(), 64.0f / 127.0f, 1e-5f);
    rig.send(raw(0xB0, 64, 127));
    rig.send(noteStart(60, 100));
    rig.render(256);
    rig.send(noteStop(60));
    ASSERT_EQ(rig.firstVoice()->state, 2);
    rig.send(raw(0xB0, 121, 0));
    EXPECT_EQ(rig.engine().getPitchBend(), 1.0f);
    EXPECT_EQ(rig.engine().getExpression(), 1.0f);
    EXPECT_FALSE(rig.engine().isSustained());
    EXPECT_EQ(rig.firstVoice()->state, 1);
}

TEST(ElectricPianoModel, AllNotesOffReleasesAndAKeyUpBeforeTheStartMakesItStale)
{
    PianoRig rig;
    rig.send(noteStart(60, 100));
    rig.send(noteStart(64, 100));
    rig.render(256);
    rig.send(raw(0xB0, 123, 0));
    for (J5Voice* v = rig.engine().firstVoice(); v; v = v->nextOfUser)
        EXPECT_FALSE(static_cast<ElectricPianoVoice*>(v)->followDecay);
    rig.render(48000);
    EXPECT_EQ(rig.engine().getVoiceCount(), 0);
    // A key that comes up before its queued start has run: the start is stale, the voice ends.
    rig.send(noteStart(67, 100));
    rig.send(noteStop(67));
    const std::vector<float> out = rig.render(512);
    EXPECT_EQ(*std::max_element(out.begin(), out.end()), 0.0f);
    EXPECT_EQ(rig.engine().getVoiceCount(), 0);
    EXPECT_TRUE(rig.driver.ledger().balanced());
}

TEST(ElectricPianoModel, PolyphonyAndStreamChangesReturnEveryGrant)
{
    PianoRig rig;
    for (int key : {48, 52, 55, 60})
        rig.send(noteStart(key, 100));
    rig.render(256);
    ASSERT_EQ(rig.engine().getVoiceCount(), 4);
    rig.engine().setParameter(EP::polyphony, 0.0f); // one voice: every voice ends at the next render
    rig.render(256);
    EXPECT_EQ(rig.engine().getVoiceCount(), 0);
    EXPECT_TRUE(rig.driver.ledger().balanced());
    rig.send(noteStart(60, 100));
    rig.send(noteStart(64, 100));
    rig.render(256);
    EXPECT_EQ(rig.engine().getVoiceCount(), 1) << "the limit of one voice";
    rig.engine().setStreamInfo(&rig.patch.info);
    EXPECT_EQ(rig.engine().getVoiceCount(), 0);
    EXPECT_TRUE(rig.driver.ledger().balanced());
}

// Rendering ----

TEST(ElectricPianoModel, ABlockLongerThanTheNoiseBuffersEqualsItsHalvesRenderedInTurn)
{
    const auto run = [](bool halves) {
        PianoRig rig(48000.0f, 32768);
        rig.engine().setParameter(EP::noiseMix, 1.0f); // noise on: the shared buffers are used
        rig.engine().setParameter(EP::noiseDecay, 1.0f);
        rig.engine().setParameter(EP::bellMix, 1.0f);
        rig.send(noteStart(60, 100));
        rig.send(noteStart(72, 90));
        setRandomSeedForThread(9);
        std::vector<float> l(32768), r(32768);
        std::size_t none = 0;
        if (halves)
        {
            rig.driver.renderBlock(l.data(), r.data(), 16384, nullptr, 0, none);
            rig.driver.renderBlock(l.data() + 16384, r.data() + 16384, 16384, nullptr, 0, none);
        }
        else
            rig.driver.renderBlock(l.data(), r.data(), 32768, nullptr, 0, none);
        return l;
    };
    const std::vector<float> whole = run(false), halves = run(true);
    float worst = 0.0f, peak = 0.0f;
    for (std::size_t i = 0; i < whole.size(); ++i)
    {
        worst = std::max(worst, std::fabs(whole[i] - halves[i]));
        peak = std::max(peak, std::fabs(whole[i]));
    }
    EXPECT_GT(peak, 0.01f);
    EXPECT_LT(worst, 1e-5f);
    EXPECT_EQ(scanSamples(whole.data(), whole.size()).nonFinite, 0);
}

TEST(ElectricPianoModel, TheTremoloWorksOnTheMixedVoicesWhateverTheInput)
{
    const auto run = [](bool inPlace) {
        PianoRig rig;
        ElectricPianoModel& e = rig.engine();
        e.setParameter(EP::tremoloBypass, 0.0f);
        e.setParameter(EP::tremoloDepth, 1.0f);
        e.setParameter(EP::tremoloSync, 0.0f);
        e.setParameter(EP::tremoloRate, 1.0f);
        rig.send(noteStart(60, 127));
        std::vector<float> l(9600, 0.0f), r(9600, 0.0f), zl(9600, 0.0f), zr(9600, 0.0f);
        float* out[2] = {l.data(), r.data()};
        float* in[2] = {inPlace ? l.data() : zl.data(), inPlace ? r.data() : zr.data()};
        std::uint64_t flags = 0;
        for (int b = 0; b < 9600 / 256; ++b)
            e.process(in, out, 256, &flags, b * 256);
        return l;
    };
    const std::vector<float> inPlace = run(true), separate = run(false);
    float worst = 0.0f;
    for (std::size_t i = 0; i < inPlace.size(); ++i)
        worst = std::max(worst, std::fabs(inPlace[i] - separate[i]));
    EXPECT_GT(pianoRms(separate, 4800, 9600), 1e-3f) << "a separate (silent) input does not silence the piano";
    EXPECT_LT(worst, 1e-6f);
}
} // namespace
