#pragma once

#include "kernel/Json.h"

#include <memory>
#include <string>

namespace Vgui
{
class CFrame;
}

namespace Tolvane
{
/** The product's own engine on a data folder (one that holds "data.zntz"), opened as a host
    opens it, with its editor opened headless: what render-panel shows for shipped content.
    The host it sees runs at 44.1 kHz in blocks of 256 frames and answers no canDo. Main
    thread only; one session at a time. */
class EngineSession
{
public:
    /** True when folder holds "data.zntz" (a packed file or a content folder). */
    [[nodiscard]] static bool isDataFolder(const std::string& folder);

    /** Builds and opens the engine (project, scripts, instrument, initial preset). */
    explicit EngineSession(const std::string& folder);
    ~EngineSession();
    EngineSession(const EngineSession&) = delete;
    EngineSession& operator=(const EngineSession&) = delete;

    /** False (with why) when the engine did not start: no project or no instrument. */
    [[nodiscard]] bool isStarted(std::string& why) const;

    /** Loads a preset of the main pack by its path in "presets/" (the extension may be left
        out). False with why when the pack lists no such preset. */
    bool loadPreset(const std::string& name, std::string& why);

    /** Opens the editor; its frame, or null. */
    Vgui::CFrame* openEditor();
    void closeEditor();

    /** An events-file step the engine answers: {"play": {...}} renders a note into a WAV
        file, {"eval": "text"} evaluates a script text and prints "= result" to out.
        1 done, 0 failed (why says it), -1 not a step of this kind. */
    int applyStep(const picojson::value& step, std::ostream& out, std::string& why);

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};
} // namespace Tolvane
