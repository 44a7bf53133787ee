#pragma once

#include "platform/gui/CFrame.h"
#include "engine/script/ScriptBinding.h"

namespace Tolvane
{
class CustomPanelItem;
class CustomPluginUI;

/** "MouseObserver": tells its script object "whenEnter" and "whenLeave" when the pointer
    enters or leaves the observed view itself. Registered with the root's frame from new until
    "forget"; the root forgets every observer made on it when it dies, so none outlives it. */
class CustomMouseObserver : public Vgui::IMouseObserver, public Znt::ScriptBinding::DetachOnFree
{
public:
    /** new MouseObserver(root, item); a null root is refused (std::invalid_argument). */
    CustomMouseObserver(CustomPluginUI* root, CustomPanelItem* item);
    ~CustomMouseObserver() override;

    void onMouseEntered(Vgui::CView* view, Vgui::CFrame* frame) override;
    void onMouseExited(Vgui::CView* view, Vgui::CFrame* frame) override;
    /** Leaves the frame's list, detaches the script object and frees the observer. */
    void forget();
    /** The root is going: leave the frame, detach and free (the root calls it). */
    void rootDestroyed() noexcept;

private:
    void call(const char* name) noexcept;

    CustomPluginUI* root;
    Vgui::CView* view;
    Vgui::CFrame* frame = nullptr;
};
} // namespace Tolvane
