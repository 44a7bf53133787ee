#include "ui/toolkit/SkinnedViews.h"

#include "platform/gui/CDrawContext.h"

namespace Tolvane
{
SkinnedBox::SkinnedBox(const Vgui::CRect& s, std::string cls) : CViewContainer(s), className(std::move(cls))
{
    plain.read(className, &VARIANT_NONE);
    selected.read(className, &VARIANT_SELECTED);
    plainBackground = GuiProperties::templatedColor(className, "backgroundColor", Vgui::kTransparentCColor);
    selectedBackground = GuiProperties::templatedColor(className, "backgroundColor.selected", plainBackground);
    setBackgroundColor(plainBackground);
}

void SkinnedBox::setValue(float v)
{
    if (v == value)
        return;
    value = v;
    setBackgroundColor(value >= 0.5f ? selectedBackground : plainBackground);
    invalid();
}

const IBorderDrawer::BorderValues* SkinnedBox::getBorderProperties() const
{
    return value >= 0.5f ? &selected : &plain;
}

void SkinnedBox::drawRect(Vgui::CDrawContext* context, const Vgui::CRect& updateRect)
{
    CViewContainer::drawRect(context, updateRect);
    Vgui::CGraphicsTransform t;
    t.translate(size.left, size.top);
    context->pushTransform(t);
    drawBorder(context, Vgui::CRect(0, 0, size.getWidth(), size.getHeight()));
    context->popTransform();
}

Vgui::CMouseEventResult SkinnedBox::onMouseDown(Vgui::CPoint& where, const Vgui::CButtonState& buttons)
{
    const auto r = CViewContainer::onMouseDown(where, buttons);
    if (r != Vgui::kMouseEventNotImplemented)
        return r;
    if (!buttons.isLeftButton())
        return Vgui::kMouseEventNotHandled;
    setValue(value >= 0.5f ? 0.f : 1.f);
    return Vgui::kMouseDownEventHandledButDontNeedMovedOrUpEvents;
}

SkinnedLabel::SkinnedLabel(const Vgui::CRect& s, const std::string& cls, std::string t, const std::string& fontSpec)
    : CView(s), text(std::move(t))
{
    auto* store = GuiProperties::instance();
    const std::string spec = !fontSpec.empty() ? fontSpec : GuiProperties::templatedString(cls, "font", "arial-12");
    font = store->fontFromSpec(spec);
    colour = GuiProperties::templatedColor(cls, "textColor", Vgui::kBlackCColor);
    align = SkinValues::parseAlignment(GuiProperties::templatedString(cls, "align", "left"));
}

SkinnedLabel::~SkinnedLabel()
{
    if (font != nullptr)
        font->forget();
}

void SkinnedLabel::draw(Vgui::CDrawContext* context)
{
    if (font != nullptr)
        context->setFont(font);
    context->setFontColor(colour);
    context->drawString(text, size, align, true);
    setDirty(false);
}

SkinnedScrollView::SkinnedScrollView(const Vgui::CRect& s, const Vgui::CRect& c, const std::string& cls)
    : CScrollView(s, c, kHorizontalScrollbar | kVerticalScrollbar | kDontDrawFrame,
                  GuiProperties::instance()->getInt(cls, "scrollbarWidth", GuiProperties::instance()->getInt("scrollbarWidth", 10)))
{
    drawer.loadProperties(cls);
    setScrollbarDrawer(&drawer);
    setBackgroundColor(GuiProperties::templatedColor(cls, "backgroundColor", Vgui::kTransparentCColor));
}
} // namespace Tolvane
