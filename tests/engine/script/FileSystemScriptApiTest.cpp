#include "engine/script/FileSystemScriptApi.h"

#include "engine/content/PhysicalFileSystem.h"
#include "engine/content/ZntExpansion.h"
#include "engine/content/VirtualFileSystem.h"
#include "engine/script/DukglueContextOwner.h"
#include "platform/base/AtomicFile.h"
#include "kernel/Zlib.h"
#include "tests/engine/content/ContentTestSupport.h"
#include "tests/support/BoundedWait.h"
#include "tests/support/ToolRun.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <memory>

using namespace Znt;
namespace SB = Znt::ScriptBinding;

namespace
{
struct Other
{
    [[nodiscard]] std::int32_t id() const { return 1; }
};

class FileSystemScripts : public ::testing::Test
{
protected:
    void SetUp() override
    {
        V3Test::writeFile(tmp / "src/a.js", "A");
        V3Test::writeFile(tmp / "src/b.txt", "B");
        V3Test::writeFile(tmp / "src/sub/c.js", "C");
        std::filesystem::create_directories(tmp / "dst");
        ctx = duk_create_heap_default();
        ASSERT_NE(ctx, nullptr);
        registerFileSystemScriptApi(ctx);
        SB::registerMethod(ctx, "id", &Other::id);
        source = owned.create(ctx, tmp / "src");
        destination = owned.create(ctx, tmp / "dst");
        ASSERT_NE(source, nullptr);
        ASSERT_NE(destination, nullptr);
        SB::registerGlobalObject(ctx, "src", source);
        SB::registerGlobalObject(ctx, "dst", destination);
        SB::registerGlobalObject(ctx, "other", &other);
    }

    void TearDown() override
    {
        SB::destroyHeap(ctx);
        owned.clear();
    }

    /** The completion value, or "!" followed by the error text. */
    std::string run(const std::string& code)
    {
        const bool ok = duk_peval_lstring(ctx, code.data(), code.size()) == 0;
        std::string text = duk_safe_to_string(ctx, -1);
        duk_pop(ctx);
        return ok ? text : "!" + text;
    }

    V3Test::TempFolder tmp;
    duk_context* ctx = nullptr;
    ScriptFileSystems owned;
    FileSystem* source = nullptr;
    FileSystem* destination = nullptr;
    Other other;
};
} // namespace

TEST_F(FileSystemScripts, EnumerateFiltersByExactExtension)
{
    EXPECT_EQ(run("src.enumerate('*').sort().join()"), "a.js,b.txt,sub/c.js");
    EXPECT_EQ(run("src.enumerate('js').sort().join()"), "a.js,sub/c.js");
    EXPECT_EQ(run("src.enumerate('JS').length"), "0");
    EXPECT_EQ(run("dst.enumerate('*').length"), "0");
    EXPECT_EQ(run("Object.getOwnPropertyNames(Object.getPrototypeOf(src)).sort().join()"),
              "copyFrom,enumerate,load,save");
}

TEST_F(FileSystemScripts, SaveLoadRoundTripsAndLoadInflates)
{
    EXPECT_EQ(run("dst.save('x.txt', 'saved text'); dst.load('x.txt')"), "saved text");
    EXPECT_EQ(run("dst.load('missing.txt')"), "");
    std::string packed;
    ASSERT_TRUE(Tolvane::zlibCompress("inflated text", 13, packed));
    V3Test::writeFile(tmp / "src/packed.bin", packed);
    EXPECT_EQ(run("src.load('packed.bin')"), "inflated text");
    EXPECT_EQ(run("typeof dst.save('y.txt', 'z')"), "undefined");
}

TEST_F(FileSystemScripts, NamesThatAreNotUtf8ListWellFormedAndBytesLoadAsTheyAre)
{
    // A name the interpreter cannot read stopped every script that looked at the listing with
    // "internal error"; a file's bytes stay bytes, so what is saved again is what was read.
    const std::string bytes = std::string("\xFF\xFE\x00\xC3(", 5) + "tail";
    V3Test::writeFile(tmp / "src/x\xFF.zntp", bytes);
    EXPECT_EQ(run("src.enumerate('zntp').map(function(n) { return n.replace(/\\.zntp$/, '').toUpperCase(); }).join()"),
              "X\xEF\xBF\xBD");
    V3Test::writeFile(tmp / "src/bytes.bin", bytes);
    EXPECT_EQ(run("dst.save('copy.bin', src.load('bytes.bin')); 'saved'"), "saved");
    EXPECT_EQ(V3Test::readFile(tmp / "dst/copy.bin"), bytes);
}

