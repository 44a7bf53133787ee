// Settings replaced while other threads read them, and the response version moved while the
// display reads it: every read sees one complete settings set.

#include "engine/filters/ZntOtaFilter.h"
#include "kernel/JsonObject.h"
#include "tests/engine/filters/FilterTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace V3Test;

TEST(FilterSettingsConcurrency, ReadersSeeWholeSettingsWhileStatesApply)
{
    auto f = makeFilter<Znt::Filter::ZntOtaFilter>();
    picojson::value a, b;
    ASSERT_TRUE(Tolvane::JsonText::parse(R"({"oversample": 0, "cutoffOffset": 0, "monoInput": true})", a).empty());
    ASSERT_TRUE(Tolvane::JsonText::parse(R"({"oversample": 2, "cutoffOffset": 24, "monoInput": false})", b).empty());

    constexpr int reads = 20000;
    std::atomic<int> torn{0};
    std::atomic<int> done{0};
    std::thread reader([&] {
        std::int32_t lastVersion = 0;
        for (int i = 0; i < reads; ++i)
        {
            const auto s = f->getOtaSettings().get();
            const bool whole = (s.oversample == 0 && s.cutoffOffset == 0.0f && s.monoInput)
                || (s.oversample == 2 && s.cutoffOffset == 24.0f && !s.monoInput)
                || (s.oversample == 1 && s.cutoffOffset == 12.0f && !s.monoInput);
            if (!whole)
                torn.fetch_add(1);
            const std::int32_t version = f->getDataVersion();
            if (version < lastVersion)
                torn.fetch_add(1);
            lastVersion = version;
            (void)f->getParameterRange(5);
        }
        done.store(1);
    });
    for (int i = 0; i < 2000 && done.load() == 0; ++i)
    {
        f->getSettings()->setState(i % 2 == 0 ? a : b);
        f->setParameterValue(5, 0.001f * static_cast<float>(i % 1000));
    }
    reader.join();
    EXPECT_EQ(torn.load(), 0) << "a reader saw a settings set being written or a version going back";
}
