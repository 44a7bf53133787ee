#include "engine/modulators/ZntValueDifferentiator.h"

#include "engine/modules/ModuleFactories.h"
#include "kernel/VoiceManager.h"

#include <algorithm>

namespace Znt
{
const ZntPluginInfo ZntValueDifferentiator::info{"nDifferentiator", "Differentiator", "Math", 0x001e, 0, 0.1f};

bool ZntValueDifferentiator::registerType() { return registerModuleType<ZntModulator, ZntValueDifferentiator>(info); }

void ZntValueDifferentiator::Voice::startVoice() noexcept
{
    ModulatorVoice::startVoice();
    previous = getNumValues() > kValue ? getModulatedValue(kValue) : 0.0f;
    trend = 0.0f;
    delta = 0.0f;
}

void ZntValueDifferentiator::Voice::notifyHook()
{
    const float a = previous;
    float b = 0.0f;
    float gain = 1.0f;
    if (getNumValues() > kValue)
    {
        b = getModulatedValue(kValue);
        if (getNumValues() > kBoost)
            gain = 1.0f + 999.0f * getModulatedValue(kBoost);
    }
    previous = b;
    const float d = (b - a) * gain;
    delta = d > 1.0f ? 1.0f : (std::max(d, -1.0f) + 1.0f) * 0.5f;
    if (b > a)
        trend = 1.0f;
    else if (b < a)
        trend = 0.0f;
}

std::string ZntValueDifferentiator::getParameterName(int index)
{
    if (index == kValue)
        return "Value";
    if (index == kBoost)
        return "Boost";
    return index < kValue ? ZntModulator::getParameterName(index) : std::string();
}

float ZntValueDifferentiator::getParameterDefaultValue(int index)
{
    if (index == kValue)
        return 1.0f;
    return index < kValue ? ZntModulator::getParameterDefaultValue(index) : 0.0f;
}

std::string ZntValueDifferentiator::getModulationOutputName(int output)
{
    if (output == 0)
        return "Trend";
    if (output == 1)
        return "Delta";
    return {};
}

std::unique_ptr<Tolvane::IVoiceManager> ZntValueDifferentiator::createVoiceManager()
{
    return makeVoicePool<Voice>(this, 1);
}
} // namespace Znt
