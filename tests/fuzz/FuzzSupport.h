#pragma once

// Shared by the fuzz targets: the input goes to a private file in the process's own scratch
// folder, then every entry is enumerated, opened, sought and read, as content loading does.

#include "engine/content/FileSystem.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace V3Fuzz
{
/** The process's own scratch folder: made below the system temporary folder ($TMPDIR, which
    the fuzz stage sets to a folder it removes) on first use, and removed when the process
    ends normally. */
inline const std::string& scratchFolder()
{
    struct Folder
    {
        Folder()
        {
            std::error_code ec;
            std::string pattern = (std::filesystem::temp_directory_path(ec) / "v3-fuzz-XXXXXX").string();
            if (::mkdtemp(pattern.data()) != nullptr)
                path = pattern;
        }
        ~Folder()
        {
            std::error_code ec;
            if (!path.empty())
                std::filesystem::remove_all(path, ec);
        }
        std::string path;
    };
    static const Folder folder;
    return folder.path;
}

/** Path of a scratch file (or folder) in the process's scratch folder, named by extension. */
inline std::string scratchPath(const char* extension)
{
    return scratchFolder() + "/input" + extension;
}

inline bool writeScratch(const std::string& path, const std::uint8_t* data, std::size_t size)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        return false;
    const bool ok = std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

/** Enumerates at several depths and reads every entry in a few ways. */
inline void exercise(Znt::FileSystem& fs)
{
    std::vector<std::string> names;
    fs.enumerateFiles([&names](const std::string& n) { names.push_back(n); }, "", -1);
    fs.enumerateFiles([](const std::string&) {}, "a", 0);
    for (const std::string& name : names)
    {
        (void)fs.isFile(name);
        (void)fs.load(name);
        std::unique_ptr<Znt::FileSystem::Handle> h(fs.openHandle(name, Znt::FileSystem::kOpenWholeFile));
        if (!h)
            continue;
        char buffer[64];
        h->seek(-7, 2);
        (void)h->read(buffer, 3, 5);
        h->seek(1000, 1);
        (void)h->read(buffer, 1, sizeof(buffer));
        h->seek(-3, 0);
        (void)h->read(buffer, 8, 8);
        (void)h->isEof();
    }
}
} // namespace V3Fuzz
