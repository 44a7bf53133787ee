// "@XPANDF" settings replaced on one thread while a voice restarts and renders on another (it
// reads the published settings when it clears) and the display computes the impulse response:
// every read sees one complete set and the audio stays finite.

#include "engine/filters/XPanderFilterEffect.h"
#include "engine/filters/XPanderFilterVoice.h"
#include "kernel/JsonObject.h"
#include "tests/engine/filters/FilterTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace V3Test;

TEST(XPanderFilterConcurrency, VoicesAndDisplayReadWholeSettingsWhileTheyAreReplaced)
{
    auto f = makeFilter<Znt::XPanderFilterEffect>();
    picojson::value a, b;
    ASSERT_TRUE(Tolvane::JsonText::parse(R"({"oversample": 0, "dryWetSmoothingTimeMs": 0, "morphSmoothingTimeMs": 0})", a).empty());
    ASSERT_TRUE(Tolvane::JsonText::parse(R"({"oversample": 2, "dryWetSmoothingTimeMs": 40, "morphSmoothingTimeMs": 40})", b).empty());
    f->setParameterValue(6, 0.9f);
    auto manager = f->createVoiceManager();
    auto* voice = static_cast<Znt::ZntPlugin::ZntVoice*>(manager->getPoolVoice(0));

    constexpr int blocks = 3000;
    std::atomic<int> torn{0};
    std::atomic<int> nonFinite{0};
    std::atomic<int> done{0};
    std::thread audio([&] {
        StereoBuffers buffers(64);
        for (int i = 0; i < 64; ++i)
            buffers.inL[static_cast<std::size_t>(i)] = buffers.inR[static_cast<std::size_t>(i)] = (i % 16) < 8 ? 0.5f : -0.5f;
        for (int i = 0; i < blocks; ++i)
        {
            const auto s = f->getXPanderSettings().get();
            const bool whole = (s.oversample == 0 && s.dryWetSmoothingTimeMs == 0.0f && s.morphSmoothingTimeMs == 0.0f)
                || (s.oversample == 2 && s.dryWetSmoothingTimeMs == 40.0f && s.morphSmoothingTimeMs == 40.0f)
                || (s.oversample == 1 && s.dryWetSmoothingTimeMs == 20.0f && s.morphSmoothingTimeMs == 20.0f);
            if (!whole)
                torn.fetch_add(1);
            if (i % 50 == 0)
                voice->startVoice();
            voice->setModulatedValue(9, (i & 1) != 0 ? 1.0f : 0.0f);
            voice->render(buffers.inputs(), buffers.outputs(), 0, 64);
            if (!std::isfinite(peakOf(buffers.outL)) || !std::isfinite(peakOf(buffers.outR)))
                nonFinite.fetch_add(1);
        }
        done.store(1);
    });
    std::vector<float> response(256);
    int published = 0;
    for (; published < 20000 && done.load() == 0; ++published)
    {
        f->getSettings()->setState(published % 2 == 0 ? a : b);
        f->setParameterValue(5, 0.001f * static_cast<float>(published % 1000));
        if (published % 16 == 0)
        {
            f->computeImpulseResponse(response);
            if (!std::isfinite(peakOf(response)))
                nonFinite.fetch_add(1);
        }
    }
    audio.join();
    EXPECT_EQ(done.load(), 1) << "the audio thread finished its " << blocks << " blocks";
    EXPECT_EQ(torn.load(), 0) << "a reader saw a settings set being written";
    EXPECT_EQ(nonFinite.load(), 0) << "a rendered block or a response held a sample that is not finite";
}
