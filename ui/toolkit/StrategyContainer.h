#pragma once

#include "ui/toolkit/LayoutStrategies.h"

#include <cstring>

namespace Tolvane
{
/** A view container (Base: CViewContainer, CFrame or a named container) whose children are
    placed by a Strategy: the strategy hears of every child added, removed or resized. */
template <typename Strategy, typename Base>
class StrategyContainer : public Base
{
public:
    template <typename... Args>
    explicit StrategyContainer(Args&&... args) : Base(std::forward<Args>(args)...), strategy(this) {}

    [[nodiscard]] Strategy& getStrategy() noexcept { return strategy; }
    [[nodiscard]] const Strategy& getStrategy() const noexcept { return strategy; }

    /** The base's one-argument form lands here too (before = null: on top). */
    bool addView(Vgui::CView* view, Vgui::CView* before) override { return addPlaced(view, before); }
    bool addView(Vgui::CView* view) override { return addPlaced(view, nullptr); }
    bool addView(Vgui::CView* view, const Vgui::CRect& mouseableArea, bool mouseEnabled = true)
    {
        if (!addView(view))
            return false;
        view->setMouseEnabled(mouseEnabled);
        view->setMouseableArea(mouseableArea);
        return true;
    }

    bool removeView(Vgui::CView* view, bool withForget = true) override
    {
        if (view == nullptr)
            return false;
        // The container's own reference is the last one: the view goes with it.
        if (withForget && view->getNbReference() <= 1)
            strategy.viewDestroyed(view);
        else
            strategy.viewRemoved(view);
        const bool removed = Base::removeView(view, withForget);
        onLayoutChanged();
        return removed;
    }

    bool removeAll(bool withForget = true) override
    {
        strategy.allViewsRemoved();
        const bool r = Base::removeAll(withForget);
        onLayoutChanged();
        return r;
    }

    Vgui::CMessageResult notify(Vgui::CBaseObject* sender, const char* message) override
    {
        if (message != Vgui::kMsgViewSizeChanged && std::strcmp(message, Vgui::kMsgViewSizeChanged) != 0)
            return Base::notify(sender, message);
        // A size change inside a running layout starts no second one.
        if (relayoutOnSizeChange)
        {
            relayoutOnSizeChange = false;
            if (!strategy.layout(dynamic_cast<Vgui::CView*>(sender)))
                onLayoutFailed();
            onLayoutChanged();
            relayoutOnSizeChange = true;
        }
        return Vgui::kMessageNotified;
    }

    virtual void onLayoutFailed() {}
    virtual void onLayoutChanged() {}

    bool isTypeOf(const char* s) const override { return std::strcmp(s, "_containerClass") == 0 || Base::isTypeOf(s); }

protected:
    bool relayoutOnSizeChange = true;
    bool placing = false;
    Strategy strategy;

private:
    bool addPlaced(Vgui::CView* view, Vgui::CView* before)
    {
        if (view == nullptr)
            return false;
        if (placing)
            return Base::addView(view, before);
        placing = true;
        const bool added = Base::addView(view, before);
        if (added)
            strategy.placeView(view);
        placing = false;
        onLayoutChanged();
        return added;
    }
};
} // namespace Tolvane
