#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace juce
{
/** A VST 2.4 parameter description (a ".vstxml" file shipped beside a module): names, short
    names, labels, defaults, steps and value names of a plug-in's parameters, which the bridge
    prefers to what the engine reports. Plain data read from outside input: the reader never
    throws on what the file holds, reads at most maxFileSize bytes and follows the XML nesting
    only to the tree reader's depth limit. Main thread. */
class VSTXMLInfo
{
public:
    /** Largest description file read, in bytes. */
    static constexpr std::size_t maxFileSize = 4u << 20;
    /** Longest id text a group's values may grow by substitution; longer ids count as 0. */
    static constexpr std::size_t maxIdTextLength = 4096;
    /** The root element the format defines. */
    static constexpr const char* rootElementName = "VSTParametersStructure";

    struct Group;

    /** A parameter or a group. */
    struct Base
    {
        virtual ~Base() = default;
        Group* parent = nullptr;
    };

    struct Param final : Base
    {
        int paramID = 0;
        std::string name;
        std::string label;
        std::string type;                    ///< a value type's name, or "switch"
        int numberOfStates = 0;
        float defaultValue = 0.0f;
        std::vector<std::string> shortNames; ///< as written, empty items dropped
    };

    struct Group final : Base
    {
        std::string name;
        std::vector<std::unique_ptr<Base>> paramTree;
    };

    /** A range of normalised values; each end included or not. */
    struct Range
    {
        float low = 0.0f;
        float high = 1.0f;
        bool inclusiveLow = true;
        bool inclusiveHigh = true;

        [[nodiscard]] bool contains(float value) const noexcept;
        /** "[a, b]", "]a, b[", "[a, b[" ...: a first "[" includes the low end, a last "]" the
            high end; the numbers before and after the "," (0 where there is none). */
        [[nodiscard]] static Range fromText(std::string_view text);
    };

    struct Entry
    {
        std::string name;
        Range range;
    };

    struct ValueType
    {
        std::string name;
        std::string label;
        std::vector<Entry> entries;
    };

    struct Template
    {
        std::string name;
        std::vector<std::unique_ptr<Param>> params;
        std::vector<std::string> idTexts; ///< each param's id as written, evaluated per group
    };

    /** What the description gives one engine parameter: the fields a host parameter takes. */
    struct ParameterInfo
    {
        std::string name;
        std::vector<std::string> shortNames; ///< shortest first
        float defaultValue = 0.0f;
        std::string label;
        int numSteps = 0;                    ///< the caller's default when the description sets none
        bool isSwitch = false;
        std::vector<std::string> valueStrings;
        const ValueType* valueType = nullptr; ///< owned by the description; null when none
    };

    VSTXMLInfo();
    VSTXMLInfo(const VSTXMLInfo&) = delete;
    VSTXMLInfo& operator=(const VSTXMLInfo&) = delete;

    /** Parses a description text. Null, with error set, when it holds no root element of the
        format (or none that the tree reader finds). */
    [[nodiscard]] static std::unique_ptr<VSTXMLInfo> parse(std::string_view text, std::string& error);
    /** Reads and parses a description file; null with error naming the file on any failure. */
    [[nodiscard]] static std::unique_ptr<VSTXMLInfo> readFile(const std::string& path, std::string& error);

    /** The parameter with this id, searched depth first through the groups; null when none. */
    [[nodiscard]] const Param* getParamForID(int paramID) const noexcept;
    /** The first value type of this name; null when none. */
    [[nodiscard]] const ValueType* getValueType(std::string_view name) const noexcept;

    /** What an engine parameter of this index takes from the description; nothing when no
        parameter has that id. defaultNumSteps is the host's step count for a continuous value:
        it stays unless the parameter is a switch or declares two states or more. */
    [[nodiscard]] std::optional<ParameterInfo> describeParameter(int index, int defaultNumSteps) const;

    /** Evaluates a template parameter's id text against a group's values list ("a=1;b=2";
        names replaced by their values, then a sum of integers and "+"/"-"). 0 for a text that
        grows past maxIdTextLength. */
    [[nodiscard]] static int evaluateId(std::string_view idText, std::string_view values);

    std::vector<std::unique_ptr<Base>> paramTree;
    std::vector<ValueType> valueTypes;
    std::vector<Template> templates;
    /** The built-in type of a "switch" parameter: "Off" over [0, 0.5[, "On" over [0.5, 1]. */
    ValueType switchValueType;
};
} // namespace juce
