#pragma once

#include <duktape.h>

#include <string>
#include <vector>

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
    /** Evaluates text in the engine's heap under the name path, showing no box for a script
        error: its text goes to error. A script stopped at its limits shows its own box and
        leaves error empty. True when the text ran. */
    virtual bool runScriptFile(const std::string& text, const std::string& path, std::string& error) = 0;
    /** Shows message in the engine's "Script Error" box (or gathers it with the load's). */
    virtual void showScriptError(const std::string& message) = 0;
    /** The file systems scripts own and the packs' stable file-system objects. */
    [[nodiscard]] virtual ScriptFileSystems& getScriptFileSystems() = 0;

    /** The pack files being imported, outermost first ("importFile" within "importFile"). */
    [[nodiscard]] std::vector<std::string>& getImportChain() noexcept { return importChain; }
    /** The box text of an imported file's error: the error, then the file it came from and the
        chain of imports that led there (how deep, and that a file imports itself or which
        files import each other round). chain ends with the failing file. */
    [[nodiscard]] static std::string describeImportError(const std::string& error,
                                                         const std::vector<std::string>& chain);

    /** Attaches host to the heap (null detaches). */
    static void attach(duk_context* ctx, ScriptApiHost* host);
    /** The host attached to ctx's heap, or null. */
    [[nodiscard]] static ScriptApiHost* find(duk_context* ctx) noexcept;
    /** The host of the heap whose bound call is running, or null. */
    [[nodiscard]] static ScriptApiHost* current() noexcept;

private:
    std::vector<std::string> importChain;
};
} // namespace Znt
