#pragma once

#include "kernel/ModulationLink.h"

#include <bitset>
#include <vector>

namespace Tolvane
{
/** The parameter side of modulation links. Every module voice is one: it holds one modulated
    value per parameter, computed by applyModulation from its incoming links. */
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

private:
    friend struct ModulationLink;
    std::vector<float> modulatedValues;
    ModulationLink* links = nullptr;
    std::bitset<kMaxParameters> modulatedLastPass;
};
} // namespace Tolvane
