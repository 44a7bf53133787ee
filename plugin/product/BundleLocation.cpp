#include "plugin/product/BundleLocation.h"

#include <dlfcn.h>

#include <filesystem>

namespace ZntProduct
{
std::string resourcesFolderForLibrary(const std::string& libraryPath)
{
    if (libraryPath.empty())
        return {};
    const auto contents = std::filesystem::path(libraryPath).parent_path().parent_path();
    if (contents.empty())
        return {};
    return (contents / "Resources").string() + "/";
}

std::string bundleResourcesFolder()
{
    Dl_info info{};
    if (dladdr(reinterpret_cast<const void*>(&bundleResourcesFolder), &info) == 0 || info.dli_fname == nullptr)
        return {};
    std::error_code ec;
    const auto path = std::filesystem::weakly_canonical(info.dli_fname, ec);
    return resourcesFolderForLibrary(ec ? std::string(info.dli_fname) : path.string());
}
} // namespace ZntProduct
