#include "platform/os/DataFolders.h"

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <system_error>

namespace Tolvane::Platform
{
namespace
{
std::mutex bundleMutex;
std::string bundleResources;

std::string withSlash(std::string s)
{
    if (!s.empty() && s.back() != '/')
        s += '/';
    return s;
}
} // namespace

bool createFolders(const std::string& folder)
{
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    return std::filesystem::is_directory(folder, ec);
}

std::string userDataFolder(bool create)
{
    std::string base;
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && xdg[0] == '/')
        base = xdg;
    else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0')
        base = std::string(home) + "/.local/share";
    else
        base = "/tmp";
    std::string folder = withSlash(base) + "Corvalune/V3SPERA/";
    if (create)
        createFolders(folder);
    return folder;
}

void setBundleResourcesFolder(const std::string& folder)
{
    std::lock_guard<std::mutex> lock(bundleMutex);
    bundleResources = withSlash(folder);
}

std::string contentFolder()
{
    if (const char* env = std::getenv("V3SPERA_DATA_DIR"); env != nullptr && env[0] != '\0')
        return withSlash(env);
    std::string user = userDataFolder(false);
    std::error_code ec;
    if (std::filesystem::is_regular_file(user + "data.zntz", ec))
        return user;
    {
        std::lock_guard<std::mutex> lock(bundleMutex);
        if (!bundleResources.empty())
            return bundleResources;
    }
    return user;
}
} // namespace Tolvane::Platform
