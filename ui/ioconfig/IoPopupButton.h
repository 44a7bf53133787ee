#pragma once

#include "ui/ioconfig/BitmapKickButton.h"
#include "ui/ioconfig/IoConfigClassNames.h"

#include "kernel/Json.h"

namespace Tolvane
{
class VstPlugin;
}

namespace Znt
{
class FrontEndHost;

/** The editor's way into the configuration panel: its release opens the panel as the frame's
    modal view; the right button alone pops up "Reset Audio Engine", which sends the host its
    own configuration back. Editor thread only. */
class IoPopupButton
    : public Tolvane::WidgetWithMenu<Tolvane::BitmapKickButton<&ioPopupButtonClassName>, std::int32_t,
                                     Tolvane::TreeStructureWithData<std::int32_t>>
{
public:
    explicit IoPopupButton(Tolvane::VstPlugin* plugin);

    /** The right button alone opens the menu; the left alone presses; anything else is not
        handled. */
    Vgui::CMouseEventResult onMouseDown(Vgui::CPoint& where, const Vgui::CButtonState& buttons) override;
    /** The release opens the panel. */
    void setPressed(bool pressed) override;

    /** The right button alone (among the five mouse buttons). */
    [[nodiscard]] bool isMenuTrigger(const Vgui::CPoint& where, const Vgui::CButtonState& buttons) override;
    void fillMenu(Tolvane::TreeStructureWithData<std::int32_t>& tree) override;
    /** "Reset Audio Engine". */
    void onItemSelected(const std::int32_t& data, const std::string& title) override;

    /** The host's configuration ('znt4'), an empty object without an answer. */
    [[nodiscard]] picojson::value queryConfiguration() const;

    /** Lets the front-end editor create this button for an engine that is a Tolvane::VstPlugin
        (a host answering "isZntHost"). Call once before editors open. */
    static void registerWithFrontEnd();

private:
    Tolvane::VstPlugin* plugin;
};
} // namespace Znt