// A save goes through a temporary file: on a full disk the old file stays whole (it was cut to
// 8,192 bytes) and the script gets an Error naming the file and the cause (it saw success).
TEST_F(FileSystemScripts, AFailedSaveIsAnErrorAndKeepsTheOldFile)
{
    V3Test::writeFile(tmp / "dst/kept.txt", "old content");
    Tolvane::AtomicFileWriter::simulateFullDiskAfterForTests(8192);
    const std::string full = run("dst.save('kept.txt', new Array(20001).join('n'))");
    Tolvane::AtomicFileWriter::simulateFullDiskAfterForTests(-1);
    EXPECT_EQ(full.rfind("!Error: cannot write ", 0), 0u) << full;
    EXPECT_NE(full.find("kept.txt: No space left on device"), std::string::npos) << full;
    EXPECT_EQ(V3Test::readFile(tmp / "dst/kept.txt"), "old content");
    EXPECT_EQ(V3Test::filesIn(tmp.path / "dst"), std::vector<std::string>{"kept.txt"}) << "no temporary file left";

    V3Test::writeFile(tmp / "dst/plain", "a file");
    const std::string parent = run("dst.save('plain/x.txt', 'y')");
    EXPECT_NE(parent.find("plain/x.txt: Not a directory"), std::string::npos) << parent;
    EXPECT_EQ(run("dst.save('kept.txt', 'new content'); dst.load('kept.txt')"), "new content");
}

// A script's save onto a FIFO once waited for a reader past the script's deadline. It fails at
// once with an Error saying what the file is, and the FIFO stays.
TEST_F(FileSystemScripts, ASaveOntoAFifoIsAnErrorAtOnce)
{
    ASSERT_EQ(::mkfifo((tmp / "dst/pipe.txt").c_str(), 0600), 0);
    V3Test::HangGuard guard("a script's save onto a FIFO");
    const std::string saved = run("dst.save('pipe.txt', 'x')");
    EXPECT_EQ(saved.rfind("!Error: cannot write ", 0), 0u) << saved;
    EXPECT_NE(saved.find("pipe.txt: it is a FIFO, not a regular file"), std::string::npos) << saved;
    EXPECT_TRUE(std::filesystem::is_fifo(tmp / "dst/pipe.txt"));
}

TEST_F(FileSystemScripts, CopyFromCreatesFoldersAndPassesTheFlagByte)
{
    EXPECT_EQ(run("dst.copyFrom(src, 'sub/c.js', 'a/b/c.txt', 0)"), "true");
    EXPECT_EQ(V3Test::readFile(tmp / "dst/a/b/c.txt"), "C");
    EXPECT_EQ(run("dst.copyFrom(src, 'nothing.js', 'q/r.txt', 0)"), "false");
    EXPECT_FALSE(std::filesystem::exists(tmp / "dst/q"));
    EXPECT_EQ(run("dst.copyFrom(null, 'a.js', 'n.txt', 0)"), "false");

    const std::string containerPath = tmp / "pack.zntz";
    ASSERT_TRUE(VirtualFileSystem::createContainer(containerPath));
    FileSystem* container = owned.create(ctx, containerPath);
    ASSERT_NE(container, nullptr);
    SB::registerGlobalObject(ctx, "pack", container);
    EXPECT_EQ(run("pack.copyFrom(src, 'a.js', 'a.js', 258)"), "true");
    VirtualFileSystem reread(containerPath);
    VirtualFileSystem::EntryInfo info;
    ASSERT_TRUE(reread.getEntryInfo("a.js", info));
    EXPECT_EQ(info.flags, 2);

    const auto before = V3Test::readFile(containerPath);
    run("pack.save('b.txt', 'ignored')");
    EXPECT_EQ(V3Test::readFile(containerPath), before);
}

