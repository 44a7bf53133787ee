#pragma once

#include "kernel/Json.h"

#include <memory>
#include <string>

namespace Znt
{
/** What a module needs of a tempo-division table (the project's table, or a module's own
    copy): the division a normalised value selects, and the table's JSON array form.
    The project's division manager implements it. */
class ITempoDivisions
{
public:
    virtual ~ITempoDivisions() = default;

    /** An independent copy (a module's own table starts as a copy of the project's). */
    [[nodiscard]] virtual std::unique_ptr<ITempoDivisions> clone() const = 0;
    /** Writes the table as a JSON array into out. */
    virtual void getState(picojson::value& out) const = 0;
    /** Reads the table from a JSON array; false (table unchanged) for anything else. */
    virtual bool setState(const picojson::value& array) = 0;

    /** Beats factor of the division that value (0..1) selects: rate = tempo / 60 × factor. */
    [[nodiscard]] virtual float getFactor(float value) const = 0;
    /** Duration in seconds of the division that value selects, given 1 / tempo (minutes per beat). */
    [[nodiscard]] virtual float getSyncedTime(float value, float inverseTempo) const = 0;
    /** The table value of the division that value selects. */
    [[nodiscard]] virtual float getDivision(float value) const = 0;
    /** The label of the division that value selects. */
    [[nodiscard]] virtual std::string getDivisionName(float value) const = 0;
    /** Index of the division whose beat value is key, or -1. */
    [[nodiscard]] virtual int findDivision(float key) const = 0;
    /** Number of divisions; 0 when the table does not say. */
    [[nodiscard]] virtual int getNumDivisions() const { return 0; }
    /** Adds a division of 1 / key beats (0 beats for the key 1e14, which the time helpers
        give as 0 seconds) and keeps the table sorted; nothing in a table that cannot grow. */
    virtual void addDivision(float key) {}
};

// The table itself is Znt::TempoSyncDivisionsManager (engine/content); the instrument hands
// it to modules through this interface (ProjectTempoDivisions).
} // namespace Znt
