#pragma once

#include <duktape.h>

namespace Znt
{
/** Registers the script members of the expansion class (Znt::ZntExpansion), then those of the
    project class (Znt::ZntProject), on their prototypes in ctx. Once per heap, before any
    script of the project runs. No member has a setter.

    Project: "numExpansions", "getExpansion", "getExpansionById", "numUserInstruments",
    "reloadUserInstruments", "getUserInstrument", "userFilesystem", "userExpansion".
    Expansion: "name", "id", "numMultisamples", "getMultisample", "numSamples", "getSample",
    "numPresets", "isPlayable", "isHidden", "getPreset", "loadPreset", "readFile", "importFile".

    "userFilesystem" hands out the user pack's stable file-system object (one per pack while the
    heap's host lives, valid across rescans); without a host it is null. */
void registerProjectScriptApi(duk_context* ctx);
} // namespace Znt
