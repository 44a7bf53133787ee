#include "engine/filters/FilterSettings.h"

#include "kernel/Json.h"

#include <algorithm>
#include <memory>

namespace Znt::Filter
{
namespace
{
constexpr float maxSmoothingMs = 10000.0f;
constexpr float maxCutoffOffset = 127.0f;

float boundTime(float ms) noexcept
{
    return ms > 0.0f ? std::min(ms, maxSmoothingMs) : 0.0f;
}

SvfFilterSettingsValues bounded(SvfFilterSettingsValues v) noexcept
{
    v.oversample = std::clamp<std::int64_t>(v.oversample, 0, 2);
    v.cutoffOffset = v.cutoffOffset == v.cutoffOffset ? std::clamp(v.cutoffOffset, -maxCutoffOffset, maxCutoffOffset)
                                                     : SvfFilterSettingsValues{}.cutoffOffset;
    v.cutoffSmoothingTimeMs = boundTime(v.cutoffSmoothingTimeMs);
    v.rezSmoothingTimeMs = boundTime(v.rezSmoothingTimeMs);
    v.xfadeSmoothingTimeMs = boundTime(v.xfadeSmoothingTimeMs);
    return v;
}
} // namespace

PublishedFilterSettings::PublishedFilterSettings(bool mono, bool crossfade)
    : withMonoInput(mono), withCrossfade(crossfade), values(std::make_unique<SvfFilterSettingsValues>())
{
}

SvfFilterSettingsValues PublishedFilterSettings::get() const noexcept
{
    auto reader = values.read();
    return *reader;
}

void PublishedFilterSettings::set(const SvfFilterSettingsValues& next)
{
    values.exchange(std::make_unique<SvfFilterSettingsValues>(bounded(next)));
}

void PublishedFilterSettings::getState(picojson::value& out)
{
    if (!out.is<picojson::object>())
        out = picojson::value(picojson::object{});
    auto& o = out.get<picojson::object>();
    const SvfFilterSettingsValues v = get();
    if (withMonoInput)
        o["monoInput"] = picojson::value(v.monoInput);
    o["oversample"] = picojson::value(v.oversample);
    o["cutoffOffset"] = Tolvane::Json::number(v.cutoffOffset);
    o["cutoffApproximation"] = picojson::value(v.cutoffApproximation);
    o["cutoffSmoothingTimeMs"] = Tolvane::Json::number(v.cutoffSmoothingTimeMs);
    o["rezSmoothingTimeMs"] = Tolvane::Json::number(v.rezSmoothingTimeMs);
    if (withCrossfade)
        o["xfadeSmoothingTimeMs"] = Tolvane::Json::number(v.xfadeSmoothingTimeMs);
}

bool PublishedFilterSettings::setState(const picojson::value& state)
{
    namespace J = Tolvane::Json;
    SvfFilterSettingsValues v;
    if (withMonoInput)
        v.monoInput = J::getBool(state, "monoInput", v.monoInput);
    v.oversample = J::getInt(state, "oversample", v.oversample);
    v.cutoffApproximation = J::getBool(state, "cutoffApproximation", v.cutoffApproximation);
    v.cutoffOffset = J::getFloat(state, "cutoffOffset", v.cutoffOffset);
    v.cutoffSmoothingTimeMs = J::getFloat(state, "cutoffSmoothingTimeMs", v.cutoffSmoothingTimeMs);
    v.rezSmoothingTimeMs = J::getFloat(state, "rezSmoothingTimeMs", v.rezSmoothingTimeMs);
    if (withCrossfade)
        v.xfadeSmoothingTimeMs = J::getFloat(state, "xfadeSmoothingTimeMs", v.xfadeSmoothingTimeMs);
    set(v);
    return true;
}

void PublishedFilterSettings::resetToDefaults()
{
    set(SvfFilterSettingsValues{});
}
} // namespace Znt::Filter
