#pragma once

#include "engine/content/TempoSyncDivisionsManager.h"
#include "kernel/Serializable.h"

#include <map>
#include <string>
#include <string_view>

namespace Znt
{
class FileSystem;

/** The project's tempo-division table ("tempoDivisions.json", else the built-in table):
    every row, the selected rows that modules use, and the label of each division value.

    The file is a JSON array of rows [value, selected, label]: value the division in cycles per
    beat written as a real (8.0, not 8; an integer is taken too), selected a boolean, label a
    string. Set once per project load on the main thread, then only read. */
class ProjectTempoSyncDivisionsManagers : public Tolvane::Serializable
{
public:
    /** Name of the table file at the root of the main content. */
    static constexpr const char* kFileName = "tempoDivisions.json";

    ProjectTempoSyncDivisionsManagers() = default;

    using Serializable::getState;
    using Serializable::setState;

    /** The table is never written back: leaves out unchanged. */
    void getState(picojson::value& out) override {}
    /** Takes a table: false (nothing changed) unless value is an array. Empties both lists
        (labels stay; a row with the same value replaces its label), then adds each row in
        order. A row that is not an array of a number, a boolean and a string is read as far as
        it goes: no number skips the row, a missing flag is false, a missing label is empty.
        Values that are not positive finite numbers are taken as the off division. */
    bool setState(const picojson::value& value) override;

    /** Reports a table text that does not parse: an alert titled "Zintra Engine" naming the
        file, then the base's record. */
    void jonParseError(const std::string& message) override;

    /** Sets the table from the main content: its "tempoDivisions.json" when that reads as a
        non-empty text and gives a table, else the built-in table. fileSystem may be null. */
    void loadFrom(FileSystem* fileSystem);
    /** Sets the built-in table. */
    void setBuiltInTable();

    /** The built-in table as JSON text (96 rows, 26 selected). */
    [[nodiscard]] static std::string_view getBuiltInTableText() noexcept;

    /** Every row, in ascending order of value. */
    [[nodiscard]] const TempoSyncDivisionsManager& getAllDivisions() const noexcept { return all; }
    /** The selected rows, in ascending order of value: the list modules use. */
    [[nodiscard]] const TempoSyncDivisionsManager& getSelectedDivisions() const noexcept { return selected; }
    /** The label of a division value (compared exactly); "" when there is none. */
    [[nodiscard]] std::string getLabel(float value) const;
    [[nodiscard]] const std::map<float, std::string>& getLabels() const noexcept { return labels; }

private:
    TempoSyncDivisionsManager all;
    TempoSyncDivisionsManager selected;
    std::map<float, std::string> labels;
};
} // namespace Znt
