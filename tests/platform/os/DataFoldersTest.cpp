#include "platform/os/DataFolders.h"
#include "tests/support/TestTemp.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

using namespace Tolvane::Platform;

TEST(DataFolders, ContentFolderFollowsOverridesInOrder)
{
    namespace fs = std::filesystem;
    const fs::path root = V3Test::testTemp() / "v3-datafolders-test";
    fs::remove_all(root);
    fs::create_directories(root / "bundle");
    setenv("XDG_DATA_HOME", (root / "xdg").c_str(), 1);
    unsetenv("V3SPERA_DATA_DIR");

    EXPECT_EQ(userDataFolder(false), (root / "xdg").string() + "/Corvalune/V3SPERA/");
    setBundleResourcesFolder((root / "bundle").string());
    EXPECT_EQ(contentFolder(), (root / "bundle").string() + "/"); // user folder has no data.zntz

    const std::string user = userDataFolder(true);
    EXPECT_TRUE(fs::is_directory(user));
    std::ofstream(user + "data.zntz") << "x";
    EXPECT_EQ(contentFolder(), user);

    setenv("V3SPERA_DATA_DIR", "/opt/content", 1);
    EXPECT_EQ(contentFolder(), "/opt/content/");
    unsetenv("V3SPERA_DATA_DIR");
    fs::remove_all(root);
}
