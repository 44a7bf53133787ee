// The adapted effects whose descriptor subscribes them to idle calls (flag 0x800) do work in
// idle on the main thread while the audio thread renders them: the effects hand new buffers over
// with an atomic swap, so idle calls during rendering leave the output finite and bounded.
// Rows not registered yet are reported pending.

#include "engine/adapters/AdapterModules.h"
#include "engine/modules/J5EffectRows.h"
#include "engine/modules/ZntPluginInfo.h"
#include "tests/engine/adapters/AdapterFixture.h"
#include "engine/registry/ModuleRegistration.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <iostream>
#include <string>
#include <thread>

namespace V3Test::Adapters
{
TEST_F(AdapterFixture, IdleOnTheMainThreadWhileTheAudioThreadRenders)
{
    Znt::registerAllModules();
    std::string pendingIds;
    for (const Znt::J5EffectRow& row : Znt::j5EffectTable)
    {
        if ((row.flags & 0x800u) == 0)
            continue;
        const std::string id(row.id);
        SCOPED_TRACE(id);
        if (Znt::ModuleRegistry<Znt::ZntEffect>::instance()->find(id) == nullptr)
        {
            pendingIds += " " + id;
            continue;
        }
        auto* fx = make<Znt::ZntEffect>(id);
        ASSERT_NE(fx, nullptr);
        std::atomic<bool> stop{false};
        std::atomic<int> spans{0};
        std::atomic<bool> bad{false};
        std::thread audio([&] {
            StereoBuffer buffer(128);
            for (int span = 0; span < 2000 && !stop.load(); ++span)
            {
                for (int i = 0; i < 128; ++i)
                    buffer.left[static_cast<std::size_t>(i)] = buffer.right[static_cast<std::size_t>(i)] =
                        0.25f * std::sin(0.05f * float(span * 128 + i));
                renderSpan(fx, buffer.channels(), 0, 128);
                for (int i = 0; i < 128; ++i)
                    if (!std::isfinite(buffer.left[static_cast<std::size_t>(i)]) ||
                        std::fabs(buffer.left[static_cast<std::size_t>(i)]) > 16.0f)
                        bad.store(true);
                spans.fetch_add(1);
            }
        });
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        int idles = 0;
        while (spans.load() < 2000 && std::chrono::steady_clock::now() < deadline)
        {
            fx->idle();
            ++idles;
        }
        stop.store(true);
        audio.join();
        EXPECT_FALSE(bad.load()) << "non-finite or unbounded output while idle ran";
        EXPECT_GT(idles, 0);
        EXPECT_GT(spans.load(), 0);
    }
    if (!pendingIds.empty())
        std::cout << "[ adapters ] idle cases pending (effect class not built yet):" << pendingIds << "\n";
}
} // namespace V3Test::Adapters
