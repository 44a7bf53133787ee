#pragma once

#include "engine/script/ScriptBinding.h"

#include <duktape.h>

#include <string>
#include <typeindex>

namespace Znt
{
class ZntPlugin;

/** A module handed to a script: pushed with the prototype of its most-derived registered
    module class (see registerModuleScriptClass), so an oscillator met through "getModule"
    already answers the oscillator members. Null pushes null. */
struct ModuleRef
{
    ZntPlugin* module = nullptr;
};
void scriptPush(duk_context* ctx, const ModuleRef& ref);

/** A JSON value crossing to or from a script as a script value (encoded as JSON text). */
struct ScriptJsonText
{
    std::string text;
};
void scriptPush(duk_context* ctx, const ScriptJsonText& value);

/** Declares a module class for scripts: modules of that class (or derived from it) are pushed
    with its prototype. Classes declared later win over earlier ones, so declare bases first.
    Process-wide, idempotent; main thread. */
void registerModuleScriptClass(std::type_index type, bool (*isOfClass)(ZntPlugin*));
template <typename T>
void registerModuleScriptClass()
{
    registerModuleScriptClass(typeid(T), [](ZntPlugin* m) { return dynamic_cast<T*>(m) != nullptr; });
}

/** A registration run for every heap right after the module members and the kinds' members:
    where further module methods are bound (the panel-preset methods, the sampler's and the
    macro control's classes). Adding the same function twice adds it once. Process-wide; call
    before the engine makes its heap. */
using ModuleScriptExtension = void (*)(duk_context* ctx);
void addModuleScriptExtension(ModuleScriptExtension extension);

/** Registers the module members on the Znt::ZntPlugin prototype (uid, names, parameters,
    states, settings, stash, "forget", ...), chains the kinds (effect, modulator, oscillator,
    MIDI player, layer; the parallel chain to the effect) to it, binds the modulator's link
    methods, the layer's members and the parallel chain's "getModuleByName", then runs the
    extensions. The utility class gets an empty prototype of its own, chained to nothing.
    Also installs the detach hook, so a module's script objects are detached when it stops or
    is destroyed. Once per heap. */
void registerModuleScriptApi(duk_context* ctx);
} // namespace Znt

namespace Znt::ScriptBinding::detail
{
/** Any script value, taken as its JSON text (undefined as "null"); a value JSON cannot encode
    (a cycle) raises its script error. */
template <>
struct Arg<Znt::ScriptJsonText>
{
    using Stored = Znt::ScriptJsonText;
    static bool read(duk_context* ctx, duk_idx_t index, int position, Stored& out, Failure& f);
};
} // namespace Znt::ScriptBinding::detail
