#include "ui/panels/CustomMidiInputLed.h"

namespace Znt
{
CustomMidiInputLed::CustomMidiInputLed(const char* className) : CustomZntItem(className, -1)
{
    // A LED shows; clicks pass through it to what lies below.
    setMouseEnabled(false);
}

Vgui::CView* CustomMidiInputLed::init(const picojson::value& json, const std::string& name,
                                      const std::string& className, Tolvane::CustomPluginUI* owner)
{
    Vgui::CView* view = CustomZntItem::init(json, name, className, owner);
    registerMidiEvent();
    return view;
}

void CustomMidiInputLed::registerMidiEvent()
{
    EngineItemHost* host = getEngineHost();
    Tolvane::LocalEvents* events = host != nullptr ? host->getEngineEvents() : nullptr;
    if (events == nullptr)
        return;
    picoevents::ScopedCallbackID previous = std::move(midiActivitySubscription);
    midiActivitySubscription = events->midiActivity.subscribe([this](bool active) { showActivity(active); });
}

void CustomMidiInputLed::showActivity(bool active)
{
    // The box's own value setter: clamped, frame from the value, redrawn; no handler runs.
    Tolvane::AbstractBitmapBox::setValue(active ? 1.0f : 0.0f);
}
} // namespace Znt
