#include "engine/content/ZipFileSystem.h"

#include "engine/content/ZipDirectory.h"
#include "kernel/Zlib.h"
#include "platform/base/RegularFile.h"

#include <zip.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace Znt
{
namespace
{
/** An entry extracted whole into memory; reads and seeks never touch the archive again. */
class ZipHandle : public FileSystem::Handle
{
public:
    explicit ZipHandle(ZipFileSystem& owner) : fileSystem(&owner) {}

    bool open(const std::string& name, unsigned /*flags*/) override
    {
        close();
        const long long entry = fileSystem->findEntry(name);
        if (entry < 0)
            return false;
        std::string extracted;
        if (!fileSystem->extract(entry, extracted))
            return false;
        data = std::make_unique<std::string>(std::move(extracted));
        position = 0;
        return true;
    }

    void close() override
    {
        data.reset();
        position = 0;
    }

    bool seek(std::int32_t offset, int origin) override
    {
        const std::int64_t size = currentSize();
        std::int64_t target = 0;
        if (origin == 2)
            target = size - offset;
        else if (origin == 1)
            target = position + offset;
        else
            target = offset;
        if (target < 0)
        {
            position = 0;
            return false;
        }
        position = static_cast<std::int32_t>(std::min(target, size));
        return target < size;
    }

    std::size_t read(void* buffer, std::size_t elementSize, std::size_t count) override
    {
        if (!data || elementSize == 0)
            return 0;
        const auto remaining = static_cast<std::size_t>(currentSize() - position);
        const std::size_t elements = std::min(count, remaining / elementSize);
        const std::size_t bytes = elements * elementSize;
        std::memcpy(buffer, data->data() + position, bytes);
        position += static_cast<std::int32_t>(bytes);
        return elements;
    }

    std::size_t write(const void*, std::size_t, std::size_t) override { return 0; }
    [[nodiscard]] std::int64_t tell() override { return position; }
    [[nodiscard]] bool isEof() override { return position == currentSize(); }

private:
    [[nodiscard]] std::int64_t currentSize() const
    {
        return data ? static_cast<std::int64_t>(data->size()) : 0;
    }

    ZipFileSystem* fileSystem;
    std::unique_ptr<std::string> data;
    std::int32_t position = 0;
};

static_assert(ZipFileSystem::kMaxEntrySize <= Tolvane::kMaxInflatedSize && ZipFileSystem::kMaxEntrySize <= 0x7FFFFFFFu,
              "a handle holds an entry with a signed 32-bit position, inflated within the cap");

std::string inQuotes(const std::string& text)
{
    return "\"" + text + "\"";
}
} // namespace

ZipFileSystem::ZipFileSystem(std::string archivePath, bool writer) : path(std::move(archivePath)), writing(writer)
{
    int error = 0;
    if (writing)
    {
        archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
        return;
    }
    // One descriptor for the directory check and for libzip, opened as a regular file only: a
    // FIFO named like an archive would block, and a file swapped in between would not be the
    // one checked.
    std::string why;
    std::FILE* file = Tolvane::openRegularFile(path, "rb", &why);
    if (file == nullptr)
    {
        damage = inQuotes(path) + " " + why;
        return;
    }
    ZipDirectory directory;
    std::string problem;
    if (!directory.read(file, problem))
    {
        damage = inQuotes(path) + " is not a readable zip archive: " + problem;
        std::fclose(file);
        return;
    }
    std::size_t first = 0, second = 0;
    if (directory.findOverlap(first, second))
    {
        const auto& entries = directory.getEntries();
        damage = inQuotes(path) + " is refused: its entries " + inQuotes(entries[first].name) + " and " +
                 inQuotes(entries[second].name) + " share stored data (at offset " +
                 std::to_string(entries[second].headerOffset) + "), and an archive whose entries overlap is not read";
        std::fclose(file);
        return;
    }
    std::rewind(file);
    zip_error_t openError;
    zip_error_init(&openError);
    zip_source_t* source = zip_source_filep_create(file, 0, -1, &openError); // owns the file from here
    if (source == nullptr)
    {
        std::fclose(file);
        damage = inQuotes(path) + " is not a readable zip archive: " + zip_error_strerror(&openError);
        zip_error_fini(&openError);
        return;
    }
    archive = zip_open_from_source(source, ZIP_RDONLY, &openError);
    if (archive == nullptr)
    {
        zip_source_free(source); // closes the file
        damage = inQuotes(path) + " is not a readable zip archive: " + zip_error_strerror(&openError);
        zip_error_fini(&openError);
        return;
    }
    zip_error_fini(&openError);
    if (!checkDirectory(directory))
    {
        zip_discard(archive);
        archive = nullptr;
    }
}

bool ZipFileSystem::checkDirectory(const ZipDirectory& directory)
{
    const auto& entries = directory.getEntries();
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    if (count < 0 || static_cast<std::uint64_t>(count) != entries.size())
    {
        damage = inQuotes(path) + " is refused: its directory reads as " + std::to_string(entries.size()) +
                 " entries one way and " + std::to_string(count) + " another";
        return false;
    }
    limits.resize(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i)
    {
        const ZipDirectory::Entry& entry = entries[i];
        zip_stat_t info;
        zip_stat_init(&info);
        const char* rawName = zip_get_name(archive, i, ZIP_FL_ENC_RAW);
        if (rawName == nullptr || entry.name != rawName || zip_stat_index(archive, i, 0, &info) != 0 ||
            (info.valid & ZIP_STAT_SIZE) == 0 || (info.valid & ZIP_STAT_COMP_SIZE) == 0 || info.size != entry.size ||
            info.comp_size != entry.compressedSize)
        {
            damage = inQuotes(path) + " is refused: its directory reads two ways at entry " + std::to_string(i);
            return false;
        }
        EntryLimits& limit = limits[i];
        limit.compressedSize = entry.compressedSize;
        limit.size = entry.size;
        if ((entry.flags & 1u) != 0)
            limit.refusal = "it is encrypted";
        else if (zip_compression_method_supported(entry.method, 0) == 0)
            limit.refusal = "it uses an unsupported compression method (" + std::to_string(entry.method) + ")";
        else if (entry.dataEnd == 0 || entry.dataEnd > directory.getDirectoryOffset())
            limit.refusal = "its data is damaged (it lies outside the archive's data)";
        else if (entry.size > kMaxEntrySize)
            limit.refusal = "it inflates to " + std::to_string(entry.size) + " bytes, more than the " +
                            std::to_string(kMaxEntrySize) + " one entry may";
        else if (entry.size > kRatioFreeSize && entry.size / kMaxInflationRatio > entry.compressedSize)
            limit.refusal = "it inflates " + std::to_string(entry.size / std::max<std::uint64_t>(entry.compressedSize, 1)) +
                            " times its stored size, more than " + std::to_string(kMaxInflationRatio) + " times";
    }
    return true;
}

std::string ZipFileSystem::admit(std::size_t index) const
{
    EntryLimits& limit = limits[index];
    if (!limit.refusal.empty() || limit.counted)
        return limit.refusal;
    if (limit.size > kMaxArchiveInflation - inflatedTotal)
        return "it would take the archive past the " + std::to_string(kMaxArchiveInflation) +
               " bytes it may inflate in all (" + std::to_string(inflatedTotal) + " inflated already)";
    inflatedTotal += limit.size;
    limit.counted = true;
    return {};
}

std::int64_t ZipFileSystem::declaredSize(long long entryIndex) const
{
    if (archive == nullptr || writing || entryIndex < 0 || static_cast<std::uint64_t>(entryIndex) >= limits.size())
        return -1;
    return static_cast<std::int64_t>(std::min<std::uint64_t>(limits[static_cast<std::size_t>(entryIndex)].size, INT64_MAX));
}

std::string ZipFileSystem::entryName(long long entryIndex) const
{
    if (archive == nullptr || writing || entryIndex < 0 || entryIndex >= entryCount())
        return {};
    const char* name = zip_get_name(archive, static_cast<zip_uint64_t>(entryIndex), 0);
    return name != nullptr ? name : "";
}

std::string ZipFileSystem::getDamage() const
{
    return damage.empty() ? firstRefusal : damage;
}

ZipFileSystem::~ZipFileSystem()
{
    if (archive == nullptr)
        return;
    if (writing)
    {
        if (zip_close(archive) != 0)
            zip_discard(archive);
    }
    else
    {
        zip_discard(archive); // a reader has nothing to write back
    }
}

FileSystem::Handle* ZipFileSystem::createHandle()
{
    if (writing)
        return nullptr;
    return new ZipHandle(*this);
}

namespace
{
std::string lowerAscii(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}
} // namespace

long long ZipFileSystem::findEntry(const std::string& name) const
{
    if (archive == nullptr || writing || name.find('\0') != std::string::npos)
        return -1;
    if (!indexed)
    {
        indexed = true;
        const zip_int64_t count = zip_get_num_entries(archive, 0);
        entryIndex.reserve(static_cast<std::size_t>(std::max<zip_int64_t>(count, 0)));
        for (zip_int64_t i = 0; i < count; ++i)
            if (const char* entryName = zip_get_name(archive, static_cast<zip_uint64_t>(i), 0))
                entryIndex.emplace(lowerAscii(entryName), i); // keeps the first of equal names
    }
    const auto it = entryIndex.find(lowerAscii(name));
    return it == entryIndex.end() ? -1 : it->second;
}

bool ZipFileSystem::readsAsItself(const std::string& name)
{
    const long long entry = findEntry(name);
    return entry >= 0 && entryName(entry) == name;
}

bool ZipFileSystem::extract(long long entryIndex, std::string& data, std::string* why) const
{
    data.clear();
    if (archive == nullptr || writing || entryIndex < 0 || static_cast<std::uint64_t>(entryIndex) >= limits.size())
    {
        if (why != nullptr)
            *why = "there is no such entry";
        return false;
    }
    const auto index = static_cast<zip_uint64_t>(entryIndex);
    const auto refuse = [&](const std::string& reason) {
        if (firstRefusal.empty())
        {
            const char* name = zip_get_name(archive, index, 0);
            firstRefusal = "the entry " + inQuotes(name != nullptr ? name : "?") + " of " + inQuotes(path) +
                           " is refused: " + reason;
        }
        if (why != nullptr)
            *why = reason;
        return false;
    };
    if (const std::string refusal = admit(static_cast<std::size_t>(index)); !refusal.empty())
        return refuse(refusal);
    const std::uint64_t size = limits[static_cast<std::size_t>(index)].size;
    zip_file_t* file = zip_fopen_index(archive, index, 0);
    if (file == nullptr)
    {
        const std::string reason = std::string("its data is damaged (") + zip_error_strerror(zip_get_error(archive)) + ")";
        zip_error_clear(archive);
        return refuse(reason);
    }
    // Grow with the data actually inflated, so a lying size field costs no memory up front.
    std::string out;
    out.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(size, 1u << 20)));
    char buffer[64 * 1024];
    std::string problem;
    for (;;)
    {
        const zip_int64_t got = zip_fread(file, buffer, sizeof(buffer));
        if (got < 0)
        {
            problem = std::string("its data is damaged (") + zip_error_strerror(zip_file_get_error(file)) + ")";
            break;
        }
        if (got == 0)
            break;
        if (out.size() + static_cast<std::uint64_t>(got) > size)
        {
            problem = "its data is damaged (it inflates past its stated size)";
            break;
        }
        out.append(buffer, static_cast<std::size_t>(got));
    }
    zip_fclose(file);
    if (problem.empty() && out.size() != size)
        problem = "its data is damaged (it ends before its stated size)";
    if (!problem.empty())
        return refuse(problem);
    data = std::move(out);
    return true;
}

