#pragma once

#include "ui/panels/CustomPanelItem.h"
#include "ui/toolkit/BitmapBox.h"
#include "ui/toolkit/SkinRecord.h"

#include <string>
#include <vector>

namespace Tolvane
{
// Widgets ----

/** A filmstrip button of skin class *C: a left click steps to the next frame (back to 0 after
    the last). The frame change goes through setButtonState, which items override.
    (Named apart from the audio-settings panel's BitmapButton, a plain bitmap box alias.) */
template <const char* const* C>
class PanelBitmapButton : public BitmapBox<C>
{
public:
    using BitmapBox<C>::BitmapBox;

    /** Left button: one step inside one edit; the listener hears of it when the frame moved.
        Other buttons are not handled. No move or release events are wanted. */
    Vgui::CMouseEventResult onMouseDown(Vgui::CPoint& where, const Vgui::CButtonState& buttons) override
    {
        (void)where;
        if ((buttons.getButtonState() & Vgui::kLButton) == 0)
            return Vgui::kMouseEventNotHandled;
        this->beginEdit();
        const std::int32_t before = this->getFrame();
        const std::int32_t next = before + 1 == this->getFrameCount() ? 0 : before + 1;
        setButtonState(next);
        if (this->getListener() != nullptr && this->getFrame() != before)
            this->getListener()->valueChanged(this);
        if (this->isEditing())
            this->endEdit();
        return Vgui::kMouseDownEventHandledButDontNeedMovedOrUpEvents;
    }

    /** Shows frame state (clamped to the frames). */
    virtual void setButtonState(std::int32_t state) { this->setFrame(state); }
};

/** A momentary filmstrip button: state 1 while the left button (alone among the five mouse
    buttons; modifiers do not matter) holds it, 0 on release wherever the pointer is. */
template <const char* const* C>
class PanelBitmapKickButton : public PanelBitmapButton<C>
{
public:
    using PanelBitmapButton<C>::PanelBitmapButton;

    static constexpr std::int32_t mouseButtons = Vgui::kLButton | Vgui::kMButton | Vgui::kRButton | Vgui::kButton4 | Vgui::kButton5;

    Vgui::CMouseEventResult onMouseDown(Vgui::CPoint& where, const Vgui::CButtonState& buttons) override
    {
        (void)where;
        if ((buttons.getButtonState() & mouseButtons) != Vgui::kLButton)
            return Vgui::kMouseEventNotHandled;
        this->beginEdit();
        this->setButtonState(1);
        this->invalid();
        this->valueChanged();
        return Vgui::kMouseEventHandled;
    }
    Vgui::CMouseEventResult onMouseMoved(Vgui::CPoint& where, const Vgui::CButtonState& buttons) override
    {
        (void)where;
        (void)buttons;
        return Vgui::kMouseEventHandled;
    }
    Vgui::CMouseEventResult onMouseUp(Vgui::CPoint& where, const Vgui::CButtonState& buttons) override
    {
        (void)where;
        (void)buttons;
        this->setButtonState(0);
        this->invalid();
        this->valueChanged();
        if (this->isEditing())
            this->endEdit();
        return Vgui::kMouseEventHandled;
    }
};

// Radio groups ----

namespace ButtonRadio
{
/** Frame of value x for slot index of size slots: 1 inside [index/size, (index+1)/size), and
    for x = 1 in the last slot; else 0. */
[[nodiscard]] std::int32_t valueToFrame(float x, std::int32_t index, std::int32_t size) noexcept;
/** Value of frame f: the slot's value (0 for the first, 1 for the last, else its middle) for
    frame 1, one minus it for any other frame. */
[[nodiscard]] float frameToValue(std::int32_t f, std::int32_t index, std::int32_t size) noexcept;
/** The container that holds the group of view: depth parents up (stopping at a view without
    a parent), then that view's parent; null when it is missing or not a container. */
[[nodiscard]] Vgui::CViewContainer* findGroupContainer(Vgui::CView* view, std::int32_t depth) noexcept;
/** The children of container, and with depth above 0 also the children of its child
    containers (one level, no deeper), in child order. */
[[nodiscard]] std::vector<Vgui::CView*> collectCandidates(Vgui::CViewContainer* container, std::int32_t depth);
} // namespace ButtonRadio

// Items ----

/** A script panel button over the filmstrip button widget T (the stepping button, the kick
    button, a keyboard key): skin keys and geometry, radio groups, the radio value mapping and
    the handlers "whenSet", "whenUnset" and "whenChanged". The MIDI LED and learn button
    derive from CustomButton. T is a bitmap box (built from a frame count, a listener and a
    tag) whose mouse handling changes state through a virtual setButtonState(state), which
    this class replaces. Main thread only. */
template <typename T>
class GenericCustomButton : public CustomPanelItemControl<T>
{
public:
    /** The bitmap of one variant, kept per skin class and variant in the named registry:
        "backgroundBitmap" of that variant (no fallback to the plain key), through the class's
        template. Script variants other than the four tags read their own key too. */
    struct CustomProperties : Named::NamedProperties
    {
        CustomProperties(const Named& item, const std::string& variantText)
        {
            const std::string key = variantText == VARIANT_NONE ? "backgroundBitmap" : "backgroundBitmap." + variantText;
            bitmap = Vgui::SharedPointer<CBitmapEx>(GuiProperties::templatedBitmap(item.getClassName(), key, nullptr));
        }
        Vgui::SharedPointer<CBitmapEx> bitmap;
    };

