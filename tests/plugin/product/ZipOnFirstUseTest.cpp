// The bundle loads libzip the first time an archive is touched, not with itself. This test
// executable links libzip the way the bundle does (tests/CMakeLists.txt).
#include "engine/content/PhysicalFileSystem.h"
#include "engine/content/ZipFileSystem.h"
#include "tests/engine/content/ContentTestSupport.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

namespace
{
bool libzipIsLoaded()
{
    void* handle = dlopen("libzip.so.4", RTLD_NOW | RTLD_NOLOAD);
    if (handle != nullptr)
        dlclose(handle);
    return handle != nullptr;
}
} // namespace

TEST(ZipOnFirstUse, TheFirstArchiveLoadsLibzipWhichThenWritesAndReadsIt)
{
    ASSERT_FALSE(libzipIsLoaded()) << "libzip was mapped before any archive was touched";

    V3Test::TempFolder tmp;
    const std::string missing = tmp / "missing.zip";
    {
        Znt::ZipFileSystem reader(missing, false);
        EXPECT_FALSE(reader.isOpen()) << "a missing archive does not open";
    }
    EXPECT_FALSE(libzipIsLoaded()) << "a missing archive is refused before libzip is needed";

    V3Test::writeFile(tmp / "source.txt", "sixteen bytes...");
    Znt::PhysicalFileSystem folder(tmp.str());
    const std::string path = tmp / "pack.zip";
    {
        Znt::ZipFileSystem writer(path, true);
        ASSERT_TRUE(writer.isOpen());
        EXPECT_TRUE(writer.createDirectory("presets/bass"));
        EXPECT_TRUE(writer.copyFrom(folder, "source.txt", "presets/bass/one.txt", 0));
    }
    EXPECT_TRUE(libzipIsLoaded()) << "writing an archive loads libzip";
    Znt::ZipFileSystem reader(path, false);
    ASSERT_TRUE(reader.isOpen()) << reader.getDamage();
    std::vector<std::string> names;
    reader.enumerateFiles([&names](const std::string& name) { names.push_back(name); }, "", -1);
    EXPECT_EQ(names, std::vector<std::string>{"presets/bass/one.txt"});
    std::string data;
    ASSERT_TRUE(reader.extract(reader.findEntry("PRESETS/BASS/ONE.TXT"), data));
    EXPECT_EQ(data, "sixteen bytes...");
}
