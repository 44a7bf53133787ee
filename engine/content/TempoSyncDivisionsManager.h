#pragma once

#include "kernel/Json.h"

#include <cstddef>
#include <string>
#include <vector>

namespace Znt
{
class ZntProject;

/** An ascending list of tempo-sync divisions: a normalised knob value (0..1) picks one, and the
    host tempo turns it into a rate or a time. The project holds the table every module shares;
    a module may carry its own copy. A copyable value type.

    The rate and time look-ups run on the audio thread: no allocation, no lock. */
class TempoSyncDivisionsManager
{
public:
    /** The "off" marker value (as a 32-bit float): a division that never repeats. */
    static constexpr float kOffValue = 1e14f;

    /** One division. */
    struct Division
    {
        /** Cycles per beat: the reciprocal of the length in beats (1/16 has 16, 8 has 0.125). */
        float value = kOffValue;
        /** Length in beats, 1 / value; 0 for the off marker. */
        float inverse = 0.0f;
    };

    TempoSyncDivisionsManager() = default;
    TempoSyncDivisionsManager(const TempoSyncDivisionsManager&) = default;
    TempoSyncDivisionsManager& operator=(const TempoSyncDivisionsManager&) = default;
    virtual ~TempoSyncDivisionsManager() = default;

    /** The division of value, with its inverse. A value that is not a positive finite number
        gives the off division: its inverse would not be finite. */
    [[nodiscard]] static Division makeDivision(float value) noexcept;

    /** Appends a division and sorts the list by ascending value. */
    void addDivision(float value);
    /** Appends a division without sorting (a table read from JSON keeps its order). */
    void appendDivision(const Division& division) { divisions.push_back(division); }
    /** Sorts the list by ascending value. */
    void sort();
    void clear() noexcept { divisions.clear(); }

    /** Appends every division's value, in list order, to array (made an array when it is not). */
    void toJson(picojson::value& array) const;
    /** Replaces the list by one division per element, in element order, unsorted: a number gives
        its division, anything else the off division. A value that is not an array gives an
        empty list. Always true. */
    bool fromJson(const picojson::value& array);

    /** Rate in cycles per second of the division x selects at tempo (beats per minute):
        tempo / 60 x value. 0 for an empty list. Audio thread. */
    [[nodiscard]] float getSyncedRate(const ZntProject& project, float tempo, float x) const noexcept;
    /** Rate in cycles per second of a division of factor beats at tempo: tempo / 60 x factor
        (every tempo-synced rate, a module's own table included). */
    [[nodiscard]] static float syncedRate(float tempo, float factor) noexcept { return tempo * (1.0f / 60.0f) * factor; }
    /** Time in seconds of the division x selects, given 1 / tempo (minutes per beat):
        inverse x 60 x inverseTempo; the off division gives 0, as does an empty list.
        Audio thread. */
    [[nodiscard]] float getSyncedTime(const ZntProject& project, float inverseTempo, float x) const noexcept;
    /** The project's label of the division x selects; "" when the project has no label for its
        exact value, or the list is empty. */
    [[nodiscard]] std::string getDivisionName(const ZntProject& project, float x) const;

    /** The list index x selects, as the rate and the label use it (no delay flip); -1 for an
        empty list. With both flips off x = 1 picks the first (longest) division. */
    [[nodiscard]] int getIndex(const ZntProject& project, float x) const noexcept;
    /** The list index x selects for a time: "flipTempoSyncDelays" first turns x into 1 - x. */
    [[nodiscard]] int getTimeIndex(const ZntProject& project, float x) const noexcept;
    /** Index of x (clamped to 0..1, NaN as 0) in a list of count divisions with the two flips:
        (count - 1) x t in 32-bit float, rounded half to even. -1 when count is 0. */
    [[nodiscard]] static int indexOf(float x, std::size_t count, bool flipTimes, bool flipDelays) noexcept;

    [[nodiscard]] std::size_t size() const noexcept { return divisions.size(); }
    [[nodiscard]] bool empty() const noexcept { return divisions.empty(); }
    [[nodiscard]] const Division& operator[](std::size_t index) const noexcept { return divisions[index]; }
    [[nodiscard]] const std::vector<Division>& getDivisions() const noexcept { return divisions; }

private:
    std::vector<Division> divisions;
};
} // namespace Znt
