#include "ui/panels/CustomMouseObserver.h"

#include "engine/script/DukglueContextOwner.h"
#include "ui/panels/CustomPluginUI.h"

#include <stdexcept>

namespace Tolvane
{
CustomMouseObserver::CustomMouseObserver(CustomPluginUI* r, CustomPanelItem* item)
    : root(r), view(item != nullptr ? item->getView() : nullptr)
{
    if (root == nullptr)
        throw std::invalid_argument("MouseObserver needs a panel root");
    frame = root->getFrame();
    if (frame != nullptr)
        frame->registerMouseObserver(this);
    root->addObserver(this);
}

CustomMouseObserver::~CustomMouseObserver()
{
    if (frame != nullptr)
        frame->unregisterMouseObserver(this);
    if (root != nullptr)
        root->removeObserver(this);
}

void CustomMouseObserver::call(const char* name) noexcept
{
    duk_context* ctx = root != nullptr ? root->getHeap() : nullptr;
    if (ctx == nullptr)
        return;
    try
    {
        Znt::DukglueContextOwner::ContextEntry entry(ctx, name); // stopped at the owner's limits
        try
        {
            Znt::ScriptBinding::safeCallMethodWith<void>(
                ctx, [this](duk_context* c) { Znt::ScriptBinding::pushNativeObject(c, this); }, name);
            entry.setFailed(false);
        }
        catch (...)
        {
        }
    }
    catch (...)
    {
    }
}

void CustomMouseObserver::onMouseEntered(Vgui::CView* v, Vgui::CFrame*)
{
    if (v != nullptr && v == view)
        call("whenEnter");
}

void CustomMouseObserver::onMouseExited(Vgui::CView* v, Vgui::CFrame*)
{
    if (v != nullptr && v == view)
        call("whenLeave");
}

void CustomMouseObserver::forget() { delete this; }

void CustomMouseObserver::rootDestroyed() noexcept
{
    root = nullptr;
    delete this;
}
} // namespace Tolvane
