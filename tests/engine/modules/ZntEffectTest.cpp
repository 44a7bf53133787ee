#include "engine/modules/PluginEvents.h"
#include "engine/modules/ZntEffect.h"
#include "kernel/IVoiceManager.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/engine/KindsFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
using namespace V3Test;
using Znt::ZntEffect;

struct EffectFixture : ::testing::Test
{
    void SetUp() override { registerTestModules(); }

    KindsEffect* fx(const std::string& uid, std::uint8_t level, bool fading = false)
    {
        auto* m = new KindsEffect(&inst, uid);
        m->fading = fading;
        placeModule(m, &inst, level);
        modules.emplace_back(m);
        return m;
    }
    /** Renders frames in spans of at most 128 through m (separate input and output). */
    void render(ZntEffect* m, int frames)
    {
        while (frames > 0)
        {
            const int n = std::min(frames, 128);
            float* in[2] = {inL.data(), inR.data()};
            float* out[2] = {outL.data(), outR.data()};
            m->beginBlock();
            m->render(in, out, 0, n);
            frames -= n;
        }
    }

    KindsInstrument inst;
    std::vector<ModulePtr<Znt::ZntPlugin>> modules;
    std::vector<float> inL = std::vector<float>(128, 1.0f), inR = std::vector<float>(128, 1.0f);
    std::vector<float> outL = std::vector<float>(128, 0.0f), outR = std::vector<float>(128, 0.0f);
};

TEST_F(EffectFixture, FiveBaseParametersAndStereo)
{
    KindsEffect* m = fx("fx", 1);
    EXPECT_EQ(m->getNumParameters(), 5);
    EXPECT_EQ(m->getNumInputChannels(), 2);
    EXPECT_EQ(m->getNumOutputChannels(), 2);
    const char* names[] = {"Bypass", "Tempo sync", "Contextual", "Dry/Wet", "unused"};
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_EQ(m->getParameterName(i), names[i]);
        EXPECT_FALSE(m->isParameterBipolar(i));
    }
    EXPECT_FLOAT_EQ(m->getParameterDefaultValue(3), 1.0f);
    EXPECT_FLOAT_EQ(m->getParameterDefaultValue(4), 0.0f);
    EXPECT_EQ(m->parameterValueToText(3, 0.5f), "50 %");
    EXPECT_EQ(m->parameterValueToText(3, 0.73f), "73 %");
    EXPECT_EQ(m->parameterValueToText(0, 1.0f), "OFF");
    EXPECT_EQ(m->getBypassFader().length, 8820);
}

TEST_F(EffectFixture, FadingBypassCompletesAfterTheFadeLength)
{
    KindsEffect* m = fx("fx", 1, true);
    m->setParameterValue(Znt::ZntPlugin::kBypass, 0.0f);
    EXPECT_FALSE(m->isBypassed());
    EXPECT_EQ(m->getBypassFader().remaining, 8820);
    render(m, 4410);
    EXPECT_FLOAT_EQ(m->getBypassFader().current, 0.5f);
    // The last span had 58 frames; its last one mixes wet (0.5) by level² = 0.25.
    EXPECT_NEAR(outL[57], 1.0f - 0.5f * 0.25f, 1e-4f);
    render(m, 4409);
    EXPECT_FALSE(m->isBypassed());
    render(m, 1);
    EXPECT_TRUE(m->isBypassed());
    EXPECT_FLOAT_EQ(m->getBypassFader().current, 0.0f);

    // Un-bypassing fades back in with the flag clear at once.
    m->setParameterValue(Znt::ZntPlugin::kBypass, 1.0f);
    EXPECT_FALSE(m->isBypassed());
    render(m, 8820);
    EXPECT_FLOAT_EQ(m->getBypassFader().current, 1.0f);
}

