#pragma once

// Header-only: it needs the instrument library, which only the instrument-level tests link.

#include "engine/instrument/InstrumentProject.h"
#include "engine/instrument/ZntInstrument.h"
#include "engine/modules/PluginEvents.h"
#include "kernel/MainThread.h"

#include <memory>
#include <string>
#include <utility>

namespace V3Test
{
/** A project with an event hub and an instrument ("instrument") on it, for the instrument-level
    tests; the test thread is the main thread. registerKinds runs before the instrument is built;
    generated uids are uidPrefix followed by 1, 2, ... */
struct InstrumentOnProject
{
    InstrumentOnProject(picojson::value description, const std::string& uidPrefix, void (*registerKinds)())
    {
        Tolvane::setMainThread();
        registerKinds();
        project.hub = &hub;
        project.description = std::move(description);
        instrument = std::make_unique<Znt::ZntInstrument>(&project, "instrument");
        int n = 0;
        instrument->setUidGenerator([uidPrefix, n]() mutable { return uidPrefix + std::to_string(++n); });
    }
    ~InstrumentOnProject() { instrument.reset(); }
    InstrumentOnProject(const InstrumentOnProject&) = delete;
    InstrumentOnProject& operator=(const InstrumentOnProject&) = delete;

    Znt::PluginEvents hub{nullptr};
    Znt::InstrumentProject project;
    std::unique_ptr<Znt::ZntInstrument> instrument;
};
} // namespace V3Test
