#include "engine/script/FileSystemScriptApi.h"

#include "engine/content/FileSystem.h"
#include "engine/content/ZntExpansion.h"

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <mutex>
#include <system_error>

namespace Znt
{
bool scriptCopyFrom(FileSystem* destination, FileSystem* source, std::string sourcePath,
                    std::string destinationPath, std::int32_t flags)
{
    if (destination == nullptr || source == nullptr)
        return false;
    return destination->copyFrom(*source, sourcePath, destinationPath, static_cast<std::uint8_t>(flags & 0xFF));
}

void scriptPush(duk_context* ctx, const ScriptFileBytes& value)
{
    duk_push_lstring(ctx, value.bytes.data(), value.bytes.size());
}

ScriptFileBytes scriptLoad(FileSystem* fileSystem, std::string path)
{
    return {fileSystem != nullptr ? fileSystem->load(path) : std::string()};
}

void scriptSave(FileSystem* fileSystem, std::string path, std::string text)
{
    std::string error;
    if (fileSystem == nullptr || !fileSystem->save(path, text, &error))
        throw DukException(error.empty() ? "cannot write " + path : error);
}

// Where scripts may open file systems ----

namespace
{
std::mutex chosenMutex;
std::vector<std::filesystem::path>& chosenPaths()
{
    static std::vector<std::filesystem::path> paths;
    return paths;
}

/** path absolute, with links and ".." resolved as far as it exists; empty when it cannot be. */
std::filesystem::path resolved(const std::filesystem::path& path)
{
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
    if (ec)
        return {};
    std::filesystem::path r = std::filesystem::weakly_canonical(absolute, ec);
    return ec ? std::filesystem::path() : r;
}

/** True when inner is root or lies below it (both resolved), component by component. */
bool within(const std::filesystem::path& inner, const std::filesystem::path& root)
{
    if (inner.empty() || root.empty())
        return false;
    auto i = inner.begin();
    for (auto r = root.begin(); r != root.end(); ++r, ++i)
    {
        if (r->empty() && std::next(r) == root.end())
            return true; // a root ending in a separator
        if (i == inner.end() || *i != *r)
            return false;
    }
    return true;
}
} // namespace

void noteChosenPaths(const std::vector<std::string>& paths)
{
    std::lock_guard<std::mutex> lock(chosenMutex);
    for (const std::string& p : paths)
        if (std::filesystem::path r = resolved(p); !r.empty())
            chosenPaths().push_back(std::move(r));
}

bool pathWithinAllowed(const std::string& path, const std::vector<std::string>& roots)
{
    if (path.empty() || path.find('\0') != std::string::npos)
        return false;
    const std::filesystem::path inner = resolved(path);
    for (const std::string& root : roots)
        if (!root.empty() && within(inner, resolved(root)))
            return true;
    std::lock_guard<std::mutex> lock(chosenMutex);
    return std::any_of(chosenPaths().begin(), chosenPaths().end(), [&](const std::filesystem::path& p) { return within(inner, p); });
}

void registerFileSystemScriptApi(duk_context* ctx)
{
    using namespace ScriptBinding;
    registerMethod(ctx, "enumerate", &FileSystem::scriptEnumerate);
    registerMethod(ctx, "load", &scriptLoad);
    registerMethod(ctx, "copyFrom", &scriptCopyFrom);
    registerMethod(ctx, "save", &scriptSave);
}

// Pack views ----

namespace
{
/** Stands for a pack's file system: every call goes to the object the pack holds now (none
    gives no handle and false). Freeing it detaches it from every heap. */
class PackFileSystemView final : public FileSystem
{
public:
    explicit PackFileSystemView(ZntExpansion& p) : pack(p) {}
    ~PackFileSystemView() override { ScriptBinding::invalidateEverywhere(this); }

    [[nodiscard]] ZntExpansion& getPack() const noexcept { return pack; }