bool ZipFileSystem::writeFileFromHandle(Handle& source, const std::string& name, std::uint8_t /*flags*/,
                                        Handle* /*destination*/)
{
    if (!writing || archive == nullptr || name.empty() || !isSafeRelativePath(name))
        return false;
    const std::string content = readAll(source, true);
    if (content.empty())
        return false;
    const std::size_t slash = name.rfind('/');
    if (slash != std::string::npos && slash > 0)
        createDirectory(name.substr(0, slash));
    void* copy = std::malloc(content.size());
    if (copy == nullptr)
        return false;
    std::memcpy(copy, content.data(), content.size());
    zip_source_t* src = zip_source_buffer(archive, copy, content.size(), 1); // frees the copy
    if (src == nullptr)
    {
        std::free(copy);
        return false;
    }
    if (zip_file_add(archive, name.c_str(), src, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8) < 0)
    {
        zip_source_free(src);
        return false;
    }
    return true;
}

void ZipFileSystem::enumerateFiles(const EnumerateCallback& callback, const std::string& folder, int depth)
{
    if (archive == nullptr || writing)
        return;
    const std::string_view trimmed = trimFolder(folder);
    std::vector<std::string> found;
    std::string relative;
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < count; ++i)
    {
        zip_stat_t info;
        zip_stat_init(&info);
        if (zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &info) != 0 || (info.valid & ZIP_STAT_NAME) == 0)
            continue;
        const std::string name(info.name);
        if (!name.empty() && name.back() == '/')
            continue; // folder entry
        if (matchFolder(name, trimmed, depth, relative))
            found.push_back(relative);
    }
    for (const std::string& name : found)
        callback(name);
}

bool ZipFileSystem::isFile(const std::string& name)
{
    return findEntry(name) >= 0;
}

bool ZipFileSystem::createDirectory(const std::string& folder)
{
    if (!writing || archive == nullptr || !isSafeRelativePath(folder))
        return true;
    std::string sofar;
    std::size_t start = 0;
    while (start < folder.size())
    {
        std::size_t end = folder.find('/', start);
        if (end == std::string::npos)
            end = folder.size();
        if (end > start)
        {
            sofar += folder.substr(start, end - start);
            sofar += '/';
            if (zip_name_locate(archive, sofar.c_str(), 0) < 0)
                (void)zip_dir_add(archive, sofar.c_str(), ZIP_FL_ENC_UTF_8);
        }
        start = end + 1;
    }
    return true;
}
} // namespace Znt
