#pragma once

#include <duktape.h>

namespace Znt
{
/** A registration the engine runs on every heap it makes, after its own API and before the
    global "plugin" is published: where other libraries bind their script classes (the panel
    item constructors, for example) without the engine knowing them. */
using EngineScriptExtension = void (*)(duk_context* ctx);

/** Adds an extension (the same function twice is added once). Process-wide; main thread;
    call before the engine makes its heap. */
void addEngineScriptExtension(EngineScriptExtension extension);
/** Runs every extension on ctx, in the order they were added. */
void runEngineScriptExtensions(duk_context* ctx);
} // namespace Znt
