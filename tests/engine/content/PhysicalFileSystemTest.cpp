#include "engine/content/PhysicalFileSystem.h"
#include "engine/content/VirtualFileSystem.h"
#include "engine/content/ZipFileSystem.h"
#include "tests/engine/content/ContentTestSupport.h"
#include "tests/support/BoundedWait.h"
#include "tests/support/PrivateDevices.h"

#include <gtest/gtest.h>

#include <zip.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

using namespace Znt;
using V3Test::TempFolder;
namespace fs = std::filesystem;

TEST(PhysicalFileSystem, RelativeRootIsStoredAbsolute)
{
    TempFolder tmp;
    const fs::path previous = fs::current_path();
    fs::current_path(tmp.path);
    PhysicalFileSystem relative("content/sub");
    fs::current_path(previous);
    EXPECT_EQ(relative.getPath(), (tmp.path / "content/sub").string());
    EXPECT_EQ(PhysicalFileSystem("/abs/folder").getPath(), "/abs/folder");
}

TEST(PhysicalFileSystem, WalkHonoursDepthAndSkipsFolders)
{
    TempFolder tmp;
    for (const char* name : {"top.txt", "sub/mid.txt", "sub/inner/deep.txt"})
        V3Test::writeFile(tmp / name, "x");
    fs::create_directories(tmp.path / "emptyfolder");
    PhysicalFileSystem fs(tmp.str());

    auto sorted = [&](const std::string& folder, int depth) {
        auto paths = V3Test::enumerate(fs, folder, depth);
        std::sort(paths.begin(), paths.end());
        return paths;
    };
    using L = std::vector<std::string>;
    EXPECT_EQ(sorted("", 0), L{"top.txt"});
    EXPECT_EQ(sorted("", 1), (L{"sub/mid.txt", "top.txt"}));
    EXPECT_EQ(sorted("", -1), (L{"sub/inner/deep.txt", "sub/mid.txt", "top.txt"}));
    EXPECT_EQ(sorted("sub", 0), L{"mid.txt"});
    EXPECT_EQ(sorted("sub/", -1), (L{"inner/deep.txt", "mid.txt"}));
}

TEST(PhysicalFileSystem, WalkCreatesAMissingFolderOneLevelButNothingUnderAMissingRoot)
{
    TempFolder tmp;
    PhysicalFileSystem fs(tmp.str());
    EXPECT_TRUE(V3Test::enumerate(fs, "presets", -1).empty());
    EXPECT_TRUE(fs::is_directory(tmp.path / "presets"));
    EXPECT_TRUE(V3Test::enumerate(fs, "a/b", -1).empty());
    EXPECT_FALSE(fs::exists(tmp.path / "a"));

    PhysicalFileSystem missing(tmp / "missing");
    EXPECT_TRUE(V3Test::enumerate(missing, "", -1).empty());
    EXPECT_TRUE(V3Test::enumerate(missing, "presets", -1).empty());
    EXPECT_FALSE(fs::exists(tmp.path / "missing"));
    EXPECT_EQ(missing.createHandle(), nullptr);
    EXPECT_EQ(missing.load("x"), "");
    EXPECT_FALSE(missing.writeWholeFile("x", "data", true));
}

TEST(PhysicalFileSystem, UnreadableFilesAreHiddenFromTheWalkButStillFiles)
{
    TempFolder tmp;
    V3Test::writeFile(tmp / "open.txt", "x");
    V3Test::writeFile(tmp / "locked.txt", "x");
    fs::permissions(tmp.path / "locked.txt", fs::perms::none);
    PhysicalFileSystem fs(tmp.str());
    EXPECT_EQ(V3Test::enumerate(fs, "", -1), std::vector<std::string>{"open.txt"});
    EXPECT_TRUE(fs.isFile("locked.txt"));
    EXPECT_TRUE(fs.isHidden(tmp / "locked.txt"));
    EXPECT_FALSE(fs.isHidden(tmp / "open.txt"));
    EXPECT_TRUE(fs.isHidden(""));
    EXPECT_TRUE(fs.isHidden(".config"));
}