    // The item's run-time skin class, not the widget's template class.
    using CustomPanelItem::getClassName;

    /** A box of frames frames, no listener, tag 0, no radio group. */
    explicit GenericCustomButton(std::int32_t frames) : CustomPanelItemControl<T>(frames, nullptr, 0) {}

    /** The base steps, then the skin keys, size (bitmap width, bitmap height / "numFrames"),
        mouse area, frames, hover switch and tag. */
    Vgui::CView* init(const picojson::value& json, const std::string& name, const std::string& className,
                      CustomPluginUI* owner) override
    {
        CustomPanelItem::init(json, name, className, owner);
        // Edits of a button without a parameter still reach the root (and its gesture texts).
        if (owner != nullptr && this->getListener() == nullptr)
            this->setListener(owner);
        Vgui::CBitmap* bitmap = getBitmap(&VARIANT_NONE);
        radioGroup = this->getString("radioGroup", "");
        radioDepth = this->getInt("radioDepth", 0);
        radioIndex = this->getInt("radioIndex", 0);
        radioSize = this->getInt("radioSize", 0);
        mouseableAreaInset = this->getPoint("mouseableAreaInset", {0, 0});
        // Fewer than one frame would divide by zero: it counts as one.
        const std::int32_t frames = std::max<std::int32_t>(this->getInt("numFrames", 2), 1);
        const Vgui::CPoint position = this->getPoint("position", {0, 0});
        Vgui::CRect r(0, 0, 1, 1);
        if (bitmap != nullptr)
            r = Vgui::CRect(0, 0, bitmap->getWidth(), bitmap->getHeight() / frames);
        r.offset(position);
        this->setViewSize(r, true);
        this->setMouseableArea(r);
        this->updateFrame();
        this->setHoverEnabled(this->getBool("hasHover", true));
        this->setTag(this->parameterTag);
        return this;
    }

    /** The mouse area shrinks by the inset on each side, then the view's attach and "whenAttached". */
    bool attached(Vgui::CView* parent) override
    {
        Vgui::CRect area = this->getViewSize();
        area.left += mouseableAreaInset.x;
        area.right -= mouseableAreaInset.x;
        area.top += mouseableAreaInset.y;
        area.bottom -= mouseableAreaInset.y;
        this->setMouseableArea(area);
        return CustomPanelItemControl<T>::attached(parent);
    }

    // Mouse: the item's handlers first, then the widget ----
    Vgui::CMouseEventResult onMouseDown(Vgui::CPoint& where, const Vgui::CButtonState& buttons) override
    {
        (void)CustomPanelItem::onMouseDown(where, buttons);
        return T::onMouseDown(where, buttons);
    }
    Vgui::CMouseEventResult onMouseMoved(Vgui::CPoint& where, const Vgui::CButtonState& buttons) override
    {
        (void)CustomPanelItem::onMouseMoved(where, buttons);
        return T::onMouseMoved(where, buttons);
    }
    Vgui::CMouseEventResult onMouseUp(Vgui::CPoint& where, const Vgui::CButtonState& buttons) override
    {
        (void)CustomPanelItem::onMouseUp(where, buttons);
        return T::onMouseUp(where, buttons);
    }