TEST_F(FileSystemScripts, PathsNeverLeaveTheRoot)
{
    V3Test::writeFile(tmp / "secret.txt", "secret");
    EXPECT_EQ(run("src.load('../secret.txt')"), "");
    EXPECT_EQ(run("src.load('" + (tmp / "secret.txt") + "')"), "");
    EXPECT_EQ(run("src.load('a.js\\u0000x')"), "");
    EXPECT_EQ(run("dst.save('../escaped.txt', 'x')").rfind("!Error: cannot write \"../escaped.txt\": the path leaves", 0), 0u);
    EXPECT_EQ(run("dst.save('/" + (tmp / "abs.txt").substr(1) + "', 'x')").rfind("!Error: cannot write", 0), 0u);
    EXPECT_FALSE(std::filesystem::exists(tmp / "escaped.txt"));
    EXPECT_FALSE(std::filesystem::exists(tmp / "abs.txt"));
    EXPECT_EQ(run("dst.copyFrom(src, '../secret.txt', 's.txt', 0)"), "false");
    EXPECT_EQ(run("dst.copyFrom(src, 'a.js', '../a.js', 0)"), "false");
    EXPECT_FALSE(std::filesystem::exists(tmp / "a.js"));
}

// A link in a script's folder once let fs.save write outside it and fs.load read any file of the
// machine. Where a path leads decides: a link to a folder or a file outside refuses loads,
// saves, listings and copies; a link that stays inside works.
TEST_F(FileSystemScripts, LinksOutOfTheFolderLeadNowhere)
{
    V3Test::writeFile(tmp / "outside/host.txt", "the machine's file");
    std::filesystem::create_directory_symlink(tmp / "outside", tmp / "dst/lnk");
    std::filesystem::create_symlink(tmp / "outside/host.txt", tmp / "dst/h.txt");
    std::filesystem::create_directory_symlink("inner", tmp / "dst/near");
    std::filesystem::create_directories(tmp / "dst/inner");
    EXPECT_EQ(run("dst.load('h.txt')"), "");
    EXPECT_EQ(run("dst.load('lnk/host.txt')"), "");
    EXPECT_EQ(run("dst.save('lnk/x.txt', 'x')").rfind("!Error: cannot write \"lnk/x.txt\": the path leaves", 0), 0u);
    EXPECT_EQ(run("dst.save('h.txt', 'x')").rfind("!Error: cannot write \"h.txt\": the path leaves", 0), 0u);
    EXPECT_EQ(run("dst.copyFrom(src, 'a.js', 'lnk/a.js', 0)"), "false");
    EXPECT_EQ(run("src.copyFrom(dst, 'h.txt', 'stolen.txt', 0)"), "false");
    EXPECT_EQ(V3Test::filesBelow(tmp.path / "outside"), std::vector<std::string>{"host.txt"});
    EXPECT_EQ(V3Test::readFile(tmp / "outside/host.txt"), "the machine's file");
    EXPECT_FALSE(std::filesystem::exists(tmp / "src/stolen.txt"));

    EXPECT_EQ(run("dst.save('near/kept.txt', 'inside'); dst.load('near/kept.txt')"), "inside");
    EXPECT_EQ(V3Test::readFile(tmp / "dst/inner/kept.txt"), "inside");
    EXPECT_EQ(run("dst.enumerate('*').sort().join()"), "inner/kept.txt,near/kept.txt");
}

TEST_F(FileSystemScripts, ArgumentsAreCheckedInPositionOrder)
{
    const std::pair<const char*, const char*> cases[] = {
        {"src.enumerate(1)", "!Error: Argument 0: expected std::string, got number"},
        {"src.load()", "!Error: Argument 0: expected std::string, got undefined"},
        {"src.save('x')", "!Error: Argument 1: expected std::string, got undefined"},
        {"dst.copyFrom(5, 'a', 'b', 0)", "!Error: Argument 0: expected native object, got number"},
        {"dst.copyFrom({}, 'a', 'b', 0)", "!Error: Argument 0: expected native object (missing type_info)"},
        {"dst.copyFrom(other, 'a', 'b', 0)", "!Error: Argument 0: wrong type of native object"},
        {"dst.copyFrom(src, 1, 'b', 0)", "!Error: Argument 1: expected std::string, got number"},
        {"dst.copyFrom(src, 'a', 'b', '0')", "!Error: Argument 3: expected int32_t, got string"},
        {"src.load.call(other, 'a.js')", "!Error: Invalid native object for 'this'"},
    };
    for (const auto& [code, expected] : cases)
        EXPECT_EQ(run(code), expected) << code;
    EXPECT_FALSE(std::filesystem::exists(tmp / "dst/b"));
}

