#include "tests/engine/modules/ContainersTestKinds.h"
#include "tests/support/AllocationCounter.h"

#include <cmath>

namespace
{
using namespace V3Test;
using namespace V3Test::Containers;
using Chain = Znt::ParallelEffectChain;

constexpr int kFrames = 64;

struct RoutingFixture : ContainerFixture
{
    /** A global chain in mode, with one branch per (type id, gain). */
    Chain* chainOf(float modeValue, const std::vector<std::pair<std::string, float>>& branches)
    {
        Chain* chain = makeChain(1);
        for (const auto& [typeId, gain] : branches)
            fx.push_back(addFx(chain, gain, typeId));
        set(chain, Chain::kMode, modeValue);
        return chain;
    }
    /** Renders in into out (separate buffers) for one span. */
    void run(Chain* chain, int count = kFrames)
    {
        renderSpan(chain, in.channels(), out.channels(), 0, count);
    }

    std::vector<RouteFx*> fx;
    StereoBuffer in{kFrames, 1.0f};
    StereoBuffer out{kFrames, 0.0f};
};

TEST_F(RoutingFixture, ModeIndexIsTruncatedValueTimesThreePlusHalf)
{
    Chain* chain = makeChain(1);
    struct Case
    {
        float value;
        int mode;
    };
    for (const Case c : {Case{0.0f, 0}, {0.16f, 0}, {0.17f, 1}, {0.5f, 2}, {0.83f, 2}, {0.84f, 3}, {1.0f, 3}})
    {
        set(chain, Chain::kMode, c.value);
        EXPECT_EQ(Chain::modeOf(c.value), c.mode) << c.value;
        auto manager = chain->readVoiceManager();
        ASSERT_EQ(manager->getNumActiveVoices(), 1);
        EXPECT_EQ(static_cast<Chain::Voice*>(manager->getVoice(0))->getRoutingMode(), c.mode) << c.value;
    }
}

// DC input 1 through branches of known gains: the wet signal of each routing.
TEST_F(RoutingFixture, DcThroughEachRouting)
{
    struct Case
    {
        const char* name;
        float mode;
        std::vector<std::pair<std::string, float>> branches;
        float expected;
    };
    const std::vector<Case> cases = {
        {"parallel, one branch acts as serial", 0.0f, {{"rFx", 0.5f}}, 0.5f},
        {"parallel sums without scaling", 0.0f, {{"rFx", 0.5f}, {"rFx", 0.25f}}, 0.75f},
        {"parallel sums three", 0.0f, {{"rFx", 0.5f}, {"rFx", 0.25f}, {"rFx", 1.0f}}, 1.75f},
        {"parallel analyzer never adds", 0.0f, {{"rFx", 0.5f}, {"rAna", 3.0f}}, 0.5f},
        {"parallel all analyzers: wet is the input", 0.0f, {{"rAna", 3.0f}, {"rAna", 0.25f}}, 1.0f},
        {"serial multiplies", 1.0f, {{"rFx", 0.5f}, {"rFx", 0.25f}}, 0.125f},
        {"serial analyzer passes its input on", 1.0f, {{"rAna", 3.0f}, {"rFx", 0.5f}}, 0.5f},
        {"serial analyzer after a branch leaves its output", 1.0f, {{"rFx", 0.5f}, {"rAna", 3.0f}}, 0.5f},
        {"serial all analyzers: wet is the input", 1.0f, {{"rAna", 3.0f}}, 1.0f},
        {"feedback (//) with one branch: silence", 1.0f / 3.0f, {{"rFx", 0.5f}}, 0.0f},
        {"feedback (//) with three branches: silence", 1.0f / 3.0f, {{"rFx", 0.5f}, {"rFx", 0.5f}, {"rFx", 0.5f}}, 0.0f},
        {"feedback (==) with one branch: silence", 2.0f / 3.0f, {{"rFx", 0.5f}}, 0.0f},
    };
    for (const Case& c : cases)
    {
        fx.clear();
        Chain* chain = chainOf(c.mode, c.branches);
        run(chain);
        for (int i = 0; i < kFrames; i += 21)
        {
            EXPECT_FLOAT_EQ(out.left[static_cast<std::size_t>(i)], c.expected) << c.name;
            EXPECT_FLOAT_EQ(out.right[static_cast<std::size_t>(i)], c.expected) << c.name;
        }
        if (c.mode < 0.1f || c.mode > 0.9f)
        {
            for (RouteFx* f : fx)
                EXPECT_GT(f->renders, 0) << c.name << ": every branch is rendered";
        }
    }
}

// Feedback (//): branch 1 (identity) feeds back on itself by f1 = 0.5; FX Mix 0 outputs branch 1.
TEST_F(RoutingFixture, FeedbackImpulseDecaysGeometrically)
{
    Chain* chain = chainOf(1.0f / 3.0f, {{"rFx", 1.0f}, {"rFx", 1.0f}});
    set(chain, Chain::kFeedback1, 0.75f);
    set(chain, Chain::kFeedback1Mix, 0.0f);
    set(chain, Chain::kFeedback2, 0.5f);
    set(chain, Chain::kFxMix, 0.0f);
    in.fill(0.0f);
    in.left[0] = 1.0f;
    run(chain, 8);
    for (int i = 0; i < 8; ++i)
        EXPECT_FLOAT_EQ(out.left[static_cast<std::size_t>(i)], std::pow(0.5f, static_cast<float>(i))) << i;
    EXPECT_FLOAT_EQ(out.right[1], 0.0f);
}

TEST_F(RoutingFixture, FeedbackMemoriesAreClampedToUnit)
{
    // DC 1 with f1 = 0.5: unclamped, branch 1 would settle at 2; clamped memories give 1.5.
    Chain* chain = chainOf(1.0f / 3.0f, {{"rFx", 1.0f}, {"rFx", 1.0f}});
    set(chain, Chain::kFeedback1, 0.75f);
    set(chain, Chain::kFeedback1Mix, 0.0f);
    set(chain, Chain::kFeedback2, 0.5f);
    set(chain, Chain::kFxMix, 0.0f);
    run(chain);
    EXPECT_FLOAT_EQ(out.left[kFrames - 1], 1.5f);
    auto manager = chain->readVoiceManager();
    for (float m : static_cast<Chain::Voice*>(manager->getVoice(0))->getFeedbackMemories())
        EXPECT_LE(std::fabs(m), 1.0f);
}

// Branch 1 bypassed, no feedback, FX Mix 1 (branch 2 out): mode (==) feeds branch 2 with branch
// 1's output (zero), mode (//) with the input.
TEST_F(RoutingFixture, BypassedFirstBranchInFeedbackModes)
{
    struct Case
    {
        float mode;
        float expected;
    };
    for (const Case c : {Case{2.0f / 3.0f, 0.0f}, Case{1.0f / 3.0f, 0.5f}})
    {
        fx.clear();
        Chain* chain = chainOf(c.mode, {{"rFx", 3.0f}, {"rFx", 0.5f}});
        set(chain, Chain::kFeedback1, 0.5f);
        set(chain, Chain::kFeedback2, 0.5f);
        set(chain, Chain::kFxMix, 1.0f);
        set(fx[0], Znt::ZntPlugin::kBypass, 0.0f);
        run(chain);
        EXPECT_FLOAT_EQ(out.left[10], c.expected) << c.mode;
        EXPECT_EQ(fx[0]->renders, 0);
    }
}

TEST_F(RoutingFixture, AllBranchesBypassedCopyOrSilenceWhateverTheSetting)
{
    struct Case
    {
        bool silentOut;
        bool mutes;
        float expected;
    };
    for (const Case c : {Case{false, false, 1.0f}, {false, true, 1.0f}, {true, false, 0.0f}, {true, true, 0.0f}})
    {
        fx.clear();
        Chain* chain = chainOf(0.0f, {{"rFx", 0.5f}, {"rByp", 0.5f}});
        chain->chainSettings().silentMutesOutput = c.mutes;
        set(chain, Chain::kSilentOut, c.silentOut ? 1.0f : 0.0f);
        set(fx[0], Znt::ZntPlugin::kBypass, 0.0f);
        set(fx[1], Znt::ZntPlugin::kBypass, 0.0f);
        out.fill(7.0f);
        run(chain);
        EXPECT_FLOAT_EQ(out.left[3], c.expected);
        EXPECT_FLOAT_EQ(out.right[kFrames - 1], c.expected);
        EXPECT_EQ(fx[1]->bypassedFrames, kFrames) << "processes-when-bypassed branch gets the span";
        EXPECT_EQ(fx[0]->bypassedFrames, 0);
    }
}

TEST_F(RoutingFixture, SilentOutWithActiveBranchesFollowsTheSetting)
{
    for (const bool mutes : {true, false})
    {
        fx.clear();
        Chain* chain = chainOf(0.0f, {{"rFx", 0.5f}});
        chain->chainSettings().silentMutesOutput = mutes;
        set(chain, Chain::kSilentOut, 1.0f);
        out.fill(7.0f);
        run(chain);
        EXPECT_FLOAT_EQ(out.left[5], mutes ? 0.0f : 7.0f);
        EXPECT_EQ(fx[0]->renders, 1) << "the branches run all the same";

        // In place, an untouched output is the input passing through.
        StereoBuffer io(kFrames, 0.25f);
        renderSpan(chain, io.channels(), io.channels(), 0, kFrames);
        EXPECT_FLOAT_EQ(io.left[9], mutes ? 0.0f : 0.25f);
    }
}

TEST_F(RoutingFixture, DryWetJumpsWithoutSmoothingAndRampsWithIt)
{
    for (const float ms : {0.0f, 10.0f})
    {
        fx.clear();
        Chain* chain = chainOf(1.0f, {{"rFx", 0.5f}});
        chain->chainSettings().dryWetDezipperTime = ms;
        chain->clearAllVoices();
        set(chain, Znt::ZntEffect::kDryWet, 0.0f);
        run(chain);
        if (ms == 0.0f)
            EXPECT_FLOAT_EQ(out.left[0], 1.0f) << "dry at once";
        else
            EXPECT_LT(out.left[0], 0.6f) << "still mostly wet";
    }
}

TEST_F(RoutingFixture, DryWetMixesDryAndWet)
{
    Chain* chain = chainOf(1.0f, {{"rFx", 0.5f}});
    set(chain, Znt::ZntEffect::kDryWet, 0.25f);
    run(chain);
    EXPECT_FLOAT_EQ(out.left[kFrames - 1], 1.0f + (0.5f - 1.0f) * 0.25f);
}

TEST_F(RoutingFixture, SpanLongerThanTheWorkBuffersIsRoutedWhole)
{
    Chain* chain = chainOf(0.0f, {{"rFx", 0.5f}, {"rFx", 0.25f}});
    const int length = chain->getWorkBuffers().getBlockSize() * 2 + 5;
    StereoBuffer longIn(length + 3, 1.0f);
    StereoBuffer longOut(length + 3, 9.0f);
    renderSpan(chain, longIn.channels(), longOut.channels(), 3, length);
    EXPECT_FLOAT_EQ(longOut.left[2], 9.0f);
    EXPECT_FLOAT_EQ(longOut.left[3], 0.75f);
    EXPECT_FLOAT_EQ(longOut.right[static_cast<std::size_t>(length + 2)], 0.75f);
}

// One fader for the chain: with several voices the fade still takes its set length, and setting
// the bypass again while it fades keeps the fade.
TEST_F(RoutingFixture, BypassFadeAdvancesOncePerSpanWithManyVoices)
{
    Chain* chain = makeChain(0);
    fx.push_back(addFx(chain, 0.5f));
    for (std::uint8_t key = 60; key < 64; ++key)
        chain->forwardNoteOn(0, key, 100);
    {
        auto manager = chain->readVoiceManager();
        ASSERT_EQ(manager->getNumActiveVoices(), 4);
    }
    const int length = chain->getBypassFader().length;
    ASSERT_GT(length, kFrames * 2);
    chain->setParameterValue(Znt::ZntPlugin::kBypass, 0.0f);
    StereoBuffer io(kFrames, 1.0f);
    renderSpan(chain, io.channels(), io.channels(), 0, kFrames);
    EXPECT_EQ(chain->getBypassFader().remaining, length - kFrames);
    chain->setParameterValue(Znt::ZntPlugin::kBypass, 0.0f);
    chain->beginBlock();
    EXPECT_TRUE(chain->getBypassFader().isFading());
    EXPECT_FALSE(chain->isBypassed());
    int spans = 1;
    while (!chain->isBypassed() && spans < 1000)
    {
        io.fill(1.0f);
        renderSpan(chain, io.channels(), io.channels(), 0, kFrames);
        ++spans;
    }
    EXPECT_EQ(spans, (length + kFrames - 1) / kFrames);
}

TEST_F(RoutingFixture, VoiceNeverEndsAndRenderDoesNotAllocate)
{
    for (const float mode : {0.0f, 1.0f / 3.0f, 2.0f / 3.0f, 1.0f})
    {
        fx.clear();
        Chain* chain = chainOf(mode, {{"rFx", 0.5f}, {"rFx", 0.25f}});
        run(chain);
        AllocationCounter counter;
        for (int i = 0; i < 4; ++i)
            run(chain);
        EXPECT_EQ(counter.count(), 0u) << mode;
        auto manager = chain->readVoiceManager();
        EXPECT_EQ(manager->getNumActiveVoices(), 1);
    }
}
} // namespace

