// zntpack: builds and inspects content containers ("data.zntz") and copies content between
// folders, zip archives and containers.

#include "engine/content/FileSystem.h"
#include "engine/content/PhysicalFileSystem.h"
#include "engine/content/VirtualFileSystem.h"
#include "engine/content/ZipFileSystem.h"
#include "kernel/Zlib.h"
#include "platform/base/AtomicFile.h"
#include "platform/base/RegularFile.h"
#include "tools/common/ToolFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <functional>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <set>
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
                               Every file is copied, empty ones included; a file that
                               cannot be read (damaged, encrypted, too large) stops the
                               copy, named with the reason. A destination file is replaced
                               only once it is complete.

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
container that is cut short or damaged is refused, with the entry where it ends; so is a
zip archive whose entries overlap. Files whose name starts with a dot are left out unless
--include-hidden (the count is reported). Any other entry the source holds but cannot give
stops a pack or copy before anything is written, each one named with the reason: a name
that leaves the destination, a second entry of one name (ASCII case ignored where a zip
archive is read or written), a file whose name is also the folder of other entries, a
FIFO, device or socket, a link that leads out of the folder, a file nobody may read.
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
    /** "pack" or "copy", for messages. */
    std::string verb = "copy";
    /** Names that differ only in ASCII case count as one (a zip archive's reader finds them so). */
    bool foldCase = false;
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
    is refused loudly). A backslash separates components too, as the destinations' name checks
    take it. */
bool isHiddenPath(const std::string& path)
{
    std::size_t start = 0;
    while (start <= path.size())
    {
        std::size_t end = path.find_first_of("/\\", start);
        if (end == std::string::npos)
            end = path.size();
        const std::string_view part = std::string_view(path).substr(start, end - start);
        if (!part.empty() && part.front() == '.' && part != "." && part != "..")
            return true;
        start = end + 1;
    }
    return false;
}

