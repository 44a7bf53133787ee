#pragma once

#include "kernel/Json.h"
#include "kernel/ParametersDescription.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace Tolvane
{
class InternalPlugin;
class ModulationLinksModel;
} // namespace Tolvane

namespace Znt
{
class ZntProject;

/** What the parameters definition needs of the instrument it carries values into: its modules
    by uid, and the modulation links of those that are modulators. The instrument implements it;
    tests use a fake. The look-ups run on whatever thread sets a parameter (the host's audio
    thread included): no allocation, no lock. */
class ParameterTargetsHost
{
public:
    /** The link properties a target may drive (its parameter number). */
    enum LinkProperty : std::int32_t
    {
        LinkEnabled = 0,      ///< 0 or 1
        LinkMin = 1,          ///< 0..1
        LinkMax = 2,          ///< 0..1
        LinkAmount = 3,       ///< the link's factor
        LinkMode = 4,         ///< source mode 0..5
        LinkCurve = 5,        ///< curve 0..14
        LinkCurveAmount = 6,  ///< 0..1
    };

    virtual ~ParameterTargetsHost() = default;
    /** The module registered under uid, or null. */
    [[nodiscard]] virtual Tolvane::InternalPlugin* findModule(const std::string& uid) noexcept = 0;
    /** The links of a module that is a modulator; null for any other module. */
    [[nodiscard]] virtual const Tolvane::ModulationLinksModel* getModulationLinks(Tolvane::InternalPlugin* module) noexcept = 0;
    /** Sets one property of link number link (checked below getNumLinks by the caller) of a
        modulator; value is already in the property's unit (0/1, a mode or curve number, 0..1). */
    virtual void setLinkProperty(Tolvane::InternalPlugin* modulator, std::int32_t link, LinkProperty property,
                                 float value) noexcept = 0;
};

/** Where the pending relation actions go at block start (the plug-in object). Audio thread. */
class ParameterActionTarget
{
public:
    virtual ~ParameterActionTarget() = default;
    /** Bit 0x100 of an action: tells the plug-in object that parameter index changed. */
    virtual void notifyParameterChanged(std::int32_t index) noexcept = 0;
    /** Reports engine value index to the host as an automation change. */
    virtual void reportAutomation(std::int32_t index) noexcept = 0;
    /** Asks the host to refresh its display of the parameters. */
    virtual void refreshHostDisplay() noexcept = 0;
    virtual void beginEdit(std::int32_t index) noexcept = 0;
    virtual void endEdit(std::int32_t index) noexcept = 0;
    /** At the start of a rendered block, before its events: host parameter changes that were
        held back (set off the main thread while the instrument was being rebuilt) go in now.
        Nothing here. */
    virtual void applyHeldParameterChanges() noexcept {}
};

/** The engine's array of current values is read and written on several threads (the host's
    audio thread included): every access goes through these, as 32-bit atomics. */
[[nodiscard]] inline float loadValue(std::span<const float> values, std::size_t i) noexcept
{
    // A load writes nothing: the cast only gives atomic_ref the type it takes.
    return std::atomic_ref<float>(const_cast<float&>(values[i])).load(std::memory_order_relaxed);
}
inline void storeValue(std::span<float> values, std::size_t i, float v) noexcept
{
    std::atomic_ref<float>(values[i]).store(v, std::memory_order_relaxed);
}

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
        /** Caches of the module found by uid and, for a link target, of its links (not owned). */
        Tolvane::InternalPlugin* module = nullptr;
        const Tolvane::ModulationLinksModel* modulator = nullptr;

        /** Engine value v (0..1) to the target's value. */
        [[nodiscard]] float forward(float v) const noexcept;
        /** A target's value c back to an engine value, 0..1. A target whose high equals its low
            gives from (no division by zero). */
        [[nodiscard]] float backward(float c) const noexcept;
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
        Tolvane::InternalPlugin* module = nullptr; ///< cache of the parameter's module (not owned)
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

    using JsonParametersDescription::getParameterName;

    // Values (the engine's parameter road) ------------------------------------------------
    // instrument may be null (no module is found); values is the engine's array of current
    // engine values, 0..1, element i for parameter i.

