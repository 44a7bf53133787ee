#pragma once

#include "platform/gui/CViewContainer.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Vgui
{
class Animator;
class CBitmap;
class IDataPackage;

/** Sees keys before the focus view. */
class IKeyboardHook
{
public:
    virtual ~IKeyboardHook() = default;
    /** -1 when not handled; anything else stops the key. */
    virtual std::int32_t onKeyDown(std::int32_t key, std::int32_t modifiers, CFrame* frame) = 0;
};

/** Told when the pointer enters or leaves a view, and of every mouse-down in the frame. */
class IMouseObserver
{
public:
    virtual ~IMouseObserver() = default;
    virtual void onMouseEntered(CView* view, CFrame* frame) = 0;
    virtual void onMouseExited(CView* view, CFrame* frame) = 0;
    /** kMouseEventHandled stops the event before it reaches the views. */
    virtual CMouseEventResult onMouseDown(CFrame* frame, const CPoint& where, const CButtonState& buttons)
    {
        (void)frame; (void)where; (void)buttons;
        return kMouseEventNotHandled;
    }
};

/** Clipboard, mouse position and cursor: platform services behind one interface, with a
    headless stub (an in-memory clipboard) as the default. */
class IPlatformFrameServices
{
public:
    virtual ~IPlatformFrameServices() = default;
    virtual void setClipboard(const std::string& text) { clipboard = text; }
    [[nodiscard]] virtual std::string getClipboard() const { return clipboard; }
    virtual void setCursor(int cursor) { currentCursor = cursor; }
    [[nodiscard]] int getCursor() const noexcept { return currentCursor; }
    /** Asks the window to repaint rect (frame coordinates); nothing headless. */
    virtual void invalidRect(const CRect& rect) { (void)rect; }

private:
    std::string clipboard;
    int currentCursor = 0;
};

enum CCursorType : int
{
    kCursorDefault = 0,
    kCursorWait = 1,
    kCursorHand = 2,
};

/** The root of a view tree: the frame of the editor window or, headless, of an offscreen
    render. Platform events (from the JUCE component, or synthetic ones in tests and tools)
    enter through the platform* members, which run the same dispatch either way. */
class CFrame : public CViewContainer
{
public:
    explicit CFrame(const CRect& size);
    ~CFrame() override;

    /** Opens the frame; headless when services is null (no window, no display needed). */
    bool open(std::shared_ptr<IPlatformFrameServices> services = nullptr);
    void close();
    [[nodiscard]] bool isOpen() const noexcept { return opened; }
    [[nodiscard]] IPlatformFrameServices& getServices() { return *services; }

    /** Resizes the frame (its views keep their positions). */
    bool setSize(CCoord width, CCoord height);

    // Modal view and focus ----
    /** A view over the others that takes every mouse event; null clears it. False when a modal
        view is already set. The frame keeps one reference while it is modal. */
    virtual bool setModalView(CView* view);
    [[nodiscard]] CView* getModalView() const noexcept { return modalView; }
    void setFocusView(CView* view);
    [[nodiscard]] CView* getFocusView() const noexcept { return focusView; }
    void registerKeyboardHook(IKeyboardHook* hook);
    void unregisterKeyboardHook(IKeyboardHook* hook);
    void registerMouseObserver(IMouseObserver* observer);
    void unregisterMouseObserver(IMouseObserver* observer);

    /** The frame's animator, made on first use. */
    [[nodiscard]] Animator* getAnimator();

    // Mouse state ----
    [[nodiscard]] CPoint getCurrentMouseLocation() const noexcept { return mousePosition; }
    [[nodiscard]] CButtonState getCurrentMouseButtons() const noexcept { return mouseButtons; }
    /** The views under the pointer that were told it entered, innermost first. */
    [[nodiscard]] const std::vector<CView*>& getViewsUnderMouse() const noexcept { return mouseViews; }
    /** Forgets the views under the pointer, each getting its mouse-exited call. */
    void clearViewsUnderMouse();
    void setCursor(CCursorType c) { services->setCursor(c); }

    // Platform events ----
    /** A mouse-down in frame coordinates; overridable (the editor shell hooks it). */
    virtual CMouseEventResult platformOnMouseDown(CPoint where, const CButtonState& buttons);
    CMouseEventResult platformOnMouseMoved(CPoint where, const CButtonState& buttons);
    CMouseEventResult platformOnMouseUp(CPoint where, const CButtonState& buttons);
    CMouseEventResult platformOnMouseExited(CPoint where, const CButtonState& buttons);
    bool platformOnMouseWheel(CPoint where, float distance, const CButtonState& buttons);
    std::int32_t platformOnKeyDown(std::int32_t key, std::int32_t modifiers);
    /** A drop from outside at where: offered to the innermost view under it, then to its
        parents, until one takes it. True when taken. */
    bool platformOnDrop(IDataPackage* data, CPoint where);
    /** Idle: the views that asked for it. */
    void idle();

    // Drawing ----
    /** Collects dirty areas (frame coordinates) for the next paint. */
    void addDirtyRect(const CRect& rect);
    [[nodiscard]] const CRect& getDirtyRect() const noexcept { return dirtyArea; }
    void clearDirtyRect() { dirtyArea = {}; }
    /** Draws the whole frame into context. */
    void drawAll(CDrawContext* context);
    /** Draws the whole frame offscreen into a new bitmap of its size times scale; null when the
        installed backend cannot draw raster. */
    [[nodiscard]] SharedPointer<CBitmap> renderToImage(double scale = 1.0);

    /** Called by views being removed: the frame forgets them as focus, capture or hover. */
    void onViewRemoved(CView* view);

    bool isTypeOf(const char* s) const override { return std::strcmp(s, "CFrame") == 0 || CViewContainer::isTypeOf(s); }

protected:
    /** Records view as the modal view without adding it (a frame with its own modal stack). */
    void assignModalView(CView* view) noexcept { modalView = view; }

private:
    void updateViewsUnderMouse(const CPoint& where, const CButtonState& buttons);

    std::shared_ptr<IPlatformFrameServices> services;
    bool opened = false;
    CView* modalView = nullptr;
    CView* focusView = nullptr;
    std::vector<IKeyboardHook*> keyboardHooks;
    std::vector<IMouseObserver*> mouseObservers;
    std::vector<CView*> mouseViews;
    CPoint mousePosition;
    CButtonState mouseButtons;
    CRect dirtyArea;
    Animator* animator = nullptr;
};
} // namespace Vgui