/** Left out by an --exclude option. */
bool isExcludedByOption(const Options& options, const std::string& path)
{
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
        throw Failure(!zip->getDamage().empty() ? zip->getDamage() : "\"" + path + "\" is not a readable zip archive");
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

/** Writes bytes to destination through the kernel's atomic writer: the destination is either
    complete or as it was. source reads the bytes in order into the buffer it is given and answers
    how many it put there (0 at the end, -1 on a read failure). */
void writeDestination(const std::string& destination, const std::function<long long(char*, std::size_t)>& source)
{
    Tolvane::AtomicFileWriter writer(destination);
    if (!writer.isOpen())
        throw Failure(writer.error());
    std::vector<char> buffer(1u << 20);
    for (;;)
    {
        const long long got = source(buffer.data(), buffer.size());
        if (got < 0)
            throw Failure("cannot read back the finished \"" + destination + "\" before putting it in place");
        if (got == 0)
            break;
        if (!writer.write(buffer.data(), static_cast<std::size_t>(got)))
            throw Failure(writer.error());
    }
    if (!writer.commit())
        throw Failure(writer.error());
}

/** A working file that a container is built in (containers grow by appending to a file), removed
    in every case; the finished container reaches the destination through the atomic writer. It
    lies beside the destination, on the same disk, unless the destination is no regular file
    (a device or FIFO): then in the system's temporary folder. */
class ScratchFile
{
public:
    explicit ScratchFile(const std::string& destination)
    {
        std::error_code ec;
        const fs::path target(destination);
        const bool beside = !fs::exists(target, ec) || fs::is_regular_file(target, ec);
        const fs::path folder = beside ? target.parent_path() : fs::temp_directory_path(ec);
        std::string pattern = ((folder.empty() ? fs::path(".") : folder) / ("." + target.filename().string() + ".XXXXXX")).string();
        const int fd = ::mkstemp(pattern.data());
        if (fd < 0)
            throw Failure("cannot create \"" + destination + "\" (" + std::strerror(errno) + ")");
        ::close(fd);
        path = pattern;
    }
    ~ScratchFile()
    {
        std::error_code ec;
        fs::remove(path, ec);
    }
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;

    /** Copies the finished file to destination through the atomic writer. */
    void commitTo(const std::string& destination) const
    {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            throw Failure("cannot read back the finished \"" + destination + "\": " + std::strerror(errno));
        struct Closer
        {
            int fd;
            ~Closer() { ::close(fd); }
        } closer{fd};
        writeDestination(destination, [fd](char* buffer, std::size_t size) -> long long {
            for (;;)
            {
                const ssize_t n = ::read(fd, buffer, size);
                if (n >= 0 || errno != EINTR)
                    return n;
            }
        });
    }

    std::string path;
};

/** The size of one file of source in bytes, read without inflating anything: an archive's and a
    container's own directory say it. -1 when it cannot be known. */
std::int64_t fileSize(FileSystem& fileSystem, const std::string& path)
{
    if (auto* zip = dynamic_cast<ZipFileSystem*>(&fileSystem))
        return zip->declaredSize(zip->findEntry(path));
    VirtualFileSystem::EntryInfo info;
    if (auto* container = dynamic_cast<VirtualFileSystem*>(&fileSystem))
        return container->getEntryInfo(path, info) ? info.size : -1;
    std::unique_ptr<FileSystem::Handle> handle(fileSystem.openHandle(path, FileSystem::kOpenCopySource));
    if (!handle)
        return -1;
    handle->seek(0, 2);
    return handle->tell();
}

/** The whole content of one file of source (inflated when asked and it holds a zlib stream).
    A file that cannot be read stops the copy with its name and the reason. */
std::string readEntry(FileSystem& source, const std::string& sourcePath, const std::string& path, bool inflate,
                      const std::string& verb)
{
    std::string why = "it cannot be read (damaged entry)";
    if (auto* zip = dynamic_cast<ZipFileSystem*>(&source))
    {
        std::string data;
        if (zip->extract(zip->findEntry(path), data, &why))
        {
            std::string inflated;
            if (inflate && !data.empty() && static_cast<unsigned char>(data[0]) == 0x78 &&
                Tolvane::zlibInflate(data.data(), data.size(), inflated))
                return inflated;
            return data;
        }
    }
    else if (std::unique_ptr<FileSystem::Handle> handle(source.openHandle(path, FileSystem::kOpenWholeFile)); handle)
        return FileSystem::readAll(*handle, inflate);
    else if (auto* folder = dynamic_cast<PhysicalFileSystem*>(&source))
    {
        const std::string full = folder->fullPath(path);
        why = "it cannot be read";
        if (full.empty())
            why = "it leads out of the folder";
        else if (std::FILE* f = Tolvane::openRegularFile(full, "rb", &why))
            std::fclose(f);
    }
    throw Failure(verb + " stopped: cannot read \"" + path + "\" of \"" + sourcePath + "\": " + why);
}

/** The accepted files of source, in its order, with folders that hold no file. */
struct SourceListing
{
    std::vector<std::string> files;
    std::vector<std::string> folders;
    std::size_t hidden = 0; ///< files left out for a name starting with a dot
};

std::string lowerAscii(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

/** Lists what source gives, before anything is written. Every entry that cannot be copied
    (a name that leaves the destination, a second entry of one name, what a folder's walk left
    out) stops the work with all of them named; only --exclude and hidden names leave entries
    out quietly, and hidden ones are counted. */
SourceListing listSource(FileSystem& source, const Options& options)
{
    SourceListing listing;
    std::vector<std::string> paths;
    std::vector<std::pair<std::string, std::string>> refused;
    auto* folder = dynamic_cast<PhysicalFileSystem*>(&source);
    if (folder != nullptr)
        folder->setSkippedCallback([&](const std::string& path, const std::string& why) {
            if (!isExcludedByOption(options, path) && (options.includeHidden || !isHiddenPath(path)))
                refused.emplace_back(path, "is left out because it " + why);
        });
    source.enumerateFiles([&paths](const std::string& p) { paths.push_back(p); }, "", -1);
    if (folder != nullptr)
        folder->setSkippedCallback({});
    std::set<std::string> seen;
    for (const std::string& path : paths)
    {
        if (isExcludedByOption(options, path))
            continue;
        if (!FileSystem::isSafeRelativePath(path))
        {
            refused.emplace_back(path, "is refused because it leaves the destination (\"..\", an absolute path or a NUL byte)");
            continue;
        }
        if (!options.includeHidden && isHiddenPath(path))
        {
            ++listing.hidden;
            continue;
        }
        if (!seen.insert(options.foldCase ? lowerAscii(path) : path).second)
        {
            refused.emplace_back(path, std::string("is held by a second entry too") +
                                           (options.foldCase ? " (ASCII case ignored, as a zip archive's reader does)" : "") +
                                           ", and only the first could be read");
            continue;
        }
        (source.isFile(path) ? listing.files : listing.folders).push_back(path);
    }
    // A file whose name is also the folder of other entries: one of them cannot be written.
    for (const std::string& path : listing.files)
    {
        const std::string below = (options.foldCase ? lowerAscii(path) : path) + "/";
        if (const auto it = seen.lower_bound(below); it != seen.end() && it->starts_with(below))
            refused.emplace_back(path, std::string("is a file, and the folder of other entries too") +
                                           (options.foldCase ? " (ASCII case ignored, as a zip archive's reader does)" : "") +
                                           ", so one of them could not be written");
    }
    if (refused.size() == 1)
        throw Failure(options.verb + " stopped before writing anything: the source holds the entry name \"" +
                      refused[0].first + "\", which " + refused[0].second);
    if (!refused.empty())
    {
        std::string message = options.verb + " stopped before writing anything: the source holds " +
                              std::to_string(refused.size()) + " entries that cannot be copied:";
        for (const auto& [path, why] : refused)
            message += "\n  \"" + path + "\", which " + why;
        throw Failure(message);
    }
    return listing;
}

/** The count line of a finished pack or copy. */
std::string countLine(const char* done, std::size_t count, const std::string& destination, std::size_t hidden)
{
    std::string line = std::string(done) + " " + std::to_string(count) + " file" + (count == 1 ? "" : "s") + " into " +
                       destination;
    if (hidden > 0)
        line += " (left out " + std::to_string(hidden) + " hidden file" + (hidden == 1 ? "" : "s") +
                "; --include-hidden takes them)";
    return line + "\n";
}

/** Copies the accepted files of source into a container and checks each one arrived; empty
    files included. A file that cannot be read or written stops the copy, naming it. */
SourceListing copyIntoContainer(FileSystem& source, const std::string& sourcePath, const std::string& container,
                              const Options& options)
{
    const SourceListing listing = listSource(source, options);
    {
        VirtualFileSystem destination(container);
        for (const std::string& folder : listing.folders)
            destination.createDirectory(folder);
        for (const std::string& path : listing.files)
        {
            std::unique_ptr<FileSystem::Handle> handle(source.openHandle(path, FileSystem::kOpenCopySource));
            if (!handle)
            {
                (void) readEntry(source, sourcePath, path, false, options.verb); // throws with the reason
                throw Failure("copy stopped: cannot read \"" + path + "\" of \"" + sourcePath + "\"");
            }
            errno = 0;
            if (!destination.writeFileFromHandle(*handle, path, scrambleFor(options, path), nullptr))
                throw Failure("could not add \"" + path + "\" to the container: " +
                              (errno != 0 ? std::strerror(errno) : "the file is larger than 2 GiB"));
        }
    }
    VirtualFileSystem check(container);
    for (const std::string& path : listing.files)
        if (!check.isFile(path) || check.readWholeFile(path, false) != readEntry(source, sourcePath, path, false, options.verb))
            throw Failure("could not copy \"" + path + "\": the container does not hold it as read (full disk?)");
    return listing;
}

/** An empty zip archive: only its end record. libzip writes nothing for an archive without entries. */
const std::string emptyZipArchive = std::string("PK\x05\x06", 4) + std::string(18, '\0');

/** Builds a zip archive of the accepted files of source in memory, each file's content read
    before anything is written (empty files included, zlib streams inflated), with a folder entry
    for every folder level. */
std::string buildZip(FileSystem& source, const std::string& sourcePath, const Options& options, SourceListing& built)
{
    const SourceListing listing = listSource(source, options);
    std::vector<std::string> contents;
    contents.reserve(listing.files.size());
    for (const std::string& path : listing.files)
        contents.push_back(readEntry(source, sourcePath, path, true, options.verb));

    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* memory = zip_source_buffer_create(nullptr, 0, 0, &error);
    zip_t* archive = memory != nullptr ? zip_open_from_source(memory, ZIP_TRUNCATE, &error) : nullptr;
    bool kept = false;
    const auto fail = [&](const std::string& what) {
        const std::string why = what + ": " + zip_error_strerror(archive != nullptr ? zip_get_error(archive) : &error);
        if (archive != nullptr)
            zip_discard(archive); // frees the archive's hold on the memory source
        if (memory != nullptr && (archive == nullptr || kept))
            zip_source_free(memory);
        zip_error_fini(&error);
        throw Failure(why);
    };
    if (archive == nullptr)
        fail("cannot start the zip archive");
    zip_source_keep(memory); // read back after the archive is closed
    kept = true;

    const auto addFolders = [&](const std::string& path, bool whole) {
        std::size_t end = whole ? path.size() : path.rfind('/');
        if (end == std::string::npos)
            return;
        for (std::size_t at = 0; at <= end && at < path.size();)
        {
            std::size_t slash = path.find('/', at);
            if (slash == std::string::npos || slash > end)
                slash = end;
            const std::string folder = path.substr(0, slash) + "/";
            if (slash > at && zip_name_locate(archive, folder.c_str(), 0) < 0 &&
                zip_dir_add(archive, folder.c_str(), ZIP_FL_ENC_UTF_8) < 0)
                fail("cannot add the folder \"" + folder + "\" to the zip archive");
            at = slash + 1;
        }
    };
    for (const std::string& folder : listing.folders)
        addFolders(folder, true);
    for (std::size_t i = 0; i < listing.files.size(); ++i)
    {
        const std::string& path = listing.files[i];
        addFolders(path, false);
        zip_source_t* data = zip_source_buffer(archive, contents[i].empty() ? "" : contents[i].data(), contents[i].size(), 0);
        if (data == nullptr)
            fail("cannot add \"" + path + "\" to the zip archive");
        if (zip_file_add(archive, path.c_str(), data, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8) < 0)
        {
            zip_source_free(data);
            fail("cannot add \"" + path + "\" to the zip archive");
        }
    }
    if (zip_close(archive) != 0)
        fail("cannot finish the zip archive");
    archive = nullptr;

    std::string bytes;
    zip_stat_t info;
    zip_stat_init(&info);
    const bool ok = zip_source_open(memory) == 0;
    if (ok && zip_source_stat(memory, &info) == 0 && (info.valid & ZIP_STAT_SIZE) != 0)
    {
        bytes.resize(static_cast<std::size_t>(info.size));
        if (zip_source_read(memory, bytes.data(), bytes.size()) != static_cast<zip_int64_t>(bytes.size()))
            bytes.clear();
    }
    if (ok)
        zip_source_close(memory);
    zip_source_free(memory);
    zip_error_fini(&error);
    if (bytes.empty() && !listing.files.empty())
        throw Failure("cannot finish the zip archive: its bytes cannot be read back");
    built = listing;
    return bytes.empty() ? emptyZipArchive : bytes;
}

/** Copies the accepted files of source into a folder, each through the atomic writer, so a
    failed copy never leaves a cut or emptied file. */
SourceListing copyIntoFolder(FileSystem& source, const std::string& sourcePath, const std::string& folder,
                             const Options& options)
{
    const SourceListing listing = listSource(source, options);
    // Every file must be readable before the first is written: a copy that stops writes nothing.
    for (const std::string& path : listing.files)
        (void) readEntry(source, sourcePath, path, false, options.verb);
    for (const std::string& path : listing.files)
    {
        const std::string content = readEntry(source, sourcePath, path, false, options.verb);
        const fs::path target = fs::path(folder) / path;
        std::error_code ec;
        fs::create_directories(target.parent_path(), ec);
        std::string error;
        if (ec || !Tolvane::writeFileAtomically(target.string(), content, &error))
            throw Failure("could not copy \"" + path + "\": " + (ec ? "cannot create its folder: " + ec.message() : error));
    }
    return listing;
}

/** Refuses a destination that is a folder where a file is to be written. */
void refuseFolderDestination(const std::string& destination)
{
    std::error_code ec;
    if (fs::is_directory(destination, ec))
        throw Failure("\"" + destination + "\" is a folder, not a file");
}

int pack(Options options)
{
    options.verb = "pack";
    if (options.positional.size() != 3)
        throw UsageError("pack needs <folder> <container>");
    const std::string& folder = options.positional[1];
    const std::string& output = options.positional[2];
    std::error_code ec;
    if (!fs::is_directory(folder, ec))
        throw Failure("\"" + folder + "\" is not a folder");
    refuseFolderDestination(output);

    ScratchFile scratch(output);
    if (!VirtualFileSystem::createContainer(scratch.path))
        throw Failure("cannot create \"" + output + "\" (no working file can be written beside it)");
    PhysicalFileSystem source(folder);
    const SourceListing packed = copyIntoContainer(source, folder, scratch.path, options);
    scratch.commitTo(output);
    std::cout << countLine("packed", packed.files.size(), output, packed.hidden);
    return 0;
}

int list(const Options& options)
{
    if (options.positional.size() != 2)
        throw UsageError("list needs <source>");
    std::unique_ptr<FileSystem> source = openSource(options.positional[1]);
    auto* container = dynamic_cast<VirtualFileSystem*>(source.get());
    auto* zip = dynamic_cast<ZipFileSystem*>(source.get());
    std::vector<std::string> paths;
    source->enumerateFiles([&paths](const std::string& p) { paths.push_back(p); }, "", -1);
    long long entry = 0; // a zip's entries in archive order, so each of two equal names shows its own size
    for (const std::string& path : paths)
    {
        std::int64_t size = -1;
        if (zip != nullptr)
        {
            while (entry < zip->entryCount() && zip->entryName(entry) != path)
                ++entry;
            size = zip->declaredSize(entry++);
        }
        else
            size = fileSize(*source, path);
        std::cout << path << '\t' << size;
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
    const std::string content = readEntry(*source, options.positional[1], path, options.inflate, "cat");
    std::cout.write(content.data(), static_cast<std::streamsize>(content.size()));
    return 0;
}

int copy(Options options)
{
    if (options.positional.size() != 3)
        throw UsageError("copy needs <source> <destination>");
    const std::string& sourcePath = options.positional[1];
    const std::string& destination = options.positional[2];
    std::unique_ptr<FileSystem> source = openSource(sourcePath);
    std::error_code ec;
    if (fs::exists(destination, ec) && fs::equivalent(sourcePath, destination, ec))
        throw Failure("source and destination are the same");

    // A zip archive's reader finds names without regard to ASCII case: two names that differ
    // only so are one name there.
    options.foldCase = dynamic_cast<ZipFileSystem*>(source.get()) != nullptr || fs::path(destination).extension() == ".zip";
    SourceListing copied;
    if (fs::is_directory(destination, ec) || (!destination.empty() && destination.back() == '/'))
    {
        PhysicalFileSystem folder(destination);
        if (!folder.createDirectory(""))
            throw Failure("cannot create the folder \"" + destination + "\"");
        copied = copyIntoFolder(*source, sourcePath, destination, options);
    }
    else if (fs::path(destination).extension() == ".zip")
    {
        const std::string bytes = buildZip(*source, sourcePath, options, copied);
        std::size_t offset = 0;
        writeDestination(destination, [&](char* buffer, std::size_t size) -> long long {
            const std::size_t n = std::min(size, bytes.size() - offset);
            std::memcpy(buffer, bytes.data() + offset, n);
            offset += n;
            return static_cast<long long>(n);
        });
    }
    else
    {
        ScratchFile scratch(destination);
        if (!VirtualFileSystem::createContainer(scratch.path))
            throw Failure("cannot create \"" + destination + "\" (no working file can be written beside it)");
        copied = copyIntoContainer(*source, sourcePath, scratch.path, options);
        scratch.commitTo(destination);
    }
    std::cout << countLine("copied", copied.files.size(), destination, copied.hidden);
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
