#pragma once

#include "ui/panels/CustomButton.h"
#include "ui/panels/CustomDropDown.h"
#include "ui/panels/CustomFader.h"
#include "ui/panels/CustomKnob.h"
#include "ui/panels/CustomPanelItem.h"
#include "ui/panels/CustomTextBox.h"

namespace Tolvane
{
/** A script-made control item on a plain toolkit control, with the base members only: the
    item types whose own looks and members come with their own widgets (text boxes, knobs,
    faders, buttons, parameter displays) start from it, so scripts can already make,
    place, bind and drive them. */
class ScriptControlItem : public CustomPanelItemControl<Vgui::CControl>
{
public:
    /** new T(className, vstParameter). */
    ScriptControlItem(const char* className, std::int32_t tag);

    /** The base steps, then the class's rectangle ("position", "size"). */
    Vgui::CView* init(const picojson::value& json, const std::string& name, const std::string& className,
                      CustomPluginUI* owner) override;
    Vgui::CMouseEventResult onMouseDown(Vgui::CPoint& where, const Vgui::CButtonState& buttons) override;
    Vgui::CMouseEventResult onMouseMoved(Vgui::CPoint& where, const Vgui::CButtonState& buttons) override;
    Vgui::CMouseEventResult onMouseUp(Vgui::CPoint& where, const Vgui::CButtonState& buttons) override;
    /** Fills the rectangle with "backgroundColor" (none by default) and writes the class's
        "text" in its "font", "textColor" and "align". */
    void draw(Vgui::CDrawContext* context) override;
};
} // namespace Tolvane
