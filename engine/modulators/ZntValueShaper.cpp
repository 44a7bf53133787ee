#include "engine/modulators/ZntValueShaper.h"

#include "engine/modules/ModuleFactories.h"
#include "kernel/ValueTexts.h"
#include "kernel/VoiceManager.h"

#include <cmath>

namespace Znt
{
const ZntPluginInfo ZntValueShaper::info{"nShap", "Scaler", "Math", 0x001e, 0, 0.1f};

bool ZntValueShaper::registerType() { return registerModuleType<ZntModulator, ZntValueShaper>(info); }

void ZntValueShaper::ValueShaperSettings::getState(picojson::value& out)
{
    picojson::object o;
    o["dt"] = picojson::value(dt.load());
    out = picojson::value(std::move(o));
}

bool ZntValueShaper::ValueShaperSettings::setState(const picojson::value& value)
{
    dt = Tolvane::Json::getBool(value, "dt", false);
    return true;
}

void ZntValueShaper::Voice::setParameter(int index, float value, float) noexcept
{
    if (index == kInput)
    {
        const bool fold = getNumValues() > kDouble && getModulatedValue(kDouble) > 0.5f;
        takeInput(fold ? 1.0f - std::fabs(2.0f * value - 1.0f) : value);
    }
    else if (index == kMin || index == kMax || index == kShape)
    {
        refreshOutput();
    }
}

ZntValueShaper::ZntValueShaper(IModuleHost* host, const std::string& uid) : ZntMidiModulator(host, uid)
{
    midiSettings.subclassSettings = &shaperSettings;
}

ZntValueShaper::~ZntValueShaper() { midiSettings.subclassSettings = nullptr; }

std::string ZntValueShaper::getParameterName(int index)
{
    if (index == kInput)
        return "Input";
    if (index == kDouble)
        return "x2";
    return ZntMidiModulator::getParameterName(index);
}

float ZntValueShaper::getParameterDefaultValue(int index)
{
    if (index == kInput)
        return 1.0f;
    if (index == kDouble)
        return 0.0f;
    return ZntMidiModulator::getParameterDefaultValue(index);
}

std::string ZntValueShaper::parameterValueToText(int index, float value)
{
    if (index == kInput && shaperSettings.dt.load())
        return getLinkedParameterText(0, computeOutput(value));
    if (index == kDouble)
        return Tolvane::formatOnOff(value);
    return ZntMidiModulator::parameterValueToText(index, value);
}

std::unique_ptr<Tolvane::IVoiceManager> ZntValueShaper::createVoiceManager()
{
    return makeVoicePool<Voice>(this, 1);
}
} // namespace Znt
