// Reads arbitrary bytes as an instrument state (host chunk or ".zntp" preset: JSON text or its
// zlib stream) into an instrument with every module type registered, then writes the state
// back and reads that again. Loading must fail cleanly or give a state that saves and reloads.

#include "engine/instrument/InstrumentProject.h"
#include "engine/instrument/ZntInstrument.h"
#include "engine/modules/PluginEvents.h"
#include "engine/registry/ModuleRegistration.h"
#include "kernel/MainThread.h"
#include "kernel/PluginsRegistryHolder.h"
#include "platform/os/Alerts.h"

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>

namespace
{
struct SilentAlerts final : Tolvane::Platform::AlertBackend
{
    int show(const Tolvane::Platform::AlertRequest&) override { return 0; }
};

struct Rig
{
    Rig()
    {
        Tolvane::setMainThread();
        Tolvane::Platform::setAlertBackend(&alerts);
        Znt::registerAllModules();
        project.hub = &hub;
        project.settings.maxPolyphony = 4; // small voice pools keep each run fast
        // Wall-clock uids wait up to a second for a new one: count instead.
        Znt::setPluginUidClock([this] { return static_cast<std::time_t>(++clock); }, [](int) {});
    }
    std::int64_t clock = 1700000000;
    SilentAlerts alerts;
    Znt::PluginEvents hub{nullptr};
    Znt::InstrumentProject project;
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size)
{
    static Rig rig;
    const std::string text(reinterpret_cast<const char*>(bytes), size);
    auto instrument = std::make_unique<Znt::ZntInstrument>(&rig.project, "Instrument");
    instrument->start();
    if (instrument->Tolvane::Serializable::setState(text))
    {
        const std::string written = instrument->Tolvane::Serializable::getState(false);
        auto again = std::make_unique<Znt::ZntInstrument>(&rig.project, "Instrument");
        again->start();
        if (!again->Tolvane::Serializable::setState(written))
            __builtin_trap();
        again->stop();
    }
    instrument->stop();
    return 0;
}
