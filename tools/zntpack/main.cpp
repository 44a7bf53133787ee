// zntpack: builds and inspects content containers ("data.zntz") and copies content between
// folders, zip archives and containers.

#include "engine/content/FileSystem.h"
#include "engine/content/PhysicalFileSystem.h"
#include "engine/content/VirtualFileSystem.h"
#include "engine/content/ZipFileSystem.h"
#include "kernel/AtomicFile.h"
#include "tools/common/ToolFiles.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace
{
namespace fs = std::filesystem;
using Znt::FileSystem;
using Znt::PhysicalFileSystem;
using Znt::VirtualFileSystem;
using Znt::ZipFileSystem;

constexpr const char* kUsage = R"(Usage: zntpack <command> [arguments] [options]

Commands:
  pack <folder> <container>    Pack every file below <folder> into a new container
                               (created, or replaced when it exists).
  list <source>                List the files of a container, zip archive or folder:
                               path, size in bytes and, for containers, the scramble.
  cat <source> <path>          Write one file of <source> to standard output.
  copy <source> <destination>  Copy every file of <source> into <destination>: a folder
                               (an existing folder, or a path ending in "/"), a new zip
                               archive (a ".zip" path) or a new container (any other path).
                               A zip archive or container is built beside the destination
                               and replaces it only when complete.

Options:
  --scramble MODE              Scramble of files written into a container: none (default),
                               xor or permute.
  --scramble-ext EXT=MODE      Scramble of files with extension EXT (no dot, exact case);
                               may be repeated, and wins over --scramble.
  --exclude PATH               Leave out the file PATH (relative to the source) or, with a
                               trailing "/", everything below the folder PATH; may be repeated.
  --include-hidden             Also take files and folders whose name starts with a dot.
  --inflate                    cat: inflate content that is a zlib stream.
  -h, --help                   Show this help.

A source is opened by what is on disk: a folder, a ".zip" archive, or a container. A
container that is cut short or damaged is refused, with the entry where it ends.
Exit status: 0 on success, 1 when the work failed (standard output included), 2 for a bad
command line.
)";

struct UsageError : std::runtime_error
{
    using std::runtime_error::runtime_error;
};
struct Failure : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

struct Options
{
    std::vector<std::string> positional;
    std::uint8_t scramble = 0;
    std::map<std::string, std::uint8_t> scrambleByExtension;
    std::vector<std::string> excludes;
    bool includeHidden = false;
    bool inflate = false;
    bool help = false;
};

std::uint8_t parseScramble(const std::string& mode)
{
    if (mode == "none")
        return 0;
    if (mode == "xor")
        return VirtualFileSystem::ScrambleXor;
    if (mode == "permute")
        return VirtualFileSystem::ScramblePermute;
    throw UsageError("unknown scramble mode \"" + mode + "\" (expected none, xor or permute)");
}

Options parseArguments(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc)
                throw UsageError("option " + arg + " needs a value");
            return argv[++i];
        };
        if (arg == "-h" || arg == "--help")
            options.help = true;
        else if (arg == "--scramble")
            options.scramble = parseScramble(value());
        else if (arg == "--scramble-ext")
        {
            const std::string spec = value();
            const std::size_t eq = spec.find('=');
            if (eq == std::string::npos || eq == 0)
                throw UsageError("--scramble-ext expects EXT=MODE, got \"" + spec + "\"");
            options.scrambleByExtension[spec.substr(0, eq)] = parseScramble(spec.substr(eq + 1));
        }
        else if (arg == "--exclude")
            options.excludes.push_back(value());
        else if (arg == "--include-hidden")
            options.includeHidden = true;
        else if (arg == "--inflate")
            options.inflate = true;
        else if (arg.size() > 1 && arg[0] == '-')
            throw UsageError("unknown option " + arg);
        else
            options.positional.push_back(arg);
    }
    return options;
}

/** A component whose name starts with a dot ("." and ".." are not names: an entry using them
    is copied, so the destination refuses it loudly). */
bool isHiddenPath(const std::string& path)
{
    std::size_t start = 0;
    while (start <= path.size())
    {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        const std::string_view part = std::string_view(path).substr(start, end - start);
        if (!part.empty() && part.front() == '.' && part != "." && part != "..")
            return true;
        start = end + 1;
    }
    return false;
}

