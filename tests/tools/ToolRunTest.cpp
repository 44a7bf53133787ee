// The tools' tests read what a run printed from files of the test's folder: each run's own.
#include "tests/support/ToolRun.h"

#include <gtest/gtest.h>

#include <string>

TEST(ToolRunLine, ReadsOnlyWhatThisRunPrinted)
{
    const V3Test::TempFolder tmp;
    const V3Test::ToolRun earlier = V3Test::runToolLine(tmp, "sh", "-c 'echo earlier; echo earlier >&2; exit 3'");
    ASSERT_EQ(earlier.code, 3);
    ASSERT_EQ(earlier.out, "earlier\n");
    ASSERT_EQ(earlier.err, "earlier\n");

    // A line the shell cannot parse runs nothing and opens neither file.
    const V3Test::ToolRun broken = V3Test::runToolLine(tmp, "sh", "-c 'echo later' (");
    EXPECT_NE(broken.code, 0);
    EXPECT_EQ(broken.out, "") << "the earlier run's output was read as this one's";
    EXPECT_EQ(broken.err, "");

    const V3Test::ToolRun later = V3Test::runToolLine(tmp, "sh", "-c 'echo later'");
    EXPECT_EQ(later.code, 0);
    EXPECT_EQ(later.out, "later\n");
    EXPECT_EQ(later.err, "");
}
