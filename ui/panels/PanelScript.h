#pragma once

#include "engine/script/ScriptBinding.h"

#include <duktape.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>

namespace Tolvane
{
class CustomPanelItem;

/** The panel items' side of the script heap: their types and members, and the conversions of
    items to and from script values. Main thread only. */
namespace Script
{
/** Registers every panel item type in its order ("TextBox", "Panel", "DropDown",
    "TabbedPanel", "Knob", "Fader", "Button", "KickButton", "ScrollingPanel",
    "ParameterDisplayer", "Canvas", the root, "MouseObserver") with members and base links. */
void registerPanelItemTypes(duk_context* ctx);
/** registerPanelItemTypes, then the engine-aware types: what every engine heap gets. */
void registerUserInterfaceTypes(duk_context* ctx);
/** Enters registerUserInterfaceTypes as an engine script extension, so every heap the engine
    makes from now on knows the panel types (once per process is enough). */
void installPanelScriptTypes();

/** Pushes the item's script object: the registered one, else a new one with the prototype of
    its run-time class (the base prototype, or the root's, when that class has none). Null
    pushes null. */
void pushPanelItem(duk_context* ctx, CustomPanelItem* item);
/** Reads argument index as a panel item or null; raises the script errors of the native
    object reader. Only for native functions that hold no C++ object with a destructor. */
CustomPanelItem* readPanelItemArgument(duk_context* ctx, duk_idx_t index);
/** Arguments 0 and 1 as 32-bit integers ("Argument %d: expected int32_t, got %s"). */
std::pair<std::int32_t, std::int32_t> readTwoIntArguments(duk_context* ctx);
/** Arguments 0 and 1 as floats ("Argument %d: expected float, got %s"). */
std::pair<float, float> readTwoFloatArguments(duk_context* ctx);

/** Replaces how "openFile" opens a path (tests); null restores the desktop's default
    application, reached without a shell (platform/os/SystemOpen). */
void setFileOpener(std::function<bool(const std::string&)> opener);

/** Calls handler name of the item's script object with number, text or item arguments;
    throws DukErrorException on any failure. R is void or bool. */
template <typename R = void, typename... A>
R safeCallMethod(duk_context* ctx, CustomPanelItem* item, const char* name, const A&... args)
{
    return Znt::ScriptBinding::safeCallMethodWith<R>(
        ctx, [item](duk_context* c) { pushPanelItem(c, item); }, name, args...);
}
} // namespace Script
} // namespace Tolvane
