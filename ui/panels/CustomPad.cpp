#include "ui/panels/CustomPad.h"

namespace Znt
{
namespace
{
/** Of the left, middle, right, fourth and fifth buttons, only the left one. */
bool onlyLeft(const Vgui::CButtonState& b) noexcept
{
    const std::int32_t all = Vgui::kLButton | Vgui::kMButton | Vgui::kRButton | Vgui::kButton4 | Vgui::kButton5;
    return (b.getButtonState() & all) == Vgui::kLButton;
}
} // namespace

CustomPad::CustomPad(const char* className) : CustomZntItem(className) {}

Vgui::CView* CustomPad::init(const picojson::value& json, const std::string& name, const std::string& className,
                             Tolvane::CustomPluginUI* owner)
{
    Vgui::CView* view = CustomContainer::init(json, name, className, owner);
    unsubscribeAll();
    if (EngineItemHost* host = getEngineHost())
        if (auto* learned = host->padLearnedEvent())
            subscribe(*learned, [this](const std::string& pad) { onPadLearned(pad); });
    return view;
}

Tolvane::SkinVariant::Variant CustomPad::getItemVariant() const
{
    return pressed ? &Tolvane::VARIANT_SELECTED : CustomContainer::getItemVariant();
}

Vgui::CMouseEventResult CustomPad::onMouseDown(Vgui::CPoint&, const Vgui::CButtonState& buttons)
{
    if (!onlyLeft(buttons))
        return Vgui::kMouseEventNotHandled;
    pressed = true;
    activeAlpha = 1.f;
    invalid();
    callHandler("whenSet");
    return Vgui::kMouseEventHandled;
}

Vgui::CMouseEventResult CustomPad::onMouseMoved(Vgui::CPoint&, const Vgui::CButtonState&)
{
    return Vgui::kMouseEventHandled;
}

Vgui::CMouseEventResult CustomPad::onMouseUp(Vgui::CPoint&, const Vgui::CButtonState& buttons)
{
    if (!onlyLeft(buttons))
        return Vgui::kMouseEventNotHandled;
    pressed = false;
    activeAlpha = 0.f;
    invalid();
    callHandler("whenUnset");
    return Vgui::kMouseEventHandled;
}

void CustomPad::drawBackgroundRect(Vgui::CDrawContext* context, const Vgui::CRect& rect)
{
    CustomContainer::drawBackgroundRect(context, rect);
    if (activeAlpha != 0.f && activeBitmap != nullptr)
        drawBitmap(context, activeBitmap, activeAlpha);
}

void CustomPad::onPadLearned(const std::string& name)
{
    if (name == internalPad)
        callHandler("whenPadLearned");
}

void CustomPad::setActiveBackground(const std::string& key)
{
    activeBackground = key;
    activeBitmap = getBitmap(key, nullptr);
    invalid();
}
} // namespace Znt
