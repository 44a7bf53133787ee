// The script members of modules that live above the module model: the panel-preset methods of
// every module and the classes of the module libraries, added to every heap the engine makes.
#include "engine/registry/ModuleRegistration.h"

#include "engine/registry/PanelPresetScriptApi.h"
#include "engine/script/ScriptBinding.h"
#include "engine/script/api/ModuleScriptApi.h"
#if HAS_V3_ENGINE_MODULATORS
#include "engine/modulators/ZntMacroControl.h"
#endif
#if HAS_V3_ENGINE_SAMPLER
#include "engine/sampler/SamplerEngine.h"
#endif

namespace Znt
{
namespace
{
#if HAS_V3_ENGINE_MODULATORS
void bindMacroControl(duk_context* ctx)
{
    // Declared after the kinds, so that it wins over the modulator kind when a module is pushed.
    registerModuleScriptClass<ZntMacroControl>();
    ScriptBinding::setBaseClass<ZntModulator, ZntMacroControl>(ctx);
    ZntMacroControl::registerScriptApi(ctx);
}
#endif
#if HAS_V3_ENGINE_SAMPLER
void bindSampler(duk_context* ctx)
{
    // Declared after the kinds, so that a sampler is pushed with its own prototype, which
    // inherits the oscillator's.
    registerModuleScriptClass<Sampler::Engine>();
    ScriptBinding::setBaseClass<ZntOsc, Sampler::Engine>(ctx);
    Sampler::Engine::registerScriptApi(ctx);
}
#endif
} // namespace

void registerModuleScriptExtensions()
{
    addModuleScriptExtension(&registerPanelPresetScriptMethods);
#if HAS_V3_ENGINE_MODULATORS
    addModuleScriptExtension(&bindMacroControl);
#endif
#if HAS_V3_ENGINE_SAMPLER
    addModuleScriptExtension(&bindSampler);
#endif
}
} // namespace Znt