TEST(PhysicalFileSystem, WalkEndsOnLinksBackIntoTheTree)
{
    TempFolder tmp;
    V3Test::writeFile(tmp / "a/file.txt", "x");
    fs::create_directory_symlink(tmp.path / "a", tmp.path / "a/loop");
    PhysicalFileSystem fs(tmp.str());
    EXPECT_EQ(V3Test::enumerate(fs, "", -1), std::vector<std::string>{"a/file.txt"});
}

// Links that stay inside and name one folder from two places, level after level, make 2^n
// paths without a loop: 24 such folders once held a content scan for good. Below folders it has
// been through before, the walk stops after a fixed number of entries and says where.
TEST(PhysicalFileSystem, WalkStopsWhereLinksMultiplyThePaths)
{
    TempFolder tmp;
    constexpr int levels = 24;
    for (int i = 0; i < levels; ++i)
        fs::create_directories(tmp.path / ("d" + std::to_string(i)));
    for (int i = 0; i + 1 < levels; ++i)
        for (const char* link : {"a", "b"})
            fs::create_directory_symlink("../d" + std::to_string(i + 1), tmp.path / ("d" + std::to_string(i)) / link);
    V3Test::writeFile(tmp / ("d" + std::to_string(levels - 1) + "/file.txt"), "x");
    PhysicalFileSystem fs(tmp.str());
    std::vector<std::string> skipped;
    fs.setSkippedCallback([&](const std::string& path, const std::string& why) { skipped.push_back(path + ": " + why); });
    V3Test::HangGuard guard("the walk of a folder of multiplying links");
    const std::vector<std::string> listed = V3Test::enumerate(fs, "d0", -1);
    EXPECT_FALSE(listed.empty());
    EXPECT_LT(listed.size(), PhysicalFileSystem::maxRepeatedWalkEntries);
    ASSERT_EQ(skipped.size(), 1u);
    EXPECT_NE(skipped[0].find(": is where the listing stopped: links had it walk folders again for 8192 entries"),
              std::string::npos)
        << skipped[0];
    skipped.clear();
    EXPECT_EQ(V3Test::enumerate(fs, "d20", -1).size(), 8u) << "a walk below the limit lists every path";
    EXPECT_TRUE(skipped.empty());
}

TEST(PhysicalFileSystem, RenameReplacesNoDeviceFifoOrLink)
{
    TempFolder tmp;
    PhysicalFileSystem fs(tmp.str());
    ASSERT_TRUE(fs.writeWholeFile("a.txt", "abc", true));
    ASSERT_EQ(::mkfifo((tmp.path / "pipe").c_str(), 0600), 0);
    EXPECT_FALSE(fs.renameFile("a.txt", "pipe"));
    EXPECT_TRUE(fs::is_fifo(fs::symlink_status(tmp.path / "pipe")));
    EXPECT_EQ(fs.load("a.txt"), "abc");

    // Onto a link: the file it names takes the content, the link stays.
    ASSERT_TRUE(fs.writeWholeFile("named.txt", "old", true));
    fs::create_symlink(tmp.path / "named.txt", tmp.path / "link.txt");
    EXPECT_TRUE(fs.renameFile("a.txt", "link.txt"));
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(tmp.path / "link.txt")));
    EXPECT_EQ(fs.load("named.txt"), "abc");
    EXPECT_FALSE(fs.isFile("a.txt"));

    fs::create_directory(tmp.path / "folder");
    ASSERT_TRUE(fs.writeWholeFile("b.txt", "b", true));
    EXPECT_FALSE(fs.renameFile("b.txt", "folder"));
    EXPECT_EQ(fs.load("b.txt"), "b");
}

TEST(PhysicalFileSystem, FileOperations)
{
    TempFolder tmp;
    PhysicalFileSystem fs(tmp.str());
    EXPECT_TRUE(fs.removeFile("missing.txt"));
    ASSERT_TRUE(fs.writeWholeFile("a.txt", "abc", true));
    EXPECT_TRUE(fs.isFile("a.txt"));
    EXPECT_TRUE(fs.renameFile("a.txt", "b.txt"));
    EXPECT_FALSE(fs.isFile("a.txt"));
    EXPECT_EQ(fs.load("b.txt"), "abc");
    EXPECT_FALSE(fs.renameFile("a.txt", "c.txt"));
    EXPECT_TRUE(fs.removeFile("b.txt"));
    EXPECT_FALSE(fs.isFile("b.txt"));
    EXPECT_TRUE(fs.createDirectory("x/y/z"));
    EXPECT_TRUE(fs::is_directory(tmp.path / "x/y/z"));
    EXPECT_FALSE(fs.isFile("x/y"));

    std::unique_ptr<FileSystem::Handle> handle(fs.createHandle());
    ASSERT_TRUE(handle);
    EXPECT_FALSE(handle->open("x", FileSystem::kOpenWholeFile)); // a folder is no file
    EXPECT_TRUE(handle->isEof());
    EXPECT_EQ(handle->read(nullptr, 1, 10), 0u);
    EXPECT_FALSE(handle->seek(0, 0));
}

