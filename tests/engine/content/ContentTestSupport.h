#pragma once

// Small helpers shared by the content file-system tests and the packer tests.

#include "engine/content/FileSystem.h"
#include "engine/content/VirtualFileSystem.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace V3Test
{
/** A fresh folder below $V3_TEST_TMP (or the system temp folder), removed at the end. */
class TempFolder
{
public:
    TempFolder()
    {
        static std::atomic<int> counter{0};
        const char* base = std::getenv("V3_TEST_TMP");
        std::filesystem::path root = base != nullptr ? std::filesystem::path(base)
                                                     : std::filesystem::temp_directory_path();
        path = root / ("content-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path);
    }
    ~TempFolder()
    {
        std::error_code ec;
        std::filesystem::permissions(path, std::filesystem::perms::all, ec);
        std::filesystem::remove_all(path, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    /** Absolute path of a name inside the folder. */
    [[nodiscard]] std::string operator/(const std::string& name) const { return (path / name).string(); }
    [[nodiscard]] std::string str() const { return path.string(); }

    std::filesystem::path path;
};

inline void writeFile(const std::string& file, const std::string& data)
{
    std::filesystem::create_directories(std::filesystem::path(file).parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
}

/** The file's bytes (none when it cannot be read), copied by the stream library in one piece:
    a character iterator compiled into an unoptimised sanitizer test takes seconds for a WAV. */
inline std::string readFile(const std::string& file)
{
    std::ifstream in(file, std::ios::binary);
    std::ostringstream bytes;
    if (in && in.peek() != std::ifstream::traits_type::eof())
        bytes << in.rdbuf();
    return bytes.str();
}

/** Every path that enumerateFiles reports, in its order. */
inline std::vector<std::string> enumerate(Znt::FileSystem& fs, const std::string& folder, int depth)
{
    std::vector<std::string> paths;
    fs.enumerateFiles([&paths](const std::string& p) { paths.push_back(p); }, folder, depth);
    return paths;
}

/** Every regular file below a folder, as sorted paths relative to it. */
inline std::vector<std::string> filesBelow(const std::filesystem::path& folder)
{
    std::vector<std::string> paths;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        if (entry.is_regular_file())
            paths.push_back(std::filesystem::relative(entry.path(), folder).string());
    std::sort(paths.begin(), paths.end());
    return paths;
}

/** Bytes 0..255 in order, repeated to length. */
inline std::string allByteValues(std::size_t length = 256)
{
    std::string data(length, '\0');
    for (std::size_t i = 0; i < length; ++i)
        data[i] = static_cast<char>(i & 255u);
    return data;
}
/** Little-endian 32-bit value appended to bytes. */
inline void putU32(std::string& bytes, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        bytes += static_cast<char>((v >> (8 * i)) & 0xFF);
}

/** One container entry written by hand, so tests can build damaged and hostile containers.
    sizeField is the stored S (defaults to the data size); data are stored as given. */
inline std::string containerEntry(const std::string& name, const std::string& data, std::uint8_t flags = 0,
                                  std::uint32_t key = 0x01020304u, std::int64_t sizeField = -1)
{
    std::string bytes;
    putU32(bytes, key);
    putU32(bytes, 0);
    putU32(bytes, key ^ Znt::VirtualFileSystem::kEntryCheck);
    bytes += static_cast<char>(name.size() & 0xFF);
    bytes += static_cast<char>((name.size() >> 8) & 0xFF);
    bytes += Znt::VirtualFileSystem::scrambleName(name, key);
    bytes += static_cast<char>(flags);
    putU32(bytes, static_cast<std::uint32_t>(sizeField < 0 ? static_cast<std::int64_t>(data.size()) : sizeField));
    bytes += data;
    return bytes;
}

/** The 48-byte header of an empty container. */
inline std::string containerHeader()
{
    std::string bytes("!ZNT", 4);
    putU32(bytes, 1);
    bytes.append(40, '\0');
    return bytes;
}
} // namespace V3Test
