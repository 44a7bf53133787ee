#pragma once

#include "kernel/PicoEvents.h"
#include "ui/panels/CustomButton.h"
#include "ui/panels/CustomZntItem.h"

#include <string>

namespace Znt
{
/** "MidiLearnButton": a plain script button that also hands the engine's two note-filter
    learn events to its script, as "whenMidiNoteFilterMinNoteLearned" and
    "whenMidiNoteFilterMaxNoteLearned" with the event's text. What a click starts and what a
    learned note means is the script's. A missing or failing handler is dropped silently.
    Main thread only. */
class CustomMidiLearnButton : public CustomZntItem<Tolvane::CustomButton>, public picoevents::ScopedCallbacksHolder
{
public:
    /** new MidiLearnButton(className). */
    explicit CustomMidiLearnButton(const char* className);

    /** The button's init, then the two learn subscriptions (a second init adds two more). */
    Vgui::CView* init(const picojson::value& json, const std::string& name, const std::string& className,
                      Tolvane::CustomPluginUI* owner) override;
    /** Subscribes to the minimum-note then the maximum-note learned event of the owner's
        engine; nothing for an event the engine does not offer. */
    void registerMidiLearnEvents();
};
} // namespace Znt
