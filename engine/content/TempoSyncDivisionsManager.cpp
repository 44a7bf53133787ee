#include "engine/content/TempoSyncDivisionsManager.h"

#include "engine/content/ZntProject.h"

#include <algorithm>
#include <cmath>

namespace Znt
{
TempoSyncDivisionsManager::Division TempoSyncDivisionsManager::makeDivision(float value) noexcept
{
    if (!(value > 0.0f) || !std::isfinite(value) || value == kOffValue)
        return Division{};
    return Division{value, 1.0f / value};
}

void TempoSyncDivisionsManager::addDivision(float value)
{
    divisions.push_back(makeDivision(value));
    sort();
}

void TempoSyncDivisionsManager::sort()
{
    std::stable_sort(divisions.begin(), divisions.end(),
                     [](const Division& a, const Division& b) { return a.value < b.value; });
}

void TempoSyncDivisionsManager::toJson(picojson::value& array) const
{
    if (!array.is<picojson::array>())
        array = picojson::value(picojson::array{});
    auto& a = array.get<picojson::array>();
    for (const auto& d : divisions)
        a.push_back(Tolvane::Json::number(d.value));
}

bool TempoSyncDivisionsManager::fromJson(const picojson::value& array)
{
    divisions.clear();
    if (!array.is<picojson::array>())
        return true;
    const auto& a = array.get<picojson::array>();
    divisions.reserve(a.size());
    for (const auto& element : a)
    {
        if (element.is<std::int64_t>())
            divisions.push_back(makeDivision(static_cast<float>(element.get<std::int64_t>())));
        else if (element.is<double>())
            divisions.push_back(makeDivision(static_cast<float>(element.get<double>())));
        else
            divisions.push_back(Division{});
    }
    return true;
}

int TempoSyncDivisionsManager::indexOf(float x, std::size_t count, bool flipTimes, bool flipDelays) noexcept
{
    if (count == 0)
        return -1;
    // Clamped first: a value outside 0..1 (or NaN) from a modulated knob must not index outside
    // the list.
    x = x >= 0.0f ? std::min(x, 1.0f) : 0.0f;
    if (flipDelays)
        x = 1.0f - x;
    const float t = flipTimes ? x : 1.0f - x;
    const float position = static_cast<float>(count - 1) * t;
    // position is 0 or more: truncation is floor. Halves go to the even neighbour whatever the
    // caller's rounding mode is.
    int index = static_cast<int>(position);
    const float fraction = position - static_cast<float>(index);
    if (fraction > 0.5f || (fraction == 0.5f && (index & 1) != 0))
        ++index;
    return std::min(index, static_cast<int>(count - 1));
}

int TempoSyncDivisionsManager::getIndex(const ZntProject& project, float x) const noexcept
{
    return indexOf(x, divisions.size(), project.flipTempoSyncTimes, false);
}

int TempoSyncDivisionsManager::getTimeIndex(const ZntProject& project, float x) const noexcept
{
    return indexOf(x, divisions.size(), project.flipTempoSyncTimes, project.flipTempoSyncDelays);
}

float TempoSyncDivisionsManager::getSyncedRate(const ZntProject& project, float tempo, float x) const noexcept
{
    const int index = getIndex(project, x);
    if (index < 0)
        return 0.0f;
    return syncedRate(tempo, divisions[static_cast<std::size_t>(index)].value);
}

float TempoSyncDivisionsManager::getSyncedTime(const ZntProject& project, float inverseTempo, float x) const noexcept
{
    const int index = getTimeIndex(project, x);
    if (index < 0)
        return 0.0f;
    return divisions[static_cast<std::size_t>(index)].inverse * 60.0f * inverseTempo;
}

std::string TempoSyncDivisionsManager::getDivisionName(const ZntProject& project, float x) const
{
    const int index = getIndex(project, x);
    if (index < 0)
        return {};
    return project.tempoDivisions.getLabel(divisions[static_cast<std::size_t>(index)].value);
}
} // namespace Znt
