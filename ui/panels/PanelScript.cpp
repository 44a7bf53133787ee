#include "ui/panels/PanelScript.h"

#include "engine/script/ScriptExtensions.h"
#include "platform/os/SystemOpen.h"
#include "ui/panels/CustomCanvas.h"
#include "ui/panels/CustomContainer.h"
#include "ui/panels/CustomFader.h"
#include "ui/panels/CustomKnob.h"
#include "ui/panels/CustomMouseObserver.h"
#include "ui/panels/CustomParameterDisplayer.h"
#include "ui/panels/CustomPluginUI.h"
#include "ui/panels/CustomScrollingContainer.h"
#include "ui/panels/EngineItemTypes.h"
#include "ui/panels/PanelItems.h"

#include <algorithm>
#include <typeinfo>

namespace Tolvane::Script
{
namespace SB = Znt::ScriptBinding;
using Item = CustomPanelItem;
using Edge = CustomPanelItem::Edge;

void pushPanelItem(duk_context* ctx, CustomPanelItem* item)
{
    if (item == nullptr)
    {
        duk_push_null(ctx);
        return;
    }
    // Classes without a prototype of their own show the members of the nearest known kind.
    const std::type_info& declared = dynamic_cast<CustomPluginUI*>(item) != nullptr ? typeid(CustomPluginUI)
                                                                                    : typeid(CustomPanelItem);
    SB::pushNativeObject(ctx, static_cast<void*>(item), typeid(*item), declared, item, false);
}

CustomPanelItem* readPanelItemArgument(duk_context* ctx, duk_idx_t index)
{
    SB::detail::Failure f;
    f.kind = SB::detail::Failure::Kind::none;
    CustomPanelItem* item = nullptr;
    if (!SB::readNativeObjectArgument(ctx, index, static_cast<int>(index), item, f))
        (void)SB::detail::raise(ctx, f);
    return item;
}

std::pair<std::int32_t, std::int32_t> readTwoIntArguments(duk_context* ctx)
{
    SB::detail::Failure f;
    f.kind = SB::detail::Failure::Kind::none;
    std::tuple<std::int32_t, std::int32_t> values{};
    if (!SB::readArguments(ctx, values, f))
        (void)SB::detail::raise(ctx, f);
    return {std::get<0>(values), std::get<1>(values)};
}

std::pair<float, float> readTwoFloatArguments(duk_context* ctx)
{
    SB::detail::Failure f;
    f.kind = SB::detail::Failure::Kind::none;
    std::tuple<float, float> values{};
    if (!SB::readArguments(ctx, values, f))
        (void)SB::detail::raise(ctx, f);
    return {std::get<0>(values), std::get<1>(values)};
}

namespace
{
/** Texts reach panel items cut at their first NUL (the binding layer keeps the whole string). */
std::string cut(std::string text)
{
    if (const auto at = text.find('\0'); at != std::string::npos)
        text.resize(at);
    return text;
}

// Base members ----

float getValue(Item* i)
{
    Vgui::CControl* c = i->getControl();
    return c != nullptr ? c->getValue() : 0.f;
}
void setValue(Item* i, float v)
{
    Vgui::CControl* c = i->getControl();
    if (c == nullptr)
        return;
    const float old = c->getValue();
    // NaN differs from everything: such a value is always set.
    if (v == old)
        return;
    c->setValue(v);
    c->invalid();
}
float getDefaultValue(Item* i)
{
    Vgui::CControl* c = i->getControl();
    if (c == nullptr)
        return 0.f;
    // A knob or fader bound to a parameter answers that parameter's default, as its own double
    // click does; the control's stored default serves the rest.
    if (const auto* knob = dynamic_cast<const Tolvane::CustomKnob*>(c))
        return knob->getDefaultValue();
    if (const auto* fader = dynamic_cast<const Tolvane::CustomFader*>(c))
        return fader->getDefaultValue();
    return c->getDefaultValue();
}
void setDefaultValue(Item* i, float v)
{
    if (Vgui::CControl* c = i->getControl())
        c->setDefaultValue(v);
}
void setValueAutomated(Item* i, float v)
{
    Vgui::CControl* c = i->getControl();
    if (c == nullptr)
        return;
    c->setValue(v);
    c->invalid();
    if (Vgui::IControlListener* l = c->getListener())
        l->valueChanged(c);
}
/** A script's own edit gesture on the item's control (a wheel run, a typed value, a reset): the
    control's begin and end of an edit, which its listener passes on as a drag's are. */
void beginEdit(Item* i)
{
    if (Vgui::CControl* c = i->getControl())
        c->beginEdit();
}
void endEdit(Item* i)
{
    if (Vgui::CControl* c = i->getControl())
        c->endEdit();
}
float getAlpha(Item* i)
{
    const Vgui::CView* v = i->getView();
    return v != nullptr ? v->getAlphaValue() : 1.f;
}
void setAlpha(Item* i, float a)
{
    if (Vgui::CView* v = i->getView())
    {
        v->setAlphaValue(std::clamp(a, 0.f, 1.f));
        v->invalid();
    }
}
bool getVisible(Item* i)
{
    const Vgui::CView* v = i->getView();
    return v != nullptr && v->isVisible() && v->getAlphaValue() > 0.f;
}
void setVisible(Item* i, bool on)
{
    if (Vgui::CView* v = i->getView())
    {
        v->setVisible(on);
        v->invalid();
    }
}
bool getMouseEnabled(Item* i)
{
    const Vgui::CView* v = i->getView();
    return v != nullptr && v->getMouseEnabled();
}
void setMouseEnabled(Item* i, bool on)
{
    if (Vgui::CView* v = i->getView())
        v->setMouseEnabled(on);
}
bool getWantIdle(Item* i)
{
    const Vgui::CView* v = i->getView();
    return v != nullptr && v->wantsIdle();
}
void setWantIdle(Item* i, bool on)
{
    if (Vgui::CView* v = i->getView())
        v->setWantsIdle(on);
}
std::int32_t getOffset(Item* i) { return i->getParameterTag() - i->getBaseParameter(); }

template <Edge E>
std::int32_t getEdge(Item* i)
{
    return i->getGeometry(E);
}
template <Edge E>
void setEdge(Item* i, std::int32_t v)
{
    i->setGeometry(E, v);
}

template <std::int32_t Bit>
bool modifierDown(Item* i)
{
    CustomPluginUI* owner = i->getOwner();
    Vgui::CFrame* frame = owner != nullptr ? owner->getFrame() : nullptr;
    return frame != nullptr && (frame->getCurrentMouseButtons().getButtonState() & Bit) != 0;
}

void destroy(Item* i)
{
    Vgui::CView* v = i->getView();
    // The panel root ("window") belongs to the editor, which releases it itself: a script that
    // released it too freed it under the editor (a double release, then a use after free).
    if (v == nullptr || dynamic_cast<CustomPluginUI*>(i) != nullptr)
        return;
    if (auto* parent = dynamic_cast<Vgui::CViewContainer*>(v->getParentView()))
        parent->removeView(v, true);
    else
        v->forget();
}
Item* getParent(Item* i)
{
    Vgui::CView* v = i->getView();
    return v != nullptr ? dynamic_cast<Item*>(v->getParentView()) : nullptr;
}
void toFront(Item* i)
{
    Vgui::CView* v = i->getView();
    auto* parent = v != nullptr ? dynamic_cast<Vgui::CViewContainer*>(v->getParentView()) : nullptr;
    if (parent == nullptr)
        return;
    parent->removeView(v, false);
    parent->addView(v);
}
void clickWith(Item* i, std::int32_t button)
{
    Vgui::CView* v = i->getView();
    if (v == nullptr)
        return;
    const Vgui::CRect& r = v->getViewSize();
    Vgui::CPoint p(r.left + (r.right - r.left) * 0.5, r.top + (r.bottom - r.top) * 0.5);
    Vgui::CPoint q = p;
    v->onMouseDown(p, button);
    v->onMouseUp(q, button);
}
void click(Item* i) { clickWith(i, Vgui::kLButton); }
void rightClick(Item* i) { clickWith(i, Vgui::kRButton); }
void setModal(Item* i)
{
    CustomPluginUI* owner = i->getOwner();
    Vgui::CFrame* frame = owner != nullptr ? owner->getFrame() : nullptr;
    if (frame != nullptr && i->getView() != nullptr)
        frame->setModalView(i->getView());
}
void clearModal(Item* i)
{
    CustomPluginUI* owner = i->getOwner();
    if (Vgui::CFrame* frame = owner != nullptr ? owner->getFrame() : nullptr)
        frame->setModalView(nullptr);
}
void refresh(Item* i) { i->refresh(); }
std::function<bool(const std::string&)>& fileOpener()
{
    static std::function<bool(const std::string&)> opener;
    return opener;
}

/** Opens with the desktop's default application, without a shell (content scripts may do this:
    the product trusts the scripts of its content). */
void openFile(Item*, std::string path)
{
    const std::string target = cut(std::move(path));
    if (fileOpener())
        (void)fileOpener()(target);
    else
        (void)Platform::openWithSystem(target);
}
std::string getClipboardText(Item* i)
{
    CustomPluginUI* owner = i->getOwner();
    Vgui::CFrame* frame = owner != nullptr ? owner->getFrame() : nullptr;
    return frame != nullptr ? frame->getServices().getClipboard() : std::string();
}
void startDrag(Item* i)
{
    CustomPluginUI* owner = i->getOwner();
    if (owner == nullptr)
        return;
    owner->getDragPackage().item = i;
    owner->getDragPackage().view = i->getView();
}
std::int32_t toFrame(Item* i, std::int32_t value, bool horizontal)
{
    const Vgui::CView* v = i->getView();
    if (v == nullptr)
        return value;
    Vgui::CPoint p = horizontal ? Vgui::CPoint(value, 0) : Vgui::CPoint(0, value);
    v->localToFrame(p);
    return static_cast<std::int32_t>(horizontal ? p.x : p.y);
}
std::int32_t toFrameX(Item* i, std::int32_t x) { return toFrame(i, x, true); }
std::int32_t toFrameY(Item* i, std::int32_t y) { return toFrame(i, y, false); }
std::string getProperty(Item* i, std::string key)
{
    // The key with a trailing "." first: a variant that is empty but not the "default" tag.
    static const char* const empty = "";
    return i->getVariantString(cut(std::move(key)), &empty);
}

void registerBase(duk_context* ctx)
{
    SB::pushPrototype(ctx, typeid(Item));
    duk_pop(ctx);
    SB::registerProperty<Item>(ctx, "className", +[](Item* i) { return i->getClassName(); }, nullptr);
    SB::registerMethod(ctx, "getValue", &getValue);
    SB::registerMethod(ctx, "setValue", &setValue);
    SB::registerProperty<Item>(ctx, "value", &getValue, &setValue);
    SB::registerProperty<Item>(ctx, "defaultValue", &getDefaultValue, &setDefaultValue);
    SB::registerMethod(ctx, "setValueAutomated", &setValueAutomated);
    SB::registerMethod(ctx, "beginEdit", &beginEdit);
    SB::registerMethod(ctx, "endEdit", &endEdit);
    SB::registerProperty<Item>(ctx, "acceptDrop", +[](Item* i) { return i->acceptDropFlag; },
                               +[](Item* i, bool on) { i->acceptDropFlag = on; });
    SB::registerProperty<Item>(ctx, "wantIdle", &getWantIdle, &setWantIdle);
    SB::registerProperty<Item>(ctx, "wantAutomationNotifications", +[](Item* i) { return i->wantAutomationNotifications; },
                               +[](Item* i, bool on) { i->wantAutomationNotifications = on; });
    SB::registerProperty<Item>(ctx, "wantDeleteNotifications", +[](Item* i) { return i->wantDeleteNotifications; },
                               +[](Item* i, bool on) { i->wantDeleteNotifications = on; });
    SB::registerProperty<Item>(ctx, "wantChangesNotifications", +[](Item* i) { return i->wantChangesNotifications; },
                               +[](Item* i, bool on) { i->wantChangesNotifications = on; });
    SB::registerProperty<Item>(ctx, "alpha", &getAlpha, &setAlpha);
    SB::registerProperty<Item>(ctx, "visible", &getVisible, &setVisible);
    SB::registerProperty<Item>(ctx, "mouseEnabled", &getMouseEnabled, &setMouseEnabled);
    SB::registerProperty<Item>(ctx, "vstParameter", +[](Item* i) { return i->getBaseParameter(); },
                               +[](Item* i, std::int32_t p) { i->setVstParameter(p); });
    SB::registerProperty<Item>(ctx, "vstParameterOffset", &getOffset,
                               +[](Item* i, std::int32_t o) { i->setVstParameterOffset(o); });
    SB::registerProperty<Item>(ctx, "x", &getEdge<Edge::x>, &setEdge<Edge::x>);
    SB::registerProperty<Item>(ctx, "y", &getEdge<Edge::y>, &setEdge<Edge::y>);
    SB::registerProperty<Item>(ctx, "xcenter", &getEdge<Edge::xcenter>, &setEdge<Edge::xcenter>);
    SB::registerProperty<Item>(ctx, "ycenter", &getEdge<Edge::ycenter>, &setEdge<Edge::ycenter>);
    SB::registerProperty<Item>(ctx, "width", &getEdge<Edge::width>, &setEdge<Edge::width>);
    SB::registerProperty<Item>(ctx, "height", &getEdge<Edge::height>, &setEdge<Edge::height>);
    SB::registerProperty<Item>(ctx, "variant", +[](Item* i) { return i->getVariantText(); },
                               +[](Item* i, std::string v) { i->setVariantText(cut(std::move(v))); });
    SB::registerProperty<Item>(ctx, "userData", +[](Item* i) { return i->userData; },
                               +[](Item* i, std::int32_t v) { i->userData = v; });
    SB::registerProperty<Item>(ctx, "isCommandDown", &modifierDown<Vgui::kCommand>, nullptr);
    SB::registerProperty<Item>(ctx, "isShiftDown", &modifierDown<Vgui::kShift>, nullptr);
    SB::registerProperty<Item>(ctx, "isAltDown", &modifierDown<Vgui::kAlt>, nullptr);
    SB::registerMethod(ctx, "addTimer", +[](Item* i, std::int32_t ms) { i->addTimer(ms); });
    SB::registerMethod(ctx, "removeTimer", +[](Item* i) { i->removeTimer(); });
    SB::registerMethod(ctx, "destroy", &destroy);
    SB::registerMethod(ctx, "getParent", &getParent);
    SB::registerMethod(ctx, "toFront", &toFront);
    SB::registerMethod(ctx, "click", &click);
    SB::registerMethod(ctx, "rightClick", &rightClick);
    SB::registerMethod(ctx, "setModal", &setModal);
    SB::registerMethod(ctx, "clearModal", &clearModal);
    SB::registerMethod(ctx, "refresh", &refresh);
    SB::registerMethod(ctx, "openFile", &openFile);
    SB::registerMethod(ctx, "getClipboardText", &getClipboardText);
    SB::registerMethod(ctx, "startDrag", &startDrag);
    SB::registerMethod(ctx, "toFrameX", &toFrameX);
    SB::registerMethod(ctx, "toFrameY", &toFrameY);
    SB::registerMethod(ctx, "getProperty", &getProperty);
}

// Types ----

template <typename C>
void registerControlType(duk_context* ctx, const char* name)
{
    SB::registerConstructor<C, const char*, std::int32_t>(ctx, name);
}

void registerPanel(duk_context* ctx)
{
    using P = CustomContainer;
    SB::registerConstructor<P, const char*>(ctx, "Panel");
    SB::registerMethod(ctx, "addView", +[](P* p, Item* i) { p->addItemView(i); });
    SB::registerMethod(ctx, "registerView", +[](P* p, Item* i) { (void)p->registerItemView(i); });
    SB::registerMethod(ctx, "removeView", +[](P* p, Item* i) { p->removeItemView(i); });
    SB::registerMethod(ctx, "removeAll", +[](P* p) { p->removeAllItems(); });
}

void registerTabbedPanel(duk_context* ctx)
{
    using T = CustomTabContainer;
    SB::registerConstructor<T, const char*>(ctx, "TabbedPanel");
    SB::registerMethod(ctx, "addView", +[](T* t, Item* i) { t->addItemView(i); });
    SB::registerMethod(ctx, "removeView", +[](T* t, Item* i) { t->removeItemView(i); });
    SB::registerMethod(ctx, "removeAll", +[](T* t) { t->removeAllItems(); });
    SB::registerMethod(ctx, "addTab", +[](T* t, Item* i) { t->addItemTab(i); });
    SB::registerMethod(ctx, "getTab", +[](T* t, std::int32_t index) { return t->getTab(index); });
    SB::registerProperty<T>(ctx, "numTabs", +[](T* t) { return t->getNumTabs(); }, nullptr);
    SB::registerProperty<T>(ctx, "activeTab", +[](T* t) { return t->getActiveTab(); },
                            +[](T* t, std::int32_t index) { t->setActiveTab(index); });
}

void registerScrollingPanel(duk_context* ctx)
{
    using S = CustomScrollingContainer;
    SB::registerConstructor<S, const char*>(ctx, "ScrollingPanel");
    SB::registerMethod(ctx, "addView", +[](S* s, Item* i) { s->addItemView(i); });
    SB::registerMethod(ctx, "removeView", +[](S* s, Item* i) { s->removeItemView(i); });
    SB::registerMethod(ctx, "removeAll", +[](S* s) { s->removeAllItems(); });
    SB::registerMethod(ctx, "setContainerSize", +[](S* s, std::int32_t w, std::int32_t h) { s->setScrolledSize(w, h); });
    SB::registerProperty<S>(ctx, "hasHorizontalScrollbar",
                            +[](S* s) { return s->hasScrollbar(Vgui::CScrollView::kHorizontalScrollbar); },
                            +[](S* s, bool on) { s->setScrollbar(Vgui::CScrollView::kHorizontalScrollbar, on); });
    SB::registerProperty<S>(ctx, "hasVerticalScrollbar",
                            +[](S* s) { return s->hasScrollbar(Vgui::CScrollView::kVerticalScrollbar); },
                            +[](S* s, bool on) { s->setScrollbar(Vgui::CScrollView::kVerticalScrollbar, on); });
    SB::registerProperty<S>(ctx, "horizontalScroll", +[](S* s) { return s->getScroll(false); },
                            +[](S* s, float v) { s->setScroll(false, v); });
    SB::registerProperty<S>(ctx, "verticalScroll", +[](S* s) { return s->getScroll(true); },
                            +[](S* s, float v) { s->setScroll(true, v); });
}

void registerRoot(duk_context* ctx)
{
    using R = CustomPluginUI;
    SB::pushPrototype(ctx, typeid(R));
    duk_pop(ctx);
    SB::registerMethod(ctx, "refreshControls", +[](R* r) { r->refreshControls(); });
    SB::registerMethod(ctx, "getControls", +[](R* r, std::string cls) { return r->getControls(cut(std::move(cls))); });
    SB::registerMethod(ctx, "showFileSelector",
                       +[](R* r, std::string title, std::string path, std::int32_t style,
                           std::vector<std::string> extensions, bool flag) {
                           for (std::string& e : extensions)
                               e = cut(std::move(e));
                           return r->showFileSelector(cut(std::move(title)), cut(std::move(path)), style, extensions,
                                                      flag);
                       });
    SB::registerProperty<R>(ctx, "defaultWantChangesNotifications", +[](R* r) { return r->defaultWantChangesNotifications; },
                            +[](R* r, bool on) { r->defaultWantChangesNotifications = on; });
    SB::registerProperty<R>(ctx, "initialWidth",
                            +[](R* r) { return static_cast<std::int32_t>(r->getInitialRect().getWidth()); }, nullptr);
    SB::registerProperty<R>(ctx, "initialHeight",
                            +[](R* r) { return static_cast<std::int32_t>(r->getInitialRect().getHeight()); }, nullptr);
}

void registerMouseObserver(duk_context* ctx)
{
    using O = CustomMouseObserver;
    SB::registerConstructor<O, CustomPluginUI*, Item*>(ctx, "MouseObserver");
    SB::registerMethod(ctx, "forget", +[](O* o) { o->forget(); });
}
} // namespace

void setFileOpener(std::function<bool(const std::string&)> opener) { fileOpener() = std::move(opener); }

void registerPanelItemTypes(duk_context* ctx)
{
    registerBase(ctx);
    registerTextBoxType(ctx);
    SB::setBaseClass<Item, CustomEditableVectorBox>(ctx);
    registerPanel(ctx);
    SB::setBaseClass<Item, CustomContainer>(ctx);
    registerDropDownType(ctx);
    SB::setBaseClass<CustomEditableVectorBox, CustomDropDownMenu>(ctx);
    registerTabbedPanel(ctx);
    SB::setBaseClass<Item, CustomTabContainer>(ctx);
    registerKnobType(ctx);
    SB::setBaseClass<Item, CustomKnob>(ctx);
    registerFaderType(ctx);
    SB::setBaseClass<Item, CustomFader>(ctx);
    registerControlType<CustomButton>(ctx, "Button");
    SB::setBaseClass<Item, CustomButton>(ctx);
    registerControlType<CustomKickButton>(ctx, "KickButton");
    SB::setBaseClass<Item, CustomKickButton>(ctx);
    registerScrollingPanel(ctx);
    SB::setBaseClass<Item, CustomScrollingContainer>(ctx);
    registerParameterDisplayerType(ctx);
    SB::setBaseClass<CustomEditableVectorBox, CustomParameterDisplayer>(ctx);
    registerCanvasTypes(ctx);
    SB::setBaseClass<CustomEditableVectorBox, CustomCanvas>(ctx);
    registerRoot(ctx);
    SB::setBaseClass<CustomContainer, CustomPluginUI>(ctx);
    registerBitmapType(ctx);
    registerMouseObserver(ctx);
}

void registerUserInterfaceTypes(duk_context* ctx)
{
    registerPanelItemTypes(ctx);
    Znt::registerEngineItemTypes(ctx);
}

void installPanelScriptTypes() { Znt::addEngineScriptExtension(&registerUserInterfaceTypes); }
} // namespace Tolvane::Script
