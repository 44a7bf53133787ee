#pragma once

#include "kernel/Json.h"

namespace Tolvane
{
class VstPlugin;
}

namespace Znt
{
/** The second base of the five configuration widgets: the panel's configuration (shared, not
    owned) and the plug-in through which the host is reached (not owned). A widget updates its
    own display, stores its member, then sends the whole configuration. Editor thread only. */
class IoConfigWidget
{
public:
    IoConfigWidget(Tolvane::VstPlugin* plugin, picojson::value* configuration) : configuration(configuration), plugin(plugin) {}
    virtual ~IoConfigWidget() = default;
    IoConfigWidget(const IoConfigWidget&) = delete;
    IoConfigWidget& operator=(const IoConfigWidget&) = delete;

    /** Sends the whole configuration to the host with 'znt5'; the answer is ignored. */
    void applyConfiguration();

protected:
    picojson::value* configuration;
    Tolvane::VstPlugin* plugin;
};
} // namespace Znt
