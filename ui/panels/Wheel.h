#pragma once

#include "kernel/LocalEvents.h"
#include "ui/panels/EngineItemHost.h"

#include <algorithm>
#include <cstdint>
#include <string>

namespace Znt
{
/** What the two wheels share over a knob item T: a vertical drag (200 pixels for the whole
    range, a tenth of that speed with Shift) and a value setter that sends MIDI when the value
    changes. The hub comes from the owner's engine at init; without it nothing is sent. */
template <typename T>
class Wheel : public T
{
public:
    /** Pixels of mouse travel for the whole value range. */
    static constexpr double dragRange = 200.0;

    explicit Wheel(const char* className) : T(className, -1) {}

    Vgui::CView* init(const picojson::value& json, const std::string& name, const std::string& className,
                      Tolvane::CustomPluginUI* owner) override
    {
        Vgui::CView* view = T::init(json, name, className, owner);
        EngineItemHost* host = engineHostOf(*this);
        hub = host != nullptr ? host->getEngineEvents() : nullptr;
        return view;
    }

    /** The wheels' set-value operation: nothing for the current value; otherwise the value is
        stored (within the control's bounds), the listener told and the wheel's MIDI sent. */
    void setValue(float v) override
    {
        if (v == this->getValue())
            return;
        T::setValue(std::clamp(v, this->getMin(), this->getMax()));
        this->invalid();
        if (Vgui::IControlListener* l = this->getListener())
            l->valueChanged(this);
        send();
    }

    Vgui::CMouseEventResult onMouseDown(Vgui::CPoint& where, const Vgui::CButtonState& buttons) override
    {
        Tolvane::CustomPanelItem::onMouseDown(where, buttons);
        if (!buttons.isLeftButton())
            return Vgui::kMouseEventNotHandled;
        dragging = true;
        startY = where.y;
        startValue = this->getValue();
        this->beginEdit();
        return Vgui::kMouseEventHandled;
    }
    Vgui::CMouseEventResult onMouseMoved(Vgui::CPoint& where, const Vgui::CButtonState& buttons) override
    {
        Tolvane::CustomPanelItem::onMouseMoved(where, buttons);
        if (!dragging || !buttons.isLeftButton())
            return Vgui::kMouseEventNotHandled;
        const double speed = (buttons.getModifierState() & Vgui::kShift) != 0 ? 0.1 : 1.0;
        const double range = this->getMax() - this->getMin();
        setValue(static_cast<float>(startValue + (startY - where.y) / dragRange * range * speed));
        return Vgui::kMouseEventHandled;
    }
    Vgui::CMouseEventResult onMouseUp(Vgui::CPoint& where, const Vgui::CButtonState& buttons) override
    {
        Tolvane::CustomPanelItem::onMouseUp(where, buttons);
        if (!dragging)
            return Vgui::kMouseEventNotHandled;
        dragging = false;
        endDrag();
        return Vgui::kMouseEventHandled;
    }

    [[nodiscard]] Tolvane::LocalEvents* getEventsHub() const noexcept { return hub; }

protected:
    /** Sends the wheel's message for the current value. */
    virtual void send() = 0;
    /** The end of a drag. */
    virtual void endDrag()
    {
        this->endEdit();
        this->callHandler("whenChanged", this->getValue());
    }

    Tolvane::LocalEvents* hub = nullptr;

private:
    bool dragging = false;
    double startY = 0;
    double startValue = 0;
};

/** The modulation wheel: every change sends controller 1 with trunc(value x 127), on the
    plug-in's channel, to the instrument and the host. Stays where it is left; starts at 0. */
template <typename T>
class ModWheel : public Wheel<T>
{
public:
    explicit ModWheel(const char* className) : Wheel<T>(className) { this->value = 0.f; }

protected:
    void send() override
    {
        if (this->hub != nullptr)
            this->hub->sendControlChange.fire(1, static_cast<unsigned char>(std::clamp(this->getValue(), 0.f, 1.f) * 127.f), 255,
                                              true);
    }
};

/** The pitch wheel: every change sends a pitch bend of the value (0.5 = none, the plug-in maps
    it to 14 bits) on channel 0; the end of a drag returns it to the centre, sending 0.5. */
template <typename T>
class PitchWheel : public Wheel<T>
{
public:
    explicit PitchWheel(const char* className) : Wheel<T>(className) { this->value = 0.5f; }

    /** Back to the centre (sending it when the wheel was elsewhere), then the end of the edit. */
    void returnToCentre()
    {
        this->setValue(0.5f);
        this->value = 0.5f;
        Wheel<T>::endDrag();
    }

protected:
    void send() override
    {
        if (this->hub != nullptr)
            this->hub->sendPitchBend.fire(this->getValue(), 0, true);
    }
    void endDrag() override { returnToCentre(); }
};
} // namespace Znt
