#pragma once

#include "engine/script/FileSystemScriptApi.h"
#include "engine/script/ScriptApiHost.h"
#include "plugin/engine/EngineVst.h"

namespace Znt
{
/** What the engine's script members reach of the engine: pack preset loads through the hub,
    script evaluation in the engine's heap, and the file systems scripts hold. One per engine,
    attached to every heap the engine makes. */
class EngineVst::ScriptHost final : public ScriptApiHost
{
public:
    explicit ScriptHost(EngineVst& e) : engine(e) {}
    void loadPackPreset(ZntExpansion& pack, const std::string& path) override;
    bool runScriptFile(const std::string& text, const std::string& path, std::string& error) override
    {
        return engine.evaluateKeepingError(text, path, error);
    }
    void showScriptError(const std::string& message) override { engine.reportScriptError(message); }
    ScriptFileSystems& getScriptFileSystems() override { return fileSystems; }

private:
    EngineVst& engine;
    ScriptFileSystems fileSystems;
};
} // namespace Znt
