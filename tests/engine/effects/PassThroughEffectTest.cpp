#include "engine/effects/PassThroughEffect.h"
#include "kernel/JsonObject.h"
#include "tests/engine/effects/EffectsFixture.h"
#include "tests/support/AllocationCounter.h"

#include <cmath>
#include <cstring>

namespace
{
using namespace V3Test::Effects;

constexpr const char* passThroughIds[] = {
    "@Gain", "@GranularShifter", "@Mono", "@DXDRV", "@DXLMT", "@Pan", "@RotarySpeaker", "@ModDelay",
    "@Crossover2", "@Crossover", "@Crossover4", "@SidechainCompressor", "@SidechainGain", "@NMDVB",
    "@MBEQ", "@SampleAndHoldFX", "@Slowdown",
};

/** A signal with values a gain or a pan would change, denormals and signed zeros included. */
void fillSignal(StereoBuffer& b)
{
    for (std::size_t i = 0; i < b.left.size(); ++i)
    {
        b.left[i] = std::sin(0.05f * static_cast<float>(i)) * 0.9f;
        b.right[i] = -0.3f + 0.001f * static_cast<float>(i);
    }
    b.left[3] = 1e-41f;
    b.right[4] = -0.0f;
}

bool sameBits(const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

TEST_F(EffectsFixture, PassThroughLeavesAudioBitIdentical)
{
    constexpr int frames = 64;
    for (const char* id : passThroughIds)
        for (const bool inPlace : {true, false})
        {
            SCOPED_TRACE(std::string(id) + (inPlace ? " in place" : " separate"));
            Znt::ZntEffect* effect = make(id, 1);
            ASSERT_NE(effect, nullptr);
            StereoBuffer in(frames), out(frames, 7.0f);
            fillSignal(in);
            const StereoBuffer original = in;
            float** target = inPlace ? in.channels() : out.channels();
            renderSpan(effect, in.channels(), target, 8, 40);
            const StereoBuffer& result = inPlace ? in : out;
            if (inPlace)
            {
                EXPECT_TRUE(sameBits(result.left, original.left));
                EXPECT_TRUE(sameBits(result.right, original.right));
            }
            else
            {
                // The span is copied; frames outside it are left alone.
                EXPECT_EQ(std::memcmp(out.left.data() + 8, original.left.data() + 8, 40 * sizeof(float)), 0);
                EXPECT_EQ(std::memcmp(out.right.data() + 8, original.right.data() + 8, 40 * sizeof(float)), 0);
                EXPECT_EQ(out.left[7], 7.0f);
                EXPECT_EQ(out.right[48], 7.0f);
            }
        }
}

TEST_F(EffectsFixture, PassThroughVoicesAreOneAtAGlobalLevelElseMaxVoices)
{
    Znt::ZntEffect* global = make("@Gain", 1);
    EXPECT_EQ(global->readVoiceManager()->getPoolSize(), 1);
    Znt::ZntEffect* perVoice = make("@Gain", 0);
    EXPECT_EQ(perVoice->readVoiceManager()->getPoolSize(), perVoice->getMaxVoices());
}

TEST_F(EffectsFixture, PassThroughRenderDoesNotAllocate)
{
    Znt::ZntEffect* effect = make("@Pan", 1);
    StereoBuffer in(128, 0.25f), out(128);
    renderSpan(effect, in.channels(), out.channels(), 0, 128);
    V3Test::AllocationCounter counter;
    for (int i = 0; i < 8; ++i)
    {
        renderSpan(effect, in.channels(), out.channels(), 0, 128);
        renderSpan(effect, in.channels(), in.channels(), 0, 128);
    }
    EXPECT_EQ(counter.count(), 0u);
}

// A preset written by a fuller version of a type carries more than five parameters: loading and
// saving it keeps every entry, in place.
TEST_F(EffectsFixture, LongerParameterListsRoundTrip)
{
    auto* effect = make<Znt::PassThroughEffect>("@DXDRV", 1, "drive");
    ASSERT_NE(effect, nullptr);
    picojson::value state;
    ASSERT_TRUE(Tolvane::JsonText::parse(
                    R"({"uid":"drive","parameters":[1,0,0,0.75,0,0.25,0.5,1,"-"],"programName":"P"})", state)
                    .empty());
    ASSERT_TRUE(effect->setState(state));
    EXPECT_FLOAT_EQ(effect->getParameterValue(Znt::ZntEffect::kDryWet), 0.75f);

    for (const bool preset : {false, true})
    {
        picojson::value saved;
        if (preset)
            effect->getPresetState(saved, true);
        else
            effect->getState(saved);
        const auto& list = saved.get<picojson::object>().at("parameters").get<picojson::array>();
        ASSERT_EQ(list.size(), 9u) << (preset ? "preset" : "state");
        EXPECT_DOUBLE_EQ(list[3].get<double>(), 0.75);
        EXPECT_DOUBLE_EQ(list[5].get<double>(), 0.25);
        EXPECT_DOUBLE_EQ(list[7].get<double>(), 1.0);
    }

    // Loaded into a fresh module, the saved state gives the same text again.
    picojson::value first;
    effect->getState(first);
    auto* copy = make<Znt::PassThroughEffect>("@DXDRV", 1, "copy");
    ASSERT_TRUE(copy->setState(first));
    picojson::value second;
    copy->getState(second);
    EXPECT_EQ(second.get<picojson::object>().at("parameters").serialize(),
              first.get<picojson::object>().at("parameters").serialize());

    // A state with five entries drops what an earlier one kept.
    ASSERT_TRUE(Tolvane::JsonText::parse(R"({"uid":"drive","parameters":[1,0,0,1,0]})", state).empty());
    ASSERT_TRUE(effect->setState(state));
    picojson::value shortSaved;
    effect->getState(shortSaved);
    EXPECT_EQ(shortSaved.get<picojson::object>().at("parameters").get<picojson::array>().size(), 5u);
}
} // namespace
