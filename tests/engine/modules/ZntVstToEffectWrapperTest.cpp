#include "engine/modules/ZntVstToEffectWrapper.h"
#include "kernel/IVoiceManager.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/engine/KindsFixture.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
using namespace V3Test;
using Znt::ZntEffect;

struct WrapperFixture : ::testing::Test
{
    void SetUp() override { registerTestModules(); }

    KindsWrapper* wrapper(int params, std::uint8_t level = 1)
    {
        auto* m = new KindsWrapper(&inst, "w" + std::to_string(++count));
        modules.emplace_back(m);
        if (params >= 0)
        {
            picojson::object preset;
            preset["wrappedPlugin"] = fakeDescription(params);
            m->applyPresetState(picojson::value(preset), false);
        }
        return placeModule(m, &inst, level);
    }
    /** One span of 64 frames of a constant input through m. */
    float renderOnce(KindsWrapper* m, float input = 1.0f)
    {
        std::vector<float> inL(64, input), inR(64, input), outL(64, -7.0f), outR(64, -7.0f);
        float* in[2] = {inL.data(), inR.data()};
        float* out[2] = {outL.data(), outR.data()};
        m->beginBlock();
        m->render(in, out, 0, 64);
        return outL[10];
    }

    KindsInstrument inst;
    std::vector<ModulePtr<Znt::ZntPlugin>> modules;
    int count = 0;
};

TEST_F(WrapperFixture, HostedParametersFollowTheEffectParameters)
{
    KindsWrapper* m = wrapper(3);
    ASSERT_NE(m->fake(), nullptr);
    EXPECT_EQ(m->getNumParameters(), 8);
    EXPECT_EQ(m->getParameterName(3), "Dry/Wet");
    EXPECT_EQ(m->getParameterName(6), "P1");
    EXPECT_FLOAT_EQ(m->getParameterDefaultValue(6), 0.25f);
    EXPECT_EQ(m->parameterValueToText(6, 0.4f), "40%");
    EXPECT_FLOAT_EQ(m->fake()->values[1], 0.25f); // the display restored the value

    m->setParameterValue(6, 0.9f);
    m->beginBlock();
    EXPECT_FLOAT_EQ(m->fake()->values[1], 0.9f);
    EXPECT_EQ(m->fake()->resumes, 1);
}

TEST_F(WrapperFixture, WithoutHostedPluginAudioPassesUntouched)
{
    KindsWrapper* m = wrapper(-1);
    EXPECT_EQ(m->getNumParameters(), 5);
    EXPECT_EQ(m->getParameterName(5), "?");
    EXPECT_FLOAT_EQ(renderOnce(m), -7.0f);

    picojson::object preset;
    preset["wrappedPlugin"] = picojson::value(std::string("unknown"));
    m->applyPresetState(picojson::value(preset), false);
    EXPECT_EQ(m->getWrappedPlugin(), nullptr);
}

TEST_F(WrapperFixture, DryWetModes)
{
    struct Case
    {
        std::int64_t mode;
        float dryWet;
        float expected; // input 1, hosted gain 0.5 (parameter 0 at 0.25)
    } cases[] = {{0, 0.0f, 0.5f}, {0, 1.0f, 0.5f}, {1, 0.0f, 1.0f}, {1, 1.0f, 1.5f}, {2, 1.0f, 0.5f}, {2, 0.5f, 0.75f}, {7, 0.0f, 1.0f}};
    for (const Case& c : cases)
    {
        KindsWrapper* m = wrapper(2);
        m->getWrapperSettings().dryWetMode = c.mode;
        m->setParameterValue(ZntEffect::kDryWet, c.dryWet);
        EXPECT_FLOAT_EQ(renderOnce(m), c.expected) << c.mode << " " << c.dryWet;
    }
}

