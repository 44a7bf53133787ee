#pragma once

#include "kernel/LocalEvents.h"
#include "ui/panels/CustomPanelItem.h"
#include "ui/panels/EngineItemHost.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

namespace Znt
{
/** What the two wheels share over a knob item T: the knob's own drag (200 pixels for the
    whole range) whose every step, like a script's value, goes through the wheel's setValue,
    which sends MIDI when the value changes. The hub comes from the owner's engine at init;
    without it nothing is sent. */
template <typename T>
class Wheel : public T
{
public:
    explicit Wheel(const char* className) : T(className, -1) {}

    /** The knob's init, then the hub; the current value is applied again (nothing is sent). */
    Vgui::CView* init(const picojson::value& json, const std::string& name, const std::string& className,
                      Tolvane::CustomPluginUI* owner) override
    {
        Vgui::CView* view = T::init(json, name, className, owner);
        EngineItemHost* host = engineHostOf(*this);
        hub = host != nullptr ? host->getEngineEvents() : nullptr;
        T::setValue(this->getValue());
        return view;
    }

    /** The wheels' set-value operation (drag steps and script values): nothing for the current
        value, or NaN, which no MIDI value can carry; otherwise the knob stores the value
        (within its bounds) and the wheel's MIDI is sent. */
    void setValue(float v) override
    {
        if (std::isnan(v) || v == this->getValue())
            return;
        T::setValue(v);
        send();
    }

    [[nodiscard]] Tolvane::LocalEvents* getEventsHub() const noexcept { return hub; }

protected:
    /** Sends the wheel's message for the current value. */
    virtual void send() = 0;
    /** Sets the value without sending (construction). */
    void setQuietly(float v)
    {
        T::setValue(v);
        this->setOldValue(v);
    }

    Tolvane::LocalEvents* hub = nullptr;
};

/** The modulation wheel: every change sends controller 1 with trunc(value x 127), on the
    plug-in's channel, to the instrument and the host. Stays where it is left; starts at 0. */
template <typename T>
class ModWheel : public Wheel<T>
{
public:
    explicit ModWheel(const char* className) : Wheel<T>(className) { this->setQuietly(0.f); }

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
    explicit PitchWheel(const char* className) : Wheel<T>(className) { this->setQuietly(0.5f); }

    /** The end of a drag: back to the centre (sending it when the wheel was elsewhere), then
        the knob's own end of edit, and "whenChanged" with the centre so the script hears it. */
    void returnToCentre()
    {
        this->setValue(0.5f);
        this->setQuietly(0.5f);
        T::endEdit();
        if (this->wantChangesNotifications && !this->getNotifyOnEndEditOnly())
            this->callHandler("whenChanged", static_cast<double>(this->getValue()));
    }
    void endEdit() override { returnToCentre(); }

protected:
    void send() override
    {
        if (this->hub != nullptr)
            this->hub->sendPitchBend.fire(this->getValue(), 0, true);
    }
};
} // namespace Znt