bool isExcluded(const Options& options, const std::string& path)
{
    if (!options.includeHidden && isHiddenPath(path))
        return true;
    for (const std::string& exclude : options.excludes)
    {
        if (path == exclude)
            return true;
        if (!exclude.empty() && exclude.back() == '/' && path.compare(0, exclude.size(), exclude) == 0)
            return true;
    }
    return false;
}

std::uint8_t scrambleFor(const Options& options, const std::string& path)
{
    const std::string extension = fs::path(path).extension().string();
    if (extension.size() > 1)
    {
        const auto it = options.scrambleByExtension.find(extension.substr(1));
        if (it != options.scrambleByExtension.end())
            return it->second;
    }
    return options.scramble;
}

/** Opens an existing source with a clear error for whatever cannot be read. */
std::unique_ptr<FileSystem> openSource(const std::string& path)
{
    std::error_code ec;
    if (!fs::exists(path, ec))
        throw Failure("\"" + path + "\" does not exist");
    std::unique_ptr<FileSystem> source(FileSystem::openPath(path));
    if (!source)
        throw Failure("\"" + path + "\" is neither a folder nor a file");
    if (auto* zip = dynamic_cast<ZipFileSystem*>(source.get()); zip != nullptr && !zip->isOpen())
        throw Failure("\"" + path + "\" is not a readable zip archive");
    if (dynamic_cast<VirtualFileSystem*>(source.get()) != nullptr)
    {
        char magic[4] = {};
        std::FILE* f = std::fopen(path.c_str(), "rb");
        const bool ok = f != nullptr && std::fread(magic, 1, 4, f) == 4 && std::memcmp(magic, "!ZNT", 4) == 0;
        if (f != nullptr)
            std::fclose(f);
        if (!ok)
            throw Failure("\"" + path + "\" is not a container (no \"!ZNT\" header) and not a \".zip\" archive");
        const std::string& damage = static_cast<VirtualFileSystem*>(source.get())->getIndexDamage();
        if (!damage.empty())
            throw Failure("\"" + path + "\" is cut short or damaged: " + damage);
    }
    return source;
}

/** A file beside a destination that becomes the destination only when commit() is called:
    a failed or interrupted run leaves an older destination untouched and no fragment. */
class TemporaryBeside
{
public:
    explicit TemporaryBeside(const std::string& destination) : target(destination)
    {
        const fs::path p(destination);
        path = (p.parent_path() / ("." + p.filename().string() + ".part-" + std::to_string(::getpid()))).string();
        std::error_code ec;
        fs::remove(path, ec);
    }
    ~TemporaryBeside()
    {
        std::error_code ec;
        if (!committed)
            fs::remove(path, ec);
    }
    TemporaryBeside(const TemporaryBeside&) = delete;
    TemporaryBeside& operator=(const TemporaryBeside&) = delete;

    /** Syncs the finished file and renames it over the destination. */
    void commit()
    {
        std::FILE* f = std::fopen(path.c_str(), "rb+");
        const bool synced = f != nullptr && ::fsync(::fileno(f)) == 0;
        if (f != nullptr)
            std::fclose(f);
        std::error_code ec;
        if (synced)
            fs::rename(path, target, ec);
        if (!synced || ec)
            throw Failure("cannot put \"" + target + "\" in place: " + (ec ? ec.message() : std::string("the file cannot be synced")));
        committed = true;
    }

    std::string path;

private:
    std::string target;
    bool committed = false;
};

/** Refuses a copy whose source names a file that no destination may hold, before anything is
    written: a name that leaves the root ("..", an absolute path) or holds a NUL byte. */
void refuseUnsafeNames(FileSystem& source, const Options& options)
{
    std::vector<std::string> paths;
    source.enumerateFiles([&paths](const std::string& p) { paths.push_back(p); }, "", -1);
    for (const std::string& path : paths)
        if (!isExcluded(options, path) && !FileSystem::isSafeRelativePath(path))
            throw Failure("copy stopped before writing anything: the source holds the entry name \"" + path +
                          "\", which is refused because it leaves the destination (\"..\", an absolute path or a NUL byte)");
}