TEST(PhysicalFileSystem, OpenPathPicksTheKindByWhatIsThere)
{
    TempFolder tmp;
    {
        ZipFileSystem writer(tmp / "pack.zip", true);
        V3Test::writeFile(tmp / "src.txt", "zipped");
        PhysicalFileSystem folder(tmp.str());
        ASSERT_TRUE(writer.copyFrom(folder, "src.txt", "inside.txt", 0));
    }
    fs::copy_file(tmp.path / "pack.zip", tmp.path / "PACK.ZIP");
    ASSERT_TRUE(VirtualFileSystem::createContainer(tmp / "data.zntz"));
    V3Test::writeFile(tmp / "notes.txt", "no magic here");

    std::unique_ptr<FileSystem> folder(FileSystem::openPath(tmp.str()));
    EXPECT_NE(dynamic_cast<PhysicalFileSystem*>(folder.get()), nullptr);
    std::unique_ptr<FileSystem> zip(FileSystem::openPath(tmp / "pack.zip"));
    ASSERT_NE(dynamic_cast<ZipFileSystem*>(zip.get()), nullptr);
    EXPECT_EQ(zip->load("inside.txt"), "zipped");
    std::unique_ptr<FileSystem> upper(FileSystem::openPath(tmp / "PACK.ZIP"));
    ASSERT_NE(dynamic_cast<VirtualFileSystem*>(upper.get()), nullptr);
    EXPECT_TRUE(V3Test::enumerate(*upper, "", -1).empty());
    std::unique_ptr<FileSystem> container(FileSystem::openPath(tmp / "data.zntz"));
    EXPECT_NE(dynamic_cast<VirtualFileSystem*>(container.get()), nullptr);
    std::unique_ptr<FileSystem> text(FileSystem::openPath(tmp / "notes.txt"));
    ASSERT_NE(dynamic_cast<VirtualFileSystem*>(text.get()), nullptr);
    EXPECT_TRUE(V3Test::enumerate(*text, "", -1).empty());
    EXPECT_EQ(FileSystem::openPath(tmp / "missing"), nullptr);
    // A device is neither a folder nor a file to read.
    if (const std::string device = V3Test::privateDeviceIn(tmp.str(), V3Test::PrivateDevice::null, "a device path");
        !device.empty())
        EXPECT_EQ(FileSystem::openPath(device), nullptr);
}

// Paths from content and scripts never reach outside the folder's root.
TEST(PhysicalFileSystem, RefusesPathsThatLeaveTheRoot)
{
    TempFolder tmp;
    const std::string root = tmp / "root";
    fs::create_directories(root);
    V3Test::writeFile(tmp / "outside.txt", "secret");
    V3Test::writeFile(root + "/inside.txt", "inside");
    PhysicalFileSystem fs(root);
    const std::string absolute = tmp / "outside.txt";

    const std::string escapes[] = {"../outside.txt", "sub/../../outside.txt", absolute, "..\\outside.txt",
                                   std::string("inside.txt\0x", 12), ".."};
    for (const std::string& path : escapes)
    {
        SCOPED_TRACE(path);
        EXPECT_EQ(fs.load(path), "");
        EXPECT_FALSE(fs.isFile(path));
        std::unique_ptr<FileSystem::Handle> handle(fs.createHandle());
        EXPECT_FALSE(handle->open(path, FileSystem::kOpenUpdate));
        EXPECT_FALSE(fs.writeWholeFile(path, "overwritten", true));
        fs.save(path, "overwritten");
        EXPECT_FALSE(fs.removeFile(path));
        EXPECT_FALSE(fs.renameFile(path, "moved.txt"));
        EXPECT_FALSE(fs.renameFile("inside.txt", path));
        EXPECT_FALSE(fs.createDirectory(path + "/made"));
        EXPECT_FALSE(fs.copyFrom(fs, "inside.txt", path, 0));
        EXPECT_TRUE(V3Test::enumerate(fs, path, -1).empty());
    }
    EXPECT_EQ(V3Test::readFile(tmp / "outside.txt"), "secret");
    EXPECT_EQ(V3Test::readFile(root + "/inside.txt"), "inside");
    EXPECT_EQ(V3Test::filesBelow(tmp.path), (std::vector<std::string>{"outside.txt", "root/inside.txt"}));
    EXPECT_FALSE(fs.removeFile("")); // never the root itself
    EXPECT_TRUE(fs::is_directory(root));
}

