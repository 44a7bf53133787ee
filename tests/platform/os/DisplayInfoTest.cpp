#include "platform/os/DisplayInfo.h"

#include <gtest/gtest.h>

using namespace Tolvane::Platform;

namespace
{
std::optional<DisplaySize> fullHd() { return DisplaySize{1920, 1080}; }
std::optional<DisplaySize> noDisplay() { return std::nullopt; }
std::optional<DisplaySize> emptyDisplay() { return DisplaySize{0, 1080}; }
} // namespace

TEST(DisplayInfo, UnknownWithoutBackend)
{
    EXPECT_FALSE(getMainDisplaySize().has_value());
}

TEST(DisplayInfo, AsksInstalledBackendAndRefusesEmptySizes)
{
    EXPECT_EQ(setDisplaySizeSource(&fullHd), nullptr);
    EXPECT_EQ(getMainDisplaySize(), (DisplaySize{1920, 1080}));

    setDisplaySizeSource(&noDisplay);
    EXPECT_FALSE(getMainDisplaySize().has_value());
    setDisplaySizeSource(&emptyDisplay); // a zero width would make every scale "fit"
    EXPECT_FALSE(getMainDisplaySize().has_value());

    EXPECT_EQ(setDisplaySizeSource(nullptr), &emptyDisplay);
    EXPECT_FALSE(getMainDisplaySize().has_value());
}
