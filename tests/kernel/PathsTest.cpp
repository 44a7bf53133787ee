#include "kernel/Paths.h"

#include <gtest/gtest.h>

namespace
{
TEST(Paths, JoinPathAddsOneSeparatorAndLetsAnAbsoluteNameReplaceTheFolder)
{
    struct Case
    {
        const char* base;
        const char* name;
        const char* joined;
        const char* what;
    };
    const Case cases[] = {
        {"/data/V3", "skin", "/data/V3/skin", "a separator between folder and name"},
        {"/data/V3/", "skin", "/data/V3/skin", "no second separator"},
        {"", "skin", "skin", "an empty folder adds none"},
        {"/data/V3", "/abs/x", "/abs/x", "an absolute name replaces the folder"},
        {"/data/V3", "", "/data/V3/", "an empty name still ends the folder"},
    };
    for (const auto& c : cases)
    {
        std::string base = c.base;
        std::string& result = Tolvane::joinPath(base, c.name);
        EXPECT_EQ(base, c.joined) << c.what;
        EXPECT_EQ(&result, &base) << "changed in place: " << c.what;
    }
}
} // namespace
