// The macro control's script properties, kept apart so that only this file needs the script host.
#include "engine/modulators/ZntMacroControl.h"

#include "engine/script/ScriptBinding.h"

namespace Znt
{
void ZntMacroControl::registerScriptApi(duk_hthread* ctx)
{
    ScriptBinding::registerProperty<ZntMacroControl>(ctx, "controlTypes", &ZntMacroControl::getControlTypes, &ZntMacroControl::setControlTypes);
    ScriptBinding::registerProperty<ZntMacroControl>(ctx, "controlSteps", &ZntMacroControl::getControlSteps, nullptr);
}
} // namespace Znt
