#include "engine/modulators/ZntCurveInterpolator.h"

#include "engine/modules/ModuleFactories.h"
#include "kernel/VoiceManager.h"

#include <fmt/format.h>

namespace Znt
{
const ZntPluginInfo ZntCurveInterpolator::info{"lInterp", "Interpolator", "Math", 0x001e, 0, 0.1f};

bool ZntCurveInterpolator::registerType() { return registerModuleType<ZntModulator, ZntCurveInterpolator>(info); }

// Settings ---------------------------------------------------------------------------------------

void ZntCurveInterpolator::ZntCurveInterpolatorSettings::getState(picojson::value& out)
{
    picojson::object o;
    o["interpolationMode"] = Tolvane::Json::number(static_cast<double>(interpolationMode.load()));
    o["npts"] = Tolvane::Json::number(static_cast<double>(npts.load()));
    o["dt"] = picojson::value(dt.load());
    out = picojson::value(std::move(o));
}

bool ZntCurveInterpolator::ZntCurveInterpolatorSettings::setState(const picojson::value& value)
{
    resetToDefaults();
    interpolationMode = Tolvane::Json::getInt(value, "interpolationMode", 0);
    npts = Tolvane::Json::getInt(value, "npts", 16);
    dt = Tolvane::Json::getBool(value, "dt", false);
    return true;
}

void ZntCurveInterpolator::ZntCurveInterpolatorSettings::resetToDefaults()
{
    interpolationMode = 0;
    npts = 16;
    dt = false;
}

// Voice ------------------------------------------------------------------------------------------

void ZntCurveInterpolator::Voice::computeOutput() noexcept
{
    const float x = getNumValues() > kInput ? getModulatedValue(kInput) : 0.0f;
    output = curve->interpolate(*this, x);
}

// Module -----------------------------------------------------------------------------------------

ZntCurveInterpolator::ZntCurveInterpolator(IModuleHost* host, const std::string& uid) : ZntModulator(host, uid)
{
    settings = &curveSettings;
}

ZntCurveInterpolator::~ZntCurveInterpolator() { settings = nullptr; }

std::string ZntCurveInterpolator::getParameterName(int index)
{
    if (index == kInput)
        return "Input";
    if (index >= kFirstLevel && index < kNumParameters)
        return fmt::format("Level{}", index - kInput);
    if (index > kNumParameters - 1)
        return {};
    return ZntModulator::getParameterName(index);
}

float ZntCurveInterpolator::getParameterDefaultValue(int index)
{
    if (index == kInput)
        return 0.0f;
    if (index >= kFirstLevel && index < kNumParameters)
        return static_cast<float>(index - kFirstLevel) / 15.0f;
    if (index > kNumParameters - 1)
        return 0.0f;
    return ZntModulator::getParameterDefaultValue(index);
}

std::string ZntCurveInterpolator::parameterValueToText(int index, float value)
{
    if (index == kInput && curveSettings.dt.load())
    {
        const float y = interpolate(getInterpolationMode(), getNumPoints(), value,
                                    [this](int k) { return getParameterValue(kFirstLevel + k); });
        return getLinkedParameterText(0, y);
    }
    return ZntModulator::parameterValueToText(index, value);
}

std::unique_ptr<Tolvane::IVoiceManager> ZntCurveInterpolator::createVoiceManager()
{
    return makeVoicePool<Voice>(this, 1);
}

float ZntCurveInterpolator::interpolate(Tolvane::ModulationTarget& values, float x) noexcept
{
    return interpolate(getInterpolationMode(), getNumPoints(), x,
                       [&values](int k) { return values.getModulatedValue(kFirstLevel + k); });
}

int ZntCurveInterpolator::getInterpolationMode() const noexcept
{
    const std::int64_t m = curveSettings.interpolationMode.load(std::memory_order_relaxed);
    return m == 0 || m == 1 ? static_cast<int>(m) : 2;
}

int ZntCurveInterpolator::getNumPoints() const noexcept
{
    const std::int64_t n = curveSettings.npts.load(std::memory_order_relaxed);
    return n < 1 ? 1 : (n > kMaxLevels ? kMaxLevels : static_cast<int>(n));
}
} // namespace Znt
