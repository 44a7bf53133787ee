#include "engine/modulators/ZntMidiModulator.h"

#include <cmath>

namespace Znt
{
namespace
{
/** The cubic through (0, 0) and (1, 1) with slope a at 0 and 0 at 1. */
inline float bend(float u, float a) noexcept
{
    return a * u + (3.0f - 2.0f * a) * u * u + (a - 2.0f) * u * u * u;
}
} // namespace

// Settings ---------------------------------------------------------------------------------------

ZntMidiModulator::MidiModulatorSettings::MidiModulatorSettings() { setRange(0, 127); }

void ZntMidiModulator::MidiModulatorSettings::setRange(std::int64_t newMin, std::int64_t newMax)
{
    min = newMin;
    max = newMax;
    auto w = std::make_unique<Window>();
    w->normalizedMin = static_cast<float>(min) / 127.0f;
    w->normalizedMax = static_cast<float>(max) / 127.0f;
    w->inverseWindow = min == max ? 1.0f : 1.0f / (w->normalizedMax - w->normalizedMin);
    window.publish(std::unique_ptr<const Window>(w.release()));
}

void ZntMidiModulator::MidiModulatorSettings::getState(picojson::value& out)
{
    picojson::object o;
    o["min"] = picojson::value(min);
    o["max"] = picojson::value(max);
    picojson::value own;
    if (subclassSettings != nullptr)
    {
        subclassSettings->getState(own);
        if (own.is<picojson::object>())
            for (auto& [key, member] : own.get<picojson::object>())
                o[key] = std::move(member);
    }
    out = picojson::value(std::move(o));
}

bool ZntMidiModulator::MidiModulatorSettings::setState(const picojson::value& value)
{
    setRange(Tolvane::Json::getInt(value, "min", 0), Tolvane::Json::getInt(value, "max", 127));
    if (subclassSettings != nullptr)
        subclassSettings->setState(value);
    return true;
}

void ZntMidiModulator::MidiModulatorSettings::resetToDefaults()
{
    setRange(0, 127);
    if (subclassSettings != nullptr)
        subclassSettings->resetToDefaults();
}

// Voice ------------------------------------------------------------------------------------------

void ZntMidiModulator::Voice::startVoice() noexcept
{
    ModulatorVoice::startVoice();
    resetInput();
}

// Curve provider ---------------------------------------------------------------------------------

ZntMidiModulator::CurveProvider::CurveProvider(ZntMidiModulator& module, int numPoints, int span)
    : module(module), numSamples(numPoints < 0 ? 0 : numPoints),
      step(numPoints > 0 ? static_cast<float>(span) / static_cast<float>(numPoints) : 0.0f)
{
    revision = module.getWaveformVersion();
    refresh();
}

float ZntMidiModulator::CurveProvider::getSample(std::uint64_t index)
{
    return minValue + (maxValue - minValue) * module.applyShapeCurve(static_cast<float>(index) * step, shape);
}

bool ZntMidiModulator::CurveProvider::setRevision(std::int32_t newRevision)
{
    if (newRevision == revision)
        return false;
    revision = newRevision;
    refresh();
    notifyChanged();
    return true;
}

void ZntMidiModulator::CurveProvider::refresh() noexcept
{
    minValue = module.getParameterValue(kMin);
    maxValue = module.getParameterValue(kMax);
    shape = 2.0f * module.getParameterValue(kShape) - 1.0f;
}

// Module -----------------------------------------------------------------------------------------

ZntMidiModulator::ZntMidiModulator(IModuleHost* host, const std::string& uid) : ZntModulator(host, uid)
{
    settings = &midiSettings;
}

ZntMidiModulator::~ZntMidiModulator() { settings = nullptr; }

std::string ZntMidiModulator::getParameterName(int index)
{
    switch (index)
    {
    case kMin: return "Min";
    case kMax: return "Max";
    case kShape: return "Shape";
    default: return index < kMin ? ZntModulator::getParameterName(index) : std::string();
    }
}

float ZntMidiModulator::getParameterDefaultValue(int index)
{
    switch (index)
    {
    case kMin: return 0.0f;
    case kMax: return 1.0f;
    case kShape: return 0.5f;
    default: return index < kMin ? ZntModulator::getParameterDefaultValue(index) : 0.0f;
    }
}

void ZntMidiModulator::setParameterValue(int index, float value) noexcept
{
    ZntModulator::setParameterValue(index, value);
    if (index == kMin || index == kMax || index == kShape)
        bumpDataVersion();
}

float ZntMidiModulator::applyShapeCurve(float input, float s) noexcept
{
    Window w;
    if (auto hold = midiSettings.window.read())
        w = *hold;
    float t;
    if (input <= w.normalizedMin)
        t = 0.0f;
    else if (input >= w.normalizedMax)
        t = 1.0f;
    else
        t = (input - w.normalizedMin) * w.inverseWindow;
    const float amount = std::fabs(s);
    const float a = 1.0f + 2.0f * amount;
    const float c = s >= 0.0f ? bend(bend(t, a), a) : 1.0f - bend(bend(1.0f - t, a), a);
    return t + amount * (c - t);
}

float ZntMidiModulator::computeOutput(float input) noexcept
{
    const float lo = getParameterValue(kMin);
    const float hi = getParameterValue(kMax);
    const float s = 2.0f * getParameterValue(kShape) - 1.0f;
    return lo + (hi - lo) * applyShapeCurve(input, s);
}

std::unique_ptr<Tolvane::SampleProvider> ZntMidiModulator::getWaveformProvider(int, int numPoints, int span)
{
    return std::make_unique<CurveProvider>(*this, numPoints, span);
}
} // namespace Znt