    /** Carries v to the parameter's targets (or masters), queues its relations, sets its
        re-applied parameters again, and records the change. Any thread; no allocation. An index
        outside values does nothing. Returns v. */
    float setParameterValue(ParameterTargetsHost* instrument, std::span<float> values, std::int32_t index, float v) noexcept;
    /** The engine value the targets' current state corresponds to: the first target whose module
        is found answers; when none is, the engine value as it stands (nothing else holds it). 0
        outside the list. */
    [[nodiscard]] float readParameterValue(ParameterTargetsHost* instrument, std::span<const float> values, std::int32_t index) noexcept;
    /** Whether the parameter has no masters and no target whose module (for a link target, its
        modulator) is found: its value lives only in the engine values. False outside the list. */
    [[nodiscard]] bool drivesNothing(ParameterTargetsHost* instrument, std::int32_t index) const noexcept;
    /** Stores readParameterValue into values (indices outside both lists do nothing). */
    void updateParameterValue(ParameterTargetsHost* instrument, std::span<float> values, std::int32_t index) noexcept;
    void updateAllParameterValues(ParameterTargetsHost* instrument, std::span<float> values) noexcept;
    /** Sets the parameter's changed bit and the changed flag (outside the list: nothing). */
    void markParameterChanged(std::int32_t index) noexcept;
    /** The display text of v, or of the current value for v == -1, by the module of the first
        target found in this instrument (a target whose module is absent is passed over). */
    [[nodiscard]] std::string getParameterDisplay(ParameterTargetsHost* instrument, std::span<const float> values,
                                                  std::int32_t index, float v);
    /** The engine value a text stands for (read by the leading target's module). */
    [[nodiscard]] float textToParameterValue(ParameterTargetsHost* instrument, std::int32_t index, const std::string& text);
    /** "d" when set, else the first master's, else the leading target's default. */
    [[nodiscard]] float getParameterDefault(ParameterTargetsHost* instrument, std::int32_t index);
    /** "n", else the first master's name, else the leading target's parameter name. */
    [[nodiscard]] std::string getParameterName(ParameterTargetsHost* instrument, std::int32_t index);
    /** 2 for a switch, "st" when set, else the module parameter's step count; -1 outside the list. */
    [[nodiscard]] std::int32_t getParameterNumSteps(ParameterTargetsHost* instrument, std::int32_t index);
    /** Opens (closes) the edit on the masters or the module targets; closing also queues the
        relations fired by the end of an edit. */
    void beginParameterEdit(ParameterTargetsHost* instrument, std::int32_t index);
    void endParameterEdit(ParameterTargetsHost* instrument, std::int32_t index);
    /** Queues the relations of record whose on-end-of-edit flag equals onEndEdit. */
    void queueRelations(const Parameter& record, bool onEndEdit) noexcept;
    /** Parameter index is in group ("*": any non-empty group). */
    [[nodiscard]] bool isInRandomGroup(std::int32_t index, const std::string& group) const;

    // Block start and idle (the sets the audio thread and the idle call hand over) -------------
    /** Moves the triggered set into the reset set. Audio thread, block start. */
    void moveTriggeredToReset() noexcept;
    /** Zeroes every pending relation slot. */
    void clearPendingRelations() noexcept;
    /** The instrument's block start: when the pending flag is set, counts each slot's delay
        down or carries out its action (see ParameterActionTarget), then moveTriggeredToReset.
        O(parameters) only when something is pending. Audio thread; no allocation. */
    void runPendingActions(ParameterActionTarget& target) noexcept;
    [[nodiscard]] bool isPending() const noexcept { return pending.load(std::memory_order_acquire); }
    /** Calls f(index) for every set bit of the changed (reset) set, clearing it; the idle call
        takes them. Main thread. */
    template <typename F>
    void takeChanged(F&& f) { if (changed.exchange(false)) changedSet.take(f); }
    template <typename F>
    void takeReset(F&& f) { if (reset.exchange(false)) resetSet.take(f); }
    [[nodiscard]] bool isChanged(std::int32_t index) const noexcept { return changedSet.test(index); }
    [[nodiscard]] bool isTriggered(std::int32_t index) const noexcept { return triggeredSet.test(index); }
    [[nodiscard]] bool isReset(std::int32_t index) const noexcept { return resetSet.test(index); }
    /** The pending slot of a parameter ({0, 0} outside the list). */
    [[nodiscard]] PendingSlot getPendingSlot(std::int32_t index) const noexcept;

