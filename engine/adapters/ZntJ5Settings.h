#pragma once

#include "engine/modules/ZntPlugin.h"

#include <atomic>

namespace Znt
{
/** The settings of an adapted DSP effect: clear the effect when the host transport stops, and
    when it starts. Saved in the module state under "pluginSettings" as
    {"clearOnTransportStop": bool, "clearOnTransportStart": bool}.

    Threads: written on the main thread when a state is applied, read on the audio thread at a
    transport change; each flag is an atomic bool (relaxed), so a read never tears. */
class ZntJ5Settings : public ZntPlugin::Settings
{
public:
    static constexpr const char* stopKey = "clearOnTransportStop";
    static constexpr const char* startKey = "clearOnTransportStart";

    using ZntPlugin::Settings::getState;
    using ZntPlugin::Settings::setState;

    /** Sets the two keys of out (made an object when it is none) to JSON booleans; other keys
        stay as they are. */
    void save(picojson::value& out) const;
    /** Both flags false, then each key that holds a JSON boolean sets its flag. A key of another
        kind, or a value that is not an object, counts as absent. Always true. */
    bool load(const picojson::value& value);
    /** Both flags false. */
    void reset() noexcept;

    void getState(picojson::value& out) override { save(out); }
    bool setState(const picojson::value& value) override { return load(value); }
    void resetToDefaults() override { reset(); }

    [[nodiscard]] bool clearsOnTransportStop() const noexcept { return clearOnTransportStop.load(std::memory_order_relaxed); }
    [[nodiscard]] bool clearsOnTransportStart() const noexcept { return clearOnTransportStart.load(std::memory_order_relaxed); }
    void setClearOnTransportStop(bool on) noexcept { clearOnTransportStop.store(on, std::memory_order_relaxed); }
    void setClearOnTransportStart(bool on) noexcept { clearOnTransportStart.store(on, std::memory_order_relaxed); }

private:
    std::atomic<bool> clearOnTransportStop{false};
    std::atomic<bool> clearOnTransportStart{false};
};
} // namespace Znt
