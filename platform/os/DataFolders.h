#pragma once

#include <string>

namespace Tolvane::Platform
{
/** Folder that holds the read-only content ("data.zntz" and further packs), with a trailing '/'.
    Order: $V3SPERA_DATA_DIR when set; else the user data folder when it holds "data.zntz";
    else the bundle's resources folder given by setBundleResourcesFolder (the plug-in sets it);
    else the user data folder. */
[[nodiscard]] std::string contentFolder();

/** Writable user folder for user content, user presets and "config.json", with a trailing '/':
    ${XDG_DATA_HOME:-$HOME/.local/share}/Corvalune/V3SPERA/. Created on demand. */
[[nodiscard]] std::string userDataFolder(bool create = true);

/** Records the "Contents/Resources/" folder of the plug-in bundle that carries the default content. */
void setBundleResourcesFolder(const std::string& folder);

/** Creates a folder and its parents; true when it exists afterwards. */
bool createFolders(const std::string& folder);
} // namespace Tolvane::Platform