TEST_F(EffectFixture, UnbypassMidFadeReturnsFromTheLevelReached)
{
    KindsEffect* m = fx("fx", 1, true);
    m->setParameterValue(Znt::ZntPlugin::kBypass, 0.0f);
    render(m, 2205);
    EXPECT_FLOAT_EQ(m->getBypassFader().current, 0.75f);
    m->setParameterValue(Znt::ZntPlugin::kBypass, 1.0f);
    EXPECT_FALSE(m->isBypassed());
    EXPECT_NEAR(m->getBypassFader().levelAt(0), 0.75f + 0.25f / 8820.0f, 1e-6f);
    render(m, 4410);
    EXPECT_NEAR(m->getBypassFader().current, 0.875f, 1e-5f);
}

TEST_F(EffectFixture, RepeatedBypassKeepsTheFadeAndVoicesDoNotSpeedItUp)
{
    KindsEffect* m = fx("fx", 0, true);
    for (std::uint8_t key : {60, 64, 67})
        m->noteOn(key, std::int8_t{100}, std::uint8_t{0}, nullptr);
    m->setParameterValue(Znt::ZntPlugin::kBypass, 0.0f);
    render(m, 1000);
    m->setParameterValue(Znt::ZntPlugin::kBypass, 0.0f); // the same value again
    m->setBypassed(true);
    EXPECT_FALSE(m->isBypassed());
    EXPECT_EQ(m->getBypassFader().remaining, 7820);
    // Three sounding voices: the fade still takes its one length.
    render(m, 3410);
    EXPECT_FLOAT_EQ(m->getBypassFader().current, 0.5f);
}

TEST_F(EffectFixture, ImmediateBypassCases)
{
    KindsEffect* plain = fx("plain", 1, false);
    plain->setParameterValue(Znt::ZntPlugin::kBypass, 0.0f);
    EXPECT_TRUE(plain->isBypassed());

    KindsEffect* fading = fx("fading", 1, true);
    inst.loadingPreset = true;
    fading->setParameterValue(Znt::ZntPlugin::kBypass, 0.0f);
    EXPECT_TRUE(fading->isBypassed());
    EXPECT_EQ(fading->getBypassFader().remaining, 0);
    EXPECT_EQ(fading->getBypassFader().current, 0.0f);
    inst.loadingPreset = false;
    fading->setParameterValue(Znt::ZntPlugin::kBypass, 1.0f);
    EXPECT_FALSE(fading->isBypassed());
    EXPECT_EQ(fading->getBypassFader().remaining, 8820);
}

TEST_F(EffectFixture, ChangingToTheSameLevelRebuildsAndRaisesEffectChanged)
{
    KindsEffect* m = fx("fx", 1);
    int raised = 0;
    picoevents::ScopedCallbacksHolder holder;
    holder.subscribe(inst.hub.effectChanged, [&](ZntEffect* e) { raised += e == m; });
    KindsEffect::Voice* before = m->voice();
    m->changeProcessingLevel(1);
    EXPECT_EQ(raised, 1);
    EXPECT_NE(m->voice(), before);
    m->changeProcessingLevel(0); // level 0 is allowed by the descriptor; 7 is not, and still applies
    m->changeProcessingLevel(7);
    EXPECT_EQ(m->getProcessingLevel(), 7);
    EXPECT_EQ(raised, 3);
}

TEST_F(EffectFixture, DezipperThresholdsAndMixingRule)
{
    ZntEffect::DryWetDezipper z;
    z.reset(1.0f);
    z.setTarget(0.5f);
    EXPECT_FLOAT_EQ(z.threshold, 0.001f);
    EXPECT_FALSE(z.settled);
    z.reset(0.5f);
    z.setTarget(0.5f + 1e-7f);
    EXPECT_FLOAT_EQ(z.threshold, 1e-6f);
    z.setTarget(0.5f);
    EXPECT_TRUE(z.settled);

    // Settled: the target amount exactly. Unsettled: a one-pole glide that settles on the target.
    std::vector<float> dry(64, 1.0f);
    std::vector<float> wet(64, 0.0f);
    const float* d[2] = {dry.data(), dry.data()};
    std::vector<float> w2(64, 0.0f);
    float* o[2] = {wet.data(), w2.data()};
    z.reset(0.25f);
    z.mix(d, o, 0, 64);
    EXPECT_FLOAT_EQ(wet[10], 0.75f);

    z.coefficient = 0.5f;
    z.setTarget(1.0f);
    std::fill(wet.begin(), wet.end(), 0.0f);
    z.mix(d, o, 0, 2);
    EXPECT_FLOAT_EQ(wet[0], 1.0f - 0.625f);
    EXPECT_FLOAT_EQ(wet[1], 1.0f - 0.8125f);
    for (int i = 0; i < 8 && !z.settled; ++i)
    {
        std::fill(wet.begin(), wet.end(), 0.0f);
        z.mix(d, o, 0, 64);
    }
    EXPECT_TRUE(z.settled);
    EXPECT_EQ(z.current, 1.0f);
}

