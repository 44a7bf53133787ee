#pragma once

#include <duktape.h>

#include <string>

namespace Znt
{
class ScriptFileSystems;
class ZntExpansion;

/** What the script members of the project, the expansions, the instrument and the modules
    reach of the engine whose heap runs them. The engine attaches itself to every heap it makes;
    a heap without a host (tools, tests of the host alone) gets members that do nothing there.
    Main thread only. */
class ScriptApiHost
{
public:
    virtual ~ScriptApiHost() = default;

    /** Loads the preset at path (relative to the pack's "presets/") into the instrument; the
        pack becomes the instrument's current preset expansion. */
    virtual void loadPackPreset(ZntExpansion& pack, const std::string& path) = 0;
    /** Evaluates text in the engine's heap; a failure shows the "Script Error" box. */
    virtual void runScript(const std::string& text) = 0;
    /** The file systems scripts own and the packs' stable file-system objects. */
    [[nodiscard]] virtual ScriptFileSystems& getScriptFileSystems() = 0;

    /** Attaches host to the heap (null detaches). */
    static void attach(duk_context* ctx, ScriptApiHost* host);
    /** The host attached to ctx's heap, or null. */
    [[nodiscard]] static ScriptApiHost* find(duk_context* ctx) noexcept;
    /** The host of the heap whose bound call is running, or null. */
    [[nodiscard]] static ScriptApiHost* current() noexcept;
};
} // namespace Znt
