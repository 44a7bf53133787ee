#include "engine/content/ZintraParametersDescription.h"

#include <cmath>

namespace Tolvane
{
namespace
{
std::int32_t readInt32(const picojson::value& object, const char* key, std::int32_t def)
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(
        static_cast<std::uint64_t>(Json::getInt(object, key, static_cast<std::int64_t>(def)))));
}
} // namespace

void ZintraParametersDescription::readParameters(const picojson::value& file)
{
    entries.clear();
    const picojson::value* array = &file;
    if (!file.is<picojson::array>())
        array = Json::find(file, "p");
    if (array == nullptr || !array->is<picojson::array>())
        return;

    std::int32_t index = 0;
    for (const auto& element : array->get<picojson::array>())
    {
        ParameterEntry entry;
        if (Json::find(element, "fl") != nullptr)
        {
            const auto flags = Json::getInt(element, "fl", 0);
            if ((flags & 2) != 0)
            {
                entry.kinds.insert(integerRange);
                entry.minInteger = readInt32(element, "mi1", entry.minInteger);
                entry.maxInteger = readInt32(element, "mi2", entry.maxInteger);
            }
            if ((flags & 4) != 0)
            {
                entry.kinds.insert(floatSteps);
                entry.stepFloat = Json::getFloat(element, "sf1", entry.stepFloat);
                entry.smallStepFloat = Json::getFloat(element, "sf2", entry.smallStepFloat);
                entry.largeStepFloat = Json::getFloat(element, "sf3", entry.largeStepFloat);
            }
            if ((flags & 8) != 0)
            {
                entry.kinds.insert(integerSteps);
                entry.stepInteger = readInt32(element, "si1", entry.stepInteger);
                // Passes through float on its way, as the file format states (exact below 2^24).
                const float large = Json::getFloat(element, "si2", static_cast<float>(entry.largeStepInteger));
                entry.largeStepInteger = std::fabs(large) < 2147483520.0f ? static_cast<std::int32_t>(large) : 0;
            }
            if ((flags & 16) != 0)
            {
                entry.kinds.insert(displayIndex);
                if (Json::find(element, "di") != nullptr)
                    entry.displayIndex = static_cast<std::int16_t>(static_cast<std::uint16_t>(readInt32(element, "di", 0)));
            }
            if ((flags & 1) != 0)
                entry.kinds.insert(kSwitchKind);
        }
        entry.canBeAutomated = Json::getBool(element, "cba", entry.canBeAutomated);
        entry.name = Json::getString(element, "n", entry.name);
        entry.shortLabel = Json::getString(element, "sn", entry.shortLabel);
        entries.emplace(index++, std::move(entry));
    }
}

const ZintraParametersDescription::ParameterEntry* ZintraParametersDescription::getEntry(std::int32_t index) const
{
    const auto it = entries.find(index);
    return it != entries.end() ? &it->second : nullptr;
}

std::int32_t ZintraParametersDescription::getNumParameters() const
{
    return static_cast<std::int32_t>(entries.size());
}

std::string ZintraParametersDescription::getParameterName(std::int32_t index) const
{
    const auto* entry = getEntry(index);
    return entry != nullptr ? entry->name : std::string();
}

bool ZintraParametersDescription::canBeAutomated(std::int32_t index) const
{
    const auto* entry = getEntry(index);
    return entry != nullptr && entry->canBeAutomated;
}

bool ZintraParametersDescription::hasFlag(std::int32_t index, std::int32_t kind) const
{
    const auto* entry = getEntry(index);
    return entry != nullptr && entry->kinds.count(kind) != 0;
}
} // namespace Tolvane
