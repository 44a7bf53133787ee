#pragma once

#include "engine/modules/PluginEvents.h"

#include <string>

namespace Znt
{
class ZntProject;

/** The engine object's event hub: the modules' hub plus the requests and notices that only the
    engine answers or raises (preset loads, the project query, pads, randomize). The engine
    allocates it and hands it to its plug-in object, which owns and deletes it.

    Events fire synchronously on the raising thread; every event starts enabled. Work from
    other threads reaches the answers through the plug-in object's queues (main thread). */
class EnginePluginEvents : public PluginEvents
{
public:
    explicit EnginePluginEvents(Tolvane::VstPlugin* plugin) : PluginEvents(plugin) {}

    /** (out): the engine stores its project there. */
    picoevents::Event<ZntProject*&> getProject;
    /** (expansion id, "" for the first pack; preset path relative to "presets/"). */
    picoevents::Event<const std::string&, const std::string&> loadPreset;
    /** Before every preset load of the engine. */
    picoevents::Event<> presetWillLoad;
    /** After a preset load (once per engine load; the instrument may raise it too). */
    picoevents::Event<> presetChanged;
    /** (pad text): a pad item learned a note; the engine tells the script. */
    picoevents::Event<const std::string&> padLearned;
    /** (text): a MIDI note filter learned its lowest note (main thread; no module raises it
        yet, the learn button hands it to its script). */
    picoevents::Event<const std::string&> noteFilterMinNoteLearned;
    /** (text): a MIDI note filter learned its highest note (main thread, as above). */
    picoevents::Event<const std::string&> noteFilterMaxNoteLearned;
    /** (script text, replaced by the result of its evaluation; unchanged when it fails). The
        modules' runScript carries text without an answer; this one answers. Main thread. */
    picoevents::Event<std::string&> evaluateScript;
    /** (random group, "*" for every grouped parameter; amount 0..1). */
    picoevents::Event<const std::string&, float> randomizePreset;
};
} // namespace Znt
