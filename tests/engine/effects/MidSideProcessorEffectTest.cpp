#include "engine/effects/MidSideProcessorEffect.h"
#include "engine/modules/ParallelEffectChain.h"
#include "engine/modules/PluginEvents.h"
#include "kernel/PluginsRegistryHolder.h"
#include "tests/engine/effects/EffectsFixture.h"

#include <algorithm>

namespace
{
using namespace V3Test::Effects;
using Znt::MidSideProcessorEffect;

// Restoring a state replaces the inner module: moduleRemoved is raised once with the old uid
// while the old module is still whole (so the instrument can detach it), and it is destroyed
// only after that.
TEST_F(EffectsFixture, RestoringAStateReplacesTheInnerModule)
{
    auto* mspr = make<MidSideProcessorEffect>("@MSPR", 1, "ms");
    ASSERT_NE(mspr, nullptr);
    Znt::ParallelEffectChain* old = mspr->getInnerModule();
    ASSERT_NE(old, nullptr) << "a started processor holds a chain";
    const std::string oldUid = old->getUid();

    std::vector<std::string> removed;
    bool wholeWhenAnnounced = false;
    picoevents::ScopedCallbacksHolder watch;
    watch.subscribe(host.getEventHub()->moduleRemoved, [&](const std::string& uid) {
        removed.push_back(uid);
        // The instrument's answer: the module is still registered and not yet released.
        wholeWhenAnnounced = host.getUidRegistry()->findPlugin(uid) == old &&
                             std::find(host.unregistered.begin(), host.unregistered.end(), old) == host.unregistered.end();
    });

    picojson::value state;
    mspr->getState(state);
    ASSERT_TRUE(state.get<picojson::object>().count(MidSideProcessorEffect::kInnerModuleKey));
    // The saved chain with its mix changed, restored into the processor.
    auto& inner = state.get<picojson::object>()[MidSideProcessorEffect::kInnerModuleKey].get<picojson::object>();
    auto& parameters = inner["parameters"].get<picojson::array>();
    ASSERT_GT(parameters.size(), static_cast<std::size_t>(Znt::ZntEffect::kDryWet));
    parameters[Znt::ZntEffect::kDryWet] = picojson::value(0.25);
    ASSERT_TRUE(mspr->setState(state));

    ASSERT_EQ(removed.size(), 1u);
    EXPECT_EQ(removed[0], oldUid);
    EXPECT_TRUE(wholeWhenAnnounced) << "announced before it was destroyed";
    EXPECT_NE(std::find(host.unregistered.begin(), host.unregistered.end(), old), host.unregistered.end())
        << "destroyed after the announcement";
    ASSERT_NE(mspr->getInnerModule(), nullptr);
    EXPECT_FLOAT_EQ(mspr->getInnerModule()->getParameterValue(Znt::ZntEffect::kDryWet), 0.25f);
    EXPECT_EQ(mspr->getInnerModule()->getUid(), oldUid) << "the restored chain takes its saved uid";

    // A state without (or with a malformed) inner module still replaces it, with a default chain.
    removed.clear();
    state.get<picojson::object>()[MidSideProcessorEffect::kInnerModuleKey] = picojson::value("broken");
    ASSERT_TRUE(mspr->setState(state));
    EXPECT_EQ(removed.size(), 1u);
    ASSERT_NE(mspr->getInnerModule(), nullptr);
    EXPECT_FLOAT_EQ(mspr->getInnerModule()->getParameterValue(Znt::ZntEffect::kDryWet), 1.0f);

    // A non-object changes nothing.
    removed.clear();
    Znt::ParallelEffectChain* current = mspr->getInnerModule();
    EXPECT_FALSE(mspr->setState(picojson::value(3.0)));
    EXPECT_TRUE(removed.empty());
    EXPECT_EQ(mspr->getInnerModule(), current);
}

TEST_F(EffectsFixture, MidSideProcessorPassesAudioThrough)
{
    auto* mspr = make<MidSideProcessorEffect>("@MSPR", 1, "ms");
    StereoBuffer in(32), out(32);
    for (int i = 0; i < 32; ++i)
    {
        in.left[static_cast<std::size_t>(i)] = 0.01f * static_cast<float>(i);
        in.right[static_cast<std::size_t>(i)] = -0.02f * static_cast<float>(i);
    }
    renderSpan(mspr, in.channels(), out.channels(), 0, 32);
    EXPECT_EQ(out.left, in.left);
    EXPECT_EQ(out.right, in.right);
}
} // namespace
