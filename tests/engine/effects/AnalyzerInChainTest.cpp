#include "engine/effects/VuMeterEffect.h"
#include "engine/effects/ZeroCrossingExtractorEffect.h"
#include "engine/modules/ParallelEffectChain.h"
#include "tests/engine/effects/EffectsFixture.h"

namespace
{
using namespace V3Test::Effects;

// The analyzers write no audio: in a chain the module after them receives the same audio as
// they did, whatever their "Dry/Wet" says, while their outputs still follow the signal.
TEST_F(EffectsFixture, AChainPassesTheAnalyzersInputOn)
{
    for (const float mode : {0.0f, 1.0f}) // parallel, serial
    {
        SCOPED_TRACE(mode == 0.0f ? "parallel" : "serial");
        auto* chain = placeModule(new Znt::ParallelEffectChain(&host, "chain" + std::to_string(mode)), &host, 1);
        modules.emplace_back(chain);
        chain->setParameterValue(Znt::ParallelEffectChain::kMode, mode);
        auto* vu = dynamic_cast<Znt::VuMeterEffect*>(chain->addEffect("@FXVU", ""));
        auto* zc = dynamic_cast<Znt::ZeroCrossingExtractorEffect*>(chain->addEffect("@ZCEXT", ""));
        ASSERT_NE(vu, nullptr);
        ASSERT_NE(zc, nullptr);
        vu->setParameterValue(Znt::ZntEffect::kDryWet, 0.0f);
        zc->setParameterValue(Znt::ZntEffect::kDryWet, 0.3f);
        chain->rebuildVoices(false, true);
        vu->getVuMeterProvider()->addListener();

        StereoBuffer in(32, 0.5f), out(32, 9.0f);
        in.right.assign(32, -0.25f);
        renderSpan(chain, in.channels(), out.channels(), 0, 32);
        for (int i = 0; i < 32; ++i)
        {
            ASSERT_FLOAT_EQ(out.left[static_cast<std::size_t>(i)], 0.5f) << i;
            ASSERT_FLOAT_EQ(out.right[static_cast<std::size_t>(i)], -0.25f) << i;
        }
        EXPECT_FLOAT_EQ(vu->getOutputValue(0), 0.5f);
        EXPECT_FLOAT_EQ(vu->getOutputValue(1), 0.25f);
        EXPECT_EQ(zc->getOutputValue(0), 1.0f);
        vu->getVuMeterProvider()->removeListener();
    }
}
} // namespace
