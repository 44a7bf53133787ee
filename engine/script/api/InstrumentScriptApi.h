#pragma once

#include <duktape.h>

namespace Znt
{
/** Registers the script members of the instrument class (Znt::ZntInstrument) on its prototype
    in ctx, once per heap, after the project's and before the modules':

    "project", "tags", "getParameterName", "getParameterGroupName", "getParameterGroup",
    "numParameters", "numParameterGroups", "saveParamsState", the lookups "getModule",
    "getModulator", "getOscillator", "getEffect", "getMidiPlayer", "getUtility", "getLayer",
    "removeModule", the adds "addOscillator", "addEffect", "addModulator", "addMidiPlayer",
    "addUtility", "addLayer", "stash", "currentPresetSourceProject", "currentPresetExpansion",
    and the settings kept in the configuration: "tuningScale", "tuningDescription",
    "tuningBaseNote", "tuningBaseFrequency", "tuningLocked", "masterFineTune", "bendUp",
    "bendDown", "bendLocked", "bendSteps". */
void registerInstrumentScriptApi(duk_context* ctx);
} // namespace Znt
