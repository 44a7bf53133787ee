#pragma once

#include "engine/instrument/InstrumentEvents.h"
#include "kernel/Json.h"

#include <string>
#include <vector>

namespace Tolvane
{
class Configuration;
}

namespace Znt
{
class PluginsRegistryHolder;

/** What the instrument's state, presets and primary role need of the engine around it: project
    settings, the engine parameters the host sees, the queued main-thread work, the content
    packs that hold presets, the configuration, and the instrument-level events.

    The engine implements it. Every operation answers as an engine without that part would
    (no parameters, no content packs, nothing queued), so tests and tools override only what
    they use. An expansion (content pack) is named by its four-character id; the empty id is
    the project's first one. Main thread. */
class InstrumentServices
{
public:
    virtual ~InstrumentServices() = default;

    // Project settings ------------------------------------------------------------------------
    /** "savePresetsAsParameters": states are written in the parameter form. */
    [[nodiscard]] virtual bool savePresetsAsParameters() const { return false; }
    /** "reloadInitialTemplateWhenReceivingPreset". */
    [[nodiscard]] virtual bool reloadInitialTemplateWhenReceivingPreset() const { return false; }
    /** "ignoreSampleLoadsWhenLoadingTemplatePreset". */
    [[nodiscard]] virtual bool ignoreSampleLoadsWhenLoadingTemplatePreset() const { return false; }

    // Engine parameters (the host-visible ones of the project's parameter definitions) ---------
    [[nodiscard]] virtual int getEngineParameterCount() const { return 0; }
    /** The host-visible value 0..1 (0 beyond the count). */
    [[nodiscard]] virtual float getEngineParameter(int index) { return 0.0f; }
    /** Stores the value 0..1 and forwards it to the module it is bound to. */
    virtual void setEngineParameter(int index, float value) {}
    /** The definition's default, which may come from the module the parameter names. */
    [[nodiscard]] virtual float getEngineParameterDefault(int index, PluginsRegistryHolder& registry) { return 0.0f; }
    /** The definitions forget the modules they were bound to (before the modules go). */
    virtual void forgetParameterBindings() {}
    /** The definitions bind again to the modules of the registry. */
    virtual void bindParameters(PluginsRegistryHolder& registry) {}
    /** The definitions clear their pending-change marks. */
    virtual void clearPendingParameterChanges() {}
    /** The values of the engine parameters that drive no module of the bound instrument (their
        value lives only in the engine), by parameter id; empty when every one drives something
        or nothing is bound. The instrument's full state keeps them. */
    [[nodiscard]] virtual picojson::object getUnboundParameterValues() { return {}; }
    /** Sets each engine parameter that values names by id, and that drives no module of the
        bound instrument, to its number held to 0..1. Members that are not finite numbers, ids no
        parameter has and parameters that drive a module are skipped. */
    virtual void setUnboundParameterValues(const picojson::object& values) {}

    // Work queued for the main thread (run on the calling thread, exceptions swallowed) --------
    /** The plug-in object's lock-free callback queue (unless its draining is switched off). */
    virtual void drainCallbackQueue() {}
    /** The host's runnable queue: cancel its timed drain, run everything, schedule it again. */
    virtual void drainRunnableQueue() {}

    // Content packs ----------------------------------------------------------------------------
    /** The project has at least one expansion. */
    [[nodiscard]] virtual bool hasExpansions() const { return false; }
    /** An expansion with this id exists. */
    [[nodiscard]] virtual bool hasExpansion(const std::string& id) const { return false; }
    /** Reads a file of an expansion's file system (relativePath is already checked to stay
        inside it). False when it cannot be read. */
    virtual bool readContentFile(const std::string& expansionId, const std::string& relativePath, std::string& text) { return false; }
    /** Writes a preset file into the main expansion's writable file system (asking before it
        overwrites one), complete or not at all: through a temporary file renamed over the old
        one (Tolvane::AtomicFileWriter). False when nothing was written. */
    virtual bool importPresetFile(const std::string& fileName, const std::string& text) { return false; }
    /** The preset list of the first expansion, in its order. */
    [[nodiscard]] virtual std::vector<std::string> getFirstExpansionPresets() { return {}; }
    /** The plug-in description's initial preset name (empty when none). */
    [[nodiscard]] virtual std::string getInitialPresetName() { return {}; }

    /** The engine configuration, or null (the instrument then asks its hub's plug-in object). */
    [[nodiscard]] virtual Tolvane::Configuration* getConfiguration() { return nullptr; }

    InstrumentEvents events;
};

/** A path that stays inside the root it is relative to: not empty, not absolute (no leading
    '/', no drive letter), no ".." component and no NUL byte. Expects '/' separators. */
[[nodiscard]] bool isContentRelativePathSafe(const std::string& path);
} // namespace Znt