    // Looks ----
    /** "backgroundBitmap" of variant under the item's class. */
    [[nodiscard]] Vgui::CBitmap* getBitmap(SkinVariant::Variant variant) const override
    {
        return Named::Registry::instance()->getProperties<CustomProperties>(*this, *variant, "GenericCustomButton")->bitmap.get();
    }
    [[nodiscard]] Vgui::CBitmap* getBitmap() const override { return getBitmap(this->getItemVariant()); }
    [[nodiscard]] SkinVariant::Variant getVariantName() const override { return this->getItemVariant(); }
    [[nodiscard]] bool isItemHovered() const override { return this->isHovered(); }

    // Frames and values ----
    [[nodiscard]] bool isValueCoded() const noexcept { return radioSize != 0 && !radioGroup.empty(); }
    [[nodiscard]] std::int32_t valueToFrame(float x) const override
    {
        return isValueCoded() ? ButtonRadio::valueToFrame(x, radioIndex, radioSize) : T::valueToFrame(x);
    }
    [[nodiscard]] float frameToValue(std::int32_t f) const override
    {
        return isValueCoded() ? ButtonRadio::frameToValue(f, radioIndex, radioSize) : T::frameToValue(f);
    }

    /** A click's or a press's new state: outside a group the frame and "whenSet"/"whenUnset"
        then "whenChanged" (even when the frame did not move); in a group only state 1 counts:
        "whenSet", frame 1, and every other button of the group is unset ("whenUnset"). */
    void setButtonState(std::int32_t state) override
    {
        if (radioGroup.empty())
        {
            this->setFrame(state);
            stateShown(state);
            this->callHandler(state == 1 ? "whenSet" : "whenUnset");
            this->callHandler("whenChanged");
            return;
        }
        // A lit radio button stays lit: only another button of its group unsets it.
        if (state != 1)
            return;
        this->callHandler("whenSet");
        this->setFrame(1);
        stateShown(1);
        Vgui::CViewContainer* container = ButtonRadio::findGroupContainer(this, radioDepth);
        if (container == nullptr)
            return;
        // Handlers may change the tree: collect first, and keep every collected view alive.
        std::vector<Vgui::SharedPointer<Vgui::CView>> others;
        for (Vgui::CView* v : ButtonRadio::collectCandidates(container, radioDepth))
        {
            auto* other = dynamic_cast<GenericCustomButton*>(v);
            if (other != nullptr && other != this && other->radioGroup == radioGroup)
                others.emplace_back(v);
        }
        for (const auto& v : others)
        {
            auto* other = dynamic_cast<GenericCustomButton*>(v.get());
            if (radioSize != 0)
                other->setValue(this->getValue());
            else
                other->setFrame(0);
            other->callHandler("whenUnset");
        }
    }

    // Fields ----
    [[nodiscard]] const std::string& getRadioGroup() const noexcept { return radioGroup; }
    [[nodiscard]] std::int32_t getRadioDepth() const noexcept { return radioDepth; }
    [[nodiscard]] std::int32_t getRadioIndex() const noexcept { return radioIndex; }
    [[nodiscard]] std::int32_t getRadioSize() const noexcept { return radioSize; }
    [[nodiscard]] Vgui::CPoint getMouseableAreaInset() const noexcept { return mouseableAreaInset; }

protected:
    /** Called when a press or click has shown the new state's frame, before the handlers (in
        a group: after "whenSet", before the others are unset); others turned off by a group
        do not call it. Keyboard keys play their note here. */
    virtual void stateShown(std::int32_t state) { (void)state; }

    std::string radioGroup;
    std::int32_t radioDepth = 0;
    std::int32_t radioIndex = 0;
    std::int32_t radioSize = 0;
    Vgui::CPoint mouseableAreaInset{0, 0};
};

/** "Button": steps through the frames of its bitmap on each left click. */
class CustomButton : public GenericCustomButton<PanelBitmapButton<&CustomClassName>>
{
public:
    /** new Button(className, vstParameter); frames from "CustomClass.numFrames" (default 1). */
    CustomButton(const char* className, std::int32_t tag);
};

/** "KickButton": set while the left button holds it, unset on release. */
class CustomKickButton : public GenericCustomButton<PanelBitmapKickButton<&CustomClassName>>
{
public:
    /** new KickButton(className, vstParameter); two frames. */
    CustomKickButton(const char* className, std::int32_t tag);
};
} // namespace Tolvane
