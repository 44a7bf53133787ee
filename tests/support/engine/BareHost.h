#pragma once

#include "engine/modules/PluginEvents.h"
#include "kernel/VstPlugin.h"

namespace V3Test
{
/** A bare plug-in object with an engine event hub and no host behind it: the host whose rate
    every module of an instrument under test reads. */
class BareHost : public Tolvane::VstPlugin
{
public:
    BareHost() : VstPlugin(&answer, new Znt::PluginEvents(this), nullptr, nullptr, nullptr) {}
    Znt::PluginEvents* hub() { return static_cast<Znt::PluginEvents*>(getEventsHub()); }

private:
    static VstIntPtr answer(AEffect*, VstInt32, VstInt32, VstIntPtr, void*, float) { return 0; }
};
} // namespace V3Test
