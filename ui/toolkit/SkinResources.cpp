#include "ui/toolkit/GuiProperties.h"
#include "ui/toolkit/SkinResources.h"

#include "engine/content/FileSystem.h"
#include "engine/content/ZipFileSystem.h"
#include "platform/base/AtomicFile.h"
#include "platform/base/RegularFile.h"
#include "platform/gui/FontRegistry.h"

#include <zip.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace Tolvane
{
namespace
{
std::string lower(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}


// The extension of the last path component, from its last ".".
std::string extensionOf(const std::string& value)
{
    const std::size_t slash = value.find_last_of('/');
    const std::size_t dot = value.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return {};
    return value.substr(dot);
}
} // namespace

Vgui::IPlatformFont* CFontDescEx::getPlatformFont()
{
    if (!platformFont)
    {
        const std::string& name = getName();
        const std::string family =
            Vgui::FontRegistry::instance().resolveFamily(!name.empty() && name.front() == '@' ? name.substr(1) : name);
        platformFont = Vgui::getPlatformFactory().createFont(family, getSize(), getStyle());
    }
    return platformFont.get();
}

// Teardown ----

GuiProperties::~GuiProperties()
{
    // Only the store's own references go: a bitmap or font a view or script still holds lives on.
    for (auto& [key, bitmap] : bitmaps)
        if (bitmap != nullptr)
            bitmap->forget();
    for (auto& [key, font] : fonts)
        if (font != nullptr)
            font->forget();
}

// Bitmap values ----

GuiProperties::BitmapFixupProperties::BitmapFixupProperties(const std::string& path)
{
    loadFile(path);
    std::string folder = fs::path(path).parent_path().string();
    for (auto& [key, value] : table)
    {
        if (extensionOf(value) != ".png")
            continue;
        const std::string relative = getBitmapPrefix() + value;
        if (!relative.empty() && relative.front() == '/')
        {
            value = relative;
            continue;
        }
        std::string joined = folder;
        if (!joined.empty() && joined.back() != '/')
            joined += '/';
        value = joined + relative;
    }
}

namespace
{
CBitmapEx* decodeBitmap(const void* bytes, std::size_t size)
{
    try
    {
        auto decoded = Vgui::getPlatformFactory().decodeImage(bytes, size);
        return decoded ? new CBitmapEx(std::move(decoded)) : nullptr;
    }
    catch (...)
    {
        return nullptr;
    }
}

bool readFile(const std::string& path, std::string& out)
{
    return Tolvane::readRegularFile(path, kMaxContentFileBytes, out);
}
} // namespace

CBitmapEx* GuiProperties::bitmapFromFile(const std::string& name)
{
    const std::string key = lower(name);
    if (key.empty() || key == "none")
        return nullptr;
    if (const auto it = bitmaps.find(key); it != bitmaps.end() && it->second != nullptr)
        return it->second;
    if (leftOutBitmaps.count(key) != 0)
        return nullptr;
    const std::string path = name.front() == '/' ? name : skinFolder + bitmapPrefix + name;
    std::string bytes;
    CBitmapEx* bitmap = readFile(path, bytes) ? decodeBitmap(bytes.data(), bytes.size()) : nullptr;
    // The cache holds the bitmap's first reference; a failure is cached as nothing and retried.
    return admitBitmap(key, bitmap);
}

CBitmapEx* GuiProperties::bitmapFromMemory(const std::string& name, const void* bytes, std::uint32_t size)
{
    const std::string key = lower(name);
    if (key == "none")
        return nullptr;
    if (const auto it = bitmaps.find(key); it != bitmaps.end() && it->second != nullptr)
        return it->second;
    if (leftOutBitmaps.count(key) != 0)
        return nullptr;
    return admitBitmap(key, decodeBitmap(bytes, size));
}

CBitmapEx* GuiProperties::admitBitmap(const std::string& key, CBitmapEx* bitmap)
{
    if (bitmap != nullptr)
    {
        const auto width = static_cast<std::uint64_t>(std::max<Vgui::CCoord>(bitmap->getWidth(), 0.0));
        const auto height = static_cast<std::uint64_t>(std::max<Vgui::CCoord>(bitmap->getHeight(), 0.0));
        const std::uint64_t bytes = width * height * 4;
        if (bytes > bitmapBudget || cachedBitmapBytes > bitmapBudget - bytes)
        {
            std::fprintf(stderr, "Skin image \"%s\" (%llu x %llu) left out: the skins' bitmaps would hold more than %llu MiB decoded\n",
                         key.c_str(), static_cast<unsigned long long>(width), static_cast<unsigned long long>(height),
                         static_cast<unsigned long long>(bitmapBudget >> 20));
            bitmap->forget();
            bitmap = nullptr;
            leftOutBitmaps.insert(key);
            bitmaps.erase(key);
            return nullptr;
        }
        cachedBitmapBytes += bytes;
    }
    bitmaps[key] = bitmap;
    return bitmap;
}

bool GuiProperties::isBitmapLeftOut(const std::string& name) const { return leftOutBitmaps.count(lower(name)) != 0; }

CBitmapEx* GuiProperties::cachedBitmap(const std::string& name) const
{
    const auto it = bitmaps.find(lower(name));
    return it != bitmaps.end() ? it->second : nullptr;
}

// Fonts ----

CFontDescEx* GuiProperties::fontFromSpec(const std::string& spec)
{
    CFontDescEx*& entry = fonts[spec];
    if (entry == nullptr)
    {
        const auto parsed = SkinValues::parseFontSpec(spec, uiScale);
        auto* font = new CFontDescEx(parsed.name, parsed.size, parsed.style);
        if (font->getPlatformFont() == nullptr)
        {
            font->forget();
            return nullptr;
        }
        entry = font; // the store's own reference
    }
    entry->remember();
    return entry;
}

void GuiProperties::registerFonts(const std::string& folder)
{
    std::string fontsFolder = folder;
    if (fontsFolder.empty() || fontsFolder.back() != '/')
        fontsFolder += '/';
    fontsFolder += "fonts/";
    std::error_code ec;
    if (!fs::is_directory(fontsFolder, ec))
        return;
    fs::directory_iterator it(fontsFolder, ec), end;
    for (; !ec && it != end; it.increment(ec))
        if (it->path().extension().string() == ".ttf")
            Vgui::FontRegistry::instance().registerFile(it->path().string());
}

bool GuiProperties::registerFontData(const std::string& name, const std::string& bytes)
{
    if (!fonts.empty())
        return false;
    if (name.find('/') != std::string::npos || name.find("..") != std::string::npos)
        return false;
    return Vgui::FontRegistry::instance().registerData(bytes);
}

// Skin folders and archives ----

namespace
{
// Names of the archive's entries that are symbolic links (by their Unix mode bits).
std::set<std::string> linkEntries(const std::string& path)
{
    std::set<std::string> links;
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &error);
    if (archive == nullptr)
        return links;
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < count; ++i)
    {
        zip_uint8_t system = 0;
        zip_uint32_t attributes = 0;
        if (zip_file_get_external_attributes(archive, static_cast<zip_uint64_t>(i), 0, &system, &attributes) != 0)
            continue;
        if (system == ZIP_OPSYS_UNIX && S_ISLNK(attributes >> 16))
            if (const char* name = zip_get_name(archive, static_cast<zip_uint64_t>(i), 0))
                links.insert(name);
    }
    zip_discard(archive);
    return links;
}

