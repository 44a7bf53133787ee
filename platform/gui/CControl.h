#pragma once

#include "platform/gui/CView.h"

namespace Vgui
{
class CControl;

/** Hears a control's value changes and its edit brackets. */
class IControlListener
{
public:
    virtual ~IControlListener() = default;
    virtual void valueChanged(CControl* control) = 0;
    virtual void controlBeginEdit(CControl* control) { (void)control; }
    virtual void controlEndEdit(CControl* control) { (void)control; }
};

/** A view with a value between a minimum and a maximum, a default, a tag and a listener.
    beginEdit/endEdit bracket a user gesture; nested brackets are counted, and the listener
    hears only the outermost pair. */
class CControl : public CView
{
public:
    CControl(const CRect& size, IControlListener* listener = nullptr, std::int32_t tag = -1);

    virtual void setValue(float v) { value = v; }
    [[nodiscard]] virtual float getValue() const { return value; }
    /** The value mapped to 0..1 between the minimum and the maximum. */
    virtual void setValueNormalized(float v);
    [[nodiscard]] virtual float getValueNormalized() const;
    void setMin(float v) { vmin = v; }
    void setMax(float v) { vmax = v; }
    [[nodiscard]] float getMin() const noexcept { return vmin; }
    [[nodiscard]] float getMax() const noexcept { return vmax; }
    [[nodiscard]] float getRange() const noexcept { return vmax - vmin; }
    void setDefaultValue(float v) { defaultValue = v; }
    [[nodiscard]] float getDefaultValue() const noexcept { return defaultValue; }
    void setOldValue(float v) { oldValue = v; }
    [[nodiscard]] float getOldValue() const noexcept { return oldValue; }
    /** Keeps the value inside the range. */
    void bounceValue();
    /** Tells the listener of the value (once it differs from the old value). */
    virtual void valueChanged();
    void setListener(IControlListener* l) { listener = l; }
    [[nodiscard]] IControlListener* getListener() const noexcept { return listener; }
    void setTag(std::int32_t t) { tag = t; }
    [[nodiscard]] std::int32_t getTag() const noexcept { return tag; }

    virtual void beginEdit();
    virtual void endEdit();
    [[nodiscard]] bool isEditing() const noexcept { return editing > 0; }
    /** A control taken out of its view tree in the middle of a gesture (a page rebuilt during a
        drag or a wheel run) ends the gesture first, so its listener never keeps one open. */
    bool removed(CView* parent) override;
    [[nodiscard]] int getEditCount() const noexcept { return editing; }

    bool isTypeOf(const char* s) const override { return std::strcmp(s, "CControl") == 0 || CView::isTypeOf(s); }

protected:
    float value = 0;
    float vmin = 0;
    float vmax = 1;
    float defaultValue = 0.5f;
    float oldValue = 1;
    IControlListener* listener;
    std::int32_t tag;

private:
    int editing = 0;
};
} // namespace Vgui
