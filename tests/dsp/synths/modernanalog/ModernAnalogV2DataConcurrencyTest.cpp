// The display thread reads the ModernAnalogV2 meters, voice count and scope while the audio
// thread plays: every answer it sees is whole (finite, in range).

#include "ModernAnalogV2EngineFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>

namespace
{
using namespace Mav2EngineTest;

TEST(ModernAnalogV2DataConcurrency, DisplayReadsWhileTheAudioThreadPlays)
{
    EngineFixture f(48000.0f, 256);
    ModernAnalogV2& e = *f.engine;
    std::atomic<bool> done{false};
    std::atomic<int> reads{0}, bad{0};
    std::thread display([&] {
        while (!done.load())
        {
            std::int64_t size = 0;
            if (const void* p = e.getData(fourCC("crVc"), &size))
            {
                std::int32_t n = 0;
                std::memcpy(&n, p, 4);
                bad += (n < 0 || n > 64) ? 1 : 0;
            }
            for (std::int32_t key = ModernAnalogV2::firstMeterKey; key <= ModernAnalogV2::lastMeterKey; ++key)
                if (const void* p = e.getData(key, &size))
                {
                    float v = 0.0f;
                    std::memcpy(&v, p, 4);
                    bad += std::isfinite(v) ? 0 : 1;
                }
            for (const std::int32_t key : {ModernAnalogV2::scope1Key, ModernAnalogV2::scope2Key})
                if (const auto* trace = static_cast<const float*>(e.getData(key, &size)))
                    for (int p = 0; p < ModernAnalogV2::scopePoints; ++p)
                        bad += std::isfinite(trace[p]) && std::fabs(trace[p]) <= 1.0f ? 0 : 1;
            ++reads;
        }
    });
    for (int block = 0; block < 400; ++block)
    {
        if (block % 10 == 0)
            f.send(J5Test::noteStart(48 + block % 24, 100));
        if (block % 10 == 5)
            f.send(J5Test::noteStop(48 + (block - 5) % 24));
        f.render(256);
    }
    done = true;
    display.join();
    EXPECT_GT(reads.load(), 0) << "the display thread ran";
    EXPECT_EQ(bad.load(), 0);
}
} // namespace