    Handle* createHandle() override { return target() != nullptr ? target()->createHandle() : nullptr; }
    bool removeFile(const std::string& path) override { return target() != nullptr && target()->removeFile(path); }
    bool renameFile(const std::string& from, const std::string& to) override
    {
        return target() != nullptr && target()->renameFile(from, to);
    }
    bool writeFileFromHandle(Handle& source, const std::string& path, std::uint8_t flags, Handle* destination) override
    {
        return target() != nullptr && target()->writeFileFromHandle(source, path, flags, destination);
    }
    void enumerateFiles(const EnumerateCallback& callback, const std::string& folder, int depth) override
    {
        if (target() != nullptr)
            target()->enumerateFiles(callback, folder, depth);
    }
    bool isFile(const std::string& path) override { return target() != nullptr && target()->isFile(path); }
    bool isHidden(const std::string& path) override { return target() != nullptr && target()->isHidden(path); }
    bool createDirectory(const std::string& path) override { return target() != nullptr && target()->createDirectory(path); }
    bool replaceWholeFile(const std::string& path, std::string_view data, std::string* error) override
    {
        if (target() != nullptr)
            return target()->replaceWholeFile(path, data, error);
        if (error != nullptr)
            *error = "cannot write " + path + ": the pack has no files";
        return false;
    }
    std::string getPath() const override { return target() != nullptr ? target()->getPath() : std::string(); }

private:
    [[nodiscard]] FileSystem* target() const noexcept { return pack.getFileSystem(); }
    ZntExpansion& pack;
};
} // namespace

FileSystem* ScriptFileSystems::getPackView(ZntExpansion& pack)
{
    for (const auto& view : views)
        if (&static_cast<PackFileSystemView&>(*view).getPack() == &pack)
            return view.get();
    views.push_back(std::make_unique<PackFileSystemView>(pack));
    return views.back().get();
}

void ScriptFileSystems::clearPackViews() noexcept
{
    while (!views.empty())
        views.pop_back();
}

// ScriptFileSystems ----

ScriptFileSystems::~ScriptFileSystems()
{
    clear();
    clearPackViews();
}

FileSystem* ScriptFileSystems::create(duk_context* ctx, const std::string& path)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path where(path);
    if (path.empty())
        return nullptr;
    if (!fs::exists(where, ec))
        fs::create_directory(where, ec);
    else if (!fs::is_regular_file(where, ec))
        fs::create_directory(where, ec); // leaves an existing folder as it is
    std::unique_ptr<FileSystem> opened(FileSystem::openPath(path));
    if (!opened)
        return nullptr;
    return adopt(ctx, std::move(opened));
}

FileSystem* ScriptFileSystems::adopt(duk_context* ctx, std::unique_ptr<FileSystem> fileSystem)
{
    if (!fileSystem)
        return nullptr;
    auto entry = std::make_unique<Owned>();
    entry->fileSystem = std::move(fileSystem);
    FileSystem* raw = entry->fileSystem.get();
    owned.push_back(std::move(entry));
    if (ctx != nullptr)
    {
        // Registered now with its lifetime, so the script object the caller hands out is this one.
        ScriptBinding::pushNativeObject(ctx, raw, typeid(*raw), typeid(FileSystem), &owned.back()->lifetime);
        duk_pop(ctx);
    }
    return raw;
}

bool ScriptFileSystems::destroy(FileSystem* fileSystem)
{
    const auto it = std::find_if(owned.begin(), owned.end(),
                                 [fileSystem](const auto& o) { return fileSystem != nullptr && o->fileSystem.get() == fileSystem; });
    if (it == owned.end())
        return false;
    std::unique_ptr<Owned> entry = std::move(*it);
    owned.erase(it);
    return true; // entry's destruction detaches, then frees
}

bool ScriptFileSystems::owns(const FileSystem* fileSystem) const noexcept
{
    return fileSystem != nullptr &&
           std::any_of(owned.begin(), owned.end(), [fileSystem](const auto& o) { return o->fileSystem.get() == fileSystem; });
}

void ScriptFileSystems::clear() noexcept
{
    while (!owned.empty())
        owned.pop_back();
}
} // namespace Znt