TEST_F(WrapperFixture, StateKeepsAnEqualPluginAndAppliesTheChunk)
{
    KindsWrapper* m = wrapper(3);
    m->setParameterValue(5, 0.8f);
    m->beginBlock();
    m->getWrapperSettings().dryWetMode = 2;
    picojson::value state(picojson::object{});
    m->getPresetState(state, true);
    EXPECT_EQ(Tolvane::Json::getInt(*Tolvane::Json::find(state, "pluginSettings"), "dryWetMode", -1), 2);
    ASSERT_NE(Tolvane::Json::find(state, "wrappedPlugin"), nullptr);

    m->setParameterValue(5, 0.1f);
    m->beginBlock();
    FakeVstEffect* before = m->fake();
    ASSERT_TRUE(m->applyPresetState(state, false));
    EXPECT_EQ(m->created, 1);
    EXPECT_EQ(m->fake(), before);
    EXPECT_FLOAT_EQ(before->values[0], 0.8f);
    EXPECT_FLOAT_EQ(m->getParameterValue(5), 0.8f);
    EXPECT_EQ(m->getDryWetMode(), 2);

    // Another description makes a new plug-in; the chunk then sets its values.
    KindsWrapper* other = wrapper(3);
    ASSERT_TRUE(other->applyPresetState(state, false));
    m->beginBlock();
    EXPECT_EQ(other->created, 1);
    state.get<picojson::object>()["wrappedPlugin"] = fakeDescription(4);
    ASSERT_TRUE(other->applyPresetState(state, false));
    EXPECT_EQ(other->created, 2);
    EXPECT_EQ(other->getNumParameters(), 9);
    // The chunk does not fit the new plug-in; the state's parameter 5 (0.8) reaches it through
    // the restarted voice, which runs: gain 1.6.
    EXPECT_FLOAT_EQ(other->fake()->values[0], 0.8f);
    EXPECT_FLOAT_EQ(renderOnce(other), 1.6f);
}

TEST_F(WrapperFixture, MidiBeyondTheBlockCapacityIsDropped)
{
    KindsWrapper* m = wrapper(1);
    const std::uint8_t note[4] = {0x90, 60, 100, 0};
    for (int i = 0; i < 257; ++i)
        m->processMidiMessage(note);
    renderOnce(m);
    EXPECT_EQ(m->fake()->midiEvents, 256);
    m->processMidiMessage(note);
    renderOnce(m);
    EXPECT_EQ(m->fake()->midiEvents, 257);
}

TEST_F(WrapperFixture, HostedParametersAreCappedAtWhatAModuleHolds)
{
    KindsWrapper* m = wrapper(200);
    EXPECT_EQ(m->getNumParameters(), 128);
    EXPECT_EQ(m->getParameterName(127), "P122");
    EXPECT_EQ(m->getParameterName(128), "");
    m->setParameterValue(127, 0.6f);
    m->beginBlock();
    EXPECT_FLOAT_EQ(m->fake()->values[122], 0.6f);
    EXPECT_FLOAT_EQ(m->fake()->values[123], 0.25f);
}

TEST_F(WrapperFixture, ReplacingThePluginSuspendsResumesAndKeepsVoices)
{
    KindsWrapper* m = wrapper(2);
    FakeVstEffect* first = m->fake();
    const int alive = FakeVstEffect::alive;
    m->setWrappedPlugin(m->createWrappedPlugin(fakeDescription(2)), true);
    EXPECT_EQ(FakeVstEffect::alive, alive); // the old one closed, the new one alive
    EXPECT_NE(m->fake(), first);
    EXPECT_EQ(m->fake()->resumes, 1);
    EXPECT_FLOAT_EQ(renderOnce(m), 0.5f);

    std::vector<float> l(64, 1.0f), r(64, 1.0f);
    float* io[2] = {l.data(), r.data()};
    const std::uint8_t note[4] = {0x90, 60, 100, 0};
    m->getWrapperSettings().dryWetMode = 2;
    AllocationCounter counter;
    for (int i = 0; i < 8; ++i)
    {
        m->processMidiMessage(note);
        m->beginBlock();
        m->render(io, io, 0, 64);
    }
    EXPECT_EQ(counter.count(), 0u);

    m->stop();
    EXPECT_EQ(m->fake()->suspends, 1);
}
} // namespace