TEST_F(FileSystemScripts, ADestroyedFileSystemIsDetachedAndOthersAreRefused)
{
    EXPECT_EQ(run("keep = src; src.load('a.js')"), "A");
    EXPECT_TRUE(owned.destroy(source));
    EXPECT_FALSE(owned.owns(source));
    EXPECT_EQ(run("keep.load('a.js')"), "!Error: Invalid native object for 'this'");
    EXPECT_EQ(run("dst.copyFrom(keep, 'a.js', 'k.txt', 0)"), "!Error: Argument 0: invalid native object.");

    PhysicalFileSystem notOurs(tmp / "src");
    SB::registerGlobalObject(ctx, "notOurs", static_cast<FileSystem*>(&notOurs));
    EXPECT_FALSE(owned.destroy(&notOurs));
    EXPECT_FALSE(owned.destroy(nullptr));
    EXPECT_EQ(run("notOurs.load('b.txt')"), "B");
    SB::invalidateNativeObject(ctx, &notOurs);

    // Freeing them all (as the owner does with its heap) detaches every one.
    owned.clear();
    EXPECT_EQ(run("dst.load('x')"), "!Error: Invalid native object for 'this'");
}

TEST_F(FileSystemScripts, CreateMakesTheFolderOnceAndRefusesWhatCannotBeOpened)
{
    const std::string fresh = tmp / "fresh";
    FileSystem* made = owned.create(ctx, fresh);
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(std::filesystem::is_directory(fresh));
    EXPECT_NE(owned.create(ctx, fresh), nullptr); // an existing folder opens as it is
    EXPECT_EQ(owned.create(ctx, tmp / "missing/parent/leaf"), nullptr);
    EXPECT_EQ(owned.create(ctx, ""), nullptr);
}

// A pack's stable file system follows the pack's own object across rescans, and is not the
// script's to destroy.
TEST_F(FileSystemScripts, PackViewFollowsRescansAndIsNotDestroyable)
{
    V3Test::writeFile(tmp / "pack/presets/one.zntp", "{}");
    ZntExpansion pack(nullptr, tmp / "pack");
    FileSystem* view = owned.getPackView(pack);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(owned.getPackView(pack), view) << "one object per pack";
    SB::registerGlobalObject(ctx, "packFs", view);
    EXPECT_EQ(run("packFs.save('note.txt', 'kept'); packFs.load('note.txt')"), "kept");
    const FileSystem* before = pack.getFileSystem();
    pack.rescan(true, false, false);
    EXPECT_NE(pack.getFileSystem(), before) << "the rescan replaced the pack's own object";
    EXPECT_EQ(run("packFs.load('note.txt') + ' ' + packFs.enumerate('zntp').join()"), "kept presets/one.zntp");
    EXPECT_FALSE(owned.destroy(view));
    owned.clearPackViews();
    EXPECT_EQ(run("packFs.load('note.txt')"), "!Error: Invalid native object for 'this'");
}

// Where a script may open a file system: at or below one of the allowed roots, or of the paths
// the user chose, after ".." and links are resolved; a sibling sharing a root's name as its
// prefix, a ".." out and a link out are outside.
TEST(ScriptFileSystemPlaces, APathCountsAsInsideOnlyAtOrBelowARootOrAChosenPath)
{
    V3Test::TempFolder folder;
    const std::filesystem::path tmp = folder.path;
    const std::filesystem::path root = tmp / "data";
    std::filesystem::create_directories(root / "packs");
    std::filesystem::create_directories(tmp / "data-other");
    std::filesystem::create_directories(tmp / "picked/samples");
    std::filesystem::create_symlink(tmp / "data-other", root / "out");
    std::filesystem::create_symlink(root / "packs", tmp / "into");
    const std::vector<std::string> roots{root.string()};
    const struct
    {
        std::filesystem::path path;
        bool inside;
    } cases[] = {
        {root, true},
        {root / "packs", true},
        {root / "new-folder", true},
        {root / "packs/../packs/x", true},
        {tmp / "into/y", true}, // a link from outside that names a place inside
        {tmp / "data-other", false},
        {root / "../data-other", false},
        {root / "out", false},
        {root / "out/z", false},
        {tmp, false},
        {"/", false},
        {tmp / "picked/samples", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(pathWithinAllowed(c.path.string(), roots), c.inside) << c.path;
    EXPECT_FALSE(pathWithinAllowed("", roots));
    EXPECT_FALSE(pathWithinAllowed(std::string((root / "a").string()) + std::string(1, '\0') + "b", roots));
    noteChosenPaths({(tmp / "picked").string()});
    EXPECT_TRUE(pathWithinAllowed((tmp / "picked/samples").string(), roots));
    EXPECT_TRUE(pathWithinAllowed((tmp / "picked").string(), {}));
    EXPECT_FALSE(pathWithinAllowed((tmp / "picked-not").string(), {}));
}