bool writeWhole(const fs::path& target, const std::string& data)
{
    return Tolvane::writeFileAtomically(target.string(), data);
}
} // namespace

std::string resolveSkinFolder(const std::string& path)
{
    std::error_code ec;
    const auto status = fs::status(path, ec);
    if (ec || !fs::exists(status))
        return {};
    if (fs::is_directory(status))
        return path;
    if (!fs::is_regular_file(status) || fs::path(path).extension().string() != ".zip")
        return {};

    Znt::ZipFileSystem zip(path, false);
    if (!zip.isOpen())
        return {};
    const fs::path tempRoot = fs::temp_directory_path(ec);
    if (ec)
        return {};
    // A private folder with an unpredictable name, made atomically.
    std::string pattern = (tempRoot / "v3skin-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr)
        return {};
    const fs::path folder(pattern);

    const std::set<std::string> links = linkEntries(path);
    std::vector<std::string> names;
    zip.enumerateFiles([&](const std::string& name) { names.push_back(name); }, "", -1);
    for (const std::string& name : names)
    {
        // Entries that would leave the folder, or links that could point anywhere, are refused.
        if (!Znt::FileSystem::isSafeRelativePath(name) || links.count(name) != 0 || name.find('\\') != std::string::npos)
            continue;
        const long long index = zip.findEntry(name);
        std::string data;
        if (index < 0 || !zip.extract(index, data))
            continue;
        const fs::path target = folder / name;
        fs::create_directories(target.parent_path(), ec);
        if (ec)
            continue;
        writeWhole(target, data);
    }
    return folder.string();
}

void removeUnpackedSkinFolder(const std::string& folder) noexcept
{
    std::error_code ec;
    const fs::path path(folder);
    const fs::path tempRoot = fs::temp_directory_path(ec);
    if (ec || path.parent_path() != tempRoot || path.filename().string().rfind("v3skin-", 0) != 0)
        return;
    if (fs::is_symlink(path, ec) || !fs::is_directory(path, ec))
        return;
    fs::remove_all(path, ec);
}
} // namespace Tolvane
