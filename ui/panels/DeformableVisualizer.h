#pragma once

#include "ui/panels/CurveDisplayer.h"
#include "ui/panels/CustomPanelItem.h"

#include <algorithm>
#include <memory>

namespace Tolvane
{
/** The view class under a script item control (whose item base has mouse members of the same
    names), so the mouse events can be handed to the view's own handling. */
template <typename B>
struct ViewOfControl
{
    using type = B;
};
template <typename T>
struct ViewOfControl<CustomPanelItemControl<T>>
{
    using type = T;
};

/** The top layer of the curve displays: keeps the persistence image sized to the view while it
    is attached, and lets a plain left drag bend the curve through a deformer that a subclass
    makes on the press (createDeformer; none by default). A press for which no deformer is made
    goes to the active-area handles of Base, as do the other buttons. Base is a script item
    control over a curve displayer with an active area (CustomPanelItemControl, which already
    calls "whenAttached" and "whenRemoved"). GUI thread. */
template <typename Base>
class DeformableVisualizer : public Base
{
public:
    using Base::Base;
    using Deformer = ICurveDisplayer::Deformer;
    using View = typename ViewOfControl<Base>::type;

    /** The persistence amount (0: no trail). The old image goes; a new one of the view's size
        comes when the amount is not 0. */
    void setPersistenceAmount(float amount)
    {
        this->persistenceAmount = amount;
        remakePersistenceImage();
    }
    [[nodiscard]] float getPersistenceAmount() const noexcept { return this->persistenceAmount; }
    [[nodiscard]] bool hasPersistenceImage() const noexcept { return static_cast<bool>(this->persistence); }

    [[nodiscard]] bool isDeforming() const noexcept { return deforming && deformer != nullptr; }
    [[nodiscard]] Deformer* getDeformer() const noexcept { return deformer.get(); }

    /** The curve at x, through the deformer while a drag bends it. */
    float getSample(float x) override
    {
        if (!isDeforming())
            return Base::getSample(x);
        return deformer->apply([this](float p) { return Base::getSample(p); }, x);
    }

    bool attached(Vgui::CView* parent) override
    {
        remakePersistenceImage();
        return Base::attached(parent);
    }
    /** Also drops a drag in progress: its deformer goes uncommitted. */
    bool removed(Vgui::CView* parent) override
    {
        endDrag(false);
        this->setPersistence({}, this->persistenceAmount);
        return Base::removed(parent);
    }

    // Mouse ----
    Vgui::CMouseEventResult onMouseDown(Vgui::CPoint& where, const Vgui::CButtonState& buttons) override
    {
        if (!View::isPlainLeftButton(buttons))
            return View::onMouseDown(where, buttons);
        endDrag(false);
        const Vgui::CPoint p = curvePoint(where);
        deformer = createDeformer(static_cast<float>(p.x), static_cast<float>(p.y));
        if (deformer == nullptr)
            return View::onMouseDown(where, buttons);
        deforming = true;
        deformer->start(static_cast<float>(p.x), static_cast<float>(p.y));
        return Vgui::kMouseEventHandled;
    }
    Vgui::CMouseEventResult onMouseMoved(Vgui::CPoint& where, const Vgui::CButtonState& buttons) override
    {
        if (!isDeforming() || !View::isPlainLeftButton(buttons))
            return View::onMouseMoved(where, buttons);
        const Vgui::CPoint p = curvePoint(where);
        deformer->move(static_cast<float>(p.x), static_cast<float>(p.y));
        this->invalidateBuffer();
        return Vgui::kMouseEventHandled;
    }
    Vgui::CMouseEventResult onMouseUp(Vgui::CPoint& where, const Vgui::CButtonState& buttons) override
    {
        if (!isDeforming() || !View::isPlainLeftButton(buttons))
            return View::onMouseUp(where, buttons);
        endDrag(true);
        return Vgui::kMouseEventHandled;
    }

protected:
    /** The deformer of a drag starting at (x 0..1, y -1..1); null for none. */
    virtual std::unique_ptr<Deformer> createDeformer(float x, float y)
    {
        (void)x;
        (void)y;
        return nullptr;
    }
    /** The drag ended with the button's release: the last chance to keep what it did. */
    virtual void commitDeformer(Deformer& d) { (void)d; }

private:
    /** The pointer (parent coordinates) in curve coordinates: x 0..1, y a value within -1..1. */
    Vgui::CPoint curvePoint(const Vgui::CPoint& where)
    {
        const Vgui::CRect view = this->getViewSize();
        const double x = std::clamp(static_cast<double>(this->xToValue(true, where.x - view.left)), 0.0, 1.0);
        const double y = std::clamp(static_cast<double>(this->yToValue(true, where.y - view.top)), -1.0, 1.0);
        return {x, y};
    }
    void endDrag(bool commit)
    {
        if (deformer == nullptr)
            return;
        if (commit && deforming)
            commitDeformer(*deformer);
        deforming = false;
        deformer.reset();
        this->invalidateBuffer();
    }
    void remakePersistenceImage() { this->makeBlankPersistence(this->persistenceAmount); }

    std::unique_ptr<Deformer> deformer;
    bool deforming = false;
};
} // namespace Tolvane
