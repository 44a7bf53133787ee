// SF mode is a process-wide switch: its tests live in a file (and process) of their own.

#include "PatchTestNodes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace Olvex::J5M;
using PatchTest::PatchRig;

namespace
{
/** A sampler-like part: 101 primary parameters, row 100 an offset row. */
class SFPart : public xvDSP
{
public:
    SFPart(xvDSP_Parent* parent, xvStreamInfo* info) : xvDSP(parent, info) { initParameters(rows(), 101, 101); }

    static const xvParameterInfo* rows()
    {
        static std::string ids[101];
        static xvParameterInfo table[101];
        static bool built = false;
        if (!built)
        {
            built = true;
            for (int i = 0; i < 101; ++i)
            {
                ids[i] = "P" + std::to_string(i);
                table[i] = {ids[i].c_str(), ids[i].c_str(), &PatchTest::plainType(), nullptr, i,
                            i == 100 ? xvParameterGroup::offset : 0, 0.5f, 0};
            }
        }
        return table;
    }
};
} // namespace

TEST(J5PatchSF, TableScalesEachPartAroundItsOwnValue)
{
    J5Patch::enableSFMode();
    ASSERT_TRUE(J5Patch::isSFModeEnabled());
    EXPECT_EQ(J5Patch::getParameterRow(8)->flags, 3);
    J5Part::registerType("SFPart", [](xvDSP_Parent* p, xvStreamInfo* i) -> xvDSP* { return new SFPart(p, i); }, 2);
    PatchRig rig;
    ASSERT_TRUE(rig.insert(0, "SFPart"));
    ASSERT_TRUE(rig.insert(1, "X")); // not SF-capable: its record is -1
    rig.patch->setPartParameterAt(0, 47, 0.6f);
    rig.patch->buildSFPartTable();
    std::int64_t size = 0;
    ASSERT_NE(rig.patch->getData(128, &size), nullptr);
    EXPECT_EQ(size, 8 + 60 * 2);

    rig.patch->setParameter(114, 0.75f); // SFCutoff
    EXPECT_NEAR(rig.patch->getPartParameter(0, 47), 0.8f, 1e-6f);
    rig.patch->setParameter(114, 0.25f);
    EXPECT_NEAR(rig.patch->getPartParameter(0, 47), 0.3f, 1e-6f);
    rig.patch->setParameter(114, 0.5f);
    EXPECT_NEAR(rig.patch->getPartParameter(0, 47), 0.6f, 1e-6f);
    EXPECT_FLOAT_EQ(rig.patch->getPartParameter(1, 1), 0.5f) << "a part without a record is left alone";
}

TEST(J5PatchSF, StoringATableLeavesTheCallersBytesAlone)
{
    J5Patch::enableSFMode();
    PatchRig rig;
    // A table in the other byte order (first word not 1): the caller's bytes stay as given and
    // the stored copy keeps them as they came.
    const std::uint8_t given[16] = {0, 0, 0, 1, 0, 0, 0, 1, 0x3F, 0x80, 0, 0, 0x3F, 0, 0, 0};
    std::uint8_t caller[16];
    std::memcpy(caller, given, sizeof(caller));
    EXPECT_TRUE(rig.patch->setData(128, caller, sizeof(caller)));
    EXPECT_EQ(std::memcmp(caller, given, sizeof(given)), 0);
    std::int64_t size = 0;
    const void* stored = rig.patch->getData(128, &size);
    ASSERT_EQ(size, 16);
    EXPECT_EQ(std::memcmp(stored, given, sizeof(given)), 0);
    EXPECT_NE(stored, static_cast<const void*>(caller));
    // A foreign-order table has version 0x01000000: applying SF parameters does nothing.
    rig.patch->setParameter(114, 1.0f);
}
