#pragma once

#include "kernel/ParametersDescription.h"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>

namespace Tolvane
{
/** The host-visible parameter list read once from "parameters.json": per parameter its name,
    short label, whether the host may automate it, and the VST 2.4 parameter properties its
    "fl" bits enable. Never changed after it is read; any thread may read it. */
class ZintraParametersDescription : public ParametersDescription
{
public:
    /** One parameter. Only name, canBeAutomated and kinds are answered through the interface. */
    struct ParameterEntry
    {
        std::string name;             ///< "n"
        std::string shortLabel;       ///< "sn"
        bool canBeAutomated = true;   ///< "cba"
        /** Property kinds (see ParametersDescription::Kind) and 4 for a switch, from "fl". */
        std::set<std::int32_t> kinds;
        std::optional<std::int16_t> displayIndex; ///< "di", read only with "fl" bit 4
        std::int32_t minInteger = 0;        ///< "mi1", read only with "fl" bit 1
        std::int32_t maxInteger = 100;      ///< "mi2"
        float stepFloat = 0.01f;            ///< "sf1", read only with "fl" bit 2
        float smallStepFloat = 0.001f;      ///< "sf2"
        float largeStepFloat = 0.1f;        ///< "sf3"
        std::int32_t stepInteger = 1;       ///< "si1", read only with "fl" bit 3
        std::int32_t largeStepInteger = 2;  ///< "si2"
    };

    /** Kind recorded for "fl" bit 0 (a switch). */
    static constexpr std::int32_t kSwitchKind = 4;

    ZintraParametersDescription() = default;

    std::int32_t getNumParameters() const override;
    /** "" for an index outside 0..count-1. */
    std::string getParameterName(std::int32_t index) const override;
    /** False for an index outside 0..count-1. */
    bool canBeAutomated(std::int32_t index) const override;
    /** False for an index outside 0..count-1. */
    bool hasFlag(std::int32_t index, std::int32_t kind) const override;

    /** The entry at index, or null. */
    [[nodiscard]] const ParameterEntry* getEntry(std::int32_t index) const;

    /** Replaces the list by the parameters of a parsed file: its top level is the parameter
        array, or an object whose "p" is that array. Anything else gives an empty list; an
        element that is not an object gives an entry of defaults. */
    void readParameters(const picojson::value& file);

private:
    std::map<std::int32_t, ParameterEntry> entries;
};
} // namespace Tolvane
