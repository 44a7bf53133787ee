#pragma once

#include "engine/script/DukglueContextOwner.h"
#include "engine/script/ScriptBinding.h"
#include "kernel/Json.h"
#include "kernel/MainTimer.h"
#include "platform/gui/CControl.h"
#include "platform/gui/CViewContainer.h"
#include "ui/toolkit/DragAndDrop.h"
#include "ui/toolkit/GuiProperties.h"
#include "ui/toolkit/Named.h"
#include "ui/toolkit/SkinVariant.h"

#include <duktape.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace Tolvane
{
class CustomPluginUI;

/** The base of every script-built panel item: a toolkit view (found in the complete object)
    with a script object, a skin class, an owner (the panel root), a parameter tag, the
    notification switches, a variant, a free integer and one timer on the owner's main timer.

    Native events reach the script through handlers named "when..." (and "onTimer") that
    scripts store on the item's script object; a missing or failing handler is dropped.
    Destroying an item detaches its script object in every heap (later uses raise "Invalid
    native object for 'this'"). Main thread only. */
class CustomPanelItem : public Named, public IDropable, public Znt::ScriptBinding::DetachOnFree
{
public:
    CustomPanelItem() = default;
    /** A script-made item: class from the constructor's first argument, tag from its second. */
    explicit CustomPanelItem(std::string className, std::int32_t tag = -1);
    ~CustomPanelItem() override;
    CustomPanelItem(const CustomPanelItem&) = delete;
    CustomPanelItem& operator=(const CustomPanelItem&) = delete;

    /** Base steps: class, owner, tag from the description (unless a constructor set one),
        registration with the root, the changes switch. Returns the item's view (null here). */
    virtual Vgui::CView* init(const picojson::value& json, const std::string& name, const std::string& className,
                              CustomPluginUI* owner);
    bool acceptDrop(Vgui::IDataPackage* data) override;
    /** Marks the view for redrawing. */
    virtual void refresh();
    /** The variant the look-ups use: the script's variant text when set, else "default". */
    [[nodiscard]] virtual SkinVariant::Variant getItemVariant() const;

    // Views ----
    [[nodiscard]] Vgui::CView* getView() noexcept { return dynamic_cast<Vgui::CView*>(this); }
    [[nodiscard]] const Vgui::CView* getView() const noexcept { return dynamic_cast<const Vgui::CView*>(this); }
    [[nodiscard]] Vgui::CControl* getControl() noexcept { return dynamic_cast<Vgui::CControl*>(this); }

    // Owner and scripts ----
    [[nodiscard]] CustomPluginUI* getOwner() const noexcept { return owner; }
    /** The owner's script heap, or null. */
    [[nodiscard]] duk_context* getScriptContext() const noexcept;
    /** The item the owner holds as drag source, or null. */
    [[nodiscard]] CustomPanelItem* getOwnerHost() const noexcept;

    /** Calls handler name with the arguments (numbers, texts or items); every failure is
        dropped. Nothing without an owner with a heap. The call is a script entry of the heap's
        owner: one that runs past its time or heap is stopped with its "Script Error" box. */
    template <typename... A>
    void callHandler(const char* name, const A&... args) noexcept
    {
        (void)tryHandler(name, args...);
    }
    /** callHandler that says whether the handler ran: false without a heap, for a missing or
        uncallable handler, and for a script error. */
    template <typename... A>
    bool tryHandler(const char* name, const A&... args) noexcept
    {
        duk_context* ctx = getScriptContext();
        if (ctx == nullptr)
            return false;
        try
        {
            Znt::DukglueContextOwner::ContextEntry entry(ctx, name);
            try
            {
                Znt::ScriptBinding::safeCallMethodWith<void>(ctx, [this](duk_context* c) { pushSelf(c); }, name, args...);
                entry.setFailed(false);
                return true;
            }
            catch (...)
            {
                return false;
            }
        }
        catch (...)
        {
            return false;
        }
    }
    /** Names a buffered view's image refused past the process's total of off-screen images
        (OffscreenImages) as type "class": on standard error, and in the script's error box
        unless another refusal since an image last fitted showed one. */
    void reportOffscreenRefusal(const char* type, int w, int h, bool persistenceImage);
    /** The boolean form ("onTimer"); false on any failure. */
    bool callBoolHandler(const char* name) noexcept;
    /** True when data is the owner's item drag package. */
    [[nodiscard]] bool isItemDragPackage(const Vgui::IDataPackage* data) const noexcept;
    /** Pushes this item's script object (the registered one, or a new one). */
    void pushSelf(duk_context* ctx);

    // Native events (positions in the view's parent coordinates) ----
    /** True when the buttons choose a handler, whether or not it ran. */
    bool onMouseDown(const Vgui::CPoint& where, const Vgui::CButtonState& buttons);
    bool onMouseMoved(const Vgui::CPoint& where, const Vgui::CButtonState& buttons);
    bool onMouseUp(const Vgui::CPoint& where, const Vgui::CButtonState& buttons);
    /** "whenIdle"; true. */
    bool onItemIdle();

    // Timer ----
    void addTimer(std::int32_t ms);
    void removeTimer();
    [[nodiscard]] bool isTimerRunning() const noexcept { return timerRunning; }
    [[nodiscard]] bool hasTimer() const noexcept { return static_cast<bool>(timer); }

    // Tags ----
    [[nodiscard]] std::int32_t getParameterTag() const noexcept { return parameterTag; }
    [[nodiscard]] std::int32_t getBaseParameter() const noexcept { return baseParameter; }
    void setVstParameter(std::int32_t p);
    void setVstParameterOffset(std::int32_t o);

    // Geometry ----
    /** Writes one of "x", "y", "xcenter", "ycenter", "width", "height". */
    enum class Edge { x, y, xcenter, ycenter, width, height };
    void setGeometry(Edge edge, std::int32_t value);
    [[nodiscard]] std::int32_t getGeometry(Edge edge) const;

    // Skin look-ups under the item's class, with its template's value as the default ----
    // Every look-up reads key under the class; when the class names a "template" class, that
    // class's value (one level, its own template is not followed) is the default, else def.
    // Variant forms read key + "." + variant ("selected.hover" adds two parts) for a variant
    // other than "default"; the forms with a default fall back to it, the forms without one
    // (colour, point, string, font, bitmap-or-plain) to the plain key's value.
    [[nodiscard]] std::int32_t getInt(const std::string& key, std::int32_t def) const;
    [[nodiscard]] bool getBool(const std::string& key, bool def) const;
    [[nodiscard]] float getFloat(const std::string& key, float def) const;
    [[nodiscard]] Vgui::CPoint getPoint(const std::string& key, const Vgui::CPoint& def) const;
    [[nodiscard]] Vgui::CColor getColor(const std::string& key, const Vgui::CColor& def) const;
    [[nodiscard]] CBitmapEx* getBitmap(const std::string& key, CBitmapEx* def) const;
    [[nodiscard]] std::string getString(const std::string& key, const std::string& def) const;
    /** A font with one reference for the caller, or def (its reference passed on) when the
        key is absent; null when the platform makes no font of the value. */
    [[nodiscard]] CFontDescEx* getFont(const std::string& key, CFontDescEx* def) const;
    /** "left", "center" or "right"; any other word reads as left, an absent key as def. */
    [[nodiscard]] Vgui::CHoriTxtAlign getAlignment(const std::string& key, Vgui::CHoriTxtAlign def) const;
    /** The rectangle named key inside the class: key + ".position" and key + ".size", each
        falling back on its own (to the template's, then to def's). */
    [[nodiscard]] Vgui::CRect getKeyRect(const std::string& key, const Vgui::CRect& def) const;
    /** The class's own rectangle ("position" and "size"), default (0, 0, 1, 1). */
    [[nodiscard]] Vgui::CRect getRect() const;
    [[nodiscard]] std::int32_t getVariantInt(const std::string& key, std::int32_t def, SkinVariant::Variant v) const;
    [[nodiscard]] bool getVariantBool(const std::string& key, bool def, SkinVariant::Variant v) const;
    [[nodiscard]] float getVariantFloat(const std::string& key, float def, SkinVariant::Variant v) const;
    [[nodiscard]] Vgui::CPoint getVariantPoint(const std::string& key, const Vgui::CPoint& def, SkinVariant::Variant v) const;
    [[nodiscard]] CBitmapEx* getVariantBitmap(const std::string& key, CBitmapEx* def, SkinVariant::Variant v) const;
    [[nodiscard]] Vgui::CColor getVariantColor(const std::string& key, const Vgui::CColor& def, SkinVariant::Variant v) const;
    [[nodiscard]] std::string getVariantString(const std::string& key, const std::string& def, SkinVariant::Variant v) const;
    /** The forms without a caller's default: the plain key's value is the variant key's default. */
    [[nodiscard]] Vgui::CColor getVariantColor(const std::string& key, SkinVariant::Variant v) const;
    [[nodiscard]] Vgui::CPoint getVariantPoint(const std::string& key, SkinVariant::Variant v) const;
    [[nodiscard]] std::string getVariantString(const std::string& key, SkinVariant::Variant v) const;
    /** The variant's bitmap, else the plain key's (none when neither is given). */
    [[nodiscard]] CBitmapEx* getVariantBitmapOrPlain(const std::string& key, SkinVariant::Variant v) const;
    /** The variant's font, else the plain key's, else the store's default font; one reference
        for the caller. */
    [[nodiscard]] CFontDescEx* getVariantFont(const std::string& key, SkinVariant::Variant v) const;

    // Ownership of script-made items ----
    /** Items a script made and nobody took yet, per heap: the heap frees them when it dies. */
    struct LooseItems
    {
        std::vector<CustomPanelItem*> items;
        ~LooseItems();
    };
    /** Called by the script constructors: the item is loose in the calling heap. */
    void markLoose() noexcept;
    /** A root or a container took the item: it is no longer the heap's to free. */
    void claim() noexcept;

    // Script-visible fields ----
    bool wantAutomationNotifications = false;
    bool wantDeleteNotifications = false;
    bool wantChangesNotifications = true;
    bool acceptDropFlag = false;
    std::int32_t userData = 0;
    /** The variant text chosen by the script (empty: none). */
    [[nodiscard]] const std::string& getVariantText() const noexcept { return variant; }
    void setVariantText(std::string text);

protected:
    /** The destruction steps ("whenDeleted", timer, detach, unbind, unregister), once. Each
        class that joins the item to a view runs them while the view still exists. */
    void endItem() noexcept;
    /** Sets the owner (the root sets itself). */
    void setOwner(CustomPluginUI* root) noexcept { owner = root; }

    std::int32_t parameterTag = -1;
    std::int32_t baseParameter = -1;

private:
    bool onTimerTick(void*& userDataPointer);
    void retag(std::int32_t newTag);

    CustomPluginUI* owner = nullptr;
    std::string variant;
    const char* variantPointer = nullptr; // the variant text as a variant tag (by address)
    bool timerRunning = false;
    bool ended = false;
    LooseItems* looseList = nullptr;
    MainTimer::CallID timer;
};

/** Joins the item base to a toolkit view class T: the view's idle, attach, removal and drop
    reach the script ("whenIdle", "whenAttached", "whenRemoved", "whenItemDropped",
    "whenDragEnter", "whenDragLeave"). */
template <typename T>
class CustomPanelItemControl : public CustomPanelItem, public T
{
public:
    template <typename... A>
    explicit CustomPanelItemControl(A&&... args) : CustomPanelItem(), T(std::forward<A>(args)...)
    {
    }
    ~CustomPanelItemControl() override { endItem(); }

    /** The script's variant, else "hover" while hovered, else "default". */
    [[nodiscard]] SkinVariant::Variant getItemVariant() const override
    {
        if (!getVariantText().empty())
            return CustomPanelItem::getItemVariant();
        return isItemHovered() ? &VARIANT_HOVER : &VARIANT_NONE;
    }
    [[nodiscard]] virtual bool isItemHovered() const { return false; }

    void onIdle() override { onItemIdle(); }
    /** The view's own wheel handling first (a container hands the wheel to the child under the
        mouse, a scroll view scrolls), then the script's "whenWheel"(distance): a script steps a
        control by the wheel this way. Taken when either used it; otherwise it goes on to the
        parents. */
    bool onWheel(const Vgui::CPoint& where, float distance, const Vgui::CButtonState& buttons) override
    {
        if (T::onWheel(where, distance, buttons))
            return true;
        return tryHandler("whenWheel", distance);
    }
    bool attached(Vgui::CView* parent) override
    {
        const bool result = T::attached(parent);
        callHandler("whenAttached");
        return result;
    }
    bool removed(Vgui::CView* parent) override
    {
        callHandler("whenRemoved");
        return T::removed(parent);
    }
    /** The view's drop: "whenItemDropped" with the drag source; always taken. Drops from
        outside the panel (files) pass on to the parents unless the item takes them. */
    bool onDrop(Vgui::IDataPackage* data, const Vgui::CPoint& where) override
    {
        if (!isItemDragPackage(data) && !takesForeignDrops())
            return false;
        return onItemDropped(data, where);
    }
    [[nodiscard]] virtual bool takesForeignDrops() const { return false; }
    virtual bool onItemDropped(Vgui::IDataPackage* data, const Vgui::CPoint& where)
    {
        (void)data;
        (void)where;
        callHandler("whenItemDropped", getOwnerHost());
        return true;
    }
    void onDragEnter(Vgui::IDataPackage*, const Vgui::CPoint&) override { callHandler("whenDragEnter", getOwnerHost()); }
    void onDragLeave(Vgui::IDataPackage*, const Vgui::CPoint&) override { callHandler("whenDragLeave", getOwnerHost()); }
    void onDragMove(Vgui::IDataPackage*, const Vgui::CPoint&) override {}
};

/** Handler arguments and member results that are panel items push as their script objects
    (found by argument-dependent look-up from the binding layer). */
void scriptPush(duk_context* ctx, CustomPanelItem* item);
} // namespace Tolvane

