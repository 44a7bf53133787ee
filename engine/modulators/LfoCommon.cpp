#include "engine/modulators/LfoCommon.h"

#include "engine/modules/ITempoDivisions.h"
#include "engine/modules/ZntPlugin.h"
#include "kernel/FastRandom.h"
#include "kernel/JsonObject.h"
#include "kernel/JsonWriter.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace Znt::LfoCommon
{
std::vector<std::int64_t> parseShapeList(const std::string& text, int numShapes, const std::vector<std::int64_t>& fallback)
{
    picojson::value parsed;
    std::vector<std::int64_t> shapes;
    if (Tolvane::JsonText::parse(text, parsed).empty() && parsed.is<picojson::array>())
        for (const picojson::value& entry : parsed.get<picojson::array>())
            if (entry.is<std::int64_t>())
            {
                const std::int64_t s = entry.get<std::int64_t>();
                if (s >= 0 && s < numShapes)
                    shapes.push_back(s);
            }
    if (shapes.empty())
        return fallback;
    if (shapes.size() > static_cast<std::size_t>(ShapeList::kCapacity))
        shapes.resize(ShapeList::kCapacity);
    return shapes;
}

std::string shapeListText(const std::vector<std::int64_t>& shapes)
{
    picojson::array array;
    for (std::int64_t s : shapes)
        array.emplace_back(s);
    std::string text;
    serializeJson(picojson::value(std::move(array)), text);
    return text;
}

namespace
{
int choiceIndex(int count, float v) noexcept
{
    if (count <= 0)
        return -1;
    const float x = static_cast<float>(count - 1) * v + 0.5f;
    const int i = std::isfinite(x) ? static_cast<int>(std::clamp(x, 0.0f, static_cast<float>(count - 1))) : 0;
    return i;
}
} // namespace

std::int32_t selectShape(const std::vector<std::int64_t>& shapes, float v) noexcept
{
    const int i = choiceIndex(static_cast<int>(shapes.size()), v);
    return i < 0 ? 0 : static_cast<std::int32_t>(shapes[static_cast<std::size_t>(i)]);
}

void ShapeList::assign(const std::vector<std::int64_t>& shapes) noexcept
{
    count = static_cast<int>(std::min<std::size_t>(shapes.size(), kCapacity));
    for (int i = 0; i < count; ++i)
        entries[i] = shapes[static_cast<std::size_t>(i)];
}

std::int32_t ShapeList::select(float v) const noexcept
{
    const int i = choiceIndex(count, v);
    return i < 0 ? 0 : static_cast<std::int32_t>(entries[i]);
}

void readStartPhases(const picojson::value& object, float* phases, int slots)
{
    const picojson::array* array = Tolvane::Json::getAs<picojson::array>(object, "startPhases");
    if (array == nullptr)
        return;
    const int n = static_cast<int>(std::min<std::size_t>(array->size(), static_cast<std::size_t>(slots)));
    for (int i = 0; i < n; ++i)
    {
        const picojson::value& entry = (*array)[static_cast<std::size_t>(i)];
        float v = 0.0f;
        if (entry.is<double>())
            v = static_cast<float>(entry.get<double>());
        else if (entry.is<std::int64_t>())
            v = static_cast<float>(entry.get<std::int64_t>());
        else
            continue;
        if (std::isfinite(v))
            phases[slots - n + i] = std::clamp(v, -1.0f, 1.0f);
    }
}

picojson::value startPhasesValue(const float* phases, int slots)
{
    picojson::array array;
    for (int i = 0; i < slots; ++i)
        array.push_back(Tolvane::Json::number(phases[i]));
    return picojson::value(std::move(array));
}

float restartPhase(float randomPhase, int shape, const float* startPhases, int numShapes) noexcept
{
    if (randomPhase != 0.0f)
        return Tolvane::Dsp::FastRandom::forThread().bipolar();
    return shape >= 0 && shape < numShapes ? startPhases[shape] : 0.0f;
}

float rateHz(ZntPlugin& module, float speed, float minFreq, float maxFreq) noexcept
{
    if (module.isTempoSync())
        return module.getTempoSyncedValue(speed);
    const float s2 = speed * speed;
    return minFreq + (maxFreq - minFreq) * (s2 * s2);
}

float blockIncrement(ZntPlugin& module, float rate, float speedMultiplierValue) noexcept
{
    const float f = rate * ZntPlugin::mapValueToStepTable(speedMultiplierValue) * static_cast<float>(module.getBlockSize())
                    * module.getSamplePeriod();
    // A NaN rate compares false and takes the half-cycle cap; a negative one stands still.
    if (!(f < 0.5f))
        return 1.0f;
    return f > 0.0f ? 2.0f * f : 0.0f;
}

int speedType(ZntPlugin& module)
{
    if (module.isTempoSync())
        if (ITempoDivisions* table = module.getTempoSyncDivisions())
            return table->getNumDivisions();
    return 0;
}

std::string speedText(ZntPlugin& module, float speed, float minFreq, float maxFreq)
{
    if (module.getParameterValue(ZntPlugin::kTempoSync) > 0.5f)
        return module.getTempoSyncDivisionName(speed);
    const float multiplier = ZntPlugin::mapValueToStepTable(module.getParameterValue(11));
    return fmt::format("{:.2f} Hz", multiplier * rateHz(module, speed, minFreq, maxFreq));
}
} // namespace Znt::LfoCommon
