#pragma once

#include <duktape.h>

#include <string>
#include <vector>

namespace Znt
{
class ZntExpansion;
class ZntPlugin;

/** Binds the five panel-preset methods of every module object ("getPanelPresets",
    "setPanelPreset", "getUserPanelPresets", "setUserPanelPreset", "saveUserPanelPreset") on the
    script prototype of Znt::ZntPlugin, which the module classes' prototypes inherit. Call once
    per script context, where the engine builds its script API. Main thread. */
void registerPanelPresetScriptMethods(duk_context* ctx);

/** The script methods themselves (the module first), callable from native code. A name or
    variant that would leave the presets folder raises a script error and changes nothing. */
namespace PanelPresetScripts
{
/** The sorted preset names of variant in the expansion's file system (none for a null one). */
std::vector<std::string> getPanelPresets(ZntPlugin* module, ZntExpansion* expansion, std::string variant);
/** Applies name from the expansion's file system (a null expansion reads nothing). */
void setPanelPreset(ZntPlugin* module, ZntExpansion* expansion, std::string name);
/** The sorted preset names of variant in the project's user content file system. */
std::vector<std::string> getUserPanelPresets(ZntPlugin* module, std::string variant);
/** Applies name from the user content file system; nothing without one. */
void setUserPanelPreset(ZntPlugin* module, std::string name);
/** Saves the module's state under its name in the user content file system; nothing without one. */
void saveUserPanelPreset(ZntPlugin* module, std::string variant);
} // namespace PanelPresetScripts
} // namespace Znt
