#include "engine/modulators/ZntDiscreteValueMapper.h"
#include "tests/support/BoundedWait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
using Znt::ZntDiscreteValueMapper;

// The audio thread maps values while the main thread loads settings that rebuild the list. Each
// list is published whole: a reader sees the old list or the new one, never one being rebuilt.
TEST(ValueMapperConcurrency, ReadersSeeWholeListsWhileSettingsReload)
{
    ZntDiscreteValueMapper mapper(nullptr, "m");
    const picojson::value shortList = [] {
        picojson::object o;
        o["mapping"] = picojson::value(std::string("[1, 1]"));
        o["nsteps"] = picojson::value(static_cast<std::int64_t>(1));
        return picojson::value(o);
    }();
    const picojson::value longList = [] {
        picojson::object o;
        o["mapping"] = picojson::value(std::string("[1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1]"));
        o["nsteps"] = picojson::value(static_cast<std::int64_t>(1));
        return picojson::value(o);
    }();
    mapper.getSettings()->setState(shortList);

    std::atomic<bool> stop{false};
    std::atomic<long> reads{0};
    std::atomic<long> wrong{0};
    std::thread audio([&] {
        float v = 0.0f;
        while (!stop.load())
        {
            if (mapper.map(v) != 1.0f)
                wrong.fetch_add(1);
            v = v >= 1.0f ? 0.0f : v + 0.013f;
            reads.fetch_add(1);
        }
    });
    for (int i = 0; i < 2000; ++i)
        mapper.getSettings()->setState(i % 2 == 0 ? longList : shortList);
    EXPECT_TRUE(V3Test::waitUntil([&] { return reads.load() > 1000; })) << "the reader made 1000 reads";
    stop = true;
    audio.join();
    EXPECT_EQ(wrong.load(), 0) << "every read saw a whole list of ones";
}
} // namespace
