#include "engine/content/ZipFileSystem.h"

#include "kernel/Zlib.h"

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

/** Largest entry a handle holds: its position is a signed 32-bit value, and inflation is capped. */
constexpr std::uint64_t kMaxEntrySize = std::min<std::uint64_t>(Tolvane::kMaxInflatedSize, 0x7FFFFFFFu);
} // namespace

ZipFileSystem::ZipFileSystem(std::string archivePath, bool writer) : path(std::move(archivePath)), writing(writer)
{
    int error = 0;
    archive = zip_open(path.c_str(), writing ? (ZIP_CREATE | ZIP_TRUNCATE) : ZIP_RDONLY, &error);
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

bool ZipFileSystem::extract(long long entryIndex, std::string& data) const
{
    data.clear();
    if (archive == nullptr || writing || entryIndex < 0)
        return false;
    const auto index = static_cast<zip_uint64_t>(entryIndex);
    zip_stat_t info;
    zip_stat_init(&info);
    if (zip_stat_index(archive, index, 0, &info) != 0 || (info.valid & ZIP_STAT_SIZE) == 0 ||
        info.size > kMaxEntrySize)
        return false;
    zip_file_t* file = zip_fopen_index(archive, index, 0);
    if (file == nullptr)
        return false;
    // Grow with the data actually inflated, so a lying size field costs no memory up front.
    std::string out;
    out.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(info.size, 1u << 20)));
    char buffer[64 * 1024];
    bool ok = true;
    for (;;)
    {
        const zip_int64_t got = zip_fread(file, buffer, sizeof(buffer));
        if (got < 0)
        {
            ok = false;
            break;
        }
        if (got == 0)
            break;
        if (out.size() + static_cast<std::uint64_t>(got) > info.size)
        {
            ok = false;
            break;
        }
        out.append(buffer, static_cast<std::size_t>(got));
    }
    zip_fclose(file);
    if (!ok || out.size() != info.size)
        return false;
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
