#pragma once

#include <string>

namespace ZntProduct
{
/** The bundle's "Contents/Resources/" folder, found from the location of the shared object
    that holds this code (".../V3SPERA.vst3/Contents/x86_64-linux/V3SPERA.so": two levels up,
    then "Resources/"). Empty when the location is unknown. */
std::string bundleResourcesFolder();

/** The same walk for a given shared-object path (for tests). */
std::string resourcesFolderForLibrary(const std::string& libraryPath);
} // namespace ZntProduct
