#include "engine/content/PhysicalFileSystem.h"
#include "engine/content/ZntProject.h"
#include "kernel/JsonObject.h"
#include "tests/engine/content/ContentTestSupport.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/RecordingAlerts.h"

#include <gtest/gtest.h>

#include <limits>

using Znt::TempoSyncDivisionsManager;
using Znt::ZntProject;

namespace
{
/** A project holding the built-in table. */
struct BuiltInProject : ZntProject
{
    BuiltInProject() { tempoDivisions.setBuiltInTable(); }
    [[nodiscard]] const TempoSyncDivisionsManager& selected() const { return tempoDivisions.getSelectedDivisions(); }
};

TEST(ProjectTempoSyncDivisionsManagers, BuiltInTable)
{
    BuiltInProject p;
    const auto& all = p.tempoDivisions.getAllDivisions();
    ASSERT_EQ(all.size(), 96u);
    ASSERT_EQ(p.selected().size(), 26u);
    for (std::size_t i = 1; i < all.size(); ++i)
        EXPECT_LT(all[i - 1].value, all[i].value) << "ascending at row " << i;
    EXPECT_EQ(all[0].value, 0.125f);
    EXPECT_EQ(all[0].inverse, 8.0f);
    EXPECT_EQ(all[95].value, TempoSyncDivisionsManager::kOffValue);
    EXPECT_EQ(all[95].inverse, 0.0f);
    EXPECT_EQ(p.tempoDivisions.getLabel(all[95].value), "OFF");
    EXPECT_EQ(p.tempoDivisions.getLabel(all[1].value), "7 3/4");
    EXPECT_EQ(p.tempoDivisions.getLabel(1.0f / 7.75f), "7 3/4") << "the written value is the float reciprocal";
    EXPECT_EQ(p.selected()[12].value, 0.8f);
    EXPECT_EQ(p.tempoDivisions.getLabel(p.selected()[25].value), "1/32");
}

TEST(TempoSyncDivisionsManager, MapsNormalisedValues)
{
    BuiltInProject p;
    const auto& s = p.selected();
    EXPECT_EQ(s.getIndex(p, 0.5f), 12) << "25 x 0.5 = 12.5 rounds half to even";
    EXPECT_EQ(s.getDivisionName(p, 0.5f), "1 1/4");
    EXPECT_EQ(s.getDivisionName(p, 1.0f), "8");
    EXPECT_FLOAT_EQ(s.getSyncedRate(p, 120.0f, 1.0f), 0.25f);
    EXPECT_FLOAT_EQ(s.getSyncedTime(p, 1.0f / 120.0f, 1.0f), 4.0f);
    EXPECT_FLOAT_EQ(s.getSyncedRate(p, 120.0f, 0.0f), 64.0f);
    EXPECT_FLOAT_EQ(s.getSyncedTime(p, 1.0f / 120.0f, 0.0f), 0.015625f);
    EXPECT_EQ(TempoSyncDivisionsManager::indexOf(0.7f, 3, false, false), 1) << "0.6 rounds to 1";
    EXPECT_EQ(TempoSyncDivisionsManager::indexOf(0.25f, 3, false, false), 2) << "1.5 rounds half to even";
    EXPECT_EQ(TempoSyncDivisionsManager::indexOf(0.75f, 3, false, false), 0) << "0.5 rounds half to even";

    // Values outside 0..1 are clamped, never an index outside the list.
    for (float x : {-3.0f, 7.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()})
    {
        const int index = s.getIndex(p, x);
        EXPECT_TRUE(index >= 0 && index < 26) << x;
    }
}

TEST(TempoSyncDivisionsManager, FlipsReverseTheMapping)
{
    const struct
    {
        bool flipTimes, flipDelays;
        const char* rateLabel;
        float rate;
        float time;
    } cases[] = {
        {false, false, "8", 0.25f, 4.0f},
        {true, false, "1/32", 64.0f, 0.015625f},
        {true, true, "1/32", 64.0f, 4.0f},
        {false, true, "8", 0.25f, 0.015625f},
    };
    for (const auto& c : cases)
    {
        BuiltInProject p;
        p.flipTempoSyncTimes = c.flipTimes;
        p.flipTempoSyncDelays = c.flipDelays;
        const auto& s = p.selected();
        EXPECT_EQ(s.getDivisionName(p, 1.0f), c.rateLabel) << c.flipTimes << c.flipDelays;
        EXPECT_FLOAT_EQ(s.getSyncedRate(p, 120.0f, 1.0f), c.rate) << c.flipTimes << c.flipDelays;
        EXPECT_FLOAT_EQ(s.getSyncedTime(p, 1.0f / 120.0f, 1.0f), c.time) << c.flipTimes << c.flipDelays;
    }
}

TEST(TempoSyncDivisionsManager, OwnListsOffAndMissingLabels)
{
    BuiltInProject p;
    TempoSyncDivisionsManager own(p.selected());
    own.addDivision(2.5f);
    EXPECT_EQ(own.size(), 27u);
    const float x = 1.0f - 17.0f / 26.0f; // index 17, between 1/2 (value 2) and 1/3 (value 3)
    const int index = own.getIndex(p, x);
    EXPECT_EQ(own[static_cast<std::size_t>(index)].value, 2.5f) << "sorted into place";
    EXPECT_EQ(own.getDivisionName(p, x), "") << "a value without a label";

    picojson::value array;
    own.toJson(array);
    ASSERT_EQ(array.get<picojson::array>().size(), 27u);

    TempoSyncDivisionsManager read;
    picojson::value file;
    ASSERT_EQ(Tolvane::JsonText::parse(R"([32.0, 4, "x", null, 0, -2])", file), "");
    EXPECT_TRUE(read.fromJson(file));
    ASSERT_EQ(read.size(), 6u);
    EXPECT_EQ(read[0].value, 32.0f) << "element order kept, unsorted";
    EXPECT_EQ(read[1].inverse, 0.25f) << "an integer is taken as a value";
    for (std::size_t i : {2u, 3u, 4u, 5u})
    {
        EXPECT_EQ(read[i].value, TempoSyncDivisionsManager::kOffValue) << i;
        EXPECT_EQ(read[i].inverse, 0.0f) << "no infinite time from element " << i;
    }
    const ZntProject plain;
    EXPECT_EQ(read.getSyncedTime(plain, 0.5f, 0.0f), 0.0f) << "the off division lasts 0 s";
    EXPECT_EQ(read.getDivisionName(plain, 0.0f), "") << "no labels at all";

    const TempoSyncDivisionsManager empty;
    EXPECT_EQ(empty.getSyncedRate(plain, 120.0f, 0.5f), 0.0f);
    EXPECT_EQ(empty.getSyncedTime(plain, 0.5f, 0.5f), 0.0f);
    EXPECT_EQ(empty.getDivisionName(plain, 0.5f), "");
}

TEST(ProjectTempoSyncDivisionsManagers, ReadsTablesAndFallsBack)
{
    V3Test::RecordingAlerts alerts;
    ZntProject p;
    auto& t = p.tempoDivisions;
    EXPECT_FALSE(t.Serializable::setState(std::string(R"({"rows":1})")));
    EXPECT_TRUE(t.Serializable::setState(std::string(
        R"([[4.0,true,"1/4"],[1,false,"1"],[2.0,true],"junk",[],["x",true,"bad"],[0.5,"yes",7]])")));
    ASSERT_EQ(t.getAllDivisions().size(), 4u);
    EXPECT_EQ(t.getAllDivisions()[0].value, 0.5f);
    ASSERT_EQ(t.getSelectedDivisions().size(), 2u) << "only true flags select";
    EXPECT_EQ(t.getLabel(1.0f), "1");
    EXPECT_EQ(t.getLabel(0.5f), "");
    EXPECT_EQ(alerts.count(), 0u);

    // Labels outlive a new table; a row with the same value replaces its label.
    EXPECT_TRUE(t.Serializable::setState(std::string(R"([[1.0,true,"one"]])")));
    EXPECT_EQ(t.getLabel(1.0f), "one");
    EXPECT_EQ(t.getLabel(4.0f), "1/4");

    // From content: the file when it reads, else the built-in table.
    V3Test::TempFolder tmp;
    Znt::PhysicalFileSystem folder(tmp.str());
    t.loadFrom(&folder);
    EXPECT_EQ(t.getAllDivisions().size(), 96u) << "no file: built-in";
    V3Test::writeFile(tmp / "tempoDivisions.json", R"([[8.0,true,"1/8"]])");
    t.loadFrom(&folder);
    EXPECT_EQ(t.getSelectedDivisions().size(), 1u);
    V3Test::writeFile(tmp / "tempoDivisions.json", R"([[8.0,true,)");
    t.loadFrom(&folder);
    EXPECT_EQ(t.getSelectedDivisions().size(), 26u) << "a file that does not parse: built-in";
    ASSERT_EQ(alerts.count(), 1u);
    EXPECT_EQ(alerts.alerts()[0].title, "Zintra Engine");
    EXPECT_EQ(alerts.alerts()[0].message.rfind("tempoDivisions.json: ", 0), 0u) << alerts.alerts()[0].message;
    t.loadFrom(nullptr);
    EXPECT_EQ(t.getSelectedDivisions().size(), 26u);
}

// Modules look rates and times up on the audio thread.
TEST(TempoSyncDivisionsManager, RateAndTimeLookUpsDoNotAllocate)
{
    BuiltInProject p;
    p.flipTempoSyncDelays = true;
    const auto& s = p.selected();
    float sum = 0.0f;
    V3Test::AllocationCounter counter;
    for (int i = 0; i <= 1000; ++i)
    {
        const float x = static_cast<float>(i) / 1000.0f;
        sum += s.getSyncedRate(p, 133.0f, x) + s.getSyncedTime(p, 1.0f / 133.0f, x);
    }
    EXPECT_EQ(counter.count(), 0u);
    EXPECT_GT(sum, 0.0f);
}
} // namespace
