#include "ui/panels/CustomXYPad.h"

#include "platform/gui/CDrawContext.h"
#include "ui/panels/CustomPluginUI.h"

#include <algorithm>
#include <cmath>

namespace Znt
{
namespace
{
bool onlyLeft(const Vgui::CButtonState& b) noexcept
{
    const std::int32_t all = Vgui::kLButton | Vgui::kMButton | Vgui::kRButton | Vgui::kButton4 | Vgui::kButton5;
    return (b.getButtonState() & all) == Vgui::kLButton;
}
double whole(double x) { return std::floor(x + 0.5); }
} // namespace

// Axes ----

CustomXYPad::FakeControl::FakeControl(CustomXYPad& p, Axis a, std::int32_t tag)
    : CControl(Vgui::CRect(0, 0, 0, 0), nullptr, tag), pad(p), axis(a)
{
}

void CustomXYPad::FakeControl::setValue(float v)
{
    setValueOnly(v);
    pad.placeHotSpot(axis, v);
}

void CustomXYPad::FakeControl::setValueOnly(float v)
{
    // NaN would pass a clamp: it reads as 0.
    CControl::setValue(std::isnan(v) ? 0.f : std::clamp(v, 0.f, 1.f));
}

// Pad ----

CustomXYPad::CustomXYPad(const char* className, std::int32_t xTag, std::int32_t yTag)
    : CustomZntItem(className), xControl(new FakeControl(*this, Axis::x, xTag)),
      yControl(new FakeControl(*this, Axis::y, yTag))
{
}

CustomXYPad::~CustomXYPad()
{
    if (Tolvane::CustomPluginUI* root = getOwner())
        for (FakeControl* c : {xControl, yControl})
            if (c->getTag() >= 0)
                root->rebindControl(c, c->getTag(), -1);
    xControl->forget();
    yControl->forget();
}

Vgui::CView* CustomXYPad::init(const picojson::value& json, const std::string& name, const std::string& className,
                               Tolvane::CustomPluginUI* owner)
{
    Vgui::CView* view = CustomContainer::init(json, name, className, owner);
    const Vgui::CPoint position = getPoint("activeRectangle.position", {0, 0});
    const Vgui::CPoint size = getPoint("activeRectangle.size", {1, 1});
    active = Vgui::CRect(position.x, position.y, position.x + size.x, position.y + size.y);
    flipY = getBool("flipY", false);
    mask = getBitmap("hotSpotMask", nullptr);
    maskAlpha = getFloat("hotSpotMaskAlpha", 1.f);
    if (owner != nullptr)
        for (FakeControl* c : {xControl, yControl})
            if (c->getTag() >= 0)
                owner->rebindControl(c, -1, c->getTag());
    return view;
}

Vgui::CView* CustomXYPad::heldHotSpot() const
{
    return hotSpotView != nullptr && isChild(hotSpotView) ? hotSpotView : nullptr;
}

void CustomXYPad::placeHotSpot(Axis axis, double v)
{
    Vgui::CView* spot = heldHotSpot();
    if (spot == nullptr || !std::isfinite(v))
        return;
    Vgui::CRect r = spot->getViewSize();
    if (axis == Axis::x)
    {
        const double centre = active.left + v * (active.right - active.left);
        r.moveTo(centre - 0.5 * r.getWidth(), r.top);
    }
    else
    {
        const double centre = active.top + (flipY ? 1.0 - v : v) * (active.bottom - active.top);
        r.moveTo(r.left, centre - 0.5 * r.getHeight());
    }
    r = Vgui::CRect(whole(r.left), whole(r.top), whole(r.right), whole(r.bottom));
    spot->setViewSize(r, true);
    spot->setMouseableArea(r);
    spot->invalid();
    setDirty(true);
}

Vgui::CMouseEventResult CustomXYPad::onMouseDown(Vgui::CPoint& where, const Vgui::CButtonState& buttons)
{
    if (heldHotSpot() == nullptr || !onlyLeft(buttons))
        return Vgui::kMouseEventNotHandled;
    xControl->beginEdit();
    yControl->beginEdit();
    return onMouseMoved(where, buttons);
}

Vgui::CMouseEventResult CustomXYPad::onMouseMoved(Vgui::CPoint& where, const Vgui::CButtonState& buttons)
{
    if (heldHotSpot() != nullptr && onlyLeft(buttons))
        dragTo(where);
    return Vgui::kMouseEventHandled;
}

Vgui::CMouseEventResult CustomXYPad::onMouseUp(Vgui::CPoint&, const Vgui::CButtonState&)
{
    xControl->endEdit();
    yControl->endEdit();
    return Vgui::kMouseEventHandled;
}

void CustomXYPad::dragTo(const Vgui::CPoint& where)
{
    const Vgui::CRect& view = getViewSize();
    const double px = std::clamp(where.x - view.left, active.left, std::max(active.left, active.right));
    const double py = std::clamp(where.y - view.top, active.top, std::max(active.top, active.bottom));
    const double w = active.right - active.left, h = active.bottom - active.top;
    // An active rectangle without width (or height) has no position on that axis: the value
    // stays, and no division by zero reaches a parameter.
    const auto step = [this](FakeControl& c, double v) {
        c.setValueOnly(static_cast<float>(v));
        if (Vgui::IControlListener* l = c.getListener())
            l->valueChanged(&c);
    };
    if (w > 0)
        step(*xControl, (px - active.left) / w);
    if (h > 0)
    {
        const double y = (py - active.top) / h;
        step(*yControl, flipY ? 1.0 - y : y);
    }
    Tolvane::CustomPluginUI* root = getOwner();
    for (FakeControl* c : {xControl, yControl})
        if (c->getTag() >= 0 && root != nullptr)
        {
            const float taken = root->getHostValue(c->getTag());
            c->setValueOnly(taken);
            placeHotSpot(c == xControl ? Axis::x : Axis::y, taken);
        }
    callHandler("whenChanged", static_cast<double>(xControl->getValue()), static_cast<double>(yControl->getValue()));
    invalid();
}

void CustomXYPad::drawBackgroundRect(Vgui::CDrawContext* context, const Vgui::CRect&)
{
    const Vgui::CRect whole(0, 0, getWidth(), getHeight());
    const double x = xControl->getValue(), y = yControl->getValue();
    const double corner[4][2] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}};
    for (std::size_t i = 0; i < corners.size(); ++i)
        if (corners[i] != nullptr)
        {
            const double dx = x - corner[i][0], dy = y - corner[i][1];
            const auto alpha = static_cast<float>(1.0 - std::min(dx * dx + dy * dy, 1.0));
            context->drawBitmap(*corners[i], whole, {0, 0}, alpha);
        }
    if (const Vgui::CView* spot = heldHotSpot(); spot != nullptr && mask != nullptr)
    {
        const Vgui::CRect& r = spot->getViewSize();
        const Vgui::CPoint offset(mask->getWidth() / 2 - (r.left + r.right) / 2, mask->getHeight() / 2 - (r.top + r.bottom) / 2);
        context->drawBitmap(*mask, whole, offset, maskAlpha);
    }
}

