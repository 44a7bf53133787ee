#include "dsp/core/J5Debug.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using Olvex::J5M::J5Debug;

namespace
{
std::vector<std::string> printed;
void record(const char* text) { printed.emplace_back(text); }

struct Capture
{
    Capture()
    {
        printed.clear();
        J5Debug::setOutputCallback(&record);
    }
    ~Capture()
    {
        J5Debug::setOutputCallback(nullptr);
        J5Debug::setLevelMask(0);
    }
};
} // namespace

TEST(J5Debug, LevelMaskRules)
{
    Capture capture;
    J5Debug::print(32, "content::load %s", "a.wav");
    EXPECT_TRUE(printed.empty()) << "mask 0 prints only level 0";
    J5Debug::print(0, "Render PT regions: No session path");
    J5Debug::setLevelMask(0x24);
    J5Debug::print(32, "content::load %s", "b.wav");
    J5Debug::print(1, "patch %p", static_cast<void*>(nullptr));
    J5Debug::print(4, "patch setState: %d", 7);
    const std::vector<std::string> expected = {"Render PT regions: No session path", "content::load b.wav", "patch setState: 7"};
    EXPECT_EQ(printed, expected);
}

TEST(J5Debug, LongTextsAreCut)
{
    Capture capture;
    const std::string longText(5000, 'x');
    J5Debug::print(0, "%s", longText.c_str());
    ASSERT_EQ(printed.size(), 1u);
    EXPECT_EQ(printed[0].size(), 1022u);
}

TEST(J5Debug, DefaultOutputFormat)
{
    testing::internal::CaptureStdout();
    J5Debug::print(0, "value %d", 3);
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[J5] value 3\n");
}
