// Settings are replaced on the main thread while voices read them on the audio thread, and the
// display's data version moves on whichever thread sets parameters: the audio thread's outputs
// stay finite and in range throughout, and it never sees a half-loaded settings record.

#include "engine/modulators/ZntExtendedEnvelope.h"
#include "engine/modulators/ZntLFO.h"
#include "engine/modulators/ZntLFOExt.h"
#include "engine/modulators/ZntLorenzLFO.h"
#include "kernel/JsonObject.h"
#include "tests/engine/modulators/ModulatorTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

namespace
{
picojson::value json(const std::string& text)
{
    picojson::value v;
    EXPECT_TRUE(Tolvane::JsonText::parse(text, v).empty()) << text;
    return v;
}
} // namespace

TEST(ModulatorsConcurrency, SettingsReplacedWhileVoicesRun)
{
    ModTest::Host host;
    auto* lfo = host.make<Znt::ZntLFO>(1);
    auto* lfx = host.make<Znt::ZntLFOExt>(1);
    auto* lorenz = host.make<Znt::ZntLorenzLFO>(1);
    auto* env = host.make<Znt::ZntExtendedEnvelope>(1);
    std::vector<Znt::ZntPlugin*> modules{lfo, lfx, lorenz, env};
    for (Znt::ZntPlugin* m : modules)
        m->setParameterValue(Znt::ZntLFO::kSpeed, 0.9f);

    // Two settings records per module whose fields must never mix: each names shapes and start
    // phases that only make sense together.
    const picojson::value lfoA = json(R"({"shapes": "[1]", "startPhases": [0, 0, 0, 0, 0], "minFreq": 1.0, "maxFreq": 2.0})");
    const picojson::value lfoB = json(R"({"shapes": "[4, 3]", "startPhases": [-1, -1, -1, -1, -1], "minFreq": 3.0, "maxFreq": 9.0})");
    const picojson::value lfxA = json(R"({"shapes": "[5, 6]", "randomCycles": 4, "maxFadeinTime": 0.5})");
    const picojson::value lfxB = json(R"({"shapes": "[0]", "randomCycles": 64, "maxFadeinTime": 2.0})");
    const picojson::value lorenzA = json(R"({"sigma": 9.0, "r": 27.0})");
    const picojson::value envA = json(R"({"maxAttackTime": 50.0, "minAttackTime": 1.0, "globalTriggeringMode": 3})");

    std::atomic<bool> stop{false};
    std::atomic<long> blocks{0};
    std::atomic<int> bad{0};
    std::thread audio([&] {
        const std::uint8_t on[] = {0x90, 60, 100}, off[] = {0x80, 60, 0};
        while (!stop.load())
        {
            if (!host.inst.enterRender())
                continue;
            for (Znt::ZntPlugin* m : modules)
                m->beginBlock();
            const long n = blocks.fetch_add(1);
            env->processMidiMessage(n % 8 == 0 ? on : off);
            lfx->noteOn(0, 60, 100);
            for (auto* m : {static_cast<Znt::ZntModulator*>(lfo), static_cast<Znt::ZntModulator*>(lfx),
                            static_cast<Znt::ZntModulator*>(lorenz), static_cast<Znt::ZntModulator*>(env)})
                for (int o = 0; o < m->getNumModulationOutputs(); ++o)
                {
                    const float v = m->getModulatorOutput(o);
                    if (!(v >= 0.0f && v <= 1.0f))
                        bad.fetch_add(1);
                }
            host.inst.exitRender();
        }
    });

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    int loads = 0;
    for (; loads < 400 && std::chrono::steady_clock::now() < deadline; ++loads)
    {
        lfo->getLfoSettings().setState(loads % 2 == 0 ? lfoA : lfoB);
        lfx->getLfoSettings().setState(loads % 2 == 0 ? lfxA : lfxB);
        lorenz->getChaoticSettings().setState(loads % 2 == 0 ? lorenzA : picojson::value(picojson::object{}));
        env->getEnvelopeSettings().setState(loads % 2 == 0 ? envA : picojson::value(picojson::object{}));
        lfo->setParameterValue(Znt::ZntLFO::kShape, (loads % 3) * 0.5f);
        lfx->setParameterValue(Znt::ZntLFOExt::kShapeControl, (loads % 5) * 0.25f);
        (void)lfo->getDataVersion();
        std::this_thread::yield();
    }
    // Let the audio thread run a while after the last load, bounded by the deadline.
    const long target = blocks.load() + 100;
    while (blocks.load() < target && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    stop.store(true);
    audio.join();

    EXPECT_EQ(bad.load(), 0) << "outputs outside 0..1 or not finite";
    EXPECT_GE(loads, 50) << "settings loads before the deadline";
    EXPECT_GE(blocks.load(), 100) << "blocks the audio thread ran";
    EXPECT_GT(lfo->getDataVersion(), 1);
}
