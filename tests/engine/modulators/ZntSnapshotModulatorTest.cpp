#include "engine/modulators/ZntSnapshotModulator.h"
#include "tests/engine/modulators/ValueModulatorsFixture.h"
#include "tests/support/AllocationCounter.h"

#include <cmath>

namespace
{
using namespace V3Test;
using Znt::ZntSnapshotModulator;

struct SnapshotTest : ValueModulatorsFixture
{
    ZntSnapshotModulator* snapshots(const std::string& settingsJson = "{}")
    {
        auto* m = make<ZntSnapshotModulator>("snap" + std::to_string(++count));
        m->getSettings()->setState(parse(settingsJson));
        m->beginBlock();
        return m;
    }
    /** Cell (x, y) holds base + k / 10 for input k. */
    static void fill(ZntSnapshotModulator* m, int x, int y, float base)
    {
        for (int k = 0; k < 8; ++k)
            m->setCell(x, y, k, base + 0.1f * static_cast<float>(k) / 8.0f);
    }
    static float input(ZntSnapshotModulator* m, int k) { return m->getParameterValue(ZntSnapshotModulator::kFirstInput + k); }
    static void moveTo(ZntSnapshotModulator* m, float x, float y)
    {
        m->setParameterValue(ZntSnapshotModulator::kX, x);
        m->setParameterValue(ZntSnapshotModulator::kY, y);
        m->beginBlock();
    }
    int count = 0;
};

TEST_F(SnapshotTest, MorphMixesTheFourCellsAroundThePosition)
{
    ZntSnapshotModulator* m = snapshots();
    fill(m, 0, 0, 0.1f);
    fill(m, 1, 0, 0.5f);
    fill(m, 0, 1, 0.2f);
    fill(m, 1, 1, 0.8f);
    moveTo(m, 0.5f, 0.0f);
    for (int k = 0; k < 8; ++k)
        EXPECT_FLOAT_EQ(input(m, k), (m->getCell(0, 0, k) + m->getCell(1, 0, k)) / 2.0f) << k;
    moveTo(m, 1.0f, 1.0f);
    for (int k = 0; k < 8; ++k)
        EXPECT_EQ(input(m, k), m->getCell(1, 1, k)) << k;
    EXPECT_FLOAT_EQ(m->getModulatorOutput(3), m->getCell(1, 1, 3)) << "the outputs are the inputs";
    EXPECT_EQ(m->getModulationOutputName(0), "V1");
    EXPECT_EQ(m->getModulationOutputName(7), "V8");

    // "Select X" sets "X" too, and morphs.
    m->setParameterValue(ZntSnapshotModulator::kSelectX, 0.0f);
    EXPECT_FLOAT_EQ(m->getParameterValue(ZntSnapshotModulator::kX), 0.0f);
    m->beginBlock();
    EXPECT_EQ(input(m, 0), m->getCell(0, 1, 0));

    // A 1 × 1 grid reads cell (0, 0) everywhere.
    ZntSnapshotModulator* single = snapshots(R"({"gridWidth": 1, "gridHeight": 1})");
    fill(single, 0, 0, 0.3f);
    moveTo(single, 0.9f, 0.7f);
    EXPECT_EQ(input(single, 2), single->getCell(0, 0, 2));

    // A NaN position reads as the first cell, never as an index outside the grid.
    ZntSnapshotModulator* lost = snapshots();
    fill(lost, 0, 0, 0.4f);
    fill(lost, 1, 1, 0.9f);
    moveTo(lost, std::nanf(""), std::nanf(""));
    for (int k = 0; k < 8; ++k)
        EXPECT_EQ(input(lost, k), lost->getCell(0, 0, k)) << k;
}

TEST_F(SnapshotTest, OnlyExactlyOneCapturesIntoTheNearestCell)
{
    ZntSnapshotModulator* m = snapshots(R"({"gridWidth": 3})");
    EXPECT_EQ(m->parameterValueToText(ZntSnapshotModulator::kSnapshot, 0.99f), "ON");
    EXPECT_EQ(m->parameterValueToText(ZntSnapshotModulator::kSnapshot, 0.5f), "OFF");
    const struct
    {
        float value;
        const char* text;
    } xTexts[] = {{0.0f, "1"}, {0.25f, "1"}, {0.3f, "2"}, {1.0f, "3"}};
    for (const auto& c : xTexts)
        EXPECT_EQ(m->parameterValueToText(ZntSnapshotModulator::kX, c.value), c.text) << c.value;

    moveTo(m, 0.74f, 0.0f);
    for (int k = 0; k < 8; ++k)
        m->setParameterValue(ZntSnapshotModulator::kFirstInput + k, 0.5f + 0.05f * static_cast<float>(k));
    m->setParameterValue(ZntSnapshotModulator::kSnapshot, 0.99f);
    m->beginBlock();
    EXPECT_EQ(m->getCell(1, 0, 0), 0.0f) << "0.99 captures nothing";
    m->setParameterValue(ZntSnapshotModulator::kSnapshot, 1.0f);
    m->beginBlock();
    EXPECT_FLOAT_EQ(m->getCell(1, 0, 0), 0.5f) << "1.48 rounds to X cell 1";
    EXPECT_FLOAT_EQ(m->getCell(1, 0, 7), 0.85f);
    EXPECT_EQ(m->getCell(2, 0, 0), 0.0f);
    // The morph that follows mixes cells 1 and 2 at 0.48.
    EXPECT_FLOAT_EQ(input(m, 0), 0.5f * 0.52f);
}

TEST_F(SnapshotTest, StoredSizesAreClampedSoCapturesStayInTheGrid)
{
    // A width of 40 would put X = 1 at column 39, past the 16 columns of the grid.
    ZntSnapshotModulator* m = snapshots(R"({"gridWidth": 40, "gridHeight": 9})");
    EXPECT_EQ(m->getGridWidth(), 16);
    EXPECT_EQ(m->getGridHeight(), 4);
    picojson::object saved = savedSettings(m);
    EXPECT_EQ(saved["gridWidth"].get<std::int64_t>(), 16);
    moveTo(m, 1.0f, 1.0f);
    m->setParameterValue(ZntSnapshotModulator::kFirstInput, 0.625f);
    m->beginBlock(); // "Snapshot" (9) reaches the voice before the inputs (12..19) in a block
    m->setParameterValue(ZntSnapshotModulator::kSnapshot, 1.0f);
    m->beginBlock();
    EXPECT_FLOAT_EQ(m->getCell(15, 3, 0), 0.625f);
    ZntSnapshotModulator* small = snapshots(R"({"gridWidth": 0, "gridHeight": -2})");
    EXPECT_EQ(small->getGridWidth(), 1);
    EXPECT_EQ(small->getGridHeight(), 1);
}

TEST_F(SnapshotTest, GridIsSavedWholeAndShortGridsKeepTheRest)
{
    ZntSnapshotModulator* m = snapshots();
    m->setCell(3, 2, 5, 0.75f);
    picojson::object saved = savedSettings(m);
    const auto& grid = saved["grid"].get<picojson::array>();
    ASSERT_EQ(grid.size(), 512u);
    EXPECT_DOUBLE_EQ(grid[(2 * 16 + 3) * 8 + 5].get<double>(), 0.75);
    EXPECT_TRUE(saved["d1"].is<std::string>());
    EXPECT_EQ(saved["dtp8"].get<std::int64_t>(), -1);

    ZntSnapshotModulator* copy = snapshots(picojson::value(saved).serialize());
    EXPECT_FLOAT_EQ(copy->getCell(3, 2, 5), 0.75f);

    ZntSnapshotModulator* shortGrid = snapshots(R"({"grid": [0.5, "x", 0.25]})");
    EXPECT_FLOAT_EQ(shortGrid->getCell(0, 0, 0), 0.5f);
    EXPECT_FLOAT_EQ(shortGrid->getCell(0, 0, 1), 0.0f) << "a non-number keeps the default";
    EXPECT_FLOAT_EQ(shortGrid->getCell(0, 0, 2), 0.25f);
    EXPECT_FLOAT_EQ(shortGrid->getCell(15, 3, 7), 0.0f);
}

TEST_F(SnapshotTest, RestoredStateIgnoresXYForSixteenBlocks)
{
    auto* m = make<ZntSnapshotModulator>("restored");
    EXPECT_FALSE(m->getSnapshotSettings().ignoreXYAfterSettingsState.load()) << "a new module: off";
    fill(m, 1, 0, 0.9f);
    m->setParameterValue(ZntSnapshotModulator::kFirstInput, 0.33f);
    picojson::value state;
    m->getState(state);
    auto& settingsObject = state.get<picojson::object>()["pluginSettings"].get<picojson::object>();
    settingsObject.erase("ignoreXYAfterSettingsState"); // missing: reads as true
    state.get<picojson::object>()["parameters"].get<picojson::array>()[ZntSnapshotModulator::kX] = picojson::value(1.0);

    ASSERT_TRUE(m->setState(state));
    EXPECT_TRUE(m->getSnapshotSettings().ignoreXYAfterSettingsState.load());
    EXPECT_TRUE(savedSettings(m)["ignoreXYAfterSettingsState"].get<bool>());
    for (int block = 0; block < 5; ++block)
        m->beginBlock();
    EXPECT_FLOAT_EQ(input(m, 0), 0.33f) << "the restored inputs stand";
    moveTo(m, 0.9f, 0.0f); // block 6
    EXPECT_FLOAT_EQ(input(m, 0), 0.33f) << "X moved within 16 blocks: no morph";
    for (int block = 6; block < 16; ++block)
        m->beginBlock();
    moveTo(m, 1.0f, 0.0f); // block 17
    EXPECT_FLOAT_EQ(input(m, 0), m->getCell(1, 0, 0)) << "after 16 blocks X morphs again";
}

TEST_F(SnapshotTest, InputTextsFollowStepsAndDisplayTargets)
{
    ZntSnapshotModulator* m = snapshots(R"({"d1": "[\"A\",\"B\"]", "d2": "[1, 5, 9]", "d3": "not json"})");
    EXPECT_EQ(m->parameterValueToText(12, 0.5f), "A");
    EXPECT_EQ(m->parameterValueToText(12, 0.51f), "B");
    EXPECT_EQ(m->parameterValueToText(13, 0.5f), "5");
    EXPECT_EQ(m->parameterValueToText(14, 0.5f), "50 %");
    auto* other = make<ZntSnapshotModulator>("other");
    m->getSnapshotSettings().displayTargetUid[3] = other->getUid();
    m->getSnapshotSettings().displayTargetParameter[3] = ZntSnapshotModulator::kSnapshot;
    EXPECT_EQ(m->parameterValueToText(15, 0.9f), "ON");
    m->getSnapshotSettings().displayTargetUid[3] = "missing";
    EXPECT_EQ(m->parameterValueToText(15, 0.9f), "90 %");
}

TEST_F(SnapshotTest, CaptureAndMorphAllocateNothing)
{
    ZntSnapshotModulator* m = snapshots(R"({"gridWidth": 16, "gridHeight": 4})");
    AllocationCounter counter;
    for (int block = 0; block < 64; ++block)
    {
        m->setParameterValue(ZntSnapshotModulator::kX, static_cast<float>(block % 16) / 15.0f);
        m->setParameterValue(ZntSnapshotModulator::kSnapshot, block % 2 == 0 ? 1.0f : 0.0f);
        m->beginBlock();
    }
    EXPECT_EQ(counter.count(), 0u);
}
} // namespace
