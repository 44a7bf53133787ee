#include "engine/registry/PanelPresetScriptApi.h"

#include "engine/content/ZntExpansion.h"
#include "engine/modules/ZntPlugin.h"
#include "engine/script/ScriptBinding.h"

#include <stdexcept>

namespace Znt
{
namespace
{
/** Throws (a script error at the binding) for a name or variant that would leave the folder. */
void requireInside(const std::string& path, const char* what)
{
    if (!ZntPlugin::isSafePanelPresetPath(path))
        throw std::invalid_argument(std::string("Panel preset ") + what + " must stay inside its folder");
}

FileSystem* userFileSystem(ZntPlugin* module)
{
    IModuleHost* host = module->getInstrument();
    return host != nullptr ? host->getUserContentFileSystem() : nullptr;
}

FileSystem* fileSystemOf(ZntExpansion* expansion)
{
    return expansion != nullptr ? expansion->getFileSystem() : nullptr;
}
} // namespace

namespace PanelPresetScripts
{
std::vector<std::string> getPanelPresets(ZntPlugin* module, ZntExpansion* expansion, std::string variant)
{
    requireInside(variant, "variant");
    return module->getPanelPresetsFromFilesystem(variant, fileSystemOf(expansion));
}

void setPanelPreset(ZntPlugin* module, ZntExpansion* expansion, std::string name)
{
    requireInside(name, "name");
    module->setPanelPreset(name, fileSystemOf(expansion));
}

std::vector<std::string> getUserPanelPresets(ZntPlugin* module, std::string variant)
{
    requireInside(variant, "variant");
    return module->getPanelPresetsFromFilesystem(variant, userFileSystem(module));
}

void setUserPanelPreset(ZntPlugin* module, std::string name)
{
    requireInside(name, "name");
    if (FileSystem* user = userFileSystem(module))
        module->setPanelPreset(name, user);
}

void saveUserPanelPreset(ZntPlugin* module, std::string variant)
{
    requireInside(variant, "variant");
    if (FileSystem* user = userFileSystem(module))
    {
        requireInside(module->getName(), "name");
        module->saveUserPanelPreset(variant, user);
    }
}
} // namespace PanelPresetScripts

void registerPanelPresetScriptMethods(duk_context* ctx)
{
    namespace SB = ScriptBinding;
    SB::registerMethod(ctx, "getPanelPresets", &PanelPresetScripts::getPanelPresets);
    SB::registerMethod(ctx, "setPanelPreset", &PanelPresetScripts::setPanelPreset);
    SB::registerMethod(ctx, "getUserPanelPresets", &PanelPresetScripts::getUserPanelPresets);
    SB::registerMethod(ctx, "setUserPanelPreset", &PanelPresetScripts::setUserPanelPreset);
    SB::registerMethod(ctx, "saveUserPanelPreset", &PanelPresetScripts::saveUserPanelPreset);
}
} // namespace Znt
