// The trance gate's pattern store: the built-in set, record writes and their validation, the
// step-count key and the reset to the built-ins.

#include "dsp/effects/gate/TranceGate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <cstring>
#include <vector>

using namespace Olvex::J5M;

namespace
{
std::vector<std::uint8_t> recordOf(TranceGate& gate, std::int32_t key)
{
    std::int64_t size = 0;
    const auto* p = static_cast<const std::uint8_t*>(gate.getData(key, &size));
    return p ? std::vector<std::uint8_t>(p, p + size) : std::vector<std::uint8_t>{};
}

std::int32_t intOf(TranceGate& gate, std::int32_t key)
{
    std::int64_t size = 0;
    const auto* p = static_cast<const std::int32_t*>(gate.getData(key, &size));
    EXPECT_EQ(size, 4);
    return p ? *p : -1;
}

/** The slot bytes of step k. */
std::array<int, 5> slot(const std::vector<std::uint8_t>& r, int k)
{
    return {r[1 + 5 * k], r[2 + 5 * k], r[3 + 5 * k], r[4 + 5 * k], r[5 + 5 * k]};
}
} // namespace

TEST(TranceGatePatternStore, BuiltInSetHasItsNamesStepCountsAndTellingRows)
{
    TranceGate gate(nullptr, nullptr);
    const auto& names = TranceGatePatternStore::nameListType();
    char text[32];
    names.getValueText(text, sizeof text, 0.0f);
    EXPECT_STREQ(text, "Straight");
    names.getValueText(text, sizeof text, 1.0f);
    EXPECT_STREQ(text, "Tech 6");
    const std::map<int, int> counts = {{8, 4}, {15, 8}, {14, 28}, {18, 12}};
    for (int p = 0; p < 32; ++p)
    {
        const auto r = recordOf(gate, 50 + p);
        ASSERT_EQ(r.size(), 161u);
        EXPECT_EQ(r[0], counts.count(p) ? counts.at(p) : 16) << "pattern " << p + 1;
        EXPECT_TRUE(recordOf(gate, 13 + p).empty()) << "no pattern is edited after construction";
    }
    const auto straight = recordOf(gate, 50);
    EXPECT_TRUE(std::all_of(straight.begin() + 1, straight.end(), [](std::uint8_t b) { return b == 75; }));
    const auto offbeats = recordOf(gate, 55), lrPan = recordOf(gate, 57), marching = recordOf(gate, 53);
    for (int k = 0; k < 16; ++k)
    {
        EXPECT_EQ(slot(offbeats, k), (k % 2 ? std::array<int, 5>{75, 75, 75, 75, 75} : std::array<int, 5>{75, 75, 75, 0, 75}));
        EXPECT_EQ(slot(lrPan, k), (k % 2 ? std::array<int, 5>{75, 75, 75, 75, 150} : std::array<int, 5>{75, 75, 75, 75, 0}));
    }
    EXPECT_EQ(slot(marching, 0), (std::array<int, 5>{128, 75, 75, 112, 75}));
    EXPECT_EQ(slot(marching, 7), (std::array<int, 5>{40, 75, 75, 56, 75}));
    EXPECT_EQ(slot(marching, 15), (std::array<int, 5>{24, 75, 75, 75, 75}));
    EXPECT_EQ(slot(marching, 16), (std::array<int, 5>{75, 75, 75, 75, 75})) << "beyond the step count";
}

TEST(TranceGatePatternStore, RecordWritesAreValidatedAndCounted)
{
    TranceGate gate(nullptr, nullptr);
    std::vector<std::uint8_t> record(161, 10);
    record[0] = 8;
    const std::int32_t before = intOf(gate, 47);
    ASSERT_TRUE(gate.setData(14, record.data(), 161));
    EXPECT_EQ(recordOf(gate, 14), record);
    EXPECT_EQ(recordOf(gate, 51), record);
    EXPECT_EQ(intOf(gate, 47), before + 1);

    struct Case
    {
        std::int32_t key;
        std::uint8_t first;
        std::int64_t size;
        const char* what;
    };
    for (const Case c : {Case{14, 0, 161, "step count 0"}, Case{14, 33, 161, "step count 33"}, Case{14, 4, 162, "longer than a record"},
                         Case{48, 0, 1, "key 48 with 0"}, Case{48, 33, 1, "key 48 with 33"}, Case{48, 4, 0, "key 48 without data"}})
    {
        std::vector<std::uint8_t> bad(200, 1);
        bad[0] = c.first;
        EXPECT_FALSE(gate.setData(c.key, bad.data(), c.size)) << c.what;
        EXPECT_EQ(recordOf(gate, 51), record) << c.what;
        EXPECT_EQ(recordOf(gate, 50)[0], 16) << c.what;
        EXPECT_EQ(intOf(gate, 47), before + 1) << c.what << ": the counter moved";
    }
    // A short write replaces only its first bytes.
    const std::uint8_t head[] = {3, 1, 2};
    ASSERT_TRUE(gate.setData(14, head, 3));
    EXPECT_EQ(recordOf(gate, 51)[0], 3);
    EXPECT_EQ(recordOf(gate, 51)[3], 10);

    // Size below 2: the default record, edited mark cleared.
    const std::uint8_t one = 5;
    ASSERT_TRUE(gate.setData(13, &one, 1));
    EXPECT_TRUE(recordOf(gate, 13).empty());
    const auto def = recordOf(gate, 50);
    ASSERT_EQ(def.size(), 161u);
    EXPECT_EQ(def[0], 16);
    EXPECT_TRUE(std::all_of(def.begin() + 1, def.end(), [](std::uint8_t b) { return b == 75; }));
}

TEST(TranceGatePatternStore, StepCountKeyActsOnTheSelectedPatternAndResetRestoresTheBuiltIns)
{
    TranceGate gate(nullptr, nullptr);
    const auto builtIn = recordOf(gate, 50 + 7);
    gate.setParameter(TranceGate::pattern, 7.0f / 31.0f); // "L/R Pan"
    EXPECT_EQ(gate.getSelectedPattern(), 7);
    const std::uint8_t four = 4;
    ASSERT_TRUE(gate.setData(48, &four, 1));
    EXPECT_EQ(intOf(gate, 48), 4);
    EXPECT_EQ(recordOf(gate, 13 + 7).size(), 161u) << "marked as edited";
    EXPECT_TRUE(gate.setData(49, nullptr, 0));
    EXPECT_EQ(recordOf(gate, 13 + 3).size(), 0u);

    const std::int32_t counter = intOf(gate, 47);
    EXPECT_TRUE(gate.setData(fourCC("PTCC"), nullptr, 0));
    EXPECT_EQ(intOf(gate, 47), counter) << "the reset does not count";
    EXPECT_EQ(recordOf(gate, 50 + 7), builtIn);
    for (int p = 0; p < 32; ++p)
        EXPECT_TRUE(recordOf(gate, 13 + p).empty());
    EXPECT_FALSE(gate.setData(45, &four, 1));
    std::int64_t size = 9;
    EXPECT_EQ(gate.getData(82, &size), nullptr);
    EXPECT_EQ(size, 0);
}
