#include "ui/toolkit/VstEditor.h"

#include "kernel/LocalEvents.h"
#include "kernel/PluginDescription.h"
#include "platform/gui/ModalGuard.h"
#include "ui/toolkit/GuiProperties.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <utility>

namespace Tolvane
{
namespace
{
/** Opens frames headless: no window, the frame's own dispatch only. */
class HeadlessAttacher : public VstEditor::IWindowAttacher
{
public:
    bool attach(Vgui::CFrame* frame, void*) override { return frame->open(); }
    void detach(Vgui::CFrame* frame) override { frame->close(); }
};

HeadlessAttacher headlessAttacher;
VstEditor::IWindowAttacher* windowAttacher = &headlessAttacher;

/** The editor rectangle holds 16-bit coordinates. */
VstInt16 editorCoord(double v) { return static_cast<VstInt16>(std::clamp(std::trunc(v), 0.0, 32767.0)); }
} // namespace

VstEditor::IWindowAttacher* VstEditor::setWindowAttacher(IWindowAttacher* attacher) noexcept
{
    return std::exchange(windowAttacher, attacher != nullptr ? attacher : &headlessAttacher);
}

// Editor ----

VstEditor::VstEditor(VstPlugin* p) : AEffEditor(p), plugin(p)
{
    if (plugin != nullptr && plugin->getEventsHub() != nullptr)
        busySubscription = plugin->getEventsHub()->stateBusy.subscribe([this](bool busy) { onBusy(busy); });
    if (plugin != nullptr)
    {
        std::string skin = plugin->getPluginDataPath("");
        if (!skin.empty() && skin.back() != '/')
            skin += "/";
        skin += "skin";
        std::error_code ec;
        if (std::filesystem::exists(std::filesystem::symlink_status(skin, ec)))
            GuiProperties::setSkinFolder(skin);
    }
    sizeFromDescription();
}

VstEditor::~VstEditor()
{
    inactive = true;
    if (isOpen())
        close();
    busySubscription.unsubscribe();
}

void VstEditor::sizeFromDescription()
{
    const PluginDescription* d = plugin != nullptr ? plugin->getPluginDescription() : nullptr;
    const double width = d != nullptr ? d->getEditorWidth() : 100;
    const double height = d != nullptr ? d->getEditorHeight() : 100;
    minimumWidth = d != nullptr ? d->getEditorMinWidth() : width;
    minimumHeight = d != nullptr ? d->getEditorMinHeight() : height;
    const float scale = GuiProperties::getScale();
    rect.top = 0;
    rect.left = 0;
    rect.right = editorCoord(scale * static_cast<float>(width));
    rect.bottom = editorCoord(scale * static_cast<float>(height));
}

bool VstEditor::getRect(ERect** r) { return AEffEditor::getRect(r); }

bool VstEditor::open(void* parentWindow)
{
    AEffEditor::open(parentWindow);
    VstEditorFrame* f = createFrame(Vgui::CRect(0, 0, rect.right, rect.bottom), plugin);
    if (f == nullptr)
    {
        close();
        return false;
    }
    f->setEditor(this);
    if (!windowAttacher->attach(f, parentWindow))
    {
        f->forget();
        close();
        return false;
    }
    frame = f;
    inactive = false;
    return true;
}

void VstEditor::close()
{
    if (isOpen())
    {
        AEffEditor::close();
        if (frame != nullptr)
        {
            while (frame->getModalView() != nullptr)
                frame->setModalView(nullptr);
            windowAttacher->detach(frame);
            frame->setEditor(nullptr);
            std::exchange(frame, nullptr)->forget();
        }
        resizePending = false;
        sizeFromDescription();
    }
    inactive = true;
}

void VstEditor::saveState() { storeState(state); }

void VstEditor::restoreState() { loadState(state); }

void VstEditor::storeState(picojson::value& s)
{
    if (!s.is<picojson::object>())
        s = picojson::value(picojson::object{});
    if (plugin != nullptr && plugin->getEventsHub() != nullptr && plugin->getEventsHub()->saveEditorState.isEnabled())
        plugin->getEventsHub()->saveEditorState.fire(s);
    if (!s.is<picojson::object>()) // a subscriber replaced the object
        s = picojson::value(picojson::object{});
    auto& o = s.get<picojson::object>();
    // The size shown now: the frame's, which also follows a size the host chose for the window
    // (takeWindowSize), where the editor rectangle holds only the sizes the editor asked for.
    const auto width = frame != nullptr ? editorCoord(frame->getWidth()) : rect.right;
    const auto height = frame != nullptr ? editorCoord(frame->getHeight()) : rect.bottom;
    o["editorWidth"] = picojson::value(static_cast<std::int64_t>(width));
    o["editorHeight"] = picojson::value(static_cast<std::int64_t>(height));
}

void VstEditor::loadState(const picojson::value& value)
{
    if (plugin != nullptr && plugin->getEventsHub() != nullptr && plugin->getEventsHub()->restoreEditorState.isEnabled())
        plugin->getEventsHub()->restoreEditorState.fire(value);
    if (!value.is<picojson::object>() || frame == nullptr)
        return;
    const auto& o = value.get<picojson::object>();
    const auto w = o.find("editorWidth");
    if (w == o.end() || !w->second.is<std::int64_t>())
        return;
    const auto h = o.find("editorHeight");
    const std::int64_t height = h != o.end() && h->second.is<std::int64_t>() ? h->second.get<std::int64_t>() : 0;
    // Bounded: the editor rectangle is 16-bit.
    const auto clampSize = [](std::int64_t v) { return static_cast<double>(std::clamp<std::int64_t>(v, 0, 32767)); };
    frame->setViewSize(Vgui::CRect(0, 0, clampSize(w->second.get<std::int64_t>()), clampSize(height)), false);
}

void VstEditor::requestSize(const Vgui::CRect& r)
{
    rect.top = 0;
    rect.left = 0;
    rect.right = editorCoord(std::max(r.getWidth(), minimumWidth));
    rect.bottom = editorCoord(std::max(r.getHeight(), minimumHeight));
    resizePending = true;
}

void VstEditor::idle()
{
    // A modal dialog's own message loop can call idle from inside a handler: wait for its end.
    if (Vgui::ModalSession::isModalInProgress())
        return;
    if (frame != nullptr)
        frame->idle();
    if (!resizePending)
        return;
    resizePending = false;
    const int width = rect.right - rect.left;
    const int height = rect.bottom - rect.top;
    if (frame != nullptr)
    {
        frame->applySize(width, height);
        frame->invalid();
    }
    if (plugin != nullptr)
        plugin->sizeWindow(width, height);
}

void VstEditor::valueChanged(Vgui::CControl* control)
{
    if (control == nullptr || plugin == nullptr)
        return;
    // Scripts and skins choose tags freely: only the plug-in's own parameters are automated.
    const std::int32_t tag = control->getTag();
    if (tag < 0 || tag >= plugin->getNumParams())
        return;
    plugin->setParameterAutomated(tag, control->getValue());
}

bool VstEditor::beforeSizeChange(const Vgui::CRect& newSize, const Vgui::CRect& oldSize)
{
    (void)oldSize;
    if (plugin != nullptr && plugin->canHostDo("sizeWindow") != 0)
        plugin->sizeWindow(static_cast<VstInt32>(newSize.getWidth()), static_cast<VstInt32>(newSize.getHeight()));
    return true;
}

VstEditor::VstEditorFrame* VstEditor::createFrame(const Vgui::CRect& r, VstPlugin* effect)
{
    return new VstEditorFrame(r, effect);
}

void VstEditor::onBusy(bool busy)
{
    if (!isOpen() || frame == nullptr)
        return;
    frame->setCursor(Vgui::kCursorDefault);
    if (busy)
        frame->setCursor(Vgui::kCursorWait);
}

// Frame ----

VstEditor::VstEditorFrame::VstEditorFrame(const Vgui::CRect& size, VstPlugin* e)
    : StrategyContainer(size), obscurer(new ModalObscurer(size)), effect(e)
{
    setTransparency(true);
    setBackground(GuiProperties::instance()->getBitmap("Frame", "background", nullptr));
}

VstEditor::VstEditorFrame::~VstEditorFrame()
{
    if (obscurer->isAttached())
        Vgui::CFrame::removeView(obscurer, true);
    obscurer->forget();
    for (Vgui::CView* v : modalStack)
        v->forget();
    modalStack.clear();
}

void VstEditor::VstEditorFrame::setViewSize(const Vgui::CRect& r, bool invalid)
{
    (void)invalid;
    Vgui::CRect o = r;
    const double minW = editor != nullptr ? editor->getMinimumWidth() : 0;
    const double minH = editor != nullptr ? editor->getMinimumHeight() : 0;
    o.setWidth(std::max(o.getWidth(), minW));
    o.setHeight(std::max(o.getHeight(), minH));
    obscurer->setViewSize(o, true);
    obscurer->setMouseableArea(o);
    if (editor != nullptr)
        editor->requestSize(r);
}

bool VstEditor::VstEditorFrame::applySize(Vgui::CCoord width, Vgui::CCoord height)
{
    const Vgui::CRect old = getViewSize();
    if (old.getWidth() == width && old.getHeight() == height)
        return true;
    Vgui::CRect next = old;
    next.setWidth(width);
    next.setHeight(height);
    if (editor != nullptr && !editor->beforeSizeChange(next, old))
        return false;
    Vgui::CFrame::setSize(width, height);
    strategy.layout(this);
    if (editor != nullptr)
        editor->frameSizeChanged();
    return true;
}

void VstEditor::VstEditorFrame::takeWindowSize(Vgui::CCoord width, Vgui::CCoord height)
{
    if (width <= 0 || height <= 0 || (getWidth() == width && getHeight() == height))
        return;
    Vgui::CFrame::setSize(width, height);
    const Vgui::CRect whole(0, 0, width, height);
    obscurer->setViewSize(whole, true);
    obscurer->setMouseableArea(whole);
    if (Vgui::CView* modal = getModalView())
    {
        Vgui::CRect r = modal->getViewSize();
        r.centerInside(whole);
        modal->setViewSize(r, true);
        modal->setMouseableArea(r);
    }
    strategy.layout(this);
    if (editor != nullptr)
        editor->frameSizeChanged();
    invalid();
}

bool VstEditor::VstEditorFrame::setModalView(Vgui::CView* view)
{
    if (view != nullptr)
    {
        if (view->getParentView() != nullptr)
            return false;
        if (auto it = std::find(modalStack.begin(), modalStack.end(), view); it != modalStack.end())
        {
            modalStack.erase(it);
            view->forget();
        }
        view->remember();
        modalStack.push_back(view);
        assignModalView(view);
    }
    else
    {
        Vgui::CView* top = getModalView();
        if (top == nullptr)
            return true;
        removeView(top, true); // the frame's child reference; the stack's keeps it alive
        if (!modalStack.empty() && modalStack.back() == top)
        {
            modalStack.pop_back();
            top->forget();
        }
        assignModalView(modalStack.empty() ? nullptr : modalStack.back());
    }

    Vgui::CView* modal = getModalView();
    if (modal == nullptr)
    {
        if (obscurer->isAttached())
            removeView(obscurer, true); // drops the frame's child reference only
        platformOnMouseMoved(getCurrentMouseLocation(), getCurrentMouseButtons());
        return true;
    }
    Vgui::CRect r = modal->getViewSize();
    r.centerInside(Vgui::CRect(0, 0, getWidth(), getHeight()));
    modal->setViewSize(r, true);
    modal->setMouseableArea(r);
    if (!obscurer->isAttached())
    {
        obscurer->remember();
        addView(obscurer);
    }
    if (modal->isAttached())
        return false; // brought back by a pop: still shown, still modal
    modal->remember();
    const bool added = addView(modal);
    if (!added)
    {
        modal->forget();
        return false;
    }
    clearViewsUnderMouse();
    Vgui::CView* focus = nullptr;
    if (auto* c = modal->asViewContainer())
    {
        for (Vgui::CView* child : c->getChildren())
            if (child->wantsFocus())
            {
                focus = child;
                break;
            }
    }
    else if (modal->wantsFocus())
        focus = modal;
    setFocusView(focus);
    return true;
}

Vgui::CMouseEventResult VstEditor::VstEditorFrame::onMouseDown(Vgui::CPoint& where, const Vgui::CButtonState& buttons)
{
    if (getMouseDownView() != nullptr)
        return Vgui::kMouseDownEventHandledButDontNeedMovedOrUpEvents;
    return StrategyContainer::onMouseDown(where, buttons);
}

Vgui::CMouseEventResult VstEditor::VstEditorFrame::platformOnMouseDown(Vgui::CPoint where, const Vgui::CButtonState& buttons)
{
    const std::int32_t b = buttons.getButtonState();
    if ((b & Vgui::kLButton) != 0 && (b & Vgui::kControl) != 0)
        return StrategyContainer::platformOnMouseDown(where, (b & ~(Vgui::kLButton | Vgui::kRButton | Vgui::kControl)) | Vgui::kRButton);
    return StrategyContainer::platformOnMouseDown(where, buttons);
}
} // namespace Tolvane
