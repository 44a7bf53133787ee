#pragma once

#include "engine/modules/ZntPlugin.h"

namespace Znt
{
/** The utility module kind: modules without audio that serve the instrument as a whole (the
    modulation-matrix slot, the panel-preset control). They stand in the instrument's utility
    rack and run at processing level 1 from construction on (one global voice, started when the
    module is activated). Concrete utilities number their own parameters from 3. */
class ZntUtility : public ZntPlugin
{
public:
    /** host: the owning instrument (may be null); uid: empty for a generated one. */
    ZntUtility(IModuleHost* host, const std::string& uid);

    [[nodiscard]] int getNumInputChannels() override { return 0; }
    [[nodiscard]] int getNumOutputChannels() override { return 0; }
};
} // namespace Znt
