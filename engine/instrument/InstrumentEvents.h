#pragma once

#include "kernel/ModulationLinkModel.h"
#include "kernel/PicoEvents.h"

#include <string>

namespace Znt
{
class ZntEffect;
class ZntInstrument;
class ZntModulator;

/** The engine's instrument-level events that the event hub (PluginEvents) does not carry: the
    state loader's notifications, the requests the primary instrument answers besides the hub's
    own, and the quick-slot and expansion-preset requests the engine answers.

    One object per engine, next to the hub (InstrumentServices::events). Events fire
    synchronously on the raising thread; every event starts enabled. */
class InstrumentEvents
{
public:
    /** (instrument): an instrument became the primary one (after it subscribed its answers). */
    picoevents::Event<ZntInstrument*> primaryInstrumentChanged;
    /** (instrument reference to fill in): asks the primary instrument for itself. */
    picoevents::Event<ZntInstrument*&> queryInstrument;
    /** (module uid, parameter index, value 0..1): sets a module's parameter by uid. */
    picoevents::Event<const std::string&, int, float> setModuleParameter;
    /** (version): raised once per format step while an older preset is loaded. */
    picoevents::Event<int> patchFormatUpgrade;
    /** (effect): an effect's global mode was applied with notification. */
    picoevents::Event<ZntEffect*> effectGlobalModeChanged;
    /** (modulator): a modulator's global mode was applied with notification. */
    picoevents::Event<ZntModulator*> modulatorGlobalModeChanged;
    /** (slot name): store the instrument's state in a quick slot of the configuration. */
    picoevents::Event<const std::string&> saveQuickSlotPreset;
    /** (slot name): load a quick slot (answered by the engine). */
    picoevents::Event<const std::string&> loadQuickSlotPreset;
    /** Raised twice around the application of a state document. */
    picoevents::Event<> instrumentStateChanged;
    /** (instrument): the tuning scale was replaced by a state load. */
    picoevents::Event<ZntInstrument*> tuningChanged;
    /** (expansion id, "" for the first one; preset name): load a preset of an expansion
        (answered by the engine). */
    picoevents::Event<const std::string&, const std::string&> loadExpansionPreset;
};
} // namespace Znt