// Entry names of archives and containers are outside input: extracting them into a folder
// must not write outside it ("zip-slip").
TEST(PhysicalFileSystem, ExtractingHostileArchivesStaysInsideTheRoot)
{
    TempFolder tmp;
    const std::string hostileNames[] = {"../evil.txt", "ok/../../evil.txt", tmp / "abs-evil.txt"};

    const std::string zipPath = tmp / "hostile.zip";
    {
        int error = 0;
        zip_t* archive = zip_open(zipPath.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
        ASSERT_NE(archive, nullptr);
        for (const std::string& name : hostileNames)
            ASSERT_GE(zip_file_add(archive, name.c_str(), zip_source_buffer(archive, "evil", 4, 0), 0), 0);
        ASSERT_GE(zip_file_add(archive, "good.txt", zip_source_buffer(archive, "good", 4, 0), 0), 0);
        ASSERT_EQ(zip_close(archive), 0);
    }

    // A container written by hand, since the container writer refuses such names too.
    const std::string containerPath = tmp / "hostile.zntz";
    std::string bytes = V3Test::containerHeader();
    for (const std::string& name : hostileNames)
        bytes += V3Test::containerEntry(name, "evil");
    bytes += V3Test::containerEntry("good.txt", "good");
    V3Test::writeFile(containerPath, bytes);
    ZipFileSystem zip(zipPath, false);
    VirtualFileSystem container(containerPath);
    ASSERT_EQ(V3Test::enumerate(container, "", -1).size(), 4u);

    for (FileSystem* source : std::initializer_list<FileSystem*>{&zip, &container})
    {
        const std::string out = tmp / "out";
        fs::remove_all(out);
        PhysicalFileSystem destination(out);
        ASSERT_TRUE(destination.createDirectory(""));
        destination.copyAllFilesFrom(*source, [](const std::string&, std::uint8_t&) { return true; });
        for (const std::string& name : hostileNames)
            EXPECT_FALSE(destination.copyFrom(*source, name, name, 0)) << name;
        EXPECT_EQ(V3Test::filesBelow(out), std::vector<std::string>{"good.txt"});
    }
    EXPECT_FALSE(fs::exists(tmp.path / "evil.txt"));
    EXPECT_FALSE(fs::exists(tmp.path / "abs-evil.txt"));
}

namespace
{
/** A folder "root" with links of each kind beside a folder "outside" holding what must not be
    reached: links to a folder and to a file outside (one absolute, one relative), and links
    that stay inside. */
struct LinkedFolder
{
    LinkedFolder()
    {
        V3Test::writeFile(tmp / "outside/secret.txt", "secret");
        V3Test::writeFile(tmp / "outside/dir/inner.txt", "inner");
        V3Test::writeFile(tmp / "root/real/own.txt", "own");
        V3Test::writeFile(tmp / "root/plain.txt", "plain");
        fs::create_directory_symlink(tmp.path / "outside/dir", tmp.path / "root/outdir");
        fs::create_symlink(tmp.path / "outside/secret.txt", tmp.path / "root/outfile.txt");
        fs::create_symlink("../outside/secret.txt", tmp.path / "root/up.txt");
        fs::create_directory_symlink("real", tmp.path / "root/indir");
        fs::create_symlink("real/own.txt", tmp.path / "root/infile.txt");
    }
    std::string outside(const std::string& name) const { return V3Test::readFile(tmp / ("outside/" + name)); }

    TempFolder tmp;
};
} // namespace

// A link in the folder is followed only as far as the folder goes: through a link to a folder
// or a file outside, nothing is read, written, created, listed, renamed or removed, while a link
// that stays inside works as its target does.
TEST(PhysicalFileSystem, LinksThatLeadOutOfTheFolderAreRefused)
{
    LinkedFolder f;
    PhysicalFileSystem fs(f.tmp / "root");
    const struct
    {
        const char* path;
        bool inside;
    } paths[] = {
        {"outdir/inner.txt", false}, {"outfile.txt", false}, {"up.txt", false},
        {"indir/own.txt", true},     {"infile.txt", true},
    };
    for (const auto& p : paths)
    {
        SCOPED_TRACE(p.path);
        EXPECT_EQ(fs.fullPath(p.path).empty(), !p.inside);
        EXPECT_EQ(fs.isFile(p.path), p.inside);
        EXPECT_EQ(fs.load(p.path), p.inside ? "own" : "");
        std::unique_ptr<FileSystem::Handle> h(fs.openHandle(p.path, FileSystem::kOpenUpdate));
        EXPECT_EQ(h != nullptr, p.inside);
        std::string error;
        EXPECT_EQ(fs.save(p.path, "own", &error), p.inside) << error;
    }
    EXPECT_EQ(f.outside("secret.txt"), "secret");
    EXPECT_EQ(f.outside("dir/inner.txt"), "inner");

    // New files, folders and renames into a folder outside; removals through the links.
    EXPECT_FALSE(fs.save("outdir/new.txt", "x"));
    EXPECT_FALSE(fs.writeWholeFile("outdir/new.txt", "x", true));
    EXPECT_FALSE(fs.createDirectory("outdir/made"));
    EXPECT_FALSE(fs.renameFile("plain.txt", "outdir/plain.txt"));
    EXPECT_FALSE(fs.renameFile("outdir/inner.txt", "stolen.txt"));
    EXPECT_FALSE(fs.removeFile("outdir/inner.txt"));
    EXPECT_FALSE(fs.removeFile("outfile.txt"));
    V3Test::writeFile(f.tmp / "root/source.txt", "copied");
    std::unique_ptr<FileSystem::Handle> source(fs.openHandle("source.txt", FileSystem::kOpenCopySource));
    ASSERT_NE(source, nullptr);
    EXPECT_FALSE(fs.writeFileFromHandle(*source, "outdir/copy.txt", 0, nullptr));
    EXPECT_EQ(V3Test::filesBelow(f.tmp.path / "outside"), (std::vector<std::string>{"dir/inner.txt", "secret.txt"}));
    EXPECT_TRUE(fs::is_symlink(f.tmp.path / "root/outfile.txt"));

    // Inside, the links work: a new file in the linked folder lands in the real one.
    EXPECT_TRUE(fs.save("indir/new.txt", "new"));
    EXPECT_EQ(V3Test::readFile(f.tmp / "root/real/new.txt"), "new");

    // The listing leaves the links out and says so.
    std::vector<std::string> skipped;
    fs.setSkippedCallback([&](const std::string& path, const std::string& why) { skipped.push_back(path + ": " + why); });
    auto listed = V3Test::enumerate(fs, "", -1);
    std::sort(listed.begin(), listed.end());
    std::sort(skipped.begin(), skipped.end());
    EXPECT_EQ(listed, (std::vector<std::string>{"indir/new.txt", "indir/own.txt", "infile.txt", "plain.txt", "real/new.txt",
                                                "real/own.txt", "source.txt"}));
    EXPECT_EQ(skipped, (std::vector<std::string>{"outdir: is a link that leads out of the folder",
                                                 "outfile.txt: is a link that leads out of the folder",
                                                 "up.txt: is a link that leads out of the folder"}));
    EXPECT_TRUE(V3Test::enumerate(fs, "outdir", -1).empty());
}

// A FIFO named like content once held the load until a writer came; it is refused at once, and
// a listing says what it left out.
TEST(PhysicalFileSystem, AFifoIsNoFileAndOpensWithoutBlocking)
{
    TempFolder tmp;
    ASSERT_EQ(::mkfifo((tmp.path / "parameters.json").c_str(), 0600), 0);
    V3Test::writeFile(tmp / "plain.txt", "plain");
    PhysicalFileSystem fs(tmp.str());
    V3Test::HangGuard guard("reading a FIFO of a content folder");
    EXPECT_FALSE(fs.isFile("parameters.json"));
    EXPECT_EQ(fs.load("parameters.json"), "");
    std::unique_ptr<FileSystem::Handle> h(fs.openHandle("parameters.json", FileSystem::kOpenWholeFile));
    EXPECT_EQ(h, nullptr);
    h.reset(fs.openHandle("parameters.json", FileSystem::kOpenCreateWrite));
    EXPECT_EQ(h, nullptr) << "a write mode refuses it too";
    EXPECT_TRUE(fs::is_fifo(tmp.path / "parameters.json"));
    std::vector<std::string> skipped;
    fs.setSkippedCallback([&](const std::string& path, const std::string& why) { skipped.push_back(path + ": " + why); });
    EXPECT_EQ(V3Test::enumerate(fs, "", -1), std::vector<std::string>{"plain.txt"});
    EXPECT_EQ(skipped, std::vector<std::string>{"parameters.json: is a FIFO, not a regular file"});
}

namespace
{
/** Swaps the folder root/sub for a link to outside the moment the walk has looked at "sub",
    once per arming, as a concurrent local process could. */
struct LinkSwap
{
    fs::path root, outside;
    bool armed = false;

    static void onComponent(void* context, const std::string& component)
    {
        auto& swap = *static_cast<LinkSwap*>(context);
        if (!swap.armed || component != "sub")
            return;
        swap.armed = false;
        fs::rename(swap.root / "sub", swap.root / "sub-real");
        fs::create_directory_symlink(swap.outside, swap.root / "sub");
    }
    void restore()
    {
        armed = false;
        if (fs::is_symlink(fs::symlink_status(root / "sub")))
        {
            fs::remove(root / "sub");
            fs::rename(root / "sub-real", root / "sub");
        }
    }
};
} // namespace

// The folder's link check once ran by path before the open: a link swapped in between would be
// followed out of the folder. The walk and the open are one, by descriptors: a folder on the way
// that becomes a link after it was looked at is refused, for every kind of access.
TEST(PhysicalFileSystem, AFolderSwappedForALinkDuringTheWalkLeadsNowhere)
{
    TempFolder tmp;
    V3Test::writeFile(tmp / "outside/data.txt", "secret");
    V3Test::writeFile(tmp / "root/sub/data.txt", "own");
    V3Test::writeFile(tmp / "root/plain.txt", "plain");
    PhysicalFileSystem folder(tmp / "root");
    LinkSwap swap{tmp.path / "root", tmp.path / "outside"};
    Tolvane::setBeneathWalkHookForTests(&LinkSwap::onComponent, &swap);
    const struct
    {
        const char* what;
        std::function<bool()> act; ///< true: it reached through the link
    } cases[] = {
        {"load", [&] { return folder.load("sub/data.txt") == "secret"; }},
        {"open for update", [&] { return std::unique_ptr<FileSystem::Handle>(folder.openHandle("sub/data.txt", FileSystem::kOpenUpdate)) != nullptr; }},
        {"isFile", [&] { return folder.isFile("sub/data.txt"); }},
        {"save", [&] { return folder.save("sub/data.txt", "overwritten"); }},
        {"create a file", [&] { return folder.writeWholeFile("sub/new.txt", "new", true); }},
        {"create a folder", [&] { return folder.createDirectory("sub/made"); }},
        {"rename into it", [&] { return folder.renameFile("plain.txt", "sub/moved.txt"); }},
        {"rename out of it", [&] { return folder.renameFile("sub/data.txt", "taken.txt"); }},
        {"remove", [&] { return folder.removeFile("sub/data.txt") && !fs::exists(tmp.path / "outside/data.txt"); }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        swap.armed = true;
        EXPECT_FALSE(c.act());
        EXPECT_FALSE(swap.armed) << "the walk never looked at the folder";
        swap.restore();
        EXPECT_EQ(V3Test::filesBelow(tmp.path / "outside"), std::vector<std::string>{"data.txt"});
        EXPECT_EQ(V3Test::readFile(tmp / "outside/data.txt"), "secret");
    }
    Tolvane::setBeneathWalkHookForTests(nullptr, nullptr);
    EXPECT_EQ(folder.load("sub/data.txt"), "own") << "with nothing swapped, the folder works";
    EXPECT_EQ(folder.load("plain.txt"), "plain");
}
