#pragma once

#include "kernel/LocalEvents.h"
#include "kernel/ModulationLinkModel.h"

#include <string>
#include <vector>

namespace Znt
{
class ZntEffect;
class ZntModulator;
class ZntPlugin;

/** The engine's event hub: the kernel hub's events plus the engine's own.

    Every module holds a pointer to it (its owner). Events fire synchronously on the raising
    thread; the comment of each says who raises it. Requests (names ending in "Requested") are
    answered by the primary instrument only. */
class PluginEvents : public Tolvane::LocalEvents
{
public:
    /** plugin: the hosting plug-in object (not owned; null in tests). */
    explicit PluginEvents(Tolvane::VstPlugin* plugin);
    ~PluginEvents() override;

    /** (old uid, new uid): a module is about to change its uid (ZntPlugin::renameUid). */
    picoevents::Event<const std::string&, const std::string&> uidChanged;
    /** (uid): a module was removed (raised by the instrument answering deleteModuleRequested,
        and by a module that destroys its feedback plug-in). */
    picoevents::Event<const std::string&> moduleRemoved;
    /** (uid): someone wants the module with that uid deleted. */
    picoevents::Event<const std::string&> deleteModuleRequested;
    /** (effect): an effect rebuilt its voices (its announceRebuild). */
    picoevents::Event<ZntEffect*> effectChanged;
    /** (modulator): a modulator rebuilt its voices (its announceRebuild). */
    picoevents::Event<ZntModulator*> modulatorChanged;
    /** (display name): a module state was saved with a newer panel version than the module
        type declares. */
    picoevents::Event<const std::string&> newerPanelLoaded;
    /** (script text): run this text in the engine's script context after a load (main thread). */
    picoevents::Event<const std::string&> runScript;
    /** (modulator, target module, parameter index, output index): create a link. */
    picoevents::Event<ZntModulator*, ZntPlugin*, int, int> linkRequested;
    /** (link record; its secondText is the modulator's uid): create a link from a record. */
    picoevents::Event<const Tolvane::ModulationLinkModel&> linkRecordRequested;
    /** (modulator, link index): remove a link. */
    picoevents::Event<ZntModulator*, int> linkRemovalRequested;
    /** (modulator, link index): a link is about to be erased. */
    picoevents::Event<ZntModulator*, int> linkRemoved;
    /** (modulator, link index): a link's range changed. */
    picoevents::Event<ZntModulator*, int> linkRangeChanged;
    /** (uid, parameter index or -1, records to append to): collect the links of a module. */
    picoevents::Event<const std::string&, int, std::vector<Tolvane::ModulationLinkModel>&> parameterLinksQuery;
};
} // namespace Znt