std::int64_t fileSize(FileSystem& fileSystem, const std::string& path)
{
    std::unique_ptr<FileSystem::Handle> handle(fileSystem.openHandle(path, FileSystem::kOpenCopySource));
    if (!handle)
        return -1;
    handle->seek(0, 2);
    return handle->tell();
}

/** Copies the accepted files of source into destination and checks each one arrived. */
std::size_t copyFiles(FileSystem& source, FileSystem& destination, const Options& options,
                      const std::function<std::unique_ptr<FileSystem>()>& reopenDestination)
{
    std::vector<std::string> copied;
    destination.copyAllFilesFrom(source, [&](const std::string& path, std::uint8_t& flags) {
        if (isExcluded(options, path))
            return false;
        flags = scrambleFor(options, path);
        copied.push_back(path);
        return true;
    });
    std::unique_ptr<FileSystem> check = reopenDestination();
    if (!check)
        return copied.size(); // checked by the caller once the destination is complete
    for (const std::string& path : copied)
        if (!check->isFile(path) || check->readWholeFile(path, false) != source.readWholeFile(path, false))
            throw Failure("could not copy \"" + path + "\" (unreadable, refused name, or empty file in a zip)");
    return copied.size();
}

/** Copies the accepted files of source into a folder, each through a temporary file renamed over
    the old one when complete, so a failed copy never leaves a cut or emptied file. */
std::size_t copyIntoFolder(FileSystem& source, const std::string& folder, const Options& options)
{
    std::vector<std::string> paths;
    source.enumerateFiles([&paths](const std::string& p) { paths.push_back(p); }, "", -1);
    std::size_t count = 0;
    for (const std::string& path : paths)
    {
        if (isExcluded(options, path) || !source.isFile(path))
            continue;
        std::unique_ptr<FileSystem::Handle> handle(source.openHandle(path, FileSystem::kOpenWholeFile));
        if (!handle)
            throw Failure("cannot read \"" + path + "\" (damaged entry)");
        const std::string content = FileSystem::readAll(*handle, false);
        const fs::path target = fs::path(folder) / path;
        std::error_code ec;
        fs::create_directories(target.parent_path(), ec);
        std::string error;
        if (ec || !Tolvane::writeFileAtomically(target.string(), content, &error))
            throw Failure("could not copy \"" + path + "\": " + (ec ? "cannot create its folder: " + ec.message() : error));
        ++count;
    }
    return count;
}

int pack(const Options& options)
{
    if (options.positional.size() != 3)
        throw UsageError("pack needs <folder> <container>");
    const std::string& folder = options.positional[1];
    const std::string& output = options.positional[2];
    std::error_code ec;
    if (!fs::is_directory(folder, ec))
        throw Failure("\"" + folder + "\" is not a folder");

    // Written beside the output and moved in place at the end: a failed run leaves no half container.
    TemporaryBeside part(output);
    if (!VirtualFileSystem::createContainer(part.path))
        throw Failure("cannot create \"" + output + "\" (no temporary file can be written beside it)");
    PhysicalFileSystem source(folder);
    std::size_t count = 0;
    {
        VirtualFileSystem container(part.path);
        count = copyFiles(source, container, options, [&] { return std::make_unique<VirtualFileSystem>(part.path); });
    }
    part.commit();
    std::cout << "packed " << count << " file" << (count == 1 ? "" : "s") << " into " << output << "\n";
    return 0;
}

int list(const Options& options)
{
    if (options.positional.size() != 2)
        throw UsageError("list needs <source>");
    std::unique_ptr<FileSystem> source = openSource(options.positional[1]);
    auto* container = dynamic_cast<VirtualFileSystem*>(source.get());
    std::vector<std::string> paths;
    source->enumerateFiles([&paths](const std::string& p) { paths.push_back(p); }, "", -1);
    for (const std::string& path : paths)
    {
        std::cout << path << '\t' << fileSize(*source, path);
        VirtualFileSystem::EntryInfo info;
        if (container != nullptr && container->getEntryInfo(path, info))
            std::cout << '\t'
                      << ((info.flags & VirtualFileSystem::ScrambleXor)       ? "xor"
                          : (info.flags & VirtualFileSystem::ScramblePermute) ? "permute"
                                                                              : "none");
        std::cout << '\n';
    }
    return 0;
}

