#pragma once

#include "kernel/Json.h"
#include "kernel/ParametersDescription.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace Znt
{
class ZntModulator;
class ZntPlugin;
class ZntProject;

/** The project's definition of the engine parameters, built from "parameters.json" of the main
    content: for each parameter (its index is its position in the file's parameter array) the
    places its value goes (module parameters or modulation-link properties), the parameters it
    mirrors (masters), the relations it fires, its group and its display data. The project
    names it ZntProject::ParametersDefinition.

    Built on the main thread when the project loads. The master graph is acyclic once built: a
    loop found in the file is cut and reported, so every walk along masters ends. */
class ProjectParametersDefinition : public Tolvane::JsonParametersDescription
{
public:
    /** One place the parameter's value goes. */
    struct Target
    {
        /** Uid of the module ("t"). */
        std::string uid;
        /** Module parameter number ("p"); for a link target the link property, 0..6. */
        std::int32_t parameter = 0;
        /** Modulation-link number ("ml"); below 0 the target is a module parameter. */
        std::int32_t link = -1;
        /** Where the followed part lands in the module's normalised value ("l", "h"). */
        float low = 0.0f;
        float high = 1.0f;
        /** The part of the engine value (0..1) the target follows ("x1", "x2"). */
        float from = 0.0f;
        float to = 1.0f;
        /** 1 / (to - from); 1 when from equals to. */
        float scale = 1.0f;
        /** Caches of the module found by uid (not owned). */
        ZntPlugin* module = nullptr;
        ZntModulator* modulator = nullptr;
    };

    /** One relation: a change of its source parameter queues an action on another one. */
    struct Relation
    {
        std::int32_t target = 0;   ///< index of the parameter acted on
        std::int32_t action = 0;   ///< what is done ("mode", else "full": 1 true, 2 false)
        std::int32_t delay = 0;    ///< in audio blocks, 0 or more
        bool onEndEdit = false;    ///< fired by the end of an edit instead of a change
    };

    /** One engine parameter. */
    struct Parameter
    {
        std::vector<Target> targets;          ///< "m"
        std::vector<std::string> masterIds;   ///< "M", read only without "m"
        std::vector<std::int32_t> masters;    ///< indices of masterIds found, loops cut
        std::vector<Relation> relations;      ///< top-level "pr" entries whose source is this one
        std::vector<std::int32_t> reapplied;  ///< "pa": set again after this one is set
        bool busy = false;                    ///< set while the re-applied parameters are set
        bool canModifyOtherParams = false;    ///< "canModifyOtherParams", default: masterIds not empty
        bool hidden = false;                  ///< "hidden"
        char submenuDelimiter = 0;            ///< first character of "submenuDelimiter"
        std::int64_t group = -1;              ///< "pg", an index into the group names
        bool isSwitch = false;                ///< bit 0 of "fl"
        bool trigger = false;                 ///< "tr", read only for a switch
        std::int32_t steps = -1;              ///< "st"; default 2 for a switch, else -1
        std::string randomGroup;              ///< "r"
        float defaultValue = -1.0f;           ///< "d" on the 0..1 scale; below 0: none
        std::string directModuleUid;          ///< "du"
        std::int32_t directModuleParameter = 0; ///< "dp"
        std::vector<std::string> displayTexts;  ///< "cd", or ["sd0", "sd1"]
        std::string unit;                     ///< "u"
        ZntPlugin* module = nullptr;          ///< cache of the parameter's module (not owned)
    };

    /** A pending relation action of one parameter. */
    struct PendingSlot
    {
        std::int32_t action = 0;
        std::int32_t delay = 0;
    };

    /** Name of the file at the root of the main content. */
    static constexpr const char* kFileName = "parameters.json";

    explicit ProjectParametersDefinition(ZntProject* owner = nullptr);

    /** Builds the whole definition from the file's text (plain JSON or a zlib stream). A text
        that does not parse shows "Error loading parameters.json" with the parser's message and
        the parameters are rebuilt from the array held before. Alerts name each parameter that
        does not read, each id that is not found, and each master loop cut. */
    void init(const std::string& text);

    /** The parameter's "id"; "" outside 0..count-1 or without the key. */
    [[nodiscard]] std::string getParameterId(std::int32_t index) const;
    /** The index of the parameter with that id; -1 and the alert "Error looking up parameter"
        when there is none. */
    [[nodiscard]] std::int32_t getParameterIndex(const std::string& id) const;
    /** The index of the parameter with that id, or -1; no alert. */
    [[nodiscard]] std::int32_t findParameterIndex(const std::string& id) const noexcept;

    // Accessors by index; each answers its default outside 0..count-1.
    [[nodiscard]] std::int32_t getParameterGroup(std::int32_t index) const noexcept;
    [[nodiscard]] char getSubmenuDelimiter(std::int32_t index) const noexcept;
    [[nodiscard]] bool isParameterHidden(std::int32_t index) const noexcept;
    [[nodiscard]] bool canModifyOtherParams(std::int32_t index) const noexcept;
    [[nodiscard]] bool isParameterSwitch(std::int32_t index) const noexcept;
    [[nodiscard]] bool isParameterTrigger(std::int32_t index) const noexcept;
    [[nodiscard]] bool hasMasterParameters(std::int32_t index) const noexcept;

    /** Number of group names (the file's top-level "pg"). */
    [[nodiscard]] std::int32_t getNumParameterGroups() const noexcept;
    /** Group name at index; "" outside the list. */
    [[nodiscard]] std::string getParameterGroupName(std::int32_t index) const;

    /** From the can-be-automated cache while it is filled (the definition is attached to an
        instrument), else the file's "cba" (default true); false outside the list. */
    bool canBeAutomated(std::int32_t index) const override;

    /** Clears the module caches of every target and parameter and empties the can-be-automated
        cache, so canBeAutomated answers from the file again. */
    void forgetModules() noexcept;

    /** The parameter record at index, or null outside 0..count-1. */
    [[nodiscard]] const Parameter* getParameter(std::int32_t index) const noexcept;
    [[nodiscard]] const std::vector<Parameter>& getParameters() const noexcept { return parameters; }
    [[nodiscard]] const picojson::value& getGroupNames() const noexcept { return groupNames; }
    [[nodiscard]] const picojson::value& getRelationList() const noexcept { return relationList; }
    [[nodiscard]] ZntProject* getOwner() const noexcept { return owner; }

    /** Shows the parser's message titled "Error loading parameters.json". */
    void jonParseError(const std::string& message) override;

protected:
    std::vector<Parameter> parameters;
    std::map<std::string, std::int32_t> indexById;
    std::vector<bool> canBeAutomatedCache;
    std::vector<PendingSlot> pendingSlots;
    bool pending = false;
    std::vector<bool> triggeredSet;
    bool triggered = false;
    std::vector<bool> resetSet;
    bool reset = false;
    std::vector<bool> changedSet;
    bool changed = false;

private:
    void buildParameters();
    void readParameter(const picojson::value& object, Parameter& parameter) const;
    /** Finds master loops and cuts the link that closes each; returns the cut links as text. */
    [[nodiscard]] std::string cutMasterLoops();

    ZntProject* owner;
    picojson::value groupNames{picojson::array{}};
    picojson::value relationList{picojson::array{}};
};
} // namespace Znt
