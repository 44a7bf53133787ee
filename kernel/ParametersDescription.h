#pragma once

#include "kernel/Json.h"
#include "kernel/Serializable.h"

#include <cstdint>
#include <string>

namespace Tolvane
{
/** The host parameters of the plug-in ("parameters.json"): their count, names and whether the
    host may automate them. Index i is host parameter i. */
class ParametersDescription
{
public:
    /** Property kinds of hasFlag. */
    enum Kind : std::int32_t
    {
        integerRange = 0,
        floatSteps = 1,
        integerSteps = 2,
        displayIndex = 3,
    };

    virtual ~ParametersDescription() = default;

    [[nodiscard]] virtual std::int32_t getNumParameters() const = 0;
    /** The parameter's name; empty for an index outside 0..count-1. */
    [[nodiscard]] virtual std::string getParameterName(std::int32_t index) const = 0;
    /** False for an index outside 0..count-1. */
    [[nodiscard]] virtual bool canBeAutomated(std::int32_t index) const = 0;
    /** Whether the parameter declares a property kind (see Kind); false outside the range. */
    [[nodiscard]] virtual bool hasFlag(std::int32_t index, std::int32_t kind) const = 0;
};

/** Parameters held as a JSON array of objects: "n" name (default empty), "cba" can be
    automated (default true), "fl" property bits. The text's top level is the array, or an
    object whose "p" is the array (its "c" is kept as the companion value). */
class JsonParametersDescription : public ParametersDescription, public Serializable
{
public:
    JsonParametersDescription() = default;
    /** Parses text (plain JSON or a zlib stream); anything else leaves the list empty. */
    explicit JsonParametersDescription(const std::string& text);

    using Serializable::getState;
    using Serializable::setState;

    std::int32_t getNumParameters() const override;
    std::string getParameterName(std::int32_t index) const override;
    bool canBeAutomated(std::int32_t index) const override;
    bool hasFlag(std::int32_t index, std::int32_t kind) const override;

    /** Writes "cba" of parameter index; an index outside the list is ignored. */
    void setCanBeAutomated(std::int32_t index, bool value);

    [[nodiscard]] const picojson::value& getCompanion() const noexcept { return companion; }

    /** The description never writes itself back: leaves out unchanged. */
    void getState(picojson::value& out) override {}
    /** Takes an array, or an object holding "p"; anything else returns false and changes nothing. */
    bool setState(const picojson::value& value) override;

protected:
    /** The parameter array (an array unless a subclass's state setter was bypassed). */
    [[nodiscard]] const picojson::value& getParameterArray() const noexcept { return parameters; }

private:
    [[nodiscard]] const picojson::value* element(std::int32_t index) const;

    picojson::value parameters{picojson::array{}};
    picojson::value companion;
};
} // namespace Tolvane
