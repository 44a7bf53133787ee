#pragma once

#include "kernel/Json.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Znt
{
class ZntPlugin;

/** What the LFO modules share: the allowed-shape list, the start-phase arrays, the rate rule
    and the texts of their common parameters. */
namespace LfoCommon
{
/** Parses a "shapes" text: every integer entry of a JSON array that is a shape index below
    numShapes, in order. Entries of another kind or outside 0..numShapes-1 are dropped; an
    empty result (text that is no array, or no valid entry) gives fallback. */
[[nodiscard]] std::vector<std::int64_t> parseShapeList(const std::string& text, int numShapes,
                                                       const std::vector<std::int64_t>& fallback);
/** The engine's text of a list: "[0,1,2]". */
[[nodiscard]] std::string shapeListText(const std::vector<std::int64_t>& shapes);
/** Entry floor((n - 1) v + 0.5) of a non-empty list, the index clamped into the list. */
[[nodiscard]] std::int32_t selectShape(const std::vector<std::int64_t>& shapes, float v) noexcept;
/** A bounded copy of the list for the audio thread. */
struct ShapeList
{
    static constexpr int kCapacity = 16;
    std::int64_t entries[kCapacity] = {};
    int count = 0;
    void assign(const std::vector<std::int64_t>& shapes) noexcept;
    [[nodiscard]] std::int32_t select(float v) const noexcept;
};
/** A settings record's allowed shapes (its shapes, shapesText and shapeList) from a list. */
template <typename Values>
void assignShapes(Values& values, const std::vector<std::int64_t>& shapes)
{
    values.shapes = shapes;
    values.shapesText = shapeListText(values.shapes);
    values.shapeList.assign(values.shapes);
}

/** The free rate range in Hz of an LFO's settings ("minFreq", "maxFreq"), which "Speed" maps
    into (rateHz); each LFO's settings record derives from it. */
struct RateRange
{
    void loadRange(const picojson::value& object)
    {
        minFreq = Tolvane::Json::getFloat(object, "minFreq", minFreq);
        maxFreq = Tolvane::Json::getFloat(object, "maxFreq", maxFreq);
    }
    void saveRange(picojson::object& object) const
    {
        object["minFreq"] = Tolvane::Json::number(minFreq);
        object["maxFreq"] = Tolvane::Json::number(maxFreq);
    }

    float minFreq = 0.1f;
    float maxFreq = 20.0f;
};

/** Reads "startPhases" into the last n of phases (n its entry count, at most slots): an array
    longer than slots keeps its first slots entries. Non-numbers keep the slot's value. */
void readStartPhases(const picojson::value& object, float* phases, int slots);
[[nodiscard]] picojson::value startPhasesValue(const float* phases, int slots);

/** The phase a cycle restarts from: a random one in -1..1 while randomPhase is set (NaN counts
    as set), else the shape's start phase (0 for a shape outside 0..numShapes-1). */
[[nodiscard]] float restartPhase(float randomPhase, int shape, const float* startPhases, int numShapes) noexcept;

/** An LFO's output in its "Min".."Max" window: min + (max - min) x for the generator's x in
    0..1 (every LFO voice's value). */
[[nodiscard]] inline float windowed(float min, float max, float x) noexcept
{
    return min + (max - min) * x;
}
/** A point of an LFO's curve display: the shape value s windowed, then taken to -1..1. */
[[nodiscard]] inline float displayPoint(float min, float max, float s) noexcept
{
    return windowed(min, max, s) * 2.0f - 1.0f;
}

/** Free rate minFreq + (maxFreq - minFreq) s^4 in Hz, or the module's tempo-synced rate. */
[[nodiscard]] float rateHz(ZntPlugin& module, float speed, float minFreq, float maxFreq) noexcept;
/** Phase increment per control block: 2 min(cycles per block, 0.5); NaN gives 1. */
[[nodiscard]] float blockIncrement(ZntPlugin& module, float rate, float speedMultiplierValue) noexcept;
/** blockIncrement of the rate that "Speed" (speed) gives in minFreq..maxFreq (rateHz). */
[[nodiscard]] inline float speedIncrement(ZntPlugin& module, float speed, float speedMultiplierValue, float minFreq, float maxFreq) noexcept
{
    return blockIncrement(module, rateHz(module, speed, minFreq, maxFreq), speedMultiplierValue);
}
/** "Speed"'s parameter type: the division count of the module's table while "Tempo sync" is
    on, else 0 (a continuous value). */
[[nodiscard]] int speedType(ZntPlugin& module);
/** "Speed" text: the division label while "Tempo sync" is on, else "{:.2f} Hz" of the rate
    times the "Speed x" multiplier. */
[[nodiscard]] std::string speedText(ZntPlugin& module, float speed, float minFreq, float maxFreq);
} // namespace LfoCommon
} // namespace Znt
