#include "engine/modulators/ZntSmoother.h"

#include "engine/modules/GlideRules.h"
#include "engine/modules/ModuleFactories.h"
#include "kernel/ValueTexts.h"
#include "kernel/VoiceManager.h"

#include <cmath>

namespace Znt
{
const ZntPluginInfo ZntSmoother::info{"@SMO", "Smoother", "Utility", 0x001e, 0, 0.1f};

bool ZntSmoother::registerType() { return registerModuleType<ZntModulator, ZntSmoother>(info); }

// Settings ---------------------------------------------------------------------------------------

void ZntSmoother::SmootherSettings::getState(picojson::value& out)
{
    picojson::object o;
    o["minDelayTime"] = Tolvane::Json::number(minDelayTime.load());
    o["maxDelayTime"] = Tolvane::Json::number(maxDelayTime.load());
    o["displayFromTarget"] = picojson::value(displayFromTarget.load());
    out = picojson::value(std::move(o));
}

bool ZntSmoother::SmootherSettings::setState(const picojson::value& value)
{
    minDelayTime = Tolvane::Json::getFloat(value, "minDelayTime", 1.0f);
    maxDelayTime = Tolvane::Json::getFloat(value, "maxDelayTime", 1000.0f);
    displayFromTarget = Tolvane::Json::getBool(value, "displayFromTarget", false);
    owner.updateCachedCoefficient();
    return true;
}

void ZntSmoother::SmootherSettings::resetToDefaults()
{
    minDelayTime = 1.0f;
    maxDelayTime = 1000.0f;
    displayFromTarget = false;
    owner.updateCachedCoefficient();
}

// Voice ------------------------------------------------------------------------------------------

void ZntSmoother::Voice::setParameter(int index, float value, float) noexcept
{
    if (index == kTime)
    {
        const SmootherSettings& s = smoother->smootherSettings;
        if (s.minDelayTime.load(std::memory_order_relaxed) == s.maxDelayTime.load(std::memory_order_relaxed))
            coefficient = smoother->getCachedCoefficient();
        else
            coefficient = smoother->coefficientFor(smoother->glideTime(value));
    }
    else if (index == kAmount)
    {
        target = value;
        threshold = Glide::snapThreshold(state, value);
        settled = value == state;
    }
}

void ZntSmoother::Voice::startVoice() noexcept
{
    ModulatorVoice::startVoice();
    const float amount = getNumValues() > kAmount ? getModulatedValue(kAmount) : 0.0f;
    output = amount;
    state = amount;
    target = amount;
    settled = true;
}

void ZntSmoother::Voice::notifyHook()
{
    if (settled)
    {
        output = target;
        return;
    }
    const float y = Glide::step(state, target, coefficient);
    state = y;
    settled = Glide::settle(state, target, threshold);
    output = y;
}

// Module -----------------------------------------------------------------------------------------

ZntSmoother::ZntSmoother(IModuleHost* host, const std::string& uid) : ZntModulator(host, uid)
{
    settings = &smootherSettings;
    updateCachedCoefficient();
}

ZntSmoother::~ZntSmoother() { settings = nullptr; }

std::string ZntSmoother::getParameterName(int index)
{
    if (index == kTime)
        return "Time";
    if (index == kAmount)
        return "Amount";
    if (index > kAmount)
        return {};
    return ZntModulator::getParameterName(index);
}

float ZntSmoother::getParameterDefaultValue(int index)
{
    if (index == kTime)
        return 0.5f;
    if (index >= kAmount)
        return 0.0f;
    return ZntModulator::getParameterDefaultValue(index);
}

std::string ZntSmoother::parameterValueToText(int index, float value)
{
    if (index == kTime)
        return Tolvane::formatTime(glideTime(value) * 0.001f);
    if (index == kAmount && smootherSettings.displayFromTarget.load())
    {
        std::string text = getLinkedParameterText(0, value);
        if (!text.empty())
            return text;
    }
    return ZntModulator::parameterValueToText(index, value);
}

std::unique_ptr<Tolvane::IVoiceManager> ZntSmoother::createVoiceManager()
{
    return makeVoicePool<Voice>(this, 1);
}

float ZntSmoother::glideTime(float v) const noexcept
{
    const float lo = smootherSettings.minDelayTime.load(std::memory_order_relaxed);
    const float hi = smootherSettings.maxDelayTime.load(std::memory_order_relaxed);
    return cubicInRange(v, lo, hi);
}

float ZntSmoother::coefficientFor(float milliseconds) noexcept
{
    return Glide::pole(milliseconds, getSampleRate() * getInverseBlockSize());
}

void ZntSmoother::updateCachedCoefficient() noexcept
{
    cachedCoefficient.store(coefficientFor(smootherSettings.maxDelayTime.load()), std::memory_order_relaxed);
}
} // namespace Znt
