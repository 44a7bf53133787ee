#include "engine/script/api/ModuleScriptApi.h"

#include "engine/instrument/ZntInstrument.h"
#include "engine/instrument/ZntLayer.h"
#include "engine/modules/ParallelEffectChain.h"
#include "engine/modules/ZntEffect.h"
#include "engine/modules/ZntMidiPlayer.h"
#include "engine/modules/ZntModulator.h"
#include "engine/modules/ZntOsc.h"
#include "engine/modules/ZntPlugin.h"
#include "engine/modules/ZntUtility.h"
#include "kernel/JsonObject.h"
#include "kernel/JsonWriter.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <vector>

namespace Znt
{
// Named rather than anonymous: unity builds join these files into one unit.
namespace ModuleMembers
{
struct ModuleClass
{
    std::type_index type;
    bool (*isOfClass)(ZntPlugin*);
};

std::vector<ModuleClass>& moduleClasses()
{
    static std::vector<ModuleClass> classes;
    return classes;
}

std::vector<ModuleScriptExtension>& extensions()
{
    static std::vector<ModuleScriptExtension> list;
    return list;
}

/** The most-derived declared class of module (the module class itself when none). */
std::type_index scriptClassOf(ZntPlugin* module)
{
    const auto& classes = moduleClasses();
    for (auto it = classes.rbegin(); it != classes.rend(); ++it)
        if (it->isOfClass(module))
            return it->type;
    return typeid(ZntPlugin);
}

void detachModule(const void* module) noexcept { ScriptBinding::invalidateEverywhere(module); }

/** Index of a parameter a script may touch: inside the module's list and its value storage. */
bool validParameter(ZntPlugin* m, std::int32_t index)
{
    return index >= 0 && index < std::min(m->getNumParameters(), static_cast<int>(Tolvane::InternalPlugin::maxParameters));
}

// Methods ----

void forget(ZntPlugin* m) { ScriptBinding::invalidateNativeObject(ScriptBinding::currentContext(), m); }

/** Stored values are normalised, as a state load leaves them: a value outside 0..1 is clamped
    (a saved and reloaded preset would otherwise sound unlike the one the script set up) and a
    NaN changes nothing. */
void setParameter(ZntPlugin* m, std::int32_t index, float value)
{
    if (validParameter(m, index) && !std::isnan(value))
        m->setParameterValue(index, std::clamp(value, 0.0f, 1.0f));
}

float getParameter(ZntPlugin* m, std::int32_t index) { return validParameter(m, index) ? m->getParameterValue(index) : 0.0f; }

std::string getParameterName(ZntPlugin* m, std::int32_t index)
{
    return validParameter(m, index) ? m->getParameterName(index) : std::string();
}

std::string getParameterDisplay(ZntPlugin* m, std::int32_t index, float value)
{
    return validParameter(m, index) ? m->parameterValueToText(index, value) : std::string();
}

/** Index 0 answers the bypass state as applied (not the stored "Bypass" value). */
float getModulatedParameter(ZntPlugin* m, std::int32_t index)
{
    if (index == ZntPlugin::kBypass)
        return m->isBypassed() ? 0.0f : 1.0f;
    return m->getCachedValue(index);
}

std::int32_t getNumPresetParameters(ZntPlugin* m) { return m->getNumPresetParameters(); }
bool validPresetParameters(ZntPlugin* m, std::int32_t index) { return index >= 0 && index < m->getNumPresetParameters(); }

std::string getPresetParametersName(ZntPlugin* m, std::int32_t index)
{
    return validPresetParameters(m, index) ? m->getPresetParametersName(index) : std::string();
}

ModuleRef getLayer(ZntPlugin* m)
{
    ILayerHost* layer = m->getLayer();
    ZntLayer* real = layer != nullptr ? layer->asLayer() : nullptr;
    return ModuleRef{real};
}

ZntInstrument* getOwnerInstrument(ZntPlugin* m)
{
    IModuleHost* host = m->getInstrument();
    return host != nullptr ? host->asInstrument() : nullptr;
}

std::string getPanelPresetName(ZntPlugin* m) { return m->getName(); }

std::string getProgramState(ZntPlugin* m)
{
    picojson::value state{picojson::object{}};
    m->getPresetState(state, false);
    std::string text;
    serializeJson(state, text);
    return text;
}

void setProgramState(ZntPlugin* m, std::string text) { (void)m->setPresetStateFromText(text); }

std::vector<std::string> getChildModules(ZntPlugin* m, std::string name)
{
    std::vector<std::string> uids;
    IModuleHost* host = m->getInstrument();
    PluginsRegistryHolder* registry = host != nullptr ? host->getUidRegistry() : nullptr;
    if (registry == nullptr)
        return uids;
    registry->forEach([&](Tolvane::InternalPlugin* plugin) {
        auto* child = dynamic_cast<ZntPlugin*>(plugin);
        if (child != nullptr && child->getContainerModule() == m && (name.empty() || child->getInstanceName() == name))
            uids.push_back(child->getUid());
    });
    return uids;
}

// Properties ----

std::string getUid(ZntPlugin* m) { return m->getUid(); }
void setUid(ZntPlugin* m, std::string uid) { (void)m->renameUid(uid); }
std::int32_t getProcessingLevel(ZntPlugin* m) { return m->getProcessingLevel(); }

void setProcessingLevel(ZntPlugin* m, std::int32_t level)
{
    // Checked here: the effect kind's changeProcessingLevel takes any level it is given.
    if (level < 0 || level > 255 || !m->supportsProcessingLevel(static_cast<std::uint8_t>(level)))
        return;
    m->changeProcessingLevel(static_cast<std::uint8_t>(level));
}

std::string getInstanceName(ZntPlugin* m) { return m->getInstanceName(); }
void setInstanceName(ZntPlugin* m, std::string name) { m->setInstanceName(name); }
std::string getPluginName(ZntPlugin* m) { return m->getPluginInfo().name; }
std::string getPluginKey(ZntPlugin* m) { return m->getPluginInfo().id; }
bool getBypassed(ZntPlugin* m) { return m->isBypassed(); }
void setBypassed(ZntPlugin* m, bool bypassed) { m->setParameterValue(ZntPlugin::kBypass, bypassed ? 0.0f : 1.0f); }
std::int32_t getPresetParameters(ZntPlugin* m) { return m->getCurrentPresetParameters(); }
void setPresetParameters(ZntPlugin* m, std::int32_t index)
{
    if (validPresetParameters(m, index))
        m->setPresetParameters(index);
}

/** A module without a settings object has nothing to read or write: a script error. */
constexpr const char* kNoSettings = "Module has no settings";

ScriptJsonText getSettings(ZntPlugin* m)
{
    ZntPlugin::Settings* settings = m->getSettings();
    if (settings == nullptr)
        throw std::runtime_error(kNoSettings);
    picojson::value state;
    settings->getState(state);
    ScriptJsonText out;
    serializeJson(state, out.text);
    return out;
}

void setSettings(ZntPlugin* m, ScriptJsonText value)
{
    if (m->getSettings() == nullptr)
        throw std::runtime_error(kNoSettings);
    picojson::value state;
    const std::string error = Tolvane::JsonText::parse(value.text, state);
    if (!error.empty())
        throw std::runtime_error(error);
    m->setSettingsState(state);
}

std::string getPresetName(ZntPlugin* m) { return m->getName(); }
void setPresetName(ZntPlugin* m, std::string name) { m->setName(name); }
std::string getStash(ZntPlugin* m) { return m->getStash(); }
void setStash(ZntPlugin* m, std::string text) { m->setStash(text); }

// Modulation links ----

/** A link value a script computed as NaN or infinity changes nothing: the modulation would carry
    it into the target's parameter, and a saved state could not hold it (it reloads as 0). The
    getters check the link index, so a bad index fails as before. */
float finiteOr(float value, float current) { return std::isfinite(value) ? value : current; }

void setLinkAmount(ZntModulator* m, std::int32_t link, float amount)
{
    m->scriptSetLinkAmount(link, finiteOr(amount, m->scriptGetLinkAmount(link)));
}
void setLinkMin(ZntModulator* m, std::int32_t link, float value) { m->scriptSetLinkMin(link, finiteOr(value, m->scriptGetLinkMin(link))); }
void setLinkMax(ZntModulator* m, std::int32_t link, float value) { m->scriptSetLinkMax(link, finiteOr(value, m->scriptGetLinkMax(link))); }
void setLinkRange(ZntModulator* m, std::int32_t link, float min, float max)
{
    m->scriptSetLinkRange(link, finiteOr(min, m->scriptGetLinkMin(link)), finiteOr(max, m->scriptGetLinkMax(link)));
}

// Kinds ----

ModuleRef layerEnvelope(ZntLayer* layer) { return ModuleRef{layer->getLayerEnvelope()}; }
ModuleRef layerModuleByName(ZntLayer* layer, std::string name) { return ModuleRef{layer->scriptGetModuleByName(name)}; }
ModuleRef chainModuleByName(ParallelEffectChain* chain, std::string name) { return ModuleRef{chain->getModuleByName(name)}; }

void registerModuleMembers(duk_context* ctx)
{
    using namespace ScriptBinding;
    registerMethod(ctx, "forget", &forget);
    registerMethod(ctx, "setParameter", &setParameter);
    registerMethod(ctx, "getParameter", &getParameter);
    registerMethod(ctx, "getParameterName", &getParameterName);
    registerMethod(ctx, "getParameterDisplay", &getParameterDisplay);
    registerMethod(ctx, "getModulatedParameter", &getModulatedParameter);
    registerMethod(ctx, "getNumPresetParameters", &getNumPresetParameters);
    registerMethod(ctx, "getPresetParametersName", &getPresetParametersName);
    registerMethod(ctx, "getLayer", &getLayer);
    registerMethod(ctx, "getOwnerInstrument", &getOwnerInstrument);
    registerMethod(ctx, "getPanelPresetName", &getPanelPresetName);
    registerMethod(ctx, "getProgramState", &getProgramState);
    registerMethod(ctx, "setProgramState", &setProgramState);
    registerMethod(ctx, "getChildModules", &getChildModules);

    registerProperty<ZntPlugin>(ctx, "uid", &getUid, &setUid);
    registerProperty<ZntPlugin>(ctx, "processingLevel", &getProcessingLevel, &setProcessingLevel);
    registerProperty<ZntPlugin>(ctx, "instanceName", &getInstanceName, &setInstanceName);
    registerProperty<ZntPlugin>(ctx, "pluginName", &getPluginName, nullptr);
    registerProperty<ZntPlugin>(ctx, "pluginKey", &getPluginKey, nullptr);
    registerProperty<ZntPlugin>(ctx, "bypassed", &getBypassed, &setBypassed);
    registerProperty<ZntPlugin>(ctx, "presetParameters", &getPresetParameters, &setPresetParameters);
    registerProperty<ZntPlugin>(ctx, "settings", &getSettings, &setSettings);
    registerProperty<ZntPlugin>(ctx, "presetName", &getPresetName, &setPresetName);
    registerProperty<ZntPlugin>(ctx, "stash", &getStash, &setStash);
}

void registerModulatorMembers(duk_context* ctx)
{
    using namespace ScriptBinding;
    registerMethod(ctx, "getModulatorOutput", &ZntModulator::scriptGetModulatorOutput);
    registerMethod(ctx, "numLinks", &ZntModulator::scriptNumLinks);
    registerMethod(ctx, "enableLink", &ZntModulator::scriptEnableLink);
    registerMethod(ctx, "isLinkEnabled", &ZntModulator::scriptIsLinkEnabled);
    registerMethod(ctx, "getLinkAmount", &ZntModulator::scriptGetLinkAmount);
    registerMethod(ctx, "setLinkAmount", &setLinkAmount);
    registerMethod(ctx, "getLinkSource", &ZntModulator::scriptGetLinkSource);
    registerMethod(ctx, "getLinkTarget", &ZntModulator::scriptGetLinkTarget);
    registerMethod(ctx, "getLinkTargetParameter", &ZntModulator::scriptGetLinkTargetParameter);
    registerMethod(ctx, "getLinkMin", &ZntModulator::scriptGetLinkMin);
    registerMethod(ctx, "getLinkMax", &ZntModulator::scriptGetLinkMax);
    registerMethod(ctx, "setLinkMin", &setLinkMin);
    registerMethod(ctx, "setLinkMax", &setLinkMax);
    registerMethod(ctx, "setLinkRange", &setLinkRange);
    registerMethod(ctx, "createLink", &ZntModulator::scriptCreateLink);
    registerMethod(ctx, "removeLink", &ZntModulator::scriptRemoveLink);
    registerMethod(ctx, "getOutputName", &ZntModulator::scriptGetOutputName);
}

void registerLayerMembers(duk_context* ctx)
{
    using namespace ScriptBinding;
    registerProperty<ZntLayer>(ctx, "polyphony", &ZntLayer::scriptGetPolyphony, &ZntLayer::scriptSetPolyphony);
    registerProperty<ZntLayer>(ctx, "exclusiveZone", &ZntLayer::scriptGetExclusiveZone, &ZntLayer::scriptSetExclusiveZone);
    registerProperty<ZntLayer>(ctx, "layerEnvelope", &layerEnvelope, nullptr);
    registerMethod(ctx, "getModuleByName", &layerModuleByName);
    registerProperty<ZntLayer>(ctx, "enabled", &ZntLayer::scriptGetEnabled, &ZntLayer::scriptSetEnabled);
}
} // namespace ModuleMembers

void scriptPush(duk_context* ctx, const ModuleRef& ref)
{
    if (ref.module == nullptr)
    {
        duk_push_null(ctx);
        return;
    }
    // Every bound module class has the module base at offset 0, so one address serves them all.
    const std::type_index type = ModuleMembers::scriptClassOf(ref.module);
    ScriptBinding::pushNativeObject(ctx, static_cast<void*>(ref.module), type, type, nullptr);
}

void scriptPush(duk_context* ctx, const ScriptJsonText& value)
{
    ScriptBinding::pushText(ctx, value.text);
    duk_json_decode(ctx, -1); // pushed under the binding layer's protected push
}

void registerModuleScriptClass(std::type_index type, bool (*isOfClass)(ZntPlugin*))
{
    auto& classes = ModuleMembers::moduleClasses();
    if (std::none_of(classes.begin(), classes.end(), [type](const ModuleMembers::ModuleClass& c) { return c.type == type; }))
        classes.push_back({type, isOfClass});
}

void addModuleScriptExtension(ModuleScriptExtension extension)
{
    auto& list = ModuleMembers::extensions();
    if (extension != nullptr && std::find(list.begin(), list.end(), extension) == list.end())
        list.push_back(extension);
}

void registerModuleScriptApi(duk_context* ctx)
{
    using namespace ModuleMembers;
    using namespace ScriptBinding;
    ZntPlugin::setScriptDetachHook(&detachModule);
    registerModuleScriptClass<ZntEffect>();
    registerModuleScriptClass<ZntModulator>();
    registerModuleScriptClass<ZntOsc>();
    registerModuleScriptClass<ZntMidiPlayer>();
    registerModuleScriptClass<ZntUtility>();
    registerModuleScriptClass<ZntLayer>();
    registerModuleScriptClass<ParallelEffectChain>();

    registerModuleMembers(ctx);
    registerModulatorMembers(ctx);
    registerLayerMembers(ctx);
    setBaseClass<ZntPlugin, ZntEffect>(ctx);
    setBaseClass<ZntPlugin, ZntModulator>(ctx);
    setBaseClass<ZntPlugin, ZntOsc>(ctx);
    setBaseClass<ZntPlugin, ZntMidiPlayer>(ctx);
    setBaseClass<ZntPlugin, ZntLayer>(ctx);
    // The utility's prototype is its own and empty: utilities answer no module member.
    pushPrototype(ctx, typeid(ZntUtility));
    duk_pop(ctx);
    setBaseClass<ZntEffect, ParallelEffectChain>(ctx);
    registerMethod(ctx, "getModuleByName", &chainModuleByName);

    for (ModuleScriptExtension extension : ModuleMembers::extensions())
        extension(ctx);
}
} // namespace Znt

namespace Znt::ScriptBinding::detail
{
bool Arg<Znt::ScriptJsonText>::read(duk_context* ctx, duk_idx_t index, int /*position*/, Stored& out, Failure& f)
{
    struct Encode
    {
        duk_idx_t at;
        duk_ret_t operator()(duk_context* c) const
        {
            duk_dup(c, at);
            if (duk_is_undefined(c, -1))
            {
                duk_pop(c);
                duk_push_string(c, "null");
                return 1;
            }
            duk_json_encode(c, -1); // getters may run and a cycle throws: protected
            return 1;
        }
    } encode{duk_normalize_index(ctx, index)};
    if (!protect(ctx, 0, encode))
    {
        f.kind = Failure::Kind::rethrow;
        return false;
    }
    duk_size_t length = 0;
    const char* text = duk_get_lstring(ctx, -1, &length);
    out.text.assign(text != nullptr ? text : "null", text != nullptr ? length : 4);
    duk_pop(ctx);
    return true;
}
} // namespace Znt::ScriptBinding::detail
