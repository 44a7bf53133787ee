#include "engine/modulators/ZntValuePulse.h"

#include "engine/modules/ModuleFactories.h"
#include "kernel/VoiceManager.h"

namespace Znt
{
const ZntPluginInfo ZntValuePulse::info{"nVPulse", "Value Pulse", "Math", 0x001e, 0, 0.1f};

bool ZntValuePulse::registerType() { return registerModuleType<ZntModulator, ZntValuePulse>(info); }

std::string ZntValuePulse::getParameterName(int index)
{
    if (index == kValue)
        return "Value";
    return index < kValue ? ZntModulator::getParameterName(index) : std::string();
}

float ZntValuePulse::getParameterDefaultValue(int index)
{
    if (index == kValue)
        return 1.0f;
    return index < kValue ? ZntModulator::getParameterDefaultValue(index) : 0.0f;
}

std::unique_ptr<Tolvane::IVoiceManager> ZntValuePulse::createVoiceManager()
{
    return makeVoicePool<Voice>(this, 1);
}
} // namespace Znt
