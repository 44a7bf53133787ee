#include "plugin/hosting/SharedObjectModule.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>
#include <system_error>

namespace ZntBridge
{
namespace fs = std::filesystem;

namespace
{
std::string quoted(const std::string& path)
{
    return "\"" + path + "\"";
}

bool hasModuleExtension(const std::string& path)
{
    const std::string extension = SharedObjectModule::fileExtension;
    return path.size() > extension.size() && path.compare(path.size() - extension.size(), extension.size(), extension) == 0;
}

/** Reads the first bytes of a regular file; false with error set when it cannot be read. */
bool readHead(const std::string& path, unsigned char (&head)[4], std::size_t& got, std::string& error)
{
    // Non-blocking: a FIFO put in place of the file after the check must not hang the host.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
    {
        error = "cannot read " + quoted(path) + ": " + std::strerror(errno);
        return false;
    }
    const ssize_t n = ::pread(fd, head, sizeof(head), 0);
    const int readError = errno;
    ::close(fd);
    if (n < 0)
    {
        error = "cannot read " + quoted(path) + ": " + std::strerror(readError);
        return false;
    }
    got = static_cast<std::size_t>(n);
    return true;
}

/** The loader's path of the object that holds address, or empty. */
std::string objectHolding(const void* address)
{
    Dl_info info{};
    return ::dladdr(address, &info) != 0 && info.dli_fname != nullptr ? info.dli_fname : "";
}
} // namespace

SharedObjectModule::SharedObjectModule(std::string p, void* h, VstPluginEntryProc e) noexcept
    : path(std::move(p)), handle(h), entry(e)
{
}

SharedObjectModule::~SharedObjectModule()
{
    if (handle != nullptr)
        ::dlclose(handle);
}

std::unique_ptr<SharedObjectModule> SharedObjectModule::open(const std::string& givenPath, std::string& error)
{
    error.clear();
    if (givenPath.empty() || givenPath.find('\0') != std::string::npos)
    {
        error = "no module path given";
        return nullptr;
    }
    // The loader searches the library folders for a name without a slash: always give it a path.
    std::error_code ec;
    const std::string path = fs::absolute(givenPath, ec).lexically_normal().string();
    if (ec)
    {
        error = "cannot read " + quoted(givenPath) + ": " + ec.message();
        return nullptr;
    }

    struct stat info{};
    if (::stat(path.c_str(), &info) != 0)
    {
        error = "cannot read " + quoted(path) + ": " + std::strerror(errno);
        return nullptr;
    }
    if (!S_ISREG(info.st_mode))
    {
        error = quoted(path) + (S_ISDIR(info.st_mode) ? " is a folder" : " is not a regular file") +
                ", not a VST 2.4 module";
        return nullptr;
    }
    unsigned char head[4] = {};
    std::size_t got = 0;
    if (!readHead(path, head, got, error))
        return nullptr;
    if (got < 4 || std::memcmp(head, "\x7f" "ELF", 4) != 0)
    {
        error = quoted(path) + " is not a shared object (no ELF header), not a VST 2.4 module";
        return nullptr;
    }

    ::dlerror();
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
    {
        const char* why = ::dlerror();
        error = "cannot load " + quoted(path) + ": " + (why != nullptr ? why : "the loader refused it");
        return nullptr;
    }

    // Only a function of this very object counts: a name the object does not define could be
    // found in a library it depends on (every program has a "main").
    struct link_map* map = nullptr;
    const std::string loadedAs = ::dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 && map != nullptr && map->l_name != nullptr
                                     ? map->l_name
                                     : path;
    for (const char* name : entryNames)
    {
        void* symbol = ::dlsym(handle, name);
        if (symbol != nullptr && objectHolding(symbol) == loadedAs)
        {
            VstPluginEntryProc entry = nullptr;
            static_assert(sizeof(entry) == sizeof(symbol));
            std::memcpy(&entry, &symbol, sizeof(entry));
            return std::unique_ptr<SharedObjectModule>(new SharedObjectModule(path, handle, entry));
        }
    }
    ::dlclose(handle);
    error = quoted(path) + " is a shared object without a VST 2.4 entry function (" + entryNames[0] + ")";
    return nullptr;
}

bool SharedObjectModule::mightBeModule(const std::string& path)
{
    std::error_code ec;
    return hasModuleExtension(path) && fs::is_regular_file(path, ec);
}

namespace
{
void searchFolder(const fs::path& folder, bool recursive, std::set<fs::path>& visited, std::vector<std::string>& found)
{
    std::error_code ec;
    const fs::path identity = fs::canonical(folder, ec);
    if (ec || !visited.insert(identity).second)
        return;

    std::vector<fs::path> children;
    for (fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end; !ec && it != end;
         it.increment(ec))
        children.push_back(it->path());
    std::sort(children.begin(), children.end());

    for (const fs::path& child : children)
    {
        if (SharedObjectModule::mightBeModule(child.string()))
            found.push_back(child.string());
        else if (recursive && fs::is_directory(child, ec))
            searchFolder(child, recursive, visited, found);
    }
}
} // namespace

std::vector<std::string> findModuleFiles(const std::vector<std::string>& folders, bool recursive)
{
    std::vector<std::string> found;
    std::set<fs::path> visited;
    for (const std::string& folder : folders)
        if (!folder.empty())
            searchFolder(folder, recursive, visited, found);
    return found;
}
} // namespace ZntBridge
