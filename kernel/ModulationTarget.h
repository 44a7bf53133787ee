#pragma once

#include "kernel/ModulationLink.h"
#include "kernel/NormalisedValue.h"

#include <array>
#include <bitset>
#include <cstdint>
#include <vector>

namespace Tolvane
{
/** The parameter side of modulation links. Every module voice is one: it holds one modulated
    value per parameter, computed by applyModulation from its incoming links.

    A target whose setModulatedValue does nothing for the value it already holds may skip what
    did not move (skipUnchangedParameters): a pass then evaluates a parameter's links only when
    one of them changed (an edit of its entry; a source that keeps no change serial, or one whose
    serial moved) or the parameter's own value moved. It takes a full pass when the list of
    links, which of them take part or a one-shot link changed, or when a value was stored from
    outside since the last pass. What it skips would compute the value it holds, bit for bit. */
class ModulationTarget
{
public:
    /** Parameter indices of links are below this. */
    static constexpr int kMaxParameters = 128;

    /** numValues: the parameter count (values start at 0). Allocates: build off the audio thread. */
    explicit ModulationTarget(int numValues);
    ModulationTarget(const ModulationTarget&) = delete;
    ModulationTarget& operator=(const ModulationTarget&) = delete;

    /** Unlinks every incoming link. */
    virtual ~ModulationTarget();
    /** Lists the link at the front when its target is this target. */
    virtual void attachLink(ModulationLink* link) noexcept;
    /** Unlinks every incoming link. */
    virtual void removeAllLinks() noexcept;
    /** Combines every incoming link into the modulated values (audio thread, no allocation). */
    virtual void applyModulation() noexcept;
    /** Stores a modulated value; indices outside the value count are ignored. */
    virtual void setModulatedValue(int index, float value) noexcept;
    /** The stored value, or 0 outside the value count. Inline (not virtual): voices read their
        values on every render call. */
    [[nodiscard]] float getModulatedValue(int index) const noexcept
    {
        return (index >= 0 && index < getNumValues()) ? modulatedValues[static_cast<std::size_t>(index)] : 0.0f;
    }
    /** The module's current parameter value, 0..1. */
    virtual float getUnmodulatedValue(int index) noexcept = 0;
    /** Whether the parameter is bipolar. */
    virtual bool isValueBipolar(int index) noexcept = 0;

    [[nodiscard]] int getNumValues() const noexcept { return static_cast<int>(modulatedValues.size()); }
    /** The stored values, getNumValues() of them: for a voice that reads many values per block
        without a call per value. The count is fixed at construction. */
    [[nodiscard]] const float* getModulatedValues() const noexcept { return modulatedValues.data(); }
    [[nodiscard]] ModulationLink* getFirstLink() const noexcept { return links; }
    [[nodiscard]] const std::bitset<kMaxParameters>& getModulatedLastPass() const noexcept { return modulatedLastPass; }

    /** A parameter's value under its links: base × multiplier + offset, bounded as
        clampNormalised. Every pass stores it; a modulator's text of a link's result shows it. */
    [[nodiscard]] static float modulatedValue(float base, float multiplier, float offset) noexcept
    {
        return clampNormalised(base * multiplier + offset);
    }

    /** Process-wide: whether the targets that may skip do (default true). False makes every
        pass a full one: the reference form tests compare with. */
    static void setUnchangedParametersSkipped(bool skipped) noexcept;

protected:
    /** Called once by the constructor of a target whose setModulatedValue does nothing for the
        value it holds, so that skipping an unchanged parameter changes nothing. */
    void skipUnchangedParameters() noexcept { skipsUnchanged = true; }
    /** Called once by the constructor of a target that is also a source whose outputs or level
        follow its own values (a modulator voice): every stored value moves its change serial. */
    void noteStoresIn(ModulationSource& source) noexcept { storesNotedIn = &source; }

private:
    friend struct ModulationLink;
    /** Evaluates every link and stores every modulated value, keeping what it read. */
    void applyFullPass() noexcept;
    /** Re-evaluates the parameters in moved only; the links take part as in the last pass. */
    void applyMovedParameters(const std::bitset<kMaxParameters>& moved) noexcept;

    std::vector<float> modulatedValues;
    ModulationLink* links = nullptr;
    std::bitset<kMaxParameters> modulatedLastPass;

    // What the last pass read (see the class comment).
    std::vector<float> lastBases;                    ///< getUnmodulatedValue of each modulated parameter
    std::array<std::uint8_t, kMaxParameters> order{}; ///< the modulated parameters, in the order of their first link
    int orderCount = 0;
    std::uint64_t storedValues = 0;    ///< moves with every stored value
    std::uint64_t storedAfterPass = 0; ///< storedValues at the end of the last pass
    bool passKept = false;             ///< false until a full pass, and after a change of the links list
    bool skipsUnchanged = false;       ///< see skipUnchangedParameters
    ModulationSource* storesNotedIn = nullptr; ///< see noteStoresIn
};
} // namespace Tolvane