int cat(const Options& options)
{
    if (options.positional.size() != 3)
        throw UsageError("cat needs <source> <path>");
    std::unique_ptr<FileSystem> source = openSource(options.positional[1]);
    std::string path = options.positional[2];
    FileSystem::normalizePath(path);
    if (!source->isFile(path))
        throw Failure("\"" + path + "\" is not a file of \"" + options.positional[1] + "\"");
    std::unique_ptr<FileSystem::Handle> handle(source->openHandle(path, FileSystem::kOpenWholeFile));
    if (!handle)
        throw Failure("cannot read \"" + path + "\" (damaged entry)");
    const std::string content = FileSystem::readAll(*handle, options.inflate);
    std::cout.write(content.data(), static_cast<std::streamsize>(content.size()));
    return 0;
}

int copy(const Options& options)
{
    if (options.positional.size() != 3)
        throw UsageError("copy needs <source> <destination>");
    const std::string& sourcePath = options.positional[1];
    const std::string& destination = options.positional[2];
    std::unique_ptr<FileSystem> source = openSource(sourcePath);
    std::error_code ec;
    if (fs::exists(destination, ec) && fs::equivalent(sourcePath, destination, ec))
        throw Failure("source and destination are the same");

    refuseUnsafeNames(*source, options);
    std::size_t count = 0;
    if (fs::is_directory(destination, ec) || (!destination.empty() && destination.back() == '/'))
    {
        PhysicalFileSystem folder(destination);
        if (!folder.createDirectory(""))
            throw Failure("cannot create the folder \"" + destination + "\"");
        count = copyIntoFolder(*source, destination, options);
    }
    else if (fs::path(destination).extension() == ".zip")
    {
        TemporaryBeside part(destination);
        {
            ZipFileSystem zip(part.path, true);
            if (!zip.isOpen())
                throw Failure("cannot create the zip archive \"" + destination + "\"");
            count = copyFiles(*source, zip, options, [] { return std::unique_ptr<FileSystem>(); });
        }
        {
            ZipFileSystem written(part.path, false); // the central directory exists only now
            if (!written.isOpen())
                throw Failure("cannot write the zip archive \"" + destination + "\" (full disk or unwritable folder)");
            for (const std::string& path : source->scriptEnumerate("*"))
                if (!isExcluded(options, path) &&
                    written.readWholeFile(path, false) != source->readWholeFile(path, true))
                    throw Failure("could not copy \"" + path + "\" into the zip archive (empty or unreadable)");
        }
        part.commit();
    }
    else
    {
        TemporaryBeside part(destination);
        if (!VirtualFileSystem::createContainer(part.path))
            throw Failure("cannot create \"" + destination + "\" (no temporary file can be written beside it)");
        {
            VirtualFileSystem container(part.path);
            count = copyFiles(*source, container, options, [&] { return std::make_unique<VirtualFileSystem>(part.path); });
        }
        part.commit();
    }
    std::cout << "copied " << count << " file" << (count == 1 ? "" : "s") << " into " << destination << "\n";
    return 0;
}
} // namespace

int main(int argc, char** argv)
{
    try
    {
        const Options options = parseArguments(argc, argv);
        if (options.help)
        {
            std::cout << kUsage;
            std::string error;
            if (!ZntTools::finishStandardOutput(error))
                throw Failure(error);
            return 0;
        }
        if (options.positional.empty())
            throw UsageError("no command given");
        const std::string& command = options.positional[0];
        int status = 0;
        if (command == "pack")
            status = pack(options);
        else if (command == "list")
            status = list(options);
        else if (command == "cat")
            status = cat(options);
        else if (command == "copy")
            status = copy(options);
        else
            throw UsageError("unknown command \"" + command + "\"");
        std::string error;
        if (!ZntTools::finishStandardOutput(error))
            throw Failure(error);
        return status;
    }
    catch (const UsageError& e)
    {
        std::cerr << "zntpack: " << e.what() << "\nRun \"zntpack --help\" for the commands.\n";
        return 2;
    }
    catch (const std::exception& e)
    {
        std::cerr << "zntpack: error: " << e.what() << "\n";
        return 1;
    }
}
