#include "ui/panels/CustomMidiLearnButton.h"

namespace Znt
{
CustomMidiLearnButton::CustomMidiLearnButton(const char* className) : CustomZntItem(className, -1) {}

Vgui::CView* CustomMidiLearnButton::init(const picojson::value& json, const std::string& name,
                                         const std::string& className, Tolvane::CustomPluginUI* owner)
{
    Vgui::CView* view = CustomZntItem::init(json, name, className, owner);
    registerMidiLearnEvents();
    return view;
}

void CustomMidiLearnButton::registerMidiLearnEvents()
{
    EngineItemHost* host = getEngineHost();
    if (host == nullptr)
        return;
    if (auto* learned = host->noteFilterMinNoteLearnedEvent())
        subscribe(*learned, [this](const std::string& text) { callHandler("whenMidiNoteFilterMinNoteLearned", text); });
    if (auto* learned = host->noteFilterMaxNoteLearnedEvent())
        subscribe(*learned, [this](const std::string& text) { callHandler("whenMidiNoteFilterMaxNoteLearned", text); });
}
} // namespace Znt
