#include "ui/panels/PanelItems.h"

#include "platform/gui/CDrawContext.h"
#include "ui/panels/CustomPluginUI.h"
#include "ui/toolkit/SkinResources.h"

namespace Tolvane
{
ScriptControlItem::ScriptControlItem(const char* className, std::int32_t tag)
    : CustomPanelItemControl<Vgui::CControl>(Vgui::CRect(0, 0, 1, 1), nullptr, tag)
{
    setClassName(className != nullptr ? className : "");
    parameterTag = tag;
    baseParameter = tag; // "vstParameter" reads the constructor's tag before init
    markLoose();
}

Vgui::CView* ScriptControlItem::init(const picojson::value& json, const std::string& name,
                                     const std::string& className, CustomPluginUI* owner)
{
    CustomPanelItem::init(json, name, className, owner);
    // Edits of a control without a parameter still reach the root (and its gesture texts).
    if (owner != nullptr && getListener() == nullptr)
        setListener(owner);
    const Vgui::CRect r = getRect();
    setViewSize(r, false);
    setMouseableArea(r);
    return this;
}

Vgui::CMouseEventResult ScriptControlItem::onMouseDown(Vgui::CPoint& where, const Vgui::CButtonState& buttons)
{
    return CustomPanelItem::onMouseDown(where, buttons) ? Vgui::kMouseEventHandled : Vgui::kMouseEventNotHandled;
}

Vgui::CMouseEventResult ScriptControlItem::onMouseMoved(Vgui::CPoint& where, const Vgui::CButtonState& buttons)
{
    return CustomPanelItem::onMouseMoved(where, buttons) ? Vgui::kMouseEventHandled : Vgui::kMouseEventNotHandled;
}

Vgui::CMouseEventResult ScriptControlItem::onMouseUp(Vgui::CPoint& where, const Vgui::CButtonState& buttons)
{
    return CustomPanelItem::onMouseUp(where, buttons) ? Vgui::kMouseEventHandled : Vgui::kMouseEventNotHandled;
}

void ScriptControlItem::draw(Vgui::CDrawContext* context)
{
    const SkinVariant::Variant variant = getItemVariant();
    const Vgui::CColor colour = getVariantColor("backgroundColor", Vgui::kTransparentCColor, variant);
    if (colour.alpha != 0)
    {
        context->setFillColor(colour);
        context->drawRect(getViewSize(), Vgui::kDrawFilled);
    }
    const std::string text = getVariantString("text", variant);
    if (!text.empty())
    {
        CFontDescEx* font = getFont("font", GuiProperties::defaultFont());
        if (font != nullptr)
        {
            context->setFont(font);
            context->setFontColor(getVariantColor("textColor", Vgui::kWhiteCColor, variant));
            context->drawString(text, getViewSize(), getAlignment("align", Vgui::kCenterText));
            font->forget();
        }
    }
    setDirty(false);
}
} // namespace Tolvane
