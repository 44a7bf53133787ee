#pragma once

#include "kernel/PicoEvents.h"
#include "ui/panels/CustomButton.h"
#include "ui/panels/CustomZntItem.h"

namespace Znt
{
/** "MidiInputLed": a script button that lights while MIDI reaches the engine. The engine's
    idle call raises its MIDI-activity event on each change (at most every 50 ms); the LED
    shows the button's last frame for true and frame 0 for false, without running a handler,
    telling a listener or changing a parameter. It takes no mouse input until a script
    switches "mouseEnabled" on, so clicks reach what lies under it. Main thread only. */
class CustomMidiInputLed : public CustomZntItem<Tolvane::CustomButton>
{
public:
    /** new MidiInputLed(className). */
    explicit CustomMidiInputLed(const char* className);

    /** The button's init, then the subscription to the engine's MIDI activity. */
    Vgui::CView* init(const picojson::value& json, const std::string& name, const std::string& className,
                      Tolvane::CustomPluginUI* owner) override;
    /** Subscribes to the owner engine's MIDI-activity event; a subscription made before ends
        once the new one is in place. Nothing without an engine. */
    void registerMidiEvent();
    /** Shows the lit (true) or dark (false) frame through the box's value: value 1 or 0. */
    void showActivity(bool active);

private:
    // Ends before the button's parts go (members die before bases).
    picoevents::ScopedCallbackID midiActivitySubscription;
};
} // namespace Znt
