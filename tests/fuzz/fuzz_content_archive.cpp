// Opens arbitrary bytes as a ".zip" content through the file-system layer, as the product opens a
// content pack or a zip skin: the path decides the kind, every entry is listed and read, and the
// archive is unpacked as a skin. Overlapping, huge, encrypted, link and path-escaping entries
// must be refused, and what the skin unpacks must lie inside its own folder, with no link in it.

#include "engine/content/FileSystem.h"
#include "tests/fuzz/FuzzSupport.h"
#include "ui/toolkit/SkinResources.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    namespace fs = std::filesystem;
    static const std::string path = V3Fuzz::scratchPath("-content.zip");
    if (!V3Fuzz::writeScratch(path, data, size))
        return 0;
    if (std::unique_ptr<Znt::FileSystem> content(Znt::FileSystem::openPath(path)); content)
    {
        V3Fuzz::exercise(*content);
        (void)content->getDamage();
    }
    const std::string folder = Tolvane::resolveSkinFolder(path);
    if (folder.empty())
        return 0;
    std::error_code ec;
    const fs::path root = fs::canonical(folder, ec);
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
    {
        if (fs::is_symlink(it->symlink_status()))
            __builtin_trap(); // a link entry was unpacked
        const fs::path where = fs::weakly_canonical(it->path(), ec);
        const std::string text = where.string();
        if (text.compare(0, root.string().size(), root.string()) != 0)
            __builtin_trap(); // an entry left the folder
    }
    fs::remove_all(folder, ec);
    return 0;
}
