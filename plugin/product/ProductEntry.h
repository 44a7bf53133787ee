#pragma once

#include "platform/vst2/VstInterface.h"

namespace Znt
{
/** THE LINK POINT of the product's engine: the in-process VST 2.4 entry function that the
    product hands to the host bridge. It is defined in ProductEntry.cpp and nowhere else.
    Until the engine object lands, it builds the product's stand-in engine (SineTestEngine);
    the integrator replaces that one line with the engine's entry function
    (Znt::entryPoint_detailsFromJsonFiles). */
VstPluginEntryProc productEntryFunction() noexcept;
} // namespace Znt
