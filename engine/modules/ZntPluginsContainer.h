#pragma once

#include <string>

namespace Znt
{
class ZntPlugin;
struct ZntPluginInfo;

/** Objects that can hold modules (the instrument, layers, every module). */
class ZntPluginsContainer
{
public:
    virtual ~ZntPluginsContainer() = default;
    /** Creates an effect of the descriptor's type and attaches it as this holder's feedback
        plug-in (a layer or chain adds it to its own rack instead); null when refused. */
    virtual ZntPlugin* createFeedbackEffect(const ZntPluginInfo& info, const std::string& name) = 0;
};

/** Marks objects whose editor view can be collapsed; no state of its own. */
class Collapsible
{
public:
    virtual ~Collapsible() = default;
};
} // namespace Znt