    // Modules ---------------------------------------------------------------------------------
    /** Sizes the sets, fills the can-be-automated cache and resolves every module. Main thread,
        after the instrument restored its state. */
    void attachToInstrument(ParameterTargetsHost* instrument);
    /** Clears every cache that holds module (the module is going away). */
    void forgetModule(const Tolvane::InternalPlugin* module) noexcept;

    /** The parameter record at index, or null outside 0..count-1. */
    [[nodiscard]] const Parameter* getParameter(std::int32_t index) const noexcept;
    [[nodiscard]] const std::vector<Parameter>& getParameters() const noexcept { return parameters; }
    [[nodiscard]] const picojson::value& getGroupNames() const noexcept { return groupNames; }
    [[nodiscard]] const picojson::value& getRelationList() const noexcept { return relationList; }
    [[nodiscard]] ZntProject* getOwner() const noexcept { return owner; }

    /** Shows the parser's message titled "Error loading parameters.json". */
    void jonParseError(const std::string& message) override;

protected:
    /** A fixed-size bit set of atomic words: set on one thread, taken on another. */
    class BitSet
    {
    public:
        void resize(std::size_t bits);
        void set(std::int32_t index) noexcept;
        [[nodiscard]] bool test(std::int32_t index) const noexcept;
        /** f(index) for every set bit, each cleared as it is taken; returns whether any was. */
        template <typename F>
        bool take(F&& f)
        {
            bool any = false;
            for (std::size_t w = 0; w < wordCount; ++w)
                for (auto bits = words[w].exchange(0); bits != 0; bits &= bits - 1)
                {
                    any = true;
                    f(static_cast<std::int32_t>(w * 64 + static_cast<std::size_t>(__builtin_ctzll(bits))));
                }
            return any;
        }

    private:
        std::unique_ptr<std::atomic<std::uint64_t>[]> words;
        std::size_t wordCount = 0;
        std::size_t bitCount = 0;
    };

    struct AtomicSlot
    {
        std::atomic<std::int32_t> action{0};
        std::atomic<std::int32_t> delay{0};
    };

    std::vector<Parameter> parameters;
    std::map<std::string, std::int32_t> indexById;
    // Filled while attached to an instrument; read by the host's threads (the audio thread too),
    // so sized once with the parameters and never replaced.
    std::unique_ptr<std::atomic<bool>[]> canBeAutomatedCache;
    std::size_t canBeAutomatedCount = 0;
    std::atomic<bool> canBeAutomatedFilled{false};
    std::unique_ptr<AtomicSlot[]> pendingSlots;
    std::size_t pendingSlotCount = 0;
    std::atomic<bool> pending{false};
    BitSet triggeredSet;
    std::atomic<bool> triggered{false};
    BitSet resetSet;
    std::atomic<bool> reset{false};
    BitSet changedSet;
    std::atomic<bool> changed{false};

private:
    void sizeSets();
    /** The target's module (cached), and for a link target its links; false when it is skipped. */
    bool resolveTarget(ParameterTargetsHost* instrument, Target& target) noexcept;
    /** The parameter's module for engine value x (cached in the record): the direct module, else
        the module of findTargetFor. */
    Tolvane::InternalPlugin* findParameterModule(ParameterTargetsHost* instrument, Parameter& record, float x) noexcept;
    /** The first target whose from <= x <= to and whose module is found; when there is none and
        inPartOnly is false, the first target whose module is found. Null when none is. */
    Target* findTargetFor(ParameterTargetsHost* instrument, Parameter& record, float x, bool inPartOnly) noexcept;
    /** The first target whose module is found (the one that names, shows and reads the
        parameter's texts and default), or null. */
    Target* findLeadingTarget(ParameterTargetsHost* instrument, Parameter& record) noexcept;
    /** A link target's property read back on the 0..1 scale (0 for a link or property out of range). */
    [[nodiscard]] static float readLinkProperty(const Target& target) noexcept;

    void buildParameters();
    void readParameter(const picojson::value& object, Parameter& parameter) const;
    /** Finds master loops and cuts the link that closes each; returns the cut links as text. */
    [[nodiscard]] std::string cutMasterLoops();

    ZntProject* owner;
    picojson::value groupNames{picojson::array{}};
    picojson::value relationList{picojson::array{}};
};
} // namespace Znt
