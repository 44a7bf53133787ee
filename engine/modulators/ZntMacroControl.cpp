#include "engine/modulators/ZntMacroControl.h"

#include "engine/modulators/LiveModules.h"
#include "engine/modules/GlideRules.h"
#include "engine/modules/ModuleFactories.h"
#include "engine/modules/PluginEvents.h"
#include "kernel/JsonObject.h"
#include "kernel/PluginsRegistryHolder.h"
#include "kernel/VoiceManager.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

namespace Znt
{
const ZntPluginInfo ZntMacroControl::info{"lMAC", "Macro", "Utility", 0x001e, 0, 0.1f};

bool ZntMacroControl::registerType() { return registerModuleType<ZntModulator, ZntMacroControl>(info); }

namespace
{
inline bool isTwoState(std::int64_t type) noexcept { return type == 1 || type == 2; }
inline bool isBipolarType(std::int64_t type) noexcept { return type == 3 || type == 5; }
} // namespace

// Settings ---------------------------------------------------------------------------------------

void ZntMacroControl::ZntMacroControlSettings::getState(picojson::value& out)
{
    picojson::object o;
    for (int j = 0; j < kNumControls; ++j)
    {
        const std::string n = std::to_string(j + 1);
        const auto u = static_cast<std::size_t>(j);
        o["k" + n] = picojson::value(controlType[u].load());
        o["d" + n] = picojson::value(stepsText[u]);
        o["s" + n] = picojson::value(scriptText[u]);
        o["t" + n] = Tolvane::Json::number(smoothingTimeMs[u].load());
        o["dt" + n] = picojson::value(displayFromLink[u]);
        o["dtu" + n] = picojson::value(displayTargetUid[u]);
        o["dtp" + n] = picojson::value(displayTargetParameter[u]);
    }
    o["linkedMode"] = picojson::value(linkedMode.load());
    o["disconnectKnob2InLinkedMode"] = picojson::value(disconnectKnob2InLinkedMode.load());
    out = picojson::value(std::move(o));
}

bool ZntMacroControl::ZntMacroControlSettings::setState(const picojson::value& value)
{
    resetToDefaults();
    for (int j = 0; j < kNumControls; ++j)
    {
        const std::string n = std::to_string(j + 1);
        const auto u = static_cast<std::size_t>(j);
        controlType[u] = Tolvane::Json::getInt(value, "k" + n, 0);
        stepsText[u] = Tolvane::Json::getString(value, "d" + n, "");
        scriptText[u] = Tolvane::Json::getString(value, "s" + n, "");
        // A negative time would make the smoother grow; it reads as no smoothing.
        smoothingTimeMs[u] = std::max(0.0f, Tolvane::Json::getFloat(value, "t" + n, 0.0f));
        displayFromLink[u] = Tolvane::Json::getBool(value, "dt" + n, false);
        displayTargetUid[u] = Tolvane::Json::getString(value, "dtu" + n, "");
        displayTargetParameter[u] = Tolvane::Json::getInt(value, "dtp" + n, -1);
        rebuildSteps(j);
    }
    linkedMode = Tolvane::Json::getBool(value, "linkedMode", false);
    disconnectKnob2InLinkedMode = Tolvane::Json::getBool(value, "disconnectKnob2InLinkedMode", true);
    return true;
}

void ZntMacroControl::ZntMacroControlSettings::resetToDefaults()
{
    for (int j = 0; j < kNumControls; ++j)
    {
        const auto u = static_cast<std::size_t>(j);
        controlType[u] = 0;
        stepsText[u].clear();
        scriptText[u].clear();
        smoothingTimeMs[u] = 0.0f;
        displayFromLink[u] = false;
        displayTargetUid[u].clear();
        displayTargetParameter[u] = -1;
        rebuildSteps(j);
    }
    linkedMode = false;
    disconnectKnob2InLinkedMode = true;
}

void ZntMacroControl::ZntMacroControlSettings::rebuildSteps(int control)
{
    auto& list = steps[static_cast<std::size_t>(control)];
    list.clear();
    const std::string& text = stepsText[static_cast<std::size_t>(control)];
    if (text.empty())
        return;
    Tolvane::JsonObject parsed;
    if (parsed.parse(text) && parsed.getValue().is<picojson::array>())
        list = parsed.getValue().get<picojson::array>();
}

// Voice ------------------------------------------------------------------------------------------

void ZntMacroControl::Voice::setParameter(int index, float value, float) noexcept
{
    if (index < kFirstControl || index >= kFirstControl + kNumControls)
        return;
    const ZntMacroControlSettings& s = macro->macroSettings;
    if (s.linkedMode.load(std::memory_order_relaxed))
    {
        const float link = index == kFirstControl ? value : outputs[0];
        if (link > 0.5f)
        {
            if (index == kFirstControl + 2 && s.disconnectKnob2InLinkedMode.load(std::memory_order_relaxed))
                return;
            if (index == kFirstControl + 1)
                setTarget(2, value);
            else if (index == kFirstControl)
                setTarget(2, outputs[1]);
        }
    }
    setTarget(index - kFirstControl, value);
}

void ZntMacroControl::Voice::setTarget(int control, float value) noexcept
{
    Smoother& sm = smoothers[static_cast<std::size_t>(control)];
    sm.target = value;
    sm.threshold = Glide::snapThreshold(sm.state, value);
    sm.settled = value == sm.state;
    if (sm.coefficient == 0.0f)
        outputs[static_cast<std::size_t>(control)] = value;
    noteChange();
    if (value > 0.5f)
        macro->postControlScript(control);
}

void ZntMacroControl::Voice::startVoice() noexcept
{
    for (int j = 0; j < kNumControls; ++j)
        outputs[static_cast<std::size_t>(j)] = macro->getModuleOutputValue(j);
    ModulatorVoice::startVoice();
    prepareSmoothing();
}

void ZntMacroControl::Voice::prepareSmoothing() noexcept
{
    const float blockRate = macro->getSampleRate() * macro->getInverseBlockSize();
    for (int j = 0; j < kNumControls; ++j)
    {
        const auto u = static_cast<std::size_t>(j);
        const float ms = macro->macroSettings.smoothingTimeMs[u].load(std::memory_order_relaxed);
        Smoother& sm = smoothers[u];
        sm.coefficient = Glide::pole(ms, blockRate);
        sm.state = sm.target;
        sm.settled = true;
        outputs[u] = sm.target;
    }
    noteChange();
}

void ZntMacroControl::Voice::notifyHook()
{
    bool moved = false;
    for (std::size_t j = 0; j < kNumControls; ++j)
    {
        Smoother& sm = smoothers[j];
        const float before = outputs[j];
        if (sm.settled)
            outputs[j] = sm.target;
        else
        {
            const float next = Glide::step(sm.state, sm.target, sm.coefficient);
            sm.state = next;
            sm.settled = Glide::settle(sm.state, sm.target, sm.threshold);
            outputs[j] = next;
        }
        moved = moved || std::bit_cast<std::uint32_t>(before) != std::bit_cast<std::uint32_t>(outputs[j]);
    }
    if (moved)
        noteChange();
}

float ZntMacroControl::Voice::getValue(int output)
{
    return output >= 0 && output < kNumControls ? outputs[static_cast<std::size_t>(output)] : 0.0f;
}

// Module -----------------------------------------------------------------------------------------

ZntMacroControl::ZntMacroControl(IModuleHost* host, const std::string& uid) : ZntModulator(host, uid)
{
    settings = &macroSettings;
    LiveModules<ZntMacroControl>::add(getSerialNumber(), this);
}

ZntMacroControl::~ZntMacroControl()
{
    LiveModules<ZntMacroControl>::remove(getSerialNumber());
    settings = nullptr;
}

std::string ZntMacroControl::getParameterName(int index)
{
    if (index >= kFirstControl && index < kFirstControl + kNumControls)
    {
        std::string custom = getCustomOutputName(index - kFirstControl);
        return custom.empty() ? getModulationOutputName(index - kFirstControl) : custom;
    }
    return index < kFirstControl ? ZntModulator::getParameterName(index) : std::string();
}

float ZntMacroControl::getParameterDefaultValue(int index)
{
    return index < kFirstControl ? ZntModulator::getParameterDefaultValue(index) : 0.0f;
}

bool ZntMacroControl::isParameterBipolar(int index)
{
    if (index >= kFirstControl && index < kFirstControl + kNumControls)
        return isBipolarType(getControlType(index - kFirstControl));
    return ZntModulator::isParameterBipolar(index);
}

void ZntMacroControl::adjustParameterValue(int index, float& value) noexcept
{
    ZntModulator::adjustParameterValue(index, value);
    if (index >= kFirstControl && index < kFirstControl + kNumControls && isTwoState(getControlType(index - kFirstControl)))
        value = value <= 0.5f ? 0.0f : 1.0f;
}

std::string ZntMacroControl::parameterValueToText(int index, float value)
{
    if (index >= kFirstControl && index < kFirstControl + kNumControls)
        if (auto text = getControlDisplayText(index - kFirstControl, value, macroSettings))
            return *std::move(text);
    return ZntModulator::parameterValueToText(index, value);
}

std::unique_ptr<Tolvane::IVoiceManager> ZntMacroControl::createVoiceManager()
{
    return makeVoicePool<Voice>(this, 1);
}

std::string ZntMacroControl::getModulationOutputName(int output)
{
    return output >= 0 && output < kNumControls ? "V" + std::to_string(output + 1) : std::string();
}

// Scripts ----------------------------------------------------------------------------------------

void ZntMacroControl::postControlScript(int control) noexcept
{
    PluginEvents* hub = getEventHub();
    if (hub == nullptr)
        return;
    // The serial and the control travel in the record; the text is read on the main thread.
    auto* serial = reinterpret_cast<void*>(static_cast<std::intptr_t>(getSerialNumber()));
    auto* which = reinterpret_cast<void*>(static_cast<std::intptr_t>(control));
    if (!hub->postToMainThread(&ZntMacroControl::runPosted, serial, which))
        droppedPosts.fetch_add(1, std::memory_order_relaxed);
}

void ZntMacroControl::runPosted(void* serial, void* control)
{
    if (ZntMacroControl* macro = LiveModules<ZntMacroControl>::find(static_cast<std::int64_t>(reinterpret_cast<std::intptr_t>(serial))))
        macro->runControlScript(static_cast<int>(reinterpret_cast<std::intptr_t>(control)));
}

void ZntMacroControl::runControlScript(int control)
{
    if (control < 0 || control >= kNumControls)
        return;
    const std::string& text = macroSettings.scriptText[static_cast<std::size_t>(control)];
    PluginEvents* hub = getEventHub();
    if (text.empty() || hub == nullptr || !hub->runScript.isEnabled())
        return;
    hub->runScript(text);
}

std::vector<std::int32_t> ZntMacroControl::getControlTypes()
{
    std::vector<std::int32_t> types;
    for (int j = 0; j < kNumControls; ++j)
        types.push_back(static_cast<std::int32_t>(getControlType(j)));
    return types;
}

void ZntMacroControl::setControlTypes(std::vector<std::int32_t> types)
{
    const std::size_t n = std::min<std::size_t>(types.size(), kNumControls);
    for (std::size_t j = 0; j < n; ++j)
        macroSettings.controlType[j] = types[j];
    // Every voice, active or pooled, re-prepares its smoothing (render suspended: live voices).
    ScopedRenderSuspension suspension(getInstrument());
    auto manager = readVoiceManager();
    if (!manager)
        return;
    for (int i = 0, n = manager->getPoolSize(); i < n; ++i)
        if (auto* voice = dynamic_cast<Voice*>(manager->getPoolVoice(i)))
            voice->prepareSmoothing();
}

std::vector<std::int32_t> ZntMacroControl::getControlSteps()
{
    std::vector<std::int32_t> counts;
    for (const auto& steps : macroSettings.steps)
        counts.push_back(steps.empty() ? 100 : static_cast<std::int32_t>(steps.size()) - 1);
    return counts;
}
} // namespace Znt
