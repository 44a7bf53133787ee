#include "ui/ioconfig/IoPopupButton.h"

#include "kernel/VstPlugin.h"
#include "platform/gui/CFrame.h"
#include "ui/ioconfig/IoConfigPanel.h"
#include "ui/ioconfig/IoConfigQuery.h"
#include "ui/panels/FrontEnd.h"

namespace Znt
{
IoPopupButton::IoPopupButton(Tolvane::VstPlugin* p) : WidgetWithMenu(2, nullptr, -1), plugin(p) {}

Vgui::CMouseEventResult IoPopupButton::onMouseDown(Vgui::CPoint& where, const Vgui::CButtonState& buttons)
{
    if (isMenuTrigger(where, buttons))
        return showMenu(where, buttons);
    return BitmapKickButton::onMouseDown(where, buttons);
}

bool IoPopupButton::isMenuTrigger(const Vgui::CPoint&, const Vgui::CButtonState& buttons)
{
    return (buttons.getButtonState() & Tolvane::mouseButtonsMask) == Vgui::kRButton;
}

void IoPopupButton::setPressed(bool pressed)
{
    BitmapKickButton::setPressed(pressed);
    if (pressed)
        return;
    Vgui::CFrame* frame = Vgui::CView::getFrame();
    if (frame == nullptr)
        return;
    auto* panel = new IoConfigPanel(plugin, queryConfiguration());
    // The frame keeps the panel from here; taken off, the panel drops this reference itself.
    if (!frame->setModalView(panel))
        panel->forget();
}

void IoPopupButton::fillMenu(Tolvane::TreeStructureWithData<std::int32_t>& tree)
{
    tree.addItem("Reset Audio Engine", 0);
}

void IoPopupButton::onItemSelected(const std::int32_t&, const std::string&)
{
    IoConfigQuery::apply(plugin, queryConfiguration());
}

picojson::value IoPopupButton::queryConfiguration() const
{
    picojson::value configuration(picojson::object{});
    IoConfigQuery::read(plugin, IoConfigQuery::configuration, configuration);
    return configuration;
}

void IoPopupButton::registerWithFrontEnd()
{
    FrontEndEditor::setConfigurationButtonFactory([](FrontEndHost* engine) -> Vgui::CView* {
        Tolvane::VstPlugin* plugin = engine != nullptr ? engine->getVstPlugin() : nullptr;
        if (plugin == nullptr)
            plugin = dynamic_cast<Tolvane::VstPlugin*>(engine);
        return plugin != nullptr ? new IoPopupButton(plugin) : nullptr;
    });
}
} // namespace Znt