namespace
{
using namespace V3Test;
using namespace V3Test::Containers;

TEST_F(ContainerFixture, PerNoteChainStartsItsSubVoicesWithoutAllocating)
{
    Znt::ParallelEffectChain* chain = makeChain(0);
    chain->addEffect("rFx", "a");
    chain->addEffect("rAna", "b");
    auto* modulator = chain->addModulator("kLfo", "m");
    modulator->changeProcessingLevel(0);
    ASSERT_EQ(chain->getPerVoiceModulators().size(), 1u);
    chain->forwardNoteOn(0, 60, 100);
    chain->killAllVoices(false);
    AllocationCounter counter;
    chain->forwardNoteOn(0, 61, 100);
    chain->forwardNoteOn(0, 62, 100);
    chain->forwardNoteOff(0, 61, 0);
    chain->killAllVoices(false);
    EXPECT_EQ(counter.count(), 0u);
    chain->forwardNoteOn(0, 63, 100);
    auto manager = chain->readVoiceManager();
    auto* voice = static_cast<Znt::ParallelEffectChain::Voice*>(manager->getVoice(0));
    EXPECT_EQ(voice->getEffectVoices().size(), 2u);
    EXPECT_EQ(voice->getModulatorVoices().size(), 1u);
}
} // namespace