TEST_F(EffectFixture, VoiceStartsAtTheDryWetValueWithoutGlide)
{
    KindsEffect* m = fx("fx", 0);
    m->setParameterValue(ZntEffect::kDryWet, 0.3f);
    m->beginBlock();
    m->noteOn(60, std::int8_t{100}, std::uint8_t{0}, nullptr);
    render(m, 1);
    EXPECT_FLOAT_EQ(outL[0], 1.0f + (0.5f - 1.0f) * 0.3f);
    EXPECT_TRUE(m->voice()->dezipper.settled);

    AllocationCounter counter;
    m->setParameterValue(ZntEffect::kDryWet, 0.8f);
    render(m, 1024);
    EXPECT_EQ(counter.count(), 0u);
    EXPECT_FLOAT_EQ(outL[127], 1.0f + (0.5f - 1.0f) * 0.8f);
}

/** An identity block processor: the output is the input one block late. */
class DelayVoice : public ZntEffect::EffectVoiceWithLatency
{
public:
    explicit DelayVoice(ZntEffect* owner) : EffectVoiceWithLatency(owner) {}
    int getNumOutputChannels() const noexcept override { return 2; }
    bool processBlock(float** inputs, float** outputs, int length) noexcept override
    {
        ++blocks;
        for (int c = 0; c < 2; ++c)
            std::copy_n(inputs[c], length, outputs[c]);
        return true;
    }
    int blocks = 0;
};

TEST_F(EffectFixture, LatencyVoiceLagsByExactlyOneBlock)
{
    KindsEffect* m = fx("fx", 1);
    struct Case
    {
        int requested;
        int length;
    } cases[] = {{1000, 512}, {1024, 1024}, {0, 1}, {1, 1}, {3, 2}};
    for (const Case& c : cases)
    {
        DelayVoice v(m);
        v.setBlockLength(c.requested);
        EXPECT_EQ(v.getBlockLength(), c.length) << c.requested;
    }

    DelayVoice v(m);
    v.setBlockLength(1000);
    v.setModulatedValue(ZntEffect::kDryWet, 1.0f);
    const int total = 2048;
    std::vector<float> inL(total, 0.0f), inR(total, 0.0f), outL(total, -1.0f), outR(total, -1.0f);
    inL[3] = 1.0f;
    inR[700] = 1.0f;
    float* in[2] = {inL.data(), inR.data()};
    float* out[2] = {outL.data(), outR.data()};
    for (int offset = 0; offset < total; offset += 100)
        v.render(in, out, offset, std::min(100, total - offset));
    EXPECT_EQ(v.blocks, 4);
    for (int i = 0; i < total; ++i)
    {
        EXPECT_EQ(outL[i], i == 3 + 512 ? 1.0f : 0.0f) << i;
        EXPECT_EQ(outR[i], i == 700 + 512 ? 1.0f : 0.0f) << i;
    }

    // Dry only: the input itself; dry taken from the ring: the input one block late.
    v.clear();
    v.setModulatedValue(ZntEffect::kDryWet, 0.0f);
    std::fill(outL.begin(), outL.end(), -1.0f);
    v.render(in, out, 0, 600);
    EXPECT_EQ(outL[3], 1.0f);
    v.clear();
    v.setDryFromRing(true);
    v.render(in, out, 0, 512);
    EXPECT_EQ(outL[3], 0.0f);
    v.render(in, out, 512, 512);
    EXPECT_EQ(outL[3 + 512], 1.0f);
}
} // namespace
