// Content replaced on the main thread while strings play on the audio thread: every render
// stays finite, and every replaced item is released on the main thread once no string plays it.

#include "dsp/synths/physicalmodel/PhysicalModel.h"

#include "dsp/blocks/content/ContentCache.h"
#include "dsp/core/J5WavWriter.h"
#include "tests/support/BoundedWait.h"
#include "tests/support/dsp/TestPatch.h"
#include "tests/support/TestTemp.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
using namespace J5Test;
namespace fs = std::filesystem;

TEST(PhysicalModelConcurrency, ContentReplacedWhileStringsPlayIsReleasedOnTheMainThread)
{
    const fs::path dir = V3Test::testTemp() / ("v3string-conc-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::vector<std::string> paths;
    for (int k = 0; k < 3; ++k)
    {
        paths.push_back((dir / ("n" + std::to_string(k) + ".wav")).string());
        std::vector<std::int16_t> data(200);
        std::uint32_t s = static_cast<std::uint32_t>(k + 1);
        for (auto& v : data)
        {
            s = s * 1664525u + 1013904223u;
            v = static_cast<std::int16_t>(static_cast<std::int32_t>(s) >> 18);
        }
        Olvex::J5M::J5WavWriter w;
        ASSERT_TRUE(w.open(paths.back().c_str(), 48000, 16, 1) && w.writeData16(data.data(), 200) && w.finish());
    }

    TestPatch patch{8};
    auto* pm = static_cast<PhysicalModel*>(createDSP("PhysicalModel", &patch, &patch.info));
    ASSERT_NE(pm, nullptr);
    pm->setStreamInfo(&patch.info);
    ASSERT_TRUE(pm->setData(PhysicalModel::contentKey, paths[0].c_str(), static_cast<std::int64_t>(paths[0].size() + 1)));
    const std::uint32_t releasesBefore = patch.getContentCache()->getReleaseCount();

    std::atomic<bool> stop{false};
    std::atomic<int> blocks{0};
    std::atomic<int> badSamples{0};
    std::thread audio([&] {
        std::vector<float> left(128), right(128);
        float* out[2] = {left.data(), right.data()};
        for (int b = 0; !stop.load(); ++b)
        {
            const int key = 40 + (b * 5) % 40;
            const xvEvent on = noteStart(key, 90);
            const xvEvent off = raw(0x80, key, 128);
            pm->processEvent(b % 3 == 2 ? &off : &on);
            std::fill(left.begin(), left.end(), 0.0f);
            std::fill(right.begin(), right.end(), 0.0f);
            std::uint64_t flags = 0;
            pm->process(out, out, 128, &flags, 0);
            for (float v : left)
                if (!std::isfinite(v) || std::fabs(v) > 4.0f)
                    badSamples.fetch_add(1);
            blocks.fetch_add(1);
        }
        // Let every string end, so every retired item can be handed back.
        const xvEvent allOff = raw(0x80, 0, 128);
        for (int key = 0; key < 128; ++key)
        {
            xvEvent e = allOff;
            e.data1 = static_cast<std::uint8_t>(key);
            pm->processEvent(&e);
        }
        for (int b = 0; b < 400; ++b)
        {
            std::uint64_t flags = 0;
            pm->process(out, out, 128, &flags, 0);
        }
    });

    int loads = 0;
    for (int i = 0; i < 200; ++i)
    {
        const std::string& path = paths[static_cast<std::size_t>(i % 3)];
        if (pm->setData(PhysicalModel::contentKey, path.c_str(), static_cast<std::int64_t>(path.size() + 1)))
            ++loads;
        pm->idle();
        patch.getContentCache()->idle();
        const int seen = blocks.load();
        ASSERT_TRUE(V3Test::waitUntil([&] { return blocks.load() > seen; })) << "the audio thread stopped rendering";
    }
    stop = true;
    audio.join();
    for (int i = 0; i < PhysicalModel::retireSlots + 1; ++i)
    {
        std::vector<float> left(128), right(128);
        float* out[2] = {left.data(), right.data()};
        std::uint64_t flags = 0;
        pm->process(out, out, 128, &flags, 0);
        pm->idle();
    }
    EXPECT_EQ(pm->retiredCount(), 0);
    EXPECT_GT(loads, 0);
    // Nothing leaked: only the current item is still referenced (the cache counts unused items
    // below 0 on its way to unloading them).
    for (J5ContentItem* item = patch.getContentCache()->firstShared(); item; item = item->next)
    {
        if (item == pm->getContent())
            EXPECT_EQ(item->getRefCount(), 1) << item->getPath();
        else
            EXPECT_LE(item->getRefCount(), 0) << item->getPath();
    }
    EXPECT_GT(patch.getContentCache()->getReleaseCount(), releasesBefore);
    EXPECT_EQ(badSamples.load(), 0);
    pm->release();
    std::error_code ec;
    fs::remove_all(dir, ec);
}
} // namespace