void CustomXYPad::setHotSpot(Tolvane::CustomPanelItem* item)
{
    if (item == nullptr || item->getView() == nullptr)
        return;
    addItemView(item);
    hotSpotItem = item;
    hotSpotView = item->getView();
    placeHotSpot(Axis::x, xControl->getValue());
    placeHotSpot(Axis::y, yControl->getValue());
}

Tolvane::CustomPanelItem* CustomXYPad::getHotSpot() const { return heldHotSpot() != nullptr ? hotSpotItem : nullptr; }

void CustomXYPad::addVertex(Tolvane::CustomPanelItem* item)
{
    if (item == nullptr || item->getView() == nullptr)
        return;
    addItemView(item);
    vertices.push_back(item->getView());
}

void CustomXYPad::removeVertex(Tolvane::CustomPanelItem* item)
{
    Vgui::CView* view = item != nullptr ? item->getView() : nullptr;
    if (view == nullptr)
        return;
    // The hot spot's view goes with it: the pad must not keep a view it no longer holds.
    if (view == hotSpotView)
    {
        hotSpotView = nullptr;
        hotSpotItem = nullptr;
    }
    vertices.erase(std::remove(vertices.begin(), vertices.end(), view), vertices.end());
    removeItemView(item);
}

void CustomXYPad::setBitmap(std::int32_t index, const std::string& key)
{
    // Only the four corners exist: another index would write past them.
    if (index < 0 || index >= static_cast<std::int32_t>(corners.size()))
        return;
    corners[static_cast<std::size_t>(index)] = Tolvane::GuiProperties::instance()->getBitmap(key, nullptr);
    invalid();
}
} // namespace Znt
